// The shipped core: every test switch at its one value.
#include "runtime/test_switches.h"

namespace cut {

bool ThreadSettingsCreationFails() { return false; }

uint32_t InitialTileBytes(uint32_t standard) { return standard; }

}  // namespace cut

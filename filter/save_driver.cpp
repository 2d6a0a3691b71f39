// Placeholder until the save driver lands.
#include "filter/save_driver.h"

#include "filter/result.h"

namespace cut {
int32_t SaveCutFile(SaveRequest*) { return RESULT_BAD_BPP; }
}  // namespace cut

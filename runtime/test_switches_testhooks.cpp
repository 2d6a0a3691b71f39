// The tests' build of the core: the switches and their setters.
#include <atomic>

#include "runtime/test_switches.h"

namespace cut {
namespace {

std::atomic<bool> failSettingsCreation{false};
std::atomic<uint32_t> initialTileBytes{0};  // 0: the standard size

}  // namespace

bool ThreadSettingsCreationFails() { return failSettingsCreation.load(); }

uint32_t InitialTileBytes(uint32_t standard) {
  const uint32_t bytes = initialTileBytes.load();
  return bytes != 0 ? bytes : standard;
}

void SimulateThreadSettingsAllocationFailure(bool fail) { failSettingsCreation = fail; }

void SetInitialTileBytesForTesting(uint32_t bytes) { initialTileBytes = bytes; }

}  // namespace cut

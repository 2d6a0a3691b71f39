// Failure injection and live-object counts, the same bookkeeping for both
// backends. The state is process-wide, like the objects it counts, and lock-free.
#include "platform/failure_injection.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<uint32_t> armedFamilies{0};
std::atomic<int64_t> callsBeforeFailure{0};
std::atomic<bool> fired{false};
std::atomic<int32_t> live[4];

int FamilyIndex(uint32_t family) {
  switch (family) {
    case kFailGlobalBlocks: return 0;
    case kFailMappings: return 1;
    case kFailViews: return 2;
    default: return 3;
  }
}

}  // namespace

void ArmPlatformFailure(uint32_t families, uint32_t successfulCalls) {
  armedFamilies.store(0);
  fired.store(false);
  callsBeforeFailure.store(successfulCalls);
  armedFamilies.store(families);
}

void DisarmPlatformFailure() { armedFamilies.store(0); }

bool PlatformFailureFired() { return fired.load(); }

bool ShouldFailAllocation(uint32_t family) {
  if ((armedFamilies.load() & family) == 0) return false;
  // Exactly one call sees the count go from 0 to -1.
  if (callsBeforeFailure.fetch_sub(1) != 0) return false;
  fired.store(true);
  return true;
}

void NoteLiveObject(uint32_t family, int32_t delta) { live[FamilyIndex(family)] += delta; }

LivePlatformObjects CountLivePlatformObjects() {
  return LivePlatformObjects{live[0].load(), live[1].load(), live[2].load(), live[3].load()};
}

}  // namespace platform

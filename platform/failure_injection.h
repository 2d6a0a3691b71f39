// Failure injection for tests: makes one chosen allocation of a platform
// object (a global block, a mapping, a view of one, a palette) fail, and
// counts the live objects of each family, so that a test can walk a failure
// over every allocation of an operation and see every object given back.
//
// Invariant: only the tests' build of the platform (cutplatform_testhooks,
// with failure_injection_testhooks.cpp) defines the functions that arm and
// count; the shipped library defines the two the backends call as "never
// fail" and "count nothing", and exports neither.
#pragma once

#include <cstdint>

#include "platform/abi.h"

namespace platform {

// Families of platform objects, combined by OR.
inline constexpr uint32_t kFailGlobalBlocks = 0x1;
inline constexpr uint32_t kFailMappings = 0x2;
inline constexpr uint32_t kFailViews = 0x4;
inline constexpr uint32_t kFailPalettes = 0x8;
inline constexpr uint32_t kFailAllFamilies = 0xF;
// Starts of worker threads (not among the families above, not counted live).
inline constexpr uint32_t kFailThreads = 0x10;

// From now on, allocations of the given families are counted; the one after
// `successfulCalls` of them fails (once), the others succeed.
CUT_PLATFORM_API void ArmPlatformFailure(uint32_t families, uint32_t successfulCalls);
CUT_PLATFORM_API void DisarmPlatformFailure();
// Whether the armed failure has happened since arming.
CUT_PLATFORM_API bool PlatformFailureFired();

// Objects alive now: global blocks, mappings (open handles), views, and
// drawing objects (palettes and the plain ones).
struct LivePlatformObjects {
  int32_t globalBlocks;
  int32_t mappings;
  int32_t views;
  int32_t drawingObjects;
  bool operator==(const LivePlatformObjects&) const = default;
};
CUT_PLATFORM_API LivePlatformObjects CountLivePlatformObjects();

// For the backends: whether this allocation of `family` must fail, and the
// bookkeeping of live objects (+1 when one is made, -1 when one goes).
CUT_PLATFORM_INTERNAL bool ShouldFailAllocation(uint32_t family);
CUT_PLATFORM_INTERNAL void NoteLiveObject(uint32_t family, int32_t delta);

}  // namespace platform

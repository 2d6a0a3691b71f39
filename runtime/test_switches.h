// Switches that only the tests turn. The shipped core (cutfilter_core,
// with test_switches.cpp) holds each at its one value and has no setter;
// the tests' build of it (cutfilter_core_testhooks, with
// test_switches_testhooks.cpp) defines the setters, so that a program
// calling one links only against the tests' build.
#pragma once

#include <cstdint>

namespace cut {

// Whether creating a thread's settings record fails as if memory ran out
// (shipped: never).
bool ThreadSettingsCreationFails();
// The first tile size AllocateTiled tries: `standard` (shipped), or the
// size a test set so that tiling is exercised on small bitmaps.
uint32_t InitialTileBytes(uint32_t standard);

// The setters, in the tests' build only. 0 puts the standard size back.
void SimulateThreadSettingsAllocationFailure(bool fail);
void SetInitialTileBytesForTesting(uint32_t bytes);

}  // namespace cut

// Shared pieces of the benchmarks: the machine's limits (memcpy and memset
// of every size a benchmark processes, registered once per size so that each
// operation can be compared with a copy of the same bytes in the same run),
// the byte and pixel counters scripts/bench reads, and seeded test content.
//
// Invariant: every benchmark that reports bytes calls CountBytes with the
// bytes of one iteration and RequireLimits with the same number, so that
// scripts/bench always finds memcpy/<bytes> for it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace cut::bench {

using Bytes = std::vector<uint8_t>;

// Registers memcpy/<bytes> and memset/<bytes> unless already registered.
void RequireLimits(uint64_t bytes);

// Bytes (and pixels, when non-zero) per iteration: rates for the report and
// the plain per-iteration counts under "bytes" and "pixels".
void CountBytes(benchmark::State& state, uint64_t bytesPerIteration, uint64_t pixelsPerIteration = 0);

// Line content of the codec and driver benchmarks, `width` pixels, seeded by
// `seed` (the line's row in its image, say).
enum class Content { kFlat, kPhoto, kDither, kText };
inline constexpr Content kAllContents[] = {Content::kFlat, Content::kPhoto, Content::kDither,
                                           Content::kText};
const char* ContentName(Content content);
Bytes MakeLine(Content content, uint32_t width, uint32_t seed);

// Resident memory of the process in KiB (VmRSS), its peak (VmHWM), and the
// peak's reset, so that a benchmark can measure its own peak; 0 / false
// where not available.
uint64_t ResidentKiB();
uint64_t PeakResidentKiB();
bool ResetPeakResident();

}  // namespace cut::bench

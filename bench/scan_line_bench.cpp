// ReverseScanLine per depth, FlipBitmap and RotateHalfTurn. Bytes are the
// row's pixel span, or the bitmap's rows.
#include <string>

#include "bench/bench_common.h"
#include "bench/bitmaps.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "transform/flip.h"
#include "transform/scan_line.h"

namespace cut::bench {
namespace {

constexpr uint32_t kRowBytes = 16384;
constexpr int32_t kDepths[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32, 48, 64};

void Reverse(benchmark::State& state, int32_t depth) {
  // The division rounds down to whole pixels: 131072 bits at 24 bits per pixel give 5461 pixels,
  // which span 16383 of the 16384 bytes, so the width never reaches past the row.
  const uint32_t width = kRowBytes * 8 / static_cast<uint32_t>(depth);
  Bytes row = MakeLine(Content::kPhoto, kRowBytes + 1, 1);  // one spare byte after the span
  for (auto _ : state) {
    // The call gets a single buffer, so each pass works on what the pass before it left, and no
    // copying enters the timing.
    ReverseScanLine(row.data(), width, depth);
    // Lets the buffer's address escape, so that together with the barrier below the compiler must
    // treat the reversed bytes as used.
    benchmark::DoNotOptimize(row.data());
    benchmark::ClobberMemory();
  }
  CountBytes(state, kRowBytes, width);
}

constexpr int32_t kSide = 4096;
constexpr uint64_t kBitmapBytes = uint64_t{kSide} * kSide;

void Flip(benchmark::State& state) {
  BenchBitmap bitmap(kSide, kSide, 8, STORAGE_NO_TILES);
  if (!bitmap.ok()) return state.SkipWithError("no storage");
  FillPhoto(bitmap.get(), 3);
  for (auto _ : state) {
    if (FlipBitmap(bitmap.get()) != RESULT_OK) state.SkipWithError("flip failed");
  }
  // At 8 bits a pixel is one byte, so 4096 x 4096 = 16777216 serves as both the byte count and the
  // pixel count.
  CountBytes(state, kBitmapBytes, kBitmapBytes);
}

void HalfTurn(benchmark::State& state) {
  BenchBitmap bitmap(kSide, kSide, 8, STORAGE_NO_TILES);
  if (!bitmap.ok()) return state.SkipWithError("no storage");
  FillPhoto(bitmap.get(), 4);
  for (auto _ : state) {
    if (RotateHalfTurn(bitmap.get(), 0, 100) != RESULT_OK) state.SkipWithError("turn failed");
  }
  CountBytes(state, kBitmapBytes, kBitmapBytes);
}

// The value is unused; initialising it runs the lambda, which registers the benchmarks during
// static initialisation.
const int kRegistered = [] {
  RequireLimits(kRowBytes);
  for (int32_t depth : kDepths) {
    benchmark::RegisterBenchmark(
        ("ReverseScanLine/" + std::to_string(depth) + "bpp/" + std::to_string(kRowBytes) + "B")
            .c_str(),
        Reverse, depth)
        ->MinTime(0.2);
  }
  RequireLimits(kBitmapBytes);
  benchmark::RegisterBenchmark("FlipBitmap/8bpp/4096x4096", Flip)
      ->Unit(benchmark::kMillisecond)->MinTime(0.3);
  benchmark::RegisterBenchmark("RotateHalfTurn/8bpp/4096x4096", HalfTurn)
      ->Unit(benchmark::kMillisecond)->MinTime(0.3);
  return 0;
}();

}  // namespace
}  // namespace cut::bench

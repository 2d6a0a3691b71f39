// The run-list quarter turn of a compressed 1-bit page of 40000 x 30000
// pixels, mostly white with lines of type, and the memory it needs: the
// source's and the result's pool, and how far the process's resident memory
// rose above where it stood before the turn. Bytes are the page's
// uncompressed rows, which the turn never builds.
#include <algorithm>
#include <random>

#include "bench/bench_common.h"
#include "bench/bitmaps.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "transform/quarter_turn.h"

namespace cut::bench {
namespace {

constexpr int32_t kWidth = 40000;
constexpr int32_t kHeight = 30000;
constexpr uint64_t kPageBytes = uint64_t{kWidth / 8} * kHeight;

// White (0) paper with margins of 2000 pixels and a line of type every 100
// rows: glyphs 24 rows tall, drawn as vertical strokes of 2 to 5 pixels with
// gaps of 12 to 40 pixels between them.
void FillPage(BitmapRecord* bitmap) {
  std::mt19937 random(11);
  Bytes line(static_cast<uint32_t>(bitmap->bytesPerLine));
  int32_t x = 2000;
  while (x < kWidth - 2000) {  // one line of type, reused for every line
    x += 12 + static_cast<int32_t>(random() % 29);
    const int32_t stroke = 2 + static_cast<int32_t>(random() % 4);
    for (int32_t i = 0; i < stroke && x < kWidth - 2000; ++i, ++x)
      line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  const Bytes blank(line.size(), 0);
  BitmapAccess access(bitmap);
  for (int32_t y = 0; y < kHeight; ++y) {
    const bool type = y % 100 >= 40 && y % 100 < 64;
    (void)PutRow(bitmap, type ? line.data() : blank.data(), y, bitmap->bytesPerLine);
  }
}

void Turn(benchmark::State& state) {
  BenchBitmap page(kWidth, kHeight, 1, STORAGE_COMPRESSED);
  if (!page.ok() || !(page.get()->flags & BITMAP_COMPRESSED)) return state.SkipWithError("no storage");
  FillPage(page.get());
  const double sourcePool = page.get()->dataSize;
  double resultPool = 0;
  double peakGrowth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool reset = ResetPeakResident();
    const uint64_t before = ResidentKiB();
    state.ResumeTiming();
    if (RotateQuarterTurn(page.get(), 1, 0, 100) != RESULT_OK) state.SkipWithError("turn failed");
    state.PauseTiming();
    resultPool = page.get()->dataSize;
    if (reset) peakGrowth = static_cast<double>(PeakResidentKiB() - before) * 1024;
    state.ResumeTiming();
  }
  state.counters["source_pool_bytes"] = sourcePool;
  state.counters["result_pool_bytes"] = resultPool;
  state.counters["peak_rss_growth_bytes"] = peakGrowth;
  CountBytes(state, kPageBytes, uint64_t{kWidth} * kHeight);
}

const int kRegistered = [] {
  RequireLimits(kPageBytes);
  benchmark::RegisterBenchmark("RotateQuarterTurn/runlist/1bpp/40000x30000", Turn)
      ->Unit(benchmark::kMillisecond)->Iterations(1);
  return 0;
}();

}  // namespace
}  // namespace cut::bench

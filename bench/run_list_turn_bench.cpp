// The run-list quarter turn of compressed 1-bit pages at four sizes, and the
// memory it needs: the source's and the result's pool, and how far the
// process's resident memory rose above where it stood before the turn.
// Bytes are the page's uncompressed rows, which the turn never builds.
//
// Two kinds of page: mostly white (lines of type drawn as vertical strokes)
// and halftone (a clustered-dot screen of 16-pixel cells over a smoothly
// varying tone, every row dense with runs). Each 4x step in pixels should
// cost about 4x in time.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>

#include "bench/bench_common.h"
#include "bench/bitmaps.h"
#include "bitmap/clone.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "transform/run_list_turn.h"

namespace cut::bench {
namespace {

struct PageSize {
  int32_t width;
  int32_t height;
};
constexpr PageSize kSizes[] = {{5000, 4000}, {10000, 8000}, {20000, 15000}, {40000, 30000}};

void SetPixel(Bytes& line, int32_t x) { line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }

// White (0) paper with margins of a twentieth of the width and a line of
// type every 100 rows: glyphs 24 rows tall, drawn as vertical strokes of 2
// to 5 pixels with gaps of 12 to 40 pixels between them.
void FillWhitePage(BitmapRecord* bitmap) {
  const int32_t width = bitmap->width;
  const int32_t margin = width / 20;
  std::mt19937 random(11);
  Bytes line(static_cast<uint32_t>(bitmap->bytesPerLine));
  int32_t x = margin;
  while (x < width - margin) {  // one line of type, reused for every line
    x += 12 + static_cast<int32_t>(random() % 29);
    const int32_t stroke = 2 + static_cast<int32_t>(random() % 4);
    for (int32_t i = 0; i < stroke && x < width - margin; ++i, ++x) SetPixel(line, x);
  }
  const Bytes blank(line.size(), 0);
  BitmapAccess access(bitmap);
  for (int32_t y = 0; y < bitmap->height; ++y) {
    const bool type = y % 100 >= 40 && y % 100 < 64;
    (void)PutRow(bitmap, type ? line.data() : blank.data(), y, bitmap->bytesPerLine);
  }
}

// A clustered-dot screen: in each 16 x 16 cell the pixels are ranked by
// their distance from the cell's centre, and a tone t (0 to 256) sets the t
// nearest ones. The tone varies smoothly over the page, from about 7 % to
// 93 % black.
constexpr int32_t kCell = 16;

void FillHalftonePage(BitmapRecord* bitmap) {
  // mask[v][t]: the 16 pixels of cell row v at tone t, leftmost in bit 15.
  std::array<std::array<uint16_t, kCell * kCell + 1>, kCell> mask{};
  std::array<int32_t, kCell * kCell> order{};
  for (int32_t i = 0; i < kCell * kCell; ++i) order[i] = i;
  auto distance = [](int32_t i) {
    const double u = i % kCell - 7.5, v = i / kCell - 7.5;
    return u * u + v * v;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return distance(a) < distance(b); });
  for (int32_t t = 1; t <= kCell * kCell; ++t) {
    const int32_t i = order[t - 1];
    for (int32_t tone = t; tone <= kCell * kCell; ++tone)
      mask[i / kCell][tone] |= static_cast<uint16_t>(0x8000 >> (i % kCell));
  }

  const int32_t cellsAcross = (bitmap->width + kCell - 1) / kCell;
  const int32_t cellsDown = (bitmap->height + kCell - 1) / kCell;
  std::vector<double> across(cellsAcross), down(cellsDown);
  for (int32_t c = 0; c < cellsAcross; ++c) across[c] = 110 * std::sin(6.283185307 * c / 157);
  for (int32_t c = 0; c < cellsDown; ++c) down[c] = std::cos(6.283185307 * c / 89);

  Bytes line(static_cast<uint32_t>(bitmap->bytesPerLine) + 2);
  BitmapAccess access(bitmap);
  for (int32_t y = 0; y < bitmap->height; ++y) {
    const int32_t v = y % kCell;
    const double d = down[y / kCell];
    for (int32_t c = 0; c < cellsAcross; ++c) {
      const int32_t tone = static_cast<int32_t>(128 + across[c] * d);
      const uint16_t bits = mask[v][std::clamp(tone, 0, kCell * kCell)];
      line[2 * c] = static_cast<uint8_t>(bits >> 8);
      line[2 * c + 1] = static_cast<uint8_t>(bits);
    }
    (void)PutRow(bitmap, line.data(), y, bitmap->bytesPerLine);
  }
}

enum class Page { kWhite, kHalftone };

// Each repetition turns the same page into a fresh destination, made as the
// quarter turn makes it (a compressed clone with exchanged dimensions), so
// that every size takes the run-list path (the quarter turn would expand
// pages of up to 18,000,000 bytes instead).
void Turn(benchmark::State& state, Page kind, PageSize size) {
  BenchBitmap page(size.width, size.height, 1, STORAGE_COMPRESSED);
  if (!page.ok() || !(page.get()->flags & BITMAP_COMPRESSED)) return state.SkipWithError("no storage");
  if (kind == Page::kWhite) {
    FillWhitePage(page.get());
  } else {
    FillHalftonePage(page.get());
  }
  BitmapRecord* source = page.get();
  const double sourcePool = source->dataSize;
  double resultPool = 0;
  double peakGrowth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool reset = ResetPeakResident();
    const uint64_t before = ResidentKiB();
    BitmapRecord destination{};
    state.ResumeTiming();
    int32_t r = CloneBitmap(&destination, source, source->height, source->width, 1, CLONE_ALLOCATE);
    if (r == RESULT_OK) r = RotateRunListsQuarterTurn(source, &destination, 1, 0, 100);
    state.PauseTiming();
    if (r != RESULT_OK) state.SkipWithError("turn failed");
    resultPool = destination.dataSize;
    if (reset) peakGrowth = static_cast<double>(PeakResidentKiB() - before) * 1024;
    (void)FreeBitmap(&destination, 0);
    state.ResumeTiming();
  }
  state.counters["source_pool_bytes"] = sourcePool;
  state.counters["result_pool_bytes"] = resultPool;
  state.counters["peak_rss_growth_bytes"] = peakGrowth;
  const uint64_t pixels = uint64_t(size.width) * uint64_t(size.height);
  CountBytes(state, pixels / 8, pixels);
}

const int kRegistered = [] {
  for (const PageSize& size : kSizes) {
    const uint64_t bytes = uint64_t(size.width) * uint64_t(size.height) / 8;
    RequireLimits(bytes);
    const std::string dims = std::to_string(size.width) + "x" + std::to_string(size.height);
    for (Page kind : {Page::kWhite, Page::kHalftone}) {
      const std::string name = std::string("RotateQuarterTurn/runlist/1bpp/") +
                               (kind == Page::kWhite ? "white/" : "halftone/") + dims;
      benchmark::RegisterBenchmark(name.c_str(), Turn, kind, size)
          ->Unit(benchmark::kMillisecond)->Iterations(1);
    }
  }
  return 0;
}();

}  // namespace
}  // namespace cut::bench

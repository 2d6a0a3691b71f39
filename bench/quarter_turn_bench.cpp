// Quarter turns of 8192 x 8192 bitmaps at 8, 24, 1 and 4 bits per pixel, in
// one mapping and in tiles (the source tiled; the turn's clone takes one
// mapping, as it would for the host). Bytes are the bitmap's rows. The turn
// replaces the record, so a tiled source is made afresh, untimed, for every
// iteration; a single mapping is simply turned again. The whole-byte depths
// also turn on every processor (the worker-thread setting).
#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_common.h"
#include "bench/bitmaps.h"
#include "bitmap/storage.h"
#include "platform/threads.h"
#include "runtime/result.h"
#include "runtime/settings.h"
#include "transform/quarter_turn.h"

namespace cut::bench {
namespace {

constexpr int32_t kSide = 8192;
constexpr int32_t kDepths[] = {8, 24, 1, 4};

uint64_t BitmapBytes(int32_t depth) { return uint64_t{kSide} * kSide * depth / 8; }

// Tiles of an eighth of the bitmap: eight tiles.
uint32_t TileBytes(int32_t depth) { return static_cast<uint32_t>(BitmapBytes(depth) / 8); }

void TurnSingle(benchmark::State& state, int32_t depth, int32_t threads) {
  BenchBitmap bitmap(kSide, kSide, depth, STORAGE_NO_TILES);
  if (!bitmap.ok()) return state.SkipWithError("no storage");
  FillPhoto(bitmap.get(), 5);
  const int32_t previous = SetWorkerThreads(threads);
  for (auto _ : state) {
    if (RotateQuarterTurn(bitmap.get(), 1, 0, 100) != RESULT_OK) state.SkipWithError("turn failed");
  }
  SetWorkerThreads(previous);
  state.counters["threads"] = threads;
  CountBytes(state, BitmapBytes(depth), uint64_t{kSide} * kSide);
}

void TurnTiled(benchmark::State& state, int32_t depth) {
  int32_t tiles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto bitmap = std::make_unique<BenchBitmap>(kSide, kSide, depth, STORAGE_TILED_ONLY,
                                                  TileBytes(depth));
      if (!bitmap->ok()) return state.SkipWithError("no storage");
      tiles = bitmap->tiles();
      FillPhoto(bitmap->get(), 6);
      state.ResumeTiming();
      if (RotateQuarterTurn(bitmap->get(), 1, 0, 100) != RESULT_OK)
        state.SkipWithError("turn failed");
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["tiles"] = tiles;
  CountBytes(state, BitmapBytes(depth), uint64_t{kSide} * kSide);
}

// What any turn pays before it moves a pixel: storage for the result,
// mapped afresh and written once (its first touch faults in every page),
// then released. The floor under the turns above.
void FreshStorage(benchmark::State& state, int32_t depth) {
  for (auto _ : state) {
    BenchBitmap bitmap(kSide, kSide, depth, STORAGE_NO_TILES);
    if (!bitmap.ok()) return state.SkipWithError("no storage");
    std::memset(bitmap.get()->data, 0, BitmapBytes(depth));
    benchmark::ClobberMemory();
  }
  CountBytes(state, BitmapBytes(depth), uint64_t{kSide} * kSide);
}

const int kRegistered = [] {
  for (int32_t depth : kDepths) {
    RequireLimits(BitmapBytes(depth));
    const std::string name = "RotateQuarterTurn/" + std::to_string(depth) + "bpp/8192x8192";
    const int iterations = depth == 24 ? 2 : 3;
    benchmark::RegisterBenchmark((name + "/single").c_str(), TurnSingle, depth, 1)
        ->Unit(benchmark::kMillisecond)->Iterations(iterations);
    const int32_t all = platform::ProcessorCount();
    if (depth >= 8 && all > 1) {
      benchmark::RegisterBenchmark((name + "/single/threads:" + std::to_string(all)).c_str(),
                                   TurnSingle, depth, all)
          ->Unit(benchmark::kMillisecond)->Iterations(iterations)->UseRealTime();
    }
    benchmark::RegisterBenchmark((name + "/tiled").c_str(), TurnTiled, depth)
        ->Unit(benchmark::kMillisecond)->Iterations(iterations);
    if (depth == 8) {
      benchmark::RegisterBenchmark("fresh storage, mapped and written once/8bpp/8192x8192",
                                   FreshStorage, depth)
          ->Unit(benchmark::kMillisecond)->Iterations(5);
    }
  }
  return 0;
}();

}  // namespace
}  // namespace cut::bench

// The general rotation by 12.5 degrees, growing to the turned picture, with
// each sampling method at 8 bits (over a grey ramp, so that linear and cubic
// apply) and 24 bits: 2048 x 2048 at both depths, and the sizes the peers
// are compared on, 24-bit 4000 x 4000 and 8-bit 8000 x 8000. Pixels and
// bytes are the destination's. The large sizes also run on every processor
// (the worker-thread setting). Each turn replaces the record, so the source
// is made afresh, untimed, every time.
#include <algorithm>
#include <memory>
#include <string>

#include "bench/bench_common.h"
#include "bench/bitmaps.h"
#include "bitmap/colour.h"
#include "bitmap/storage.h"
#include "platform/threads.h"
#include "runtime/result.h"
#include "runtime/settings.h"
#include "transform/any_angle.h"
#include "transform/rotate.h"

namespace cut::bench {
namespace {

constexpr int32_t kAngle = 1250;  // hundredths of a degree

struct Method {
  const char* name;
  uint32_t flags;
};
constexpr Method kMethods[] = {{"nearest", 0}, {"linear", ROTATE_LINEAR}, {"cubic", ROTATE_CUBIC}};

// The destination's size: the bounding box of the turned corners, as the
// rotation works it out (the angle it receives is the request negated).
Point TurnedSize(int32_t side) {
  const int32_t theta = (36000 - kAngle) % 36000;
  const Point corners[] = {{0, 0}, {side - 1, 0}, {0, side - 1}, {side - 1, side - 1}};
  int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
  for (Point p : corners) {
    RotatePoint(&p, (side + 1) / 2, (side + 1) / 2, theta);
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return {maxX - minX + 1, maxY - minY + 1};
}

uint64_t TurnedBytes(int32_t side, int32_t depth) {
  const Point size = TurnedSize(side);
  const uint64_t rowBytes = ((static_cast<uint64_t>(size.x) * depth + 31) / 32) * 4;
  return rowBytes * static_cast<uint64_t>(size.y);
}

void Rotate(benchmark::State& state, int32_t side, int32_t depth, uint32_t flags,
            int32_t threads) {
  const Point size = TurnedSize(side);
  const int32_t previous = SetWorkerThreads(threads);
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto bitmap = std::make_unique<BenchBitmap>(side, side, depth, STORAGE_NO_TILES);
      if (!bitmap->ok()) return state.SkipWithError("no storage");
      if (depth == 8) bitmap->get()->palette = CreateGreyPalette(8);
      FillPhoto(bitmap->get(), 7);
      state.ResumeTiming();
      if (RotateBitmap(bitmap->get(), kAngle, ROTATE_RESIZE | flags, 0) != RESULT_OK)
        state.SkipWithError("rotation failed");
      state.PauseTiming();
      if (bitmap->get()->width != size.x || bitmap->get()->height != size.y)
        state.SkipWithError("unexpected destination size");
    }
    state.ResumeTiming();
  }
  SetWorkerThreads(previous);
  state.counters["threads"] = threads;
  CountBytes(state, TurnedBytes(side, depth), static_cast<uint64_t>(size.x) * size.y);
}

struct Size {
  int32_t side;
  int32_t depth;
};
constexpr Size kSizes[] = {{2048, 8}, {2048, 24}, {4000, 24}, {8000, 8}};

const int kRegistered = [] {
  const int32_t all = platform::ProcessorCount();
  for (const Size& z : kSizes) {
    const Point size = TurnedSize(z.side);
    RequireLimits(TurnedBytes(z.side, z.depth));
    const bool large = z.side > 2048;
    for (const Method& m : kMethods) {
      for (int32_t threads : {1, all}) {
        if (threads > 1 && (!large || all == 1)) continue;
        std::string name = std::string("RotateAnyAngle/") + m.name + "/" +
                           std::to_string(z.depth) + "bpp/" + std::to_string(z.side) + "x" +
                           std::to_string(z.side) + "to" + std::to_string(size.x) + "x" +
                           std::to_string(size.y);
        if (threads > 1) name += "/threads:" + std::to_string(threads);
        const int iterations = m.flags == ROTATE_CUBIC && threads == 1 ? (large ? 1 : 2)
                                                                       : (large ? 2 : 4);
        auto* b = benchmark::RegisterBenchmark(name.c_str(), Rotate, z.side, z.depth, m.flags,
                                               threads);
        b->Unit(benchmark::kMillisecond)->Iterations(iterations);
        if (threads > 1) b->UseRealTime();  // the calling thread's CPU time is not the cost
      }
    }
  }
  return 0;
}();

}  // namespace
}  // namespace cut::bench

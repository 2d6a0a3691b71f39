// The machine's limits: memcpy and memset of the sizes the other benchmarks
// process, and the shared helpers of bench_common.h.
#include "bench/bench_common.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace cut::bench {
namespace {

// Pages touched before timing, so that neither limit pays first-use faults.
std::unique_ptr<uint8_t[]> TouchedBuffer(uint64_t bytes, uint8_t value) {
  // This form of new leaves the bytes unset; the memset is what touches the pages.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
  std::memset(buffer.get(), value, bytes);
  return buffer;
}

void Memcpy(benchmark::State& state, uint64_t bytes) {
  auto source = TouchedBuffer(bytes, 0x5A);
  auto target = TouchedBuffer(bytes, 0);
  for (auto _ : state) {
    std::memcpy(target.get(), source.get(), bytes);
    // Nothing reads the target, so these two calls keep the compiler from dropping the copy.
    benchmark::DoNotOptimize(target.get());
    benchmark::ClobberMemory();
  }
  CountBytes(state, bytes);
}

void Memset(benchmark::State& state, uint64_t bytes) {
  auto target = TouchedBuffer(bytes, 0);
  uint8_t value = 0;
  for (auto _ : state) {
    // The value changes with each pass and wraps from 255 to 0, so successive fills differ.
    std::memset(target.get(), ++value, bytes);
    benchmark::DoNotOptimize(target.get());
    benchmark::ClobberMemory();
  }
  CountBytes(state, bytes);
}

// A local static is built on first use. RequireLimits is called from initialisers of
// namespace-scope constants in other source files, whose order is not fixed, so a namespace-scope
// set might not exist yet.
std::set<uint64_t>& RegisteredSizes() {
  static std::set<uint64_t> sizes;
  return sizes;
}

}  // namespace

void RequireLimits(uint64_t bytes) {
  // insert reports false for a size already present, so benchmarks sharing a size share one pair
  // of limits.
  if (!RegisteredSizes().insert(bytes).second) return;
  const std::string size = std::to_string(bytes);
  // Large copies take long per iteration; a short minimum time is plenty.
  const double minTime = bytes >= (1u << 24) ? 0.2 : 0.3;
  benchmark::RegisterBenchmark(("memcpy/" + size).c_str(), Memcpy, bytes)->MinTime(minTime);
  benchmark::RegisterBenchmark(("memset/" + size).c_str(), Memset, bytes)->MinTime(minTime);
}

// Call it after the timing loop, when iterations() holds the full count. With 10 iterations of
// 262144 bytes, the rate is worked out from 2621440 while the "bytes" counter stays at 262144.
void CountBytes(benchmark::State& state, uint64_t bytesPerIteration, uint64_t pixelsPerIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
  state.counters["bytes"] = static_cast<double>(bytesPerIteration);
  if (pixelsPerIteration != 0) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixelsPerIteration));
    state.counters["pixels"] = static_cast<double>(pixelsPerIteration);
  }
}

const char* ContentName(Content content) {
  switch (content) {
    case Content::kFlat: return "flat";
    case Content::kPhoto: return "photo";
    case Content::kDither: return "dither";
    case Content::kText: return "text";
  }
  return "?";
}

Bytes MakeLine(Content content, uint32_t width, uint32_t seed) {
  // Adding the content's number gives each kind its own sequence for the same seed: seed 2 starts
  // photo at 15839 and dither at 15840.
  std::mt19937 random(seed * 7919u + static_cast<uint32_t>(content));
  Bytes line(width);
  switch (content) {
    case Content::kFlat: {  // flat areas: runs of 40 to 400 pixels
      uint32_t x = 0;
      while (x < width) {
        const uint32_t run = 40 + random() % 361;
        const uint8_t value = static_cast<uint8_t>(random());
        // The second condition cuts the last run off at the line's end.
        for (uint32_t i = 0; i < run && x < width; ++i) line[x++] = value;
      }
      break;
    }
    case Content::kPhoto: {  // a smooth picture with sensor noise
      std::normal_distribution<double> noise(0.0, 6.0);
      for (uint32_t x = 0; x < width; ++x) {
        // The base stays within 18 to 238, but the noise has no bound, hence the clamp below.
        // Neighbouring seeds shift the sine by only 1/70, so successive lines look alike.
        const double base = 128 + 80 * std::sin(x / 180.0 + seed / 70.0) + 30 * std::cos(x / 23.0);
        const long v = std::lround(base + noise(random));
        line[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
      break;
    }
    case Content::kDither: {  // ordered 4x4 dither of a gradient to black and white
      static constexpr uint8_t kBayer[4][4] = {
          {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
      for (uint32_t x = 0; x < width; ++x) {
        // The gradient moves up a level every 16 seeds. For width 4096, x 2048 and seed 32 the
        // level is 8 + 2 = 10, which beats thresholds 0, 8 and 2 of the first matrix row but not
        // 10. Level 0 is all black, level 16 all white.
        const uint32_t level = (x * 17 / width + seed / 16) % 17;  // 0..16
        line[x] = level > kBayer[seed % 4][x % 4] ? 255 : 0;
      }
      break;
    }
    case Content::kText: {  // white paper, short black strokes of glyphs
      uint32_t x = 0;
      while (x < width) {
        // Gaps are 2 to 15 pixels, about one in eight gets 20 more, and strokes are 1 to 4.
        const uint32_t gap = 2 + random() % 14;
        for (uint32_t i = 0; i < gap && x < width; ++i) line[x++] = 255;
        if (random() % 8 == 0) {  // between words
          for (uint32_t i = 0; i < 20 && x < width; ++i) line[x++] = 255;
        }
        const uint32_t stroke = 1 + random() % 4;
        for (uint32_t i = 0; i < stroke && x < width; ++i) line[x++] = 0;
      }
      break;
    }
  }
  return line;
}

namespace {
uint64_t StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = field;
  std::string line;
  while (std::getline(status, line)) {
    // The prefix includes the colon. stoull skips the blanks after it and stops at the unit, so
    // "VmRSS:   5120 kB" gives 5120. A file that cannot be opened yields no lines and so 0.
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size()));
  }
  return 0;
}
}  // namespace

uint64_t ResidentKiB() { return StatusKiB("VmRSS:"); }
uint64_t PeakResidentKiB() { return StatusKiB("VmHWM:"); }

bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // The flush forces the buffered write out, so a refusal by the kernel shows in the result, as
  // does a failed open.
  return static_cast<bool>(clear.flush());
}

}  // namespace cut::bench

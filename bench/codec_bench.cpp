// The CUT line codec on batches of lines of four kinds of content: flat
// runs, photo-like noise, dithered black and white, and text on white paper;
// and on real content, the lines of the marbles picture (short runs and
// literals mixed, about 6 pixels a packet). Bytes are pixels: the
// decoder's output, the encoder's input.
#include <string>

#include "bench/bench_common.h"
#include "filter/cut_codec.h"
#include "samples/marbles.h"

namespace cut::bench {
namespace {

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kLines = 64;  // different lines, so no single line is learnt
constexpr uint64_t kBatchBytes = uint64_t{kWidth} * kLines;

struct Batch {
  uint32_t width = 0;
  std::vector<Bytes> lines;
  std::vector<Bytes> encoded;  // each exactly `count` bytes
  uint64_t Pixels() const { return uint64_t{width} * lines.size(); }
};

Batch Encoded(uint32_t width, std::vector<Bytes> lines) {
  Batch batch{width, std::move(lines), {}};
  Bytes buffer(CutEncodeBound(width));
  for (const Bytes& line : batch.lines) {
    uint32_t count = 0;
    // The capacity is the bound, so the encode cannot refuse.
    (void)EncodeCutLine(width, line.data(), buffer.data(), CutEncodeBound(width), &count);
    batch.encoded.emplace_back(buffer.begin(), buffer.begin() + count);
  }
  return batch;
}

Batch MakeBatch(Content content) {
  std::vector<Bytes> lines;
  for (uint32_t i = 0; i < kLines; ++i) lines.push_back(MakeLine(content, kWidth, i));
  return Encoded(kWidth, std::move(lines));
}

const Batch& MarblesBatch() {
  static const Batch batch = Encoded(samples::kMarblesWidth, samples::MarbleRows());
  return batch;
}

void Decode(benchmark::State& state, const Batch& batch) {
  uint64_t encodedBytes = 0;
  uint64_t packets = 0;
  for (const Bytes& e : batch.encoded) {
    encodedBytes += e.size();
    for (size_t p = 0; p + 1 < e.size(); p += e[p] >= 0x80 ? 2 : 1 + e[p]) packets += e[p] != 0;
  }
  Bytes line(batch.width);
  for (auto _ : state) {
    for (const Bytes& e : batch.encoded) {
      if (!DecodeCutLine(static_cast<uint32_t>(e.size()), e.data(), line.data(), batch.width))
        state.SkipWithError("line did not decode");
      benchmark::DoNotOptimize(line.data());
      benchmark::ClobberMemory();
    }
  }
  CountBytes(state, batch.Pixels(), batch.Pixels());
  state.counters["encoded_per_pixel"] = static_cast<double>(encodedBytes) / batch.Pixels();
  state.counters["pixels_per_packet"] = static_cast<double>(batch.Pixels()) / packets;
}

void Encode(benchmark::State& state, const Batch& batch) {
  Bytes encoded(CutEncodeBound(batch.width));
  for (auto _ : state) {
    for (const Bytes& l : batch.lines) {
      uint32_t count = 0;
      (void)EncodeCutLine(batch.width, l.data(), encoded.data(), CutEncodeBound(batch.width),
                          &count);
      benchmark::DoNotOptimize(count);
      benchmark::ClobberMemory();
    }
  }
  CountBytes(state, batch.Pixels(), batch.Pixels());
}

const int kRegistered = [] {
  RequireLimits(kBatchBytes);
  for (Content c : kAllContents) {
    const std::string suffix = std::string("/") + ContentName(c) + "/" +
                               std::to_string(kLines) + "x" + std::to_string(kWidth);
    benchmark::RegisterBenchmark(("DecodeCutLine" + suffix).c_str(),
                                 [c](benchmark::State& state) { Decode(state, MakeBatch(c)); })
        ->MinTime(0.3);
    benchmark::RegisterBenchmark(("EncodeCutLine" + suffix).c_str(),
                                 [c](benchmark::State& state) { Encode(state, MakeBatch(c)); })
        ->MinTime(0.3);
  }
  // Real content: every line of the marbles picture.
  const uint64_t marblesBytes = uint64_t{samples::kMarblesWidth} * samples::kMarblesHeight;
  RequireLimits(marblesBytes);
  const std::string suffix = "/marbles/" + std::to_string(samples::kMarblesHeight) + "x" +
                             std::to_string(samples::kMarblesWidth);
  benchmark::RegisterBenchmark(("DecodeCutLine" + suffix).c_str(),
                               [](benchmark::State& state) { Decode(state, MarblesBatch()); })
      ->MinTime(0.3);
  benchmark::RegisterBenchmark(("EncodeCutLine" + suffix).c_str(),
                               [](benchmark::State& state) { Encode(state, MarblesBatch()); })
      ->MinTime(0.3);
  return 0;
}();

}  // namespace
}  // namespace cut::bench

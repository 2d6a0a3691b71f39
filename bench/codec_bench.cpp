// The CUT line codec on batches of lines of four kinds of content: flat
// runs, photo-like noise, dithered black and white, and text on white paper.
// Bytes are pixels: the decoder's output, the encoder's input.
#include <string>

#include "bench/bench_common.h"
#include "filter/cut_codec.h"

namespace cut::bench {
namespace {

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kLines = 64;  // different lines, so no single line is learnt
constexpr uint64_t kBatchBytes = uint64_t{kWidth} * kLines;

struct Batch {
  std::vector<Bytes> lines;
  std::vector<Bytes> encoded;  // each exactly `count` bytes
};

Batch MakeBatch(Content content) {
  Batch batch;
  Bytes buffer(CutEncodeCapacity(kWidth));
  for (uint32_t i = 0; i < kLines; ++i) {
    batch.lines.push_back(MakeLine(content, kWidth, i));
    uint32_t count = 0;
    EncodeCutLine(kWidth, batch.lines.back().data(), buffer.data(), CutEncodeCapacity(kWidth),
                  &count);
    batch.encoded.emplace_back(buffer.begin(), buffer.begin() + count);
  }
  return batch;
}

void Decode(benchmark::State& state, Content content) {
  const Batch batch = MakeBatch(content);
  uint64_t encodedBytes = 0;
  for (const Bytes& e : batch.encoded) encodedBytes += e.size();
  Bytes line(kWidth);
  for (auto _ : state) {
    for (const Bytes& e : batch.encoded) {
      if (DecodeCutLine(static_cast<uint32_t>(e.size()), e.data(), line.data(), kWidth) != 1)
        state.SkipWithError("line did not decode");
      benchmark::DoNotOptimize(line.data());
      benchmark::ClobberMemory();
    }
  }
  CountBytes(state, kBatchBytes, kBatchBytes);
  state.counters["encoded_per_pixel"] = static_cast<double>(encodedBytes) / kBatchBytes;
}

void Encode(benchmark::State& state, Content content) {
  const Batch batch = MakeBatch(content);
  Bytes encoded(CutEncodeCapacity(kWidth));
  for (auto _ : state) {
    for (const Bytes& l : batch.lines) {
      uint32_t count = 0;
      EncodeCutLine(kWidth, l.data(), encoded.data(), CutEncodeCapacity(kWidth), &count);
      benchmark::DoNotOptimize(count);
      benchmark::ClobberMemory();
    }
  }
  CountBytes(state, kBatchBytes, kBatchBytes);
}

const int kRegistered = [] {
  RequireLimits(kBatchBytes);
  for (Content c : kAllContents) {
    const std::string suffix = std::string("/") + ContentName(c) + "/" +
                               std::to_string(kLines) + "x" + std::to_string(kWidth);
    benchmark::RegisterBenchmark(("DecodeCutLine" + suffix).c_str(), Decode, c)->MinTime(0.3);
    benchmark::RegisterBenchmark(("EncodeCutLine" + suffix).c_str(), Encode, c)->MinTime(0.3);
  }
  return 0;
}();

}  // namespace
}  // namespace cut::bench

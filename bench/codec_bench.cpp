// The CUT line codec on batches of lines of four kinds of content: flat
// runs, photo-like noise, dithered black and white, and text on white paper;
// and on real content, the lines of the marbles picture (short runs and
// literals mixed, about 6 pixels a packet). Bytes are pixels: the
// decoder's output, the encoder's input. Beside each kind, the floors under
// the codec: what a decode or an encode of the same lines cannot do without.
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The floor under a decode of the batch: each packet's pixels stored in
// 16-byte blocks, from packets parsed beforehand, so that no control byte
// is read or checked and no packet waits for the one before. What
// DecodeCutLine takes beyond it is its work per packet.
void StorePackets(benchmark::State& state, const Batch& batch) {
  struct Packet {
    uint32_t at;
    uint32_t count;
    const uint8_t* bytes;  // a run's value or a literal's pixels
    bool run;
  };
  std::vector<std::vector<Packet>> lines;
  for (const Bytes& e : batch.encoded) {
    std::vector<Packet>& packets = lines.emplace_back();
    uint32_t at = 0;
    for (size_t p = 0; p + 1 < e.size(); p += e[p] >= 0x80 ? 2 : 1 + e[p]) {
      const uint32_t count = e[p] & 0x7F;
      if (count != 0) packets.push_back({at, count, &e[p + 1], e[p] >= 0x80});
      at += count;
    }
  }
  // Blocks may run 15 bytes past a packet, and past the line.
  Bytes line(batch.width + 16);
  for (auto _ : state) {
    for (const std::vector<Packet>& packets : lines) {
      for (const Packet& p : packets) {
        auto* out = reinterpret_cast<__m128i*>(line.data() + p.at);
        if (p.run) {
          const __m128i run = _mm_set1_epi8(static_cast<char>(*p.bytes));
          for (uint32_t k = 0; k < p.count; k += 16) _mm_storeu_si128(out++, run);
        } else {
          const auto* in = reinterpret_cast<const __m128i*>(p.bytes);
          for (uint32_t k = 0; k < p.count; k += 16) _mm_storeu_si128(out++, _mm_loadu_si128(in++));
        }
      }
      benchmark::DoNotOptimize(line.data());
      benchmark::ClobberMemory();
    }
  }
  CountBytes(state, batch.Pixels(), batch.Pixels());
}

// The floor under an encode of the batch: what the interface promises of
// every encode, a buffer of the bound cleared after the line, and one
// comparison of every pixel with the next, sixteen at a time, which any
// encoder makes to find its runs.
void ClearAndCompare(benchmark::State& state, const Batch& batch) {
  Bytes encoded(CutEncodeBound(batch.width));
  for (auto _ : state) {
    for (const Bytes& l : batch.lines) {
      std::memset(encoded.data(), 0, encoded.size());
      __m128i equal = _mm_setzero_si128();
      for (uint32_t x = 0; x + 17 <= batch.width; x += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.data() + x));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.data() + x + 1));
        equal = _mm_or_si128(equal, _mm_cmpeq_epi8(here, next));
      }
      benchmark::DoNotOptimize(equal);
      benchmark::DoNotOptimize(encoded.data());
      benchmark::ClobberMemory();
    }
  }
  CountBytes(state, batch.Pixels(), batch.Pixels());
}
#endif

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
#if defined(__SSE2__)
    benchmark::RegisterBenchmark(("DecodeFloor" + suffix).c_str(),
                                 [c](benchmark::State& state) { StorePackets(state, MakeBatch(c)); })
        ->MinTime(0.3);
    benchmark::RegisterBenchmark(("EncodeFloor" + suffix).c_str(),
                                 [c](benchmark::State& state) { ClearAndCompare(state, MakeBatch(c)); })
        ->MinTime(0.3);
#endif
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

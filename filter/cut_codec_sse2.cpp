// The line codec's SSE2 fast paths: short packets decoded and encoded in
// whole 16-byte blocks, with no per-packet bounds checks, inside margins
// that keep every block within the line and the buffers.
#include "filter/cut_codec_sse2.h"

#include "filter/cut_format.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace cut {
namespace {

constexpr uint32_t kBlockBytes = 16;

// A block of the `size` bytes at `bytes`, read from `at`.
inline __m128i LoadAt(const uint8_t* bytes, uint32_t at, uint32_t size) {
  assert(at <= size && size - at >= kBlockBytes);
  (void)size;
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
}
// A block stored into the `size` bytes at `bytes`, from `at`.
inline void StoreAt(uint8_t* bytes, uint32_t at, uint32_t size, __m128i block) {
  assert(at <= size && size - at >= kBlockBytes);
  (void)size;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + at), block);
}
// The byte in every lane, spread in a 32-bit register first: built from a
// byte, the compiler may store the byte and reload it as a word, which the
// processor cannot forward and stalls on, once per packet.
inline __m128i Splat(uint8_t value) {
  return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(value * 0x01010101u)), 0);
}
// `first` when `pickFirst` is 1, `second` when it is 0.
inline __m128i Select(uint32_t pickFirst, __m128i first, __m128i second) {
  const __m128i mask = _mm_set1_epi32(-static_cast<int32_t>(pickFirst));
  return _mm_or_si128(_mm_and_si128(mask, first), _mm_andnot_si128(mask, second));
}
// Bit i set where byte i of the two blocks is equal.
inline uint32_t EqualMask(__m128i a, __m128i b) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}

// ---- Decoder ----
//
// A packet of up to 16 pixels needs no checks where its bytes, and the
// block read after its control byte, lie before the terminator, and its
// pixels fit in the line. Such packets are decoded into a scratch chunk in
// whole blocks, which may write up to 15 bytes past a packet's pixels; the
// chunk's pixels are then copied into the line, so that pixels past the last
// decoded one keep their values. A longer packet is checked on its own.
// After short packets it goes into the chunk in whole blocks as well; when
// the chunk is empty, or the packet is long enough that copying the chunk
// out first costs less than moving the packet's bytes twice, it goes
// straight into the line, in blocks whose last one ends exactly at its last
// pixel (overlapping the one before), so that it writes nothing past its
// pixels and reads nothing past its bytes.
constexpr uint32_t kControlMaxPixels = 0x7F;  // the most pixels a control byte asks for
constexpr uint32_t kChunkPixels = 2048;        // where a chunk's last packet may begin
constexpr uint32_t kChunkBytes = kChunkPixels + kControlMaxPixels + kBlockBytes;
// A packet this long goes straight into the line, the chunk's pixels
// copied out before it (measured: photo-like lines, literals of 126, gain
// half again; shorter packets lose more to the copy than they save).
constexpr uint32_t kDirectPixels = 64;
// A packet begun at kChunkPixels stores its pixels in whole blocks.
static_assert(kChunkPixels + (kControlMaxPixels + kBlockBytes - 1) / kBlockBytes * kBlockBytes <=
              kChunkBytes);

// Stores a run of `count` (> kBlockBytes) pixels of `value` at `out`, of
// the `size` bytes at `line`.
inline void StoreRun(uint8_t* line, uint32_t out, uint32_t size, uint8_t value, uint32_t count) {
  const __m128i run = Splat(value);
  for (uint32_t k = 0; k + kBlockBytes < count; k += kBlockBytes) StoreAt(line, out + k, size, run);
  StoreAt(line, out + count - kBlockBytes, size, run);
}

// Copies `count` (> kBlockBytes) bytes from `from`, of the `available`
// bytes at `source`, to `out`, of the `size` bytes at `line`.
inline void CopyLiteral(uint8_t* line, uint32_t out, uint32_t size, const uint8_t* source,
                        uint32_t from, uint32_t available, uint32_t count) {
  for (uint32_t k = 0; k + kBlockBytes < count; k += kBlockBytes) {
    StoreAt(line, out + k, size, LoadAt(source, from + k, available));
  }
  const uint32_t lastBlock = count - kBlockBytes;
  StoreAt(line, out + lastBlock, size, LoadAt(source, from + lastBlock, available));
}

}  // namespace

CutDecodeStep DecodeCutPacketsSse2(const uint8_t* encoded, uint32_t end, uint8_t* line,
                                   uint32_t width) {
  if (end <= kBlockBytes || width < kBlockBytes) return {0, 0};
  // A packet starting at or before lastStart has its first block before the
  // terminator; one starting at or before pixel lastPixel fits a block.
  const uint32_t lastStart = end - kBlockBytes - 1;
  const uint32_t lastPixel = width - kBlockBytes;
  uint8_t chunk[kChunkBytes];
  uint32_t in = 0;    // the next control byte
  uint32_t done = 0;  // pixels in the line
  bool stopped = false;
  while (!stopped && in <= lastStart && done <= lastPixel) {
    uint32_t out = 0;  // pixels in the chunk, which go to the line from `done`
    const uint32_t lastOut = std::min(kChunkPixels, lastPixel - done);
    while (in <= lastStart && out <= lastOut) {
      // Both readings of the packet's first block are made and one is kept:
      // the store waits for no branch.
      const uint32_t control = encoded[in];
      const uint32_t count = control & 0x7F;  // pixels; 0 for the empty packets
      const uint32_t isRun = control >> 7;
      StoreAt(chunk, out, kChunkBytes,
              Select(isRun, Splat(encoded[in + 1]), LoadAt(encoded, in + 1, end)));
      if (count > kBlockBytes) {
        // The whole packet must fit the line, and a literal's bytes lie
        // before the terminator; otherwise the scalar decoder judges it.
        if (count > width - done - out || (!isRun && in + count >= end)) {
          stopped = true;
          break;
        }
        if (out == 0 || count >= kDirectPixels) {
          // Straight into the line, exactly, after the chunk's pixels; a
          // new chunk from after it.
          if (out != 0) std::memcpy(line + done, chunk, out);
          done += out;
          out = 0;
          if (isRun) {
            StoreRun(line, done, width, encoded[in + 1], count);
            in += 2;
          } else {
            CopyLiteral(line, done, width, encoded, in + 1, end, count);
            in += count + 1;
          }
          done += count;
          break;
        }
        // Into the chunk after its first block, in whole blocks; a literal
        // read in whole blocks must still end before the terminator.
        const uint32_t blocks = (count + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
        if (isRun) {
          const __m128i run = Splat(encoded[in + 1]);
          for (uint32_t k = kBlockBytes; k < count; k += kBlockBytes) {
            StoreAt(chunk, out + k, kChunkBytes, run);
          }
        } else if (in + 1 + blocks <= end) {
          for (uint32_t k = kBlockBytes; k < count; k += kBlockBytes) {
            StoreAt(chunk, out + k, kChunkBytes, LoadAt(encoded, in + 1 + k, end));
          }
        } else {
          CopyLiteral(chunk, out, kChunkBytes, encoded, in + 1, end, count);
        }
      }
      // A run takes 2 bytes, a literal 1 + count. A branch, not arithmetic:
      // where it is predicted, a run's step does not wait for its control
      // byte, and lines of real pictures repeat their patterns enough for that.
      if (isRun) {
        in += 2;
      } else {
        in += count + 1;
      }
      out += count;
    }
    // Short packets began at or before lastOut and hold at most a block;
    // long ones were checked against the room left.
    assert(out <= width - done);
    if (out != 0) std::memcpy(line + done, chunk, out);
    done += out;
  }
  // The last packets of a line whose bytes end too soon for a block read
  // after each control byte: long runs need none, and go on straight into
  // the line (a line of flat runs ends in some of them).
  while (!stopped && in + 1 < end) {
    const uint32_t control = encoded[in];
    const uint32_t count = control & 0x7F;
    if (control < CUT_RUN_FLAG || count <= kBlockBytes || count > width - done) break;
    StoreRun(line, done, width, encoded[in + 1], count);
    in += 2;
    done += count;
  }
  return {in, done};
}

namespace {

// ---- Encoder ----

// How many pixels from d equal pixel d, at most `limit` (at least a block;
// d + limit within the `width` pixels). The last block compared ends at
// the limit, overlapping the one before: the pixels before k are known
// equal, so its first difference is the run's end.
uint32_t RunLength(const uint8_t* pixels, uint32_t width, uint32_t d, uint32_t limit) {
  assert(limit >= kBlockBytes);
  const __m128i value = Splat(pixels[d]);
  uint32_t k = 1;
  for (; k + kBlockBytes <= limit; k += kBlockBytes) {
    const uint32_t differ = ~EqualMask(LoadAt(pixels, d + k, width), value) & 0xFFFFu;
    if (differ != 0) return k + static_cast<uint32_t>(std::countr_zero(differ));
  }
  const uint32_t lastBlock = limit - kBlockBytes;
  const uint32_t differ = ~EqualMask(LoadAt(pixels, d + lastBlock, width), value) & 0xFFFFu;
  return differ != 0 ? lastBlock + static_cast<uint32_t>(std::countr_zero(differ)) : limit;
}

// The first position q in [d, end) where three equal pixels begin (q + 2 <
// width), or end; sixteen positions a step: pixel i equal to i + 1, and
// i + 1 to i + 2.
uint32_t FindTriple(const uint8_t* pixels, uint32_t width, uint32_t d, uint32_t end) {
  uint32_t q = d;
  for (; q < end && q + kBlockBytes + 2 <= width; q += kBlockBytes) {
    const __m128i next = LoadAt(pixels, q + 1, width);
    const uint32_t found = EqualMask(LoadAt(pixels, q, width), next) &
                           EqualMask(next, LoadAt(pixels, q + 2, width));
    if (found != 0) return std::min(q + static_cast<uint32_t>(std::countr_zero(found)), end);
  }
  for (; q < end; ++q) {
    if (q + 2 < width && pixels[q] == pixels[q + 1] && pixels[q + 1] == pixels[q + 2]) return q;
  }
  return end;
}

// One pass over 32 pixels from a base b finds, as bits, where each pixel
// equals the next; from those bits alone a packet at any pixel up to
// b + kPassReach is measured, with no branch on the packet kind and no
// further loads, before the next pass begins where the packets have got to.
// Each short packet is stored as its control byte and a whole block of
// pixels from d, of which a run keeps the first and a literal its k; the
// rest is overwritten by the packets after it (or cleared at the end).
constexpr uint32_t kScanPixels = 32;  // pixels compared with their next ones in one pass
constexpr uint32_t kPassReach = 14;   // packets starting this far past the base are measured
constexpr uint32_t kShortLimit = 16;  // a packet this long or longer is a long one
// A pass reads pixels b to b + kScanPixels (the last compared with none
// after it): a pass begins only where b + kScanPixels + 2 < width.
constexpr uint32_t kScanMargin = kScanPixels + 2;
// A short packet writes its control byte and a whole block.
constexpr uint32_t kShortPacketWrite = 1 + kBlockBytes;
// A short packet at b + kPassReach reads its block before the line's end,
// and is measured from bits of the pass that hold (a triple's bit i only
// for i < kScanPixels - 1).
static_assert(kPassReach + kBlockBytes <= kScanMargin);
static_assert(kPassReach + kShortLimit < kScanPixels);
// A long packet is made here only this far from the line's end (its pixels,
// and a block read past them, before the last pixel) and from the buffer's
// (its control byte and its pixels in whole blocks).
constexpr uint32_t kLongPacketMargin = CUT_MAX_PACKET_PIXELS + kBlockBytes + 2;
static_assert(kLongPacketMargin >=
              1 + (CUT_MAX_PACKET_PIXELS + kBlockBytes - 1) / kBlockBytes * kBlockBytes);

// A run or literal of kShortLimit pixels or more, at least kLongPacketMargin
// from the line's end and the buffer's, as the scalar encoder makes it
// there. Kept out of the fast loop so that the loop keeps its values in
// registers.
[[gnu::noinline]] CutEncodeStep EncodeLongPacket(const uint8_t* pixels, uint32_t width,
                                                 uint8_t* encoded, uint32_t capacity, bool run,
                                                 CutEncodeStep at) {
  const uint32_t d = at.pixel;
  const uint32_t ctl = at.control;
  assert(d + kLongPacketMargin < width && ctl + kLongPacketMargin <= capacity);
  if (run) {
    const uint32_t k = RunLength(pixels, width, d, CUT_MAX_PACKET_PIXELS);
    encoded[ctl] = static_cast<uint8_t>(CUT_RUN_FLAG + k);
    encoded[ctl + 1] = pixels[d];
    return {d + k, ctl + 2};
  }
  const uint32_t k = FindTriple(pixels, width, d, d + CUT_MAX_PACKET_PIXELS) - d;
  encoded[ctl] = static_cast<uint8_t>(k);
  // In whole blocks: up to 15 bytes past the literal are scratch.
  for (uint32_t i = 0; i < k; i += kBlockBytes) {
    StoreAt(encoded, ctl + 1 + i, capacity, LoadAt(pixels, d + i, width));
  }
  return {d + k, ctl + 1 + k};
}

}  // namespace

CutEncodeStep EncodeCutPacketsSse2(const uint8_t* pixels, uint32_t width, uint8_t* encoded,
                                   uint32_t capacity, CutEncodeStep from) {
  assert(capacity >= CutEncodeBound(width) && from.pixel <= width && from.control < capacity);
  uint32_t d = from.pixel;
  uint32_t ctl = from.control;
  while (d + kScanMargin < width && ctl + kShortPacketWrite <= capacity) {
    // Bit i: pixel b + i equals pixel b + i + 1 (i < 32); a triple begins at
    // b + i where bits i and i + 1 are both set (i < 31).
    const uint32_t base = d;
    const uint32_t equalLow = EqualMask(LoadAt(pixels, base, width), LoadAt(pixels, base + 1, width));
    const uint32_t equalHigh =
        EqualMask(LoadAt(pixels, base + 16, width), LoadAt(pixels, base + 17, width));
    const uint32_t equal = equalLow | (equalHigh << 16);
    const uint32_t triple = equal & (equal >> 1);
    while (d - base <= kPassReach && ctl + kShortPacketWrite <= capacity) {
      const uint32_t shift = d - base;
      const uint32_t equalHere = equal >> shift;
      // A run: the pixel equals the next, and goes on while pixels equal
      // their next ones. A literal: up to the first triple. Both capped at
      // a long packet's length.
      const uint32_t runLength =
          1 + static_cast<uint32_t>(std::countr_zero(~equalHere | (1u << (kShortLimit - 1))));
      const uint32_t literalLength =
          static_cast<uint32_t>(std::countr_zero((triple >> shift) | (1u << kShortLimit)));
      // All ones for a run, in mask arithmetic: which kind comes next is
      // what real content leaves unpredictable.
      const uint32_t runMask = 0u - (equalHere & 1);
      const uint32_t k = (runLength & runMask) | (literalLength & ~runMask);
      if (k >= kShortLimit) {
        // A long packet, measured in full where it cannot reach the line's
        // last pixel nor the buffer's end; nearer to them the scalar encoder
        // makes it.
        if (d + kLongPacketMargin >= width || ctl + kLongPacketMargin > capacity) {
          return {d, ctl};
        }
        const CutEncodeStep next =
            EncodeLongPacket(pixels, width, encoded, capacity, runMask != 0, {d, ctl});
        d = next.pixel;
        ctl = next.control;
        break;  // a new pass from where the packet ended
      }
      StoreAt(encoded, ctl + 1, capacity, LoadAt(pixels, d, width));
      encoded[ctl] = static_cast<uint8_t>(k | (CUT_RUN_FLAG & runMask));
      ctl += 1 + ((1 & runMask) | (k & ~runMask));
      d += k;
    }
  }
  return {d, ctl};
}

}  // namespace cut

#else  // no SSE2: the scalar codec does everything

namespace cut {

CutDecodeStep DecodeCutPacketsSse2(const uint8_t*, uint32_t, uint8_t*, uint32_t) { return {0, 0}; }

CutEncodeStep EncodeCutPacketsSse2(const uint8_t*, uint32_t, uint8_t*, uint32_t,
                                   CutEncodeStep from) {
  return from;
}

}  // namespace cut

#endif

// The CUT header check, the line walk, and the line codec.
#include "filter/cut_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/byte_order.h"
#include "runtime/file_io.h"

namespace cut {
namespace {

constexpr uint8_t TERMINATOR = 0x00;
constexpr uint8_t TERMINATOR_ALT = 0x80;
constexpr uint8_t RUN_FLAG = 0x80;
constexpr uint32_t MAX_PACKET_PIXELS = 126;  // the last pixel of a line may make 127

inline uint32_t Load32(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

// Bit 7 of each byte of the result is set exactly where that byte of
// `word` is 0 (no carries cross bytes, so no false matches).
constexpr uint32_t ZeroBytes(uint32_t word) {
  return ~(((word & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | word | 0x7F7F7F7Fu);
}

// The index, in memory order, of the lowest byte of `mask` with bit 7 set.
inline uint32_t FirstMarkedByte(uint32_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<uint32_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<uint32_t>(std::countl_zero(mask)) / 8;
  }
}

// Sixteen bytes moved as one: an SSE2 register where the instruction set
// has it, four words otherwise.
#if defined(__SSE2__)
using Block16 = __m128i;
inline Block16 LoadBlock(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}
inline void StoreBlock(uint8_t* bytes, Block16 block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), block);
}
inline Block16 SplatBlock(uint8_t value) { return _mm_set1_epi8(static_cast<char>(value)); }
// `first` when `pickFirst` is 1, `second` when it is 0.
inline Block16 SelectBlock(uint32_t pickFirst, Block16 first, Block16 second) {
  const __m128i mask = _mm_set1_epi32(-static_cast<int32_t>(pickFirst));
  return _mm_or_si128(_mm_and_si128(mask, first), _mm_andnot_si128(mask, second));
}
#else
struct Block16 {
  uint32_t words[4];
};
inline Block16 LoadBlock(const uint8_t* bytes) {
  Block16 block;
  std::memcpy(block.words, bytes, 16);
  return block;
}
inline void StoreBlock(uint8_t* bytes, const Block16& block) { std::memcpy(bytes, block.words, 16); }
inline Block16 SplatBlock(uint8_t value) {
  const uint32_t word = value * 0x01010101u;
  return Block16{{word, word, word, word}};
}
inline Block16 SelectBlock(uint32_t pickFirst, const Block16& first, const Block16& second) {
  const uint32_t mask = 0u - pickFirst;
  Block16 block;
  for (int i = 0; i < 4; ++i) block.words[i] = (first.words[i] & mask) | (second.words[i] & ~mask);
  return block;
}
#endif

// How many pixels from d equal pixel d, at most `limit` (>= 1); sixteen
// pixels are compared at a time with SSE2, four otherwise.
inline uint32_t RunLength(const uint8_t* pixels, uint32_t d, uint32_t limit) {
  uint32_t k = 1;
#if defined(__SSE2__)
  const __m128i value = _mm_set1_epi8(static_cast<char>(pixels[d]));
  for (; k + 16 <= limit; k += 16) {
    const __m128i same = _mm_cmpeq_epi8(LoadBlock(pixels + d + k), value);
    const uint32_t differ = ~static_cast<uint32_t>(_mm_movemask_epi8(same)) & 0xFFFFu;
    if (differ != 0) return k + static_cast<uint32_t>(std::countr_zero(differ));
  }
#endif
  const uint32_t pattern = pixels[d] * 0x01010101u;
  for (; k + 4 <= limit; k += 4) {
    const uint32_t differ = Load32(pixels + d + k) ^ pattern;
    if (differ != 0) return k + FirstMarkedByte(~ZeroBytes(differ) & 0x80808080u);
  }
  while (k < limit && pixels[d + k] == pixels[d]) ++k;
  return k;
}

// The first position q in [d, end) where three equal pixels begin (q + 2 <
// width), or end. Three positions are tested per step: equal neighbours
// show as zero bytes of a word xor the word one pixel on, and a triple as
// two zero bytes side by side.
inline uint32_t FindTriple(const uint8_t* pixels, uint32_t d, uint32_t end, uint32_t width) {
  uint32_t q = d;
#if defined(__SSE2__)
  // Sixteen positions a step: pixel i equal to i + 1, and i + 1 to i + 2.
  for (; q < end && q + 18 <= width; q += 16) {
    const __m128i next = LoadBlock(pixels + q + 1);
    const __m128i triple = _mm_and_si128(_mm_cmpeq_epi8(LoadBlock(pixels + q), next),
                                         _mm_cmpeq_epi8(next, LoadBlock(pixels + q + 2)));
    const uint32_t found = static_cast<uint32_t>(_mm_movemask_epi8(triple));
    if (found != 0) return std::min(q + static_cast<uint32_t>(std::countr_zero(found)), end);
  }
#endif
  for (; q < end && q + 4 < width; q += 3) {
    const uint32_t zero = ZeroBytes(Load32(pixels + q) ^ Load32(pixels + q + 1));
    const uint32_t triple = zero & (std::endian::native == std::endian::little ? zero >> 8 : zero << 8);
    if (triple != 0) return std::min(q + FirstMarkedByte(triple), end);
  }
  for (; q < end; ++q) {
    if (q + 2 < width && pixels[q] == pixels[q + 1] && pixels[q + 1] == pixels[q + 2]) return q;
  }
  return end;
}

// The decoder's fast part works where a packet of up to 16 pixels needs no
// checks: its bytes, and the 16-byte block read after its control byte, lie
// before the terminator, and its pixels fit in the line. Longer packets are
// checked one by one. Packets are decoded into a scratch chunk in whole
// blocks, which may write up to 15 bytes past a packet's pixels; the chunk's
// pixels are then copied into the line, so that pixels past the last decoded
// one keep their values as the rules require.
constexpr uint32_t BLOCK_BYTES = 16;
constexpr uint32_t CONTROL_MAX_PIXELS = 0x7F;  // the most pixels a control byte asks for
constexpr uint32_t CHUNK_PIXELS = 2048;       // where a chunk's last packet may begin
constexpr uint32_t CHUNK_BYTES = CHUNK_PIXELS + CONTROL_MAX_PIXELS + BLOCK_BYTES;

// Decodes packets from the start while the fast part's conditions hold;
// returns the position reached and stores the pixels produced. Every packet
// decoded here is valid; the first one that might not be is left to the
// checked decoder.
uint32_t DecodeFastPackets(const uint8_t* encoded, uint32_t end, uint8_t* line, uint32_t width,
                           uint32_t* produced) {
  *produced = 0;
  if (end <= BLOCK_BYTES || width < BLOCK_BYTES) return 0;
  // A packet starting at or before lastStart has its first block before the
  // terminator; one starting at or before pixel lastPixel fits a block.
  const uint8_t* const lastStart = encoded + (end - BLOCK_BYTES - 1);
  const uint8_t* const terminator = encoded + end;
  const uint32_t lastPixel = width - BLOCK_BYTES;
  uint8_t chunk[CHUNK_BYTES];
  const uint8_t* in = encoded;
  uint32_t done = 0;  // pixels in the line
  bool stopped = false;
  while (!stopped && in <= lastStart && done <= lastPixel) {
    uint8_t* out = chunk;
    const uint8_t* const lastOut = chunk + std::min(CHUNK_PIXELS, lastPixel - done);
    while (in <= lastStart && out <= lastOut) {
      // Both readings of the packet's first block are made and one is kept:
      // the store waits for no branch.
      const uint32_t control = in[0];
      const uint32_t count = control & 0x7F;  // pixels; 0 for the empty packets
      const uint32_t isRun = control >> 7;
      StoreBlock(out, SelectBlock(isRun, SplatBlock(in[1]), LoadBlock(in + 1)));
      if (count > BLOCK_BYTES) {
        // The whole packet must fit the line, and a literal's bytes (read in
        // whole blocks) must lie before the terminator.
        const uint32_t room = width - done - static_cast<uint32_t>(out - chunk);
        const uint32_t blocks = (count + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES;
        if (count > room || (!isRun && in + 1 + blocks > terminator)) {
          stopped = true;
          break;
        }
        if (isRun) {
          const Block16 run = SplatBlock(in[1]);
          for (uint32_t k = BLOCK_BYTES; k < count; k += BLOCK_BYTES) StoreBlock(out + k, run);
        } else {
          for (uint32_t k = BLOCK_BYTES; k < count; k += BLOCK_BYTES) {
            StoreBlock(out + k, LoadBlock(in + 1 + k));
          }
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
    const uint32_t pixels = static_cast<uint32_t>(out - chunk);
    std::memcpy(line + done, chunk, pixels);
    done += pixels;
  }
  *produced = done;
  return static_cast<uint32_t>(in - encoded);
}

// Copies a literal's k pixels; in whole blocks when `room` bytes may be
// written and `available` pixels read, so that up to 15 bytes past the
// literal may be overwritten (the encoder rewrites or clears them).
inline void CopyLiteral(uint8_t* out, const uint8_t* in, uint32_t k, uint32_t room,
                        uint32_t available) {
  const uint32_t blocks = (k + 15) / 16 * 16;
  if (blocks > room || blocks > available) {
    std::memcpy(out, in, k);
    return;
  }
  for (uint32_t i = 0; i < k; i += 16) StoreBlock(out + i, LoadBlock(in + i));
}

#if defined(__SSE2__)
// A run or literal of 16 pixels or more far from the line's end, as the
// checked code would make it there. Kept out of the fast loop so that the
// loop keeps its values in registers.
[[gnu::noinline]] void EncodeLongPacket(const uint8_t* pixels, uint32_t width, uint8_t* encoded,
                                        uint32_t capacity, bool run, uint32_t* dInOut,
                                        uint32_t* ctlInOut) {
  const uint32_t d = *dInOut;
  const uint32_t ctl = *ctlInOut;
  uint32_t k = 0;
  if (run) {
    k = RunLength(pixels, d, MAX_PACKET_PIXELS);
    encoded[ctl] = static_cast<uint8_t>(RUN_FLAG + k);
    encoded[ctl + 1] = pixels[d];
    *ctlInOut = ctl + 2;
  } else {
    k = FindTriple(pixels, d, d + MAX_PACKET_PIXELS, width) - d;
    encoded[ctl] = static_cast<uint8_t>(k);
    CopyLiteral(encoded + ctl + 1, pixels + d, k, capacity - ctl - 1, width - d);
    *ctlInOut = ctl + 1 + k;
  }
  *dInOut = d + k;
}

// The encoder's fast part, for the short packets of real content far from
// the line's end: a run shorter than 16 pixels or a literal that ends within
// 16 pixels. One pass over 32 pixels from a base b finds, as bits, where
// each pixel equals the next; from those bits alone a packet at any pixel
// up to b + 14 is measured, with no branch on the packet kind and no
// further loads, before the next pass begins where the packets have got to.
// Each packet is stored as its control byte and a whole block of pixels
// from d, of which a run keeps the first and a literal its k; the rest is
// overwritten by the packets after it (or cleared at the end). Stops at a
// long packet near the line's end or when the line's end or the buffer's
// end is near; the checked code makes the next packet from there with the
// same positions, so the packets are exactly those it would make.
constexpr uint32_t SCAN_PIXELS = 32;  // pixels compared with their next ones in one pass
constexpr uint32_t PASS_REACH = 14;   // packets starting this far past the base are measured
constexpr uint32_t SHORT_LIMIT = 16;  // a packet this long or longer is a long one
// What a short packet may write: its control byte and a whole block.
constexpr uint32_t SHORT_PACKET_WRITE = 1 + BLOCK_BYTES;
// A long packet is made here only this far from the line's end (its pixels,
// and a block read past them, before the last pixel) and from the buffer's.
constexpr uint32_t LONG_PACKET_MARGIN = MAX_PACKET_PIXELS + BLOCK_BYTES + 2;

void EncodeFastPackets(const uint8_t* pixels, uint32_t width, uint8_t* encoded,
                       uint32_t capacity, uint32_t* dInOut, uint32_t* ctlInOut) {
  uint32_t d = *dInOut;
  uint32_t ctl = *ctlInOut;
  while (d + SCAN_PIXELS + 2 < width && ctl + SHORT_PACKET_WRITE <= capacity) {
    // Bit i: pixel b + i equals pixel b + i + 1 (i < 32); a triple begins at
    // b + i where bits i and i + 1 are both set (i < 31).
    const uint32_t base = d;
    const uint8_t* p = pixels + base;
    const uint32_t equalLow = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(LoadBlock(p), LoadBlock(p + 1))));
    const uint32_t equalHigh = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(LoadBlock(p + 16), LoadBlock(p + 17))));
    const uint32_t equal = equalLow | (equalHigh << 16);
    const uint32_t triple = equal & (equal >> 1);
    while (d - base <= PASS_REACH && ctl + SHORT_PACKET_WRITE <= capacity) {
      const uint32_t shift = d - base;
      const uint32_t equalHere = equal >> shift;
      // A run: the pixel equals the next, and goes on while pixels equal
      // their next ones. A literal: up to the first triple. Both capped at
      // a long packet's length.
      const uint32_t runLength =
          1 + static_cast<uint32_t>(std::countr_zero(~equalHere | (1u << (SHORT_LIMIT - 1))));
      const uint32_t literalLength =
          static_cast<uint32_t>(std::countr_zero((triple >> shift) | (1u << SHORT_LIMIT)));
      // All ones for a run, in mask arithmetic: which kind comes next is
      // what real content leaves unpredictable.
      const uint32_t runMask = 0u - (equalHere & 1);
      uint32_t k = (runLength & runMask) | (literalLength & ~runMask);
      if (k >= SHORT_LIMIT) {
        // A long packet, measured in full where it cannot reach the line's
        // last pixel nor the buffer's end; nearer to them the checked code
        // makes it.
        if (d + LONG_PACKET_MARGIN >= width || ctl + LONG_PACKET_MARGIN > capacity) {
          *dInOut = d;
          *ctlInOut = ctl;
          return;
        }
        EncodeLongPacket(pixels, width, encoded, capacity, runMask != 0, &d, &ctl);
        break;  // a new pass from where the packet ended
      }
      StoreBlock(encoded + ctl + 1, LoadBlock(pixels + d));
      encoded[ctl] = static_cast<uint8_t>(k | (RUN_FLAG & runMask));
      ctl += 1 + ((1 & runMask) | (k & ~runMask));
      d += k;
    }
  }
  *dInOut = d;
  *ctlInOut = ctl;
}
#endif

}  // namespace

bool ProbeCutFile(IoHandle handle, CutHeader* header, bool walk) {
  if (IoOpenFailed(handle) || header == nullptr) return false;
  IoSeek(handle, 0, IO_SEEK_SET);
  uint8_t bytes[CUT_HEADER_BYTES];
  if (IoRead(handle, bytes, CUT_HEADER_BYTES) != static_cast<int32_t>(CUT_HEADER_BYTES)) {
    return false;
  }
  header->width = LoadLe16(bytes);
  header->height = LoadLe16(bytes + 2);
  header->reserved = LoadLe16(bytes + 4);
  if (header->width == 0 || header->height == 0 || header->reserved != 0) return false;
  if (!walk) return true;
  CutLineWalker lines(handle);
  for (uint32_t line = 0; line < header->height; ++line) {
    if (!lines.Next() || !lines.Skip()) return false;
  }
  return true;
}

bool DecodeCutLine(uint32_t count, const uint8_t* encoded, uint8_t* line, uint32_t width) {
  if (count == 0 || encoded == nullptr || (line == nullptr && width > 0)) return false;
  const uint32_t end = count - 1;  // the terminator's position
  if (encoded[end] != TERMINATOR && encoded[end] != TERMINATOR_ALT) return false;
  uint32_t produced = 0;
  uint32_t position = DecodeFastPackets(encoded, end, line, width, &produced);
  // The rest, packet by packet with every check.
  while (position < end) {
    const uint8_t control = encoded[position];
    if (control & RUN_FLAG) {
      if (position + 1 >= end) return false;  // the run's byte would be the terminator
      const uint32_t repeat = control - RUN_FLAG;
      if (repeat > width - produced) return false;
      if (repeat != 0) std::memset(line + produced, encoded[position + 1], repeat);
      produced += repeat;
      position += 2;
    } else if (control != 0) {
      if (position + control >= end) return false;  // a literal byte would reach the terminator
      if (control > width - produced) return false;
      std::memcpy(line + produced, encoded + position + 1, control);
      produced += control;
      position += 1 + control;
    } else {
      position += 1;
    }
  }
  return true;
}

bool EncodeCutLine(uint32_t width, const uint8_t* pixels, uint8_t* encoded,
                   uint32_t capacity, uint32_t* count) {
  if (count != nullptr) *count = 0;
  if (encoded == nullptr || count == nullptr || (width > 0 && pixels == nullptr) ||
      capacity < CutEncodeBound(width)) {
    return false;
  }
  if (width == 0) {  // no pixels: a lone terminator
    std::memset(encoded, 0, capacity);
    *count = 1;
    return true;
  }

  const uint32_t last = width - 1;
  uint32_t d = 0;       // next pixel to encode
  uint32_t ctl = 0;     // control byte of the current packet
  uint32_t o = 1;       // next free data byte
  bool reserved = true; // ctl was reserved after the last packet
  uint32_t next = 0;    // first byte after the packets when nothing is reserved

  do {
#if defined(__SSE2__)
    // Short packets first; the one that stops them is made below.
    EncodeFastPackets(pixels, width, encoded, capacity, &d, &ctl);
    o = ctl + 1;
#endif
    if (d < last && pixels[d] == pixels[d + 1]) {
      const uint32_t k = RunLength(pixels, d, std::min(MAX_PACKET_PIXELS, width - d));
      encoded[ctl] = static_cast<uint8_t>(RUN_FLAG + k);
      encoded[o] = pixels[d];
      d += k;
      ctl = o + 1;
      o = o + 2;
      reserved = true;
      if (d == last) {  // a lone last pixel becomes a run of one
        encoded[ctl] = RUN_FLAG + 1;
        encoded[ctl + 1] = pixels[d];
        d = width;
        next = ctl + 2;
        reserved = false;
      }
    } else {
      // Up to 126 pixels before the last, ending where three equal pixels
      // begin (the first pixel never does: it differs from the next).
      const uint32_t stop = FindTriple(pixels, d, std::min(d + MAX_PACKET_PIXELS, last), width);
      uint32_t k = stop - d;
      CopyLiteral(encoded + o, pixels + d, k, capacity - o, width - d);
      o += k;
      d = stop;
      const bool tookLast = d == last;
      if (tookLast) {  // the last pixel joins the literal, so k may reach 127
        encoded[o++] = pixels[d++];
        ++k;
      }
      encoded[ctl] = static_cast<uint8_t>(k);
      if (tookLast) {
        next = o;
        reserved = false;
      } else {
        ctl = o;
        o = ctl + 1;
        reserved = true;
      }
    }
  } while (d < last);

  // Every byte before the end of the packets has been written (a literal's
  // block copies may have run past it); from there on the buffer is zero:
  // the reserved control byte when there is one, the terminator, the extra
  // zero and the rest.
  const uint32_t packetsEnd = reserved ? ctl : next;
  std::memset(encoded + packetsEnd, 0, capacity - packetsEnd);
  *count = reserved ? ctl + 2 : next + 1;
  return true;
}

bool CutLineWalker::Next() {
  uint8_t countBytes[2];
  if (records_ != nullptr) {
    if (size_ - at_ < 2) return false;
    std::memcpy(countBytes, records_ + at_, 2);
    at_ += 2;
  } else if (IoRead(file_, countBytes, 2) != 2) {
    return false;
  }
  count_ = LoadLe16(countBytes);
  return count_ != 0;
}

bool CutLineWalker::Read(uint8_t* bytes) {
  if (records_ == nullptr) {
    return IoRead(file_, bytes, static_cast<int32_t>(count_)) == static_cast<int32_t>(count_);
  }
  const uint8_t* held = Take();
  if (held != nullptr) std::memcpy(bytes, held, count_);
  return held != nullptr;
}

bool CutLineWalker::Skip() {
  if (records_ == nullptr) return IoSeek(file_, static_cast<int32_t>(count_), IO_SEEK_CURRENT) > 0;
  return Take() != nullptr;
}

const uint8_t* CutLineWalker::Take() {
  if (records_ == nullptr || size_ - at_ < count_) return nullptr;
  const uint8_t* held = records_ + at_;
  at_ += count_;
  return held;
}

bool WalkCutLines(const uint8_t* records, size_t size, uint32_t height, CutLineVisitor visit,
                  void* context) {
  CutLineWalker lines(records, size);
  for (uint32_t index = 0; index < height; ++index) {
    const uint8_t* encoded = lines.Next() ? lines.Take() : nullptr;
    if (encoded == nullptr || !visit(context, CutLineRecord{index, lines.count(), encoded})) {
      return false;
    }
  }
  return true;
}

}  // namespace cut

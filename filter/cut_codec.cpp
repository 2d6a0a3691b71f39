// The CUT line codec: the scalar
// encoder and decoder are the reference; the fast paths of
// cut_codec_sse2.cpp make the packets they can first, and these finish the
// line from where they stopped.
#include "filter/cut_codec.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "filter/cut_codec_sse2.h"
#include "runtime/byte_order.h"

namespace cut {
namespace {

constexpr uint8_t kTerminator = 0x00;
constexpr uint8_t kTerminatorAlt = 0x80;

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

// How many pixels from d equal pixel d, at most `limit` (>= 1), four
// compared at a time.
uint32_t RunLength(const uint8_t* pixels, uint32_t d, uint32_t limit) {
  uint32_t k = 1;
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
uint32_t FindTriple(const uint8_t* pixels, uint32_t d, uint32_t end, uint32_t width) {
  uint32_t q = d;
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

// The checks every line takes before its packets: a count, the buffers, and
// a terminator in the last byte.
bool HasTerminator(uint32_t count, const uint8_t* encoded, const uint8_t* line, uint32_t width) {
  if (count == 0 || encoded == nullptr || (line == nullptr && width > 0)) return false;
  return encoded[count - 1] == kTerminator || encoded[count - 1] == kTerminatorAlt;
}

// Decodes the packets from `from` up to the terminator at `end`, each with
// every check; false at the first invalid one.
bool DecodePacketsFrom(const uint8_t* encoded, uint32_t end, uint8_t* line, uint32_t width,
                       CutDecodeStep from) {
  uint32_t position = from.position;
  uint32_t produced = from.produced;
  while (position < end) {
    const uint8_t control = encoded[position];
    if (control & CUT_RUN_FLAG) {
      if (position + 1 >= end) return false;  // the run's byte would be the terminator
      const uint32_t repeat = control - CUT_RUN_FLAG;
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

// The checks every encode takes: the buffers, and a capacity of at least
// the bound (a bound that wrapped 32 bits is below the width).
bool CanEncode(uint32_t width, const uint8_t* pixels, const uint8_t* encoded, uint32_t capacity,
               uint32_t* count) {
  if (count != nullptr) *count = 0;
  const uint32_t bound = CutEncodeBound(width);
  return encoded != nullptr && count != nullptr && (width == 0 || pixels != nullptr) &&
         bound >= width && capacity >= bound;
}

// Encodes the packets from `from`, a place between packets (pixel 0 or at
// least two pixels before the end), to the end of the line, then clears the
// rest of the buffer; the encoded length.
uint32_t EncodePacketsFrom(const uint8_t* pixels, uint32_t width, uint8_t* encoded,
                           uint32_t capacity, CutEncodeStep from, CutLineForm form) {
  assert(width > 0 && (from.pixel == 0 || from.pixel + 1 < width));
  const uint32_t last = width - 1;
  uint32_t d = from.pixel;       // next pixel to encode
  uint32_t ctl = from.control;   // control byte of the current packet
  uint32_t o = ctl + 1;          // next free data byte
  bool reserved = true;          // ctl was reserved after the last packet
  uint32_t next = 0;             // first byte after the packets when nothing is reserved
  do {
    if (d < last && pixels[d] == pixels[d + 1]) {
      const uint32_t k = RunLength(pixels, d, std::min(CUT_MAX_PACKET_PIXELS, width - d));
      encoded[ctl] = static_cast<uint8_t>(CUT_RUN_FLAG + k);
      encoded[o] = pixels[d];
      d += k;
      ctl = o + 1;
      o = o + 2;
      if (d == last) {  // a lone last pixel becomes a run of one
        encoded[ctl] = CUT_RUN_FLAG + 1;
        encoded[ctl + 1] = pixels[d];
        d = width;
        next = ctl + 2;
        reserved = false;
      }
    } else {
      // Up to 126 pixels before the last, ending where three equal pixels
      // begin (the first pixel never does: it differs from the next).
      const uint32_t stop =
          FindTriple(pixels, d, std::min(d + CUT_MAX_PACKET_PIXELS, last), width);
      uint32_t k = stop - d;
      std::memcpy(encoded + o, pixels + d, k);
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
      }
    }
  } while (d < last);

  // Every byte before the end of the packets has been written (a fast
  // path's block stores may have run past it); from there on the buffer is
  // zero: the reserved control byte when there is one, the terminator, the
  // extra zero and the rest.
  const uint32_t packetsEnd = reserved ? ctl : next;
  std::memset(encoded + packetsEnd, 0, capacity - packetsEnd);
  // The reserved control byte is an empty packet before the terminator;
  // the portable form leaves it out, so the terminator takes its place.
  if (reserved) return form == CutLineForm::kPortable ? ctl + 1 : ctl + 2;
  return next + 1;
}

// EncodeCutLine, with or without the fast path first.
bool EncodeLine(uint32_t width, const uint8_t* pixels, uint8_t* encoded, uint32_t capacity,
                uint32_t* count, bool fast, CutLineForm form) {
  if (!CanEncode(width, pixels, encoded, capacity, count)) return false;
  if (width == 0) {  // no pixels: a lone terminator
    std::memset(encoded, 0, capacity);
    *count = 1;
    return true;
  }
  CutEncodeStep from{0, 0};
  if (fast) from = EncodeCutPacketsSse2(pixels, width, encoded, capacity, from);
  *count = EncodePacketsFrom(pixels, width, encoded, capacity, from, form);
  return true;
}

}  // namespace

bool DecodeCutLine(uint32_t count, const uint8_t* encoded, uint8_t* line, uint32_t width) {
  if (!HasTerminator(count, encoded, line, width)) return false;
  const uint32_t end = count - 1;
  return DecodePacketsFrom(encoded, end, line, width,
                           DecodeCutPacketsSse2(encoded, end, line, width));
}

bool DecodeCutLineScalar(uint32_t count, const uint8_t* encoded, uint8_t* line, uint32_t width) {
  if (!HasTerminator(count, encoded, line, width)) return false;
  return DecodePacketsFrom(encoded, count - 1, line, width, {0, 0});
}

bool EncodeCutLine(uint32_t width, const uint8_t* pixels, uint8_t* encoded, uint32_t capacity,
                   uint32_t* count, CutLineForm form) {
  return EncodeLine(width, pixels, encoded, capacity, count, true, form);
}

bool EncodeCutLineScalar(uint32_t width, const uint8_t* pixels, uint8_t* encoded,
                         uint32_t capacity, uint32_t* count, CutLineForm form) {
  return EncodeLine(width, pixels, encoded, capacity, count, false, form);
}

}  // namespace cut

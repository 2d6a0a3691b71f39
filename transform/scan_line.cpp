// Scan-line reversal, one routine per depth.
#include "transform/scan_line.h"

#include <cstring>

#include "runtime/byte_order.h"
#include "runtime/result.h"

namespace cut {
namespace {

// Bytes that `width` pixels of `depth` bits occupy.
uint32_t SpanBytes(uint32_t width, uint32_t depth) {
  return static_cast<uint32_t>((static_cast<uint64_t>(width) * depth + 7) / 8);
}

// Reverses the order of the pixels inside one byte with shifts and masks:
// nibbles first, then 2-bit fields, then single bits, as far as the depth asks.
template <uint32_t Depth>
constexpr uint8_t MirrorByte(uint8_t b) {
  uint32_t v = b;
  v = ((v & 0xF0u) >> 4) | ((v & 0x0Fu) << 4);
  if constexpr (Depth <= 2) v = ((v & 0xCCu) >> 2) | ((v & 0x33u) << 2);
  if constexpr (Depth == 1) v = ((v & 0xAAu) >> 1) | ((v & 0x55u) << 1);
  return static_cast<uint8_t>(v);
}
static_assert(MirrorByte<1>(0xB0) == 0x0D && MirrorByte<2>(0x1B) == 0xE4 &&
              MirrorByte<4>(0x12) == 0x21);

// 1, 2 and 4 bits: mirror whole bytes end to end, then shift the reversed
// pixels (which now end the span) back to its start.
template <uint32_t Depth>
void ReverseByByteMirror(uint8_t* row, uint32_t width) {
  const uint32_t n = SpanBytes(width, Depth);
  uint32_t front = 0;
  uint32_t back = n - 1;
  while (front < back) {
    const uint8_t f = row[front];
    row[front] = MirrorByte<Depth>(row[back]);
    row[back] = MirrorByte<Depth>(f);
    ++front;
    --back;
  }
  if (front == back) row[front] = MirrorByte<Depth>(row[front]);
  const uint32_t pad = static_cast<uint32_t>((8ull * n - static_cast<uint64_t>(width) * Depth));
  if (pad != 0) ShiftRowLeft(row, n, pad);
}

// A position in a packed row: byte and bit (0 = most significant).
struct BitCursor {
  uint32_t byte;
  int32_t bit;
};

// 3, 5, 6 and 7 bits: a pixel may straddle two bytes, read as one big-endian
// 16-bit value.
template <uint32_t Depth>
uint32_t ReadPacked(const uint8_t* row, BitCursor c) {
  constexpr uint32_t mask = (1u << Depth) - 1;
  if (c.bit + Depth <= 8) return (row[c.byte] >> (8 - c.bit - Depth)) & mask;
  return (LoadBe16(row + c.byte) >> (16 - c.bit - Depth)) & mask;
}

template <uint32_t Depth>
void WritePacked(uint8_t* row, BitCursor c, uint32_t value) {
  constexpr uint32_t mask = (1u << Depth) - 1;
  if (c.bit + Depth <= 8) {
    const uint32_t shift = 8 - c.bit - Depth;
    row[c.byte] = static_cast<uint8_t>((row[c.byte] & ~(mask << shift)) | (value << shift));
    return;
  }
  const uint32_t shift = 16 - c.bit - Depth;
  const uint32_t pair = LoadBe16(row + c.byte);
  StoreBe16(row + c.byte, (pair & ~(mask << shift)) | (value << shift));
}

template <uint32_t Depth>
void ReverseByBitCursors(uint8_t* row, uint32_t width) {
  const uint64_t lastBit = static_cast<uint64_t>(width - 1) * Depth;
  BitCursor front{0, 0};
  BitCursor back{static_cast<uint32_t>(lastBit / 8), static_cast<int32_t>(lastBit % 8)};
  for (uint32_t i = width / 2; i != 0; --i) {
    const uint32_t backValue = ReadPacked<Depth>(row, back);
    const uint32_t frontValue = ReadPacked<Depth>(row, front);
    WritePacked<Depth>(row, back, frontValue);
    WritePacked<Depth>(row, front, backValue);
    front.bit += Depth;
    if (front.bit >= 8) {
      front.bit -= 8;
      ++front.byte;
    }
    back.bit -= static_cast<int32_t>(Depth);
    if (back.bit < 0) {
      back.bit += 8;
      --back.byte;
    }
  }
}

// 12 bits: pixel 2m is the low 12 bits of the little-endian 16-bit value at
// byte 3m, pixel 2m+1 the high 12 bits of the one at byte 3m+1.
uint32_t Get12(const uint8_t* row, uint32_t x) {
  const uint8_t* p = row + 3 * (x / 2) + (x & 1);
  return (x & 1) ? LoadLe16(p) >> 4 : LoadLe16(p) & 0xFFF;
}
void Put12(uint8_t* row, uint32_t x, uint32_t value) {
  uint8_t* p = row + 3 * (x / 2) + (x & 1);
  const uint32_t old = LoadLe16(p);
  StoreLe16(p, (x & 1) ? (old & 0x000F) | (value << 4) : (old & 0xF000) | value);
}

// Even width: whole 3-byte groups change places end to end, and the two
// pixels inside each group change places too.
void ReverseTwelveEven(uint8_t* row, uint32_t width) {
  auto storeSwapped = [](uint8_t* p, uint32_t v) { StoreLe24(p, ((v & 0xFFF) << 12) | (v >> 12)); };
  uint32_t g = 0;
  uint32_t h = width / 2 - 1;
  for (; g < h; ++g, --h) {
    const uint32_t a = LoadLe24(row + 3 * g);
    const uint32_t b = LoadLe24(row + 3 * h);
    storeSwapped(row + 3 * g, b);
    storeSwapped(row + 3 * h, a);
  }
  if (g == h) storeSwapped(row + 3 * g, LoadLe24(row + 3 * g));
}

// Odd width: the last group holds one pixel, so pixels change places one by
// one, each replaced inside the 16-bit value that holds it.
void ReverseTwelveOdd(uint8_t* row, uint32_t width) {
  for (uint32_t i = 0, j = width - 1; i < j; ++i, --j) {
    const uint32_t a = Get12(row, i);
    const uint32_t b = Get12(row, j);
    Put12(row, i, b);
    Put12(row, j, a);
  }
}

template <uint32_t Bytes>
void ReverseWholePixels(uint8_t* row, uint32_t width) {
  uint8_t* front = row;
  uint8_t* back = row + static_cast<size_t>(width - 1) * Bytes;
  while (front < back) {
    uint8_t t[Bytes];
    std::memcpy(t, front, Bytes);
    std::memcpy(front, back, Bytes);
    std::memcpy(back, t, Bytes);
    front += Bytes;
    back -= Bytes;
  }
}

}  // namespace

void ShiftRowLeft(uint8_t* row, uint32_t byteCount, uint32_t bits) {
  if (byteCount == 0) return;
  for (uint32_t i = 0; i + 1 < byteCount; ++i) {
    row[i] = static_cast<uint8_t>((row[i] << bits) | (row[i + 1] >> (8 - bits)));
  }
  row[byteCount - 1] = static_cast<uint8_t>(row[byteCount - 1] << bits);
}

ResultCode ReverseScanLine(uint8_t* row, uint32_t width, int32_t bitsPerPixel) {
  if (width == 0 || row == nullptr) return RESULT_OK;
  switch (bitsPerPixel) {
    case 1: ReverseByByteMirror<1>(row, width); break;
    case 2: ReverseByByteMirror<2>(row, width); break;
    case 4: ReverseByByteMirror<4>(row, width); break;
    case 3: ReverseByBitCursors<3>(row, width); break;
    case 5: ReverseByBitCursors<5>(row, width); break;
    case 6: ReverseByBitCursors<6>(row, width); break;
    case 7: ReverseByBitCursors<7>(row, width); break;
    case 8: ReverseWholePixels<1>(row, width); break;
    case 12:
      if (width % 2 == 0) {
        ReverseTwelveEven(row, width);
      } else {
        ReverseTwelveOdd(row, width);
      }
      break;
    case 16: ReverseWholePixels<2>(row, width); break;
    case 24: ReverseWholePixels<3>(row, width); break;
    case 32: ReverseWholePixels<4>(row, width); break;
    case 48: ReverseWholePixels<6>(row, width); break;
    case 64: ReverseWholePixels<8>(row, width); break;
    default: break;  // not a bitmap depth: left as it is
  }
  return RESULT_OK;
}

}  // namespace cut

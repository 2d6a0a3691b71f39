// Row fill with a colour.
#include "transform/colour_fill.h"

#include <algorithm>
#include <cstring>

#include "bitmap/colour.h"
#include "platform/palette.h"
#include "runtime/byte_order.h"
#include "runtime/result.h"

namespace cut {
namespace {

struct GreyWindow {
  int32_t bits;   // width of the window
  int32_t shift;  // position of its lowest bit
};

// The window of the significant bits of a grey sample. A 12-bit bitmap
// without grey order has no window of its own and gets the full 12 bits.
GreyWindow WindowOf(const BitmapRecord& bitmap) {
  GreyWindow window{};
  uint32_t mask = 0;
  if (bitmap.colourOrder == COLOUR_ORDER_GREY) {
    GetBitWindow(bitmap.bitsPerPixel, bitmap.bitsPerPixel, bitmap.lowBit, bitmap.highBit,
                 &window.bits, &mask, &window.shift);
  } else {
    GetBitWindow(bitmap.bitsPerPixel, bitmap.bitsPerPixel, 0, bitmap.bitsPerPixel - 1,
                 &window.bits, &mask, &window.shift);
  }
  return window;
}

// A `valueBits`-wide value v becomes (v >> (valueBits - bits)) << shift.
// A window that a host filled with nonsense (empty, or shifted out of the
// word) gives 0 instead of an undefined shift.
uint32_t ScaleIntoWindow(uint32_t value, int32_t valueBits, GreyWindow window) {
  if (window.bits <= 0 || window.shift < 0 || window.shift > 31) return 0;
  const int32_t bits = std::min(window.bits, valueBits);
  return (value >> (valueBits - bits)) << window.shift;
}

bool HasValidGreyLut(const BitmapRecord& bitmap) {
  return bitmap.greyLut != nullptr && (bitmap.flags & BITMAP_LUT_VALID) != 0 &&
         bitmap.greyLutCount != 0;
}

uint32_t Luminance(uint32_t red, uint32_t green, uint32_t blue) {
  return (2 * red + 5 * green + blue + 4) >> 3;
}

// The palette index of a colour for depths up to 8: the colour's own index
// bits when it is an index, else the nearest entry of the bitmap's palette.
// A bitmap without a usable palette gets index 0.
uint32_t PaletteIndexOf(const BitmapRecord& bitmap, uint32_t colour) {
  if ((colour >> 24) == 1) return colour & 0xFF;
  const uint32_t index = platform::NearestPaletteIndex(bitmap.palette, colour);
  return index == platform::kInvalidColourIndex ? 0 : index;
}

// A grey sample for a bitmap with a grey window (12 bits, 16 bits in grey order).
uint32_t GreySample(const BitmapRecord& bitmap, uint32_t colour, uint32_t red, uint32_t green,
                    uint32_t blue) {
  const GreyWindow window = WindowOf(bitmap);
  const uint32_t top = colour >> 24;
  if (bitmap.bitsPerPixel == 12) {
    if (top == 1) return ScaleIntoWindow(colour & 0xFFF, 12, window);
    if (top == COLOUR_GREY16_TOP) return ScaleIntoWindow(colour & 0xFFFF, 16, window);
  } else if ((colour & (COLOUR_INDEX_FLAG | COLOUR_GREY_FLAG)) != 0) {
    return ScaleIntoWindow(colour & 0xFFFF, 16, window);
  }
  if (HasValidGreyLut(bitmap)) {
    const int32_t index = FindNearestColour(static_cast<const ColourQuad*>(bitmap.greyLut),
                                            bitmap.greyLutCount, red, green, blue);
    if (index < 0 || window.shift < 0 || window.shift > 31) return 0;
    return static_cast<uint32_t>(index) << window.shift;
  }
  return ScaleIntoWindow(Luminance(red, green, blue) * 257, 16, window);
}

// Writes one pixel of `size` bytes `count` times.
void Repeat(uint8_t* out, const uint8_t* pixel, uint32_t size, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) std::memcpy(out + i * size, pixel, size);
}

}  // namespace

ResultCode FillWithColour(const BitmapRecord* bitmap, uint32_t colour, void* buffer,
                          uint32_t count) {
  if (bitmap == nullptr || buffer == nullptr || count == 0) return RESULT_OK;
  auto* out = static_cast<uint8_t*>(buffer);
  const BitmapRecord& b = *bitmap;

  // A grey request becomes the RGB grey of its level, unless the bitmap's
  // grey table (grey order without a valid table) takes it as a sample.
  if ((colour & COLOUR_GREY_FLAG) != 0 &&
      (b.colourOrder != COLOUR_ORDER_GREY ||
       (b.greyLut != nullptr && (b.flags & BITMAP_LUT_VALID) != 0))) {
    const uint32_t level = (colour >> 8) & 0xFF;
    colour = level | (level << 8) | (level << 16);
  }
  const uint32_t red = colour & 0xFF;
  const uint32_t green = (colour >> 8) & 0xFF;
  const uint32_t blue = (colour >> 16) & 0xFF;
  const bool bgr = b.colourOrder == COLOUR_ORDER_DIRECT;

  switch (b.bitsPerPixel) {
    case 1: {
      const uint32_t index = (colour >> 24) == 1 ? (colour & 1) : PaletteIndexOf(b, colour);
      std::memset(out, index != 0 ? 0xFF : 0x00, (count + 7) / 8);
      break;
    }
    case 2:
      std::memset(out, static_cast<int>((PaletteIndexOf(b, colour) & 0x3) * 0x55), (count + 3) / 4);
      break;
    case 4:
      std::memset(out, static_cast<int>((PaletteIndexOf(b, colour) & 0xF) * 0x11), (count + 1) / 2);
      break;
    case 8:
      std::memset(out, static_cast<int>(PaletteIndexOf(b, colour) & 0xFF), count);
      break;
    case 3:
    case 5:
    case 6:
    case 7: {
      const uint32_t index = PaletteIndexOf(b, colour);
      for (uint32_t i = 0; i < count; ++i) MergePackedPixel(out, i, b.bitsPerPixel, index);
      break;
    }
    case 12: {
      const uint32_t sample = GreySample(b, colour, red, green, blue);
      for (uint32_t i = 0; i < count; ++i) MergeSample12(out, i, sample);
      break;
    }
    case 16: {
      uint32_t value;
      if (b.colourOrder == COLOUR_ORDER_GREY) {
        value = GreySample(b, colour, red, green, blue);
      } else if (bgr) {
        value = ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3);
      } else {
        value = ((blue >> 3) << 10) | ((green >> 3) << 5) | (red >> 3);
      }
      uint8_t pixel[2];
      StoreLe16(pixel, value);
      Repeat(out, pixel, 2, count);
      break;
    }
    case 24:
    case 32: {
      const uint8_t pixel[4] = {static_cast<uint8_t>(bgr ? blue : red), static_cast<uint8_t>(green),
                                static_cast<uint8_t>(bgr ? red : blue), 0};
      Repeat(out, pixel, b.bitsPerPixel / 8, count);
      break;
    }
    case 48:
    case 64: {
      uint8_t pixel[8] = {};
      StoreLe16(pixel, (bgr ? blue : red) * 257);
      StoreLe16(pixel + 2, green * 257);
      StoreLe16(pixel + 4, (bgr ? red : blue) * 257);
      Repeat(out, pixel, b.bitsPerPixel / 8, count);
      break;
    }
    default:
      break;
  }
  return RESULT_OK;
}

}  // namespace cut

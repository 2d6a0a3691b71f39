#include "bitmap/bitmap_record.h"

#include <cstring>

#include "runtime/result.h"
#include "runtime/settings.h"

namespace cut {

bool IsSupportedDepth(int32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
    case 12: case 16: case 24: case 32: case 48: case 64:
      return true;
    default:
      return false;
  }
}

ResultCode InitBitmap(BitmapRecord* record, int32_t width, int32_t height, int32_t bitsPerPixel) {
  std::memset(record, 0, sizeof(*record));
  if (width == 0 && height == 0 && bitsPerPixel == 0) return RESULT_OK;
  if (!IsSupportedDepth(bitsPerPixel)) return RESULT_BAD_BPP;

  // Rows are padded to a multiple of 32 bits, in unsigned 32-bit arithmetic.
  const uint32_t bits = static_cast<uint32_t>(width) * static_cast<uint32_t>(bitsPerPixel);
  record->bytesPerLine = static_cast<int32_t>(((bits + 31) >> 3) & ~3u);
  record->width = width;
  record->height = height;
  record->bitsPerPixel = bitsPerPixel;
  record->dataSize = static_cast<int32_t>(static_cast<uint32_t>(height) *
                                          static_cast<uint32_t>(record->bytesPerLine));
  record->bitmapSetting = GetDefaultBitmapSetting();
  record->viewPerspective = PERSPECTIVE_BOTTOM_LEFT;
  if (bitsPerPixel <= 8) {
    record->colourOrder = COLOUR_ORDER_PALETTE;
    record->colourCount = 1 << bitsPerPixel;
  } else {
    record->colourOrder = bitsPerPixel == 12 ? COLOUR_ORDER_GREY : COLOUR_ORDER_DIRECT;
  }
  const int32_t x = GetDefaultXResolution();
  const int32_t y = GetDefaultYResolution();
  record->xResolution = x > 0 ? x : 150;
  record->yResolution = y > 0 ? y : 150;
  record->lowBit = 0;
  record->altLowBit = 0;
  record->highBit = bitsPerPixel - 1;
  record->altHighBit = bitsPerPixel - 1;
  record->percentSetting = 100;
  return RESULT_OK;
}

// The products are taken in 64 bits: a packed depth's bit count (pixels x
// 7, say) wraps 32 bits for pixels of a row whose bytes still fit. The
// result fits 32 bits for every pixel up to the width of a row that
// CheckGeometry accepts (bytesPerLine equal to the row's padded bytes,
// height x bytesPerLine within INT32_MAX); callers pass no other.
uint32_t PixelBytes(int32_t bitsPerPixel, uint32_t pixels) {
  const uint64_t p = pixels;
  switch (bitsPerPixel) {
    case 1: return pixels / 8;
    case 2: return pixels / 4;
    case 3: return static_cast<uint32_t>(p * 3 / 8);
    case 4: return pixels / 2;
    case 5: return static_cast<uint32_t>(p * 5 / 8);
    case 6: return static_cast<uint32_t>(p * 3 / 4);
    case 7: return static_cast<uint32_t>(p * 7 / 8);
    case 8: return pixels;
    case 12: return static_cast<uint32_t>(p + p / 2);
    case 16: return static_cast<uint32_t>(p * 2);
    case 24: return static_cast<uint32_t>(p * 3);
    case 32: return static_cast<uint32_t>(p * 4);
    case 48: return static_cast<uint32_t>(p * 6);
    case 64: return static_cast<uint32_t>(p * 8);
    default: return pixels;
  }
}

}  // namespace cut

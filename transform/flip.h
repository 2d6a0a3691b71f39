// Flip (rows top to bottom) and half turn, in place, for every depth and
// storage kind; compressed bitmaps by exchanging row slots.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"

namespace cut {

int32_t FlipBitmap(BitmapRecord* bitmap);
int32_t RotateHalfTurn(BitmapRecord* bitmap, uint32_t progressStart, uint32_t progressEnd);

}  // namespace cut

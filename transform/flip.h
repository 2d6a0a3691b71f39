// Flip (rows top to bottom) and half turn, in place, for every depth and
// storage kind; compressed bitmaps by exchanging row slots.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

[[nodiscard]] ResultCode FlipBitmap(BitmapRecord* bitmap);
[[nodiscard]] ResultCode RotateHalfTurn(BitmapRecord* bitmap, uint32_t progressStart,
                                        uint32_t progressEnd);

}  // namespace cut

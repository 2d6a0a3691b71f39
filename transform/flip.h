// Flip (rows top to bottom) and half turn, in place, for every depth and
// storage kind; compressed bitmaps by exchanging row slots.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

// Reverses the order of the rows in place.
[[nodiscard]] ResultCode FlipBitmap(BitmapRecord* bitmap);
// Turns the bitmap by 180 degrees in place: rows reversed in order and in
// themselves, reporting progress in the range.
[[nodiscard]] ResultCode RotateHalfTurn(BitmapRecord* bitmap, uint32_t progressStart,
                                        uint32_t progressEnd);

}  // namespace cut

// Quarter turns, +90 or -90 degrees, in place: the caller's record ends up
// describing a new bitmap with width/height and resolutions exchanged.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

// Compressed bitmaps of at most this many uncompressed bytes are expanded
// for the turn; larger ones are transposed as run lists.
inline constexpr uint32_t QUARTER_TURN_EXPAND_LIMIT = 18000000;

// Turns the bitmap in place by a quarter turn, direction 1: +90 degrees,
// 0: -90 degrees (inverted for mirrored perspectives). RESULT_OK,
// RESULT_BAD_BITMAP, RESULT_NO_MEMORY, a code of the cloning, conversion or
// transposition, or the progress callback's stopping value.
[[nodiscard]] ResultCode RotateQuarterTurn(BitmapRecord* bitmap, int32_t direction,
                                           uint32_t progressStart, uint32_t progressEnd);

}  // namespace cut

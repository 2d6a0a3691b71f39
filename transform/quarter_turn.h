// Quarter turns, +90 or -90 degrees, in place: the caller's record ends up
// describing a new bitmap with width/height and resolutions exchanged.
#pragma once

#include <cstddef>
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

// The turn's 8-bit kernel: byte c of each of 16 rows (`stride` bytes apart
// from `rows`) becomes byte r of column c of 16 columns (`pitch` bytes
// apart from `columns`), r being the row's number.
void TransposeBlock16(const uint8_t* rows, size_t stride, uint8_t* columns, size_t pitch);

}  // namespace cut

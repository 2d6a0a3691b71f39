// Column writer: stores a sequence of pixels down one column of a bitmap,
// for every depth and storage kind. It is the write half of a quarter turn.
//
// Invariant: only the bits of the target column change; every other bit of
// every row keeps its value. Buffer pixel i goes to row i (top-down) or to
// row count-1-i (bottom-up). For 1, 4 and 8 bits the buffer holds one whole
// byte per row (8 or 2 packed pixels of adjacent columns for 1 and 4 bits).
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

// Writes `count` buffer pixels down `column` of the bitmap, top-down or
// bottom-up. RESULT_OK, RESULT_SEEK_FAILED or RESULT_WRITE_FAILED (disk
// files), a failure code of the compressed-row splice, RESULT_BAD_PARAMETER
// for a column outside the row or more rows than the bitmap has, or
// RESULT_NO_MEMORY (-1) for no bitmap or storage of no writable kind. A
// count of 0 writes nothing and gives RESULT_OK.
[[nodiscard]] ResultCode WriteColumn(BitmapRecord* bitmap, const uint8_t* buffer, uint32_t column,
                                     uint32_t count, int32_t bottomUp);

// The same for tiled mappings, walking from tile to tile.
[[nodiscard]] ResultCode WriteColumnTiled(BitmapRecord* bitmap, const uint8_t* buffer,
                                          uint32_t column, uint32_t count, int32_t bottomUp);

}  // namespace cut

// Row addresses of bitmaps whose rows lie in memory (one mapping, or
// tiles): the rows are then read and written in place, without the row
// access, whose one-row cache in the record allows one user at a time.
// With the addresses several threads may work on rows of one bitmap at once.
//
// Invariant: the addresses hold while the bitmap's access bracket is open.
#pragma once

#include <cstdint>
#include <memory>

#include "bitmap/bitmap_record.h"

namespace cut {

// Whether the record's rows lie in memory (a mapping, tiles, or memory that
// is locked) and are long enough for its pixels.
bool RowsInMemory(const BitmapRecord* record);

// The address of every row, or null for every other storage and when the
// table cannot be allocated.
std::unique_ptr<uint8_t*[]> RowAddresses(const BitmapRecord* record);

}  // namespace cut

// Scan-line reversal: the pixels of one row held in a buffer are reversed in
// place, for every depth a bitmap may have (1-8, 12, 16, 24, 32, 48, 64).
//
// Invariant: only the pixel span, the first ceil(width * depth / 8) bytes, is
// changed. Each depth has its own routine, chosen once per row.
#pragma once

#include <cstdint>

#include "runtime/result.h"

namespace cut {

// Reverses `width` pixels of `row` in place; RESULT_OK always. A depth not in
// the list, or a width of 0, leaves the buffer unchanged. For 1, 2 and 4 bits
// the tail bits after the last pixel become 0; for the other depths they keep
// their value.
ResultCode ReverseScanLine(uint8_t* row, uint32_t width, int32_t bitsPerPixel);

// Shifts the first byteCount bytes left by `bits` (1-7) as one big-endian bit
// string; zero bits enter at the end.
void ShiftRowLeft(uint8_t* row, uint32_t byteCount, uint32_t bits);

}  // namespace cut

// Rotation entry and dispatch. Angles are signed hundredths of a degree,
// positive meaning clockwise as viewed.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"
#include "transform/rotate_flags.h"

namespace cut {

// Turns a bitmap in place by `angle`, reporting progress from 0 to 100.
[[nodiscard]] ResultCode RotateBitmap(BitmapRecord* bitmap, int32_t angle, uint32_t flags,
                                      uint32_t fillColour);
// Turns a bitmap by `angle` with the cheapest exact method (none, a quarter
// or half turn, or the general rotation), reporting progress in the range.
[[nodiscard]] ResultCode RotateWithProgress(BitmapRecord* bitmap, int32_t angle, uint32_t flags,
                                            uint32_t fillColour, uint32_t progressStart,
                                            uint32_t progressEnd);

}  // namespace cut

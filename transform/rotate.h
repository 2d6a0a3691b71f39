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

// The width and height RotateWithProgress gives a width x height bitmap
// viewed in `viewPerspective` for `angle` and `flags`, computed the way the
// dispatch and its methods size their result, so that a caller can check
// the frame before any storage is made.
void RotatedFrame(int32_t width, int32_t height, uint32_t viewPerspective, int32_t angle,
                  uint32_t flags, int64_t* frameWidth, int64_t* frameHeight);

}  // namespace cut

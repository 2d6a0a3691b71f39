// Rotation entry and dispatch. Angles are signed hundredths of a degree,
// positive meaning clockwise as viewed.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"
#include "transform/rotate_flags.h"

namespace cut {

[[nodiscard]] ResultCode RotateBitmap(BitmapRecord* bitmap, int32_t angle, uint32_t flags,
                                      uint32_t fillColour);
[[nodiscard]] ResultCode RotateWithProgress(BitmapRecord* bitmap, int32_t angle, uint32_t flags,
                                            uint32_t fillColour, uint32_t progressStart,
                                            uint32_t progressEnd);

}  // namespace cut

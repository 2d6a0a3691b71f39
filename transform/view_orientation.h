// View perspectives: how stored rows are laid out when the picture is
// viewed, and the change that gives a bitmap (or a copy) another perspective
// while the viewed picture stays the same.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"
#include "transform/orientation_values.h"

namespace cut {

[[nodiscard]] ResultCode PlanPerspectiveChange(uint32_t current, uint32_t target, int32_t* flipOut,
                                               int32_t* angleOut);
[[nodiscard]] ResultCode ApplyPerspectiveChange(BitmapRecord* destination, BitmapRecord* source,
                                                uint32_t target, uint32_t options);
[[nodiscard]] ResultCode ChangeViewPerspective(BitmapRecord* destination, BitmapRecord* source,
                                               uint32_t target);

}  // namespace cut

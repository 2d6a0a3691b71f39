// View perspectives: how stored rows are laid out when the picture is
// viewed, and the change that gives a bitmap (or a copy) another perspective
// while the viewed picture stays the same.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

inline constexpr uint32_t PERSPECTIVE_TOP_LEFT = 0;
inline constexpr uint32_t PERSPECTIVE_TOP_RIGHT = 1;
inline constexpr uint32_t PERSPECTIVE_BOTTOM_LEFT = 2;
inline constexpr uint32_t PERSPECTIVE_BOTTOM_RIGHT = 3;
inline constexpr uint32_t PERSPECTIVE_RIGHT_TOP = 4;
inline constexpr uint32_t PERSPECTIVE_LEFT_TOP = 5;
inline constexpr uint32_t PERSPECTIVE_RIGHT_BOTTOM = 7;
inline constexpr uint32_t PERSPECTIVE_LEFT_BOTTOM = 8;

// True for the perspectives that contain a reflection (1, 2, 5, 7).
inline bool IsMirroredPerspective(uint32_t perspective) {
  return perspective == PERSPECTIVE_TOP_RIGHT || perspective == PERSPECTIVE_BOTTOM_LEFT ||
         perspective == PERSPECTIVE_LEFT_TOP || perspective == PERSPECTIVE_RIGHT_BOTTOM;
}

[[nodiscard]] ResultCode PlanPerspectiveChange(uint32_t current, uint32_t target, int32_t* flipOut,
                                               int32_t* angleOut);
[[nodiscard]] ResultCode ApplyPerspectiveChange(BitmapRecord* destination, BitmapRecord* source,
                                                uint32_t target, uint32_t options);
[[nodiscard]] ResultCode ChangeViewPerspective(BitmapRecord* destination, BitmapRecord* source,
                                               uint32_t target);

}  // namespace cut

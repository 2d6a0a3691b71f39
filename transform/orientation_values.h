// The view perspectives a bitmap record may carry: where the first stored
// row and its first pixel appear when the picture is viewed. The values are
// the record's own and never change.
#pragma once

#include <cstdint>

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

}  // namespace cut

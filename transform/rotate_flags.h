// The flags of a rotation request: whether the result grows to hold the
// whole turned picture, and how the general-angle rotation samples.
#pragma once

#include <cstdint>

namespace cut {

inline constexpr uint32_t ROTATE_RESIZE = 0x1;
inline constexpr uint32_t ROTATE_LINEAR = 0x2;
inline constexpr uint32_t ROTATE_CUBIC = 0x4;

}  // namespace cut

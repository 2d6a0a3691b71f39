// General-angle rotation: every destination pixel is mapped back into the
// source by an inverse rotation about both centres in 14-bit fixed point
// (16384 = 1.0) and sampled by the nearest, linear or cubic method.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"

namespace cut {

inline constexpr int32_t FIXED_ONE = 16384;

int32_t FixedSin(int32_t angle);  // 0 <= angle < 36000, hundredths of a degree
int32_t FixedCos(int32_t angle);

struct Point {
  int32_t x;
  int32_t y;
};
void RotatePoint(Point* point, int32_t centreX, int32_t centreY, int32_t angle);

// angle: theta as RotateWithProgress hands it over (requested angle negated
// into 1..35999).
int32_t RotateAnyAngle(BitmapRecord* bitmap, int32_t angle, uint32_t flags,
                       uint32_t fillColour, uint32_t progressStart, uint32_t progressEnd);

}  // namespace cut

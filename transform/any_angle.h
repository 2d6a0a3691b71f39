// General-angle rotation: every destination pixel is mapped back into the
// source by an inverse rotation about both centres in 14-bit fixed point
// (16384 = 1.0) and sampled by the nearest, linear or cubic method.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

inline constexpr int32_t FIXED_ONE = 16384;  // 1.0 in the fixed point of the turn

// 16384 x the sine and cosine of `angle` (hundredths of a degree, taken
// modulo 36000), read from a quarter-wave table by quadrant.
int32_t FixedSin(int32_t angle);
int32_t FixedCos(int32_t angle);

// An integer pixel position.
struct Point {
  int32_t x;
  int32_t y;
};
// Turns `point` by `angle` about the centre (rows counted downwards), in
// fixed point, dividing toward zero; nothing for a null point.
void RotatePoint(Point* point, int32_t centreX, int32_t centreY, int32_t angle);

// The frame RotateAnyAngle gives a width x height bitmap viewed in
// `viewPerspective` for `angle` (theta, as below) and `flags`: the bounding
// box of the turned corners with ROTATE_RESIZE, else the bitmap's own.
void AnyAngleFrame(int32_t width, int32_t height, uint32_t viewPerspective, int32_t angle,
                   uint32_t flags, int64_t* frameWidth, int64_t* frameHeight);

// Turns the bitmap in place by `angle` (theta as RotateWithProgress hands it
// over: the requested angle negated into 1..35999), with the bounding box
// as its new size under ROTATE_RESIZE and `fillColour` where the turned
// picture does not reach. RESULT_OK, RESULT_BAD_BITMAP, RESULT_NO_MEMORY,
// a code of the cloning, or the progress callback's stopping value.
[[nodiscard]] ResultCode RotateAnyAngle(BitmapRecord* bitmap, int32_t angle, uint32_t flags,
                                        uint32_t fillColour, uint32_t progressStart,
                                        uint32_t progressEnd);

}  // namespace cut

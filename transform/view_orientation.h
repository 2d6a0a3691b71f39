// View perspectives: how stored rows are laid out when the picture is
// viewed, and the change that gives a bitmap (or a copy) another perspective
// while the viewed picture stays the same.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

// How a perspective lays stored pixels out in the view: viewed pixel
// (column, row) shows stored pixel (sx, sy) with sx = column and sy = row,
// or with `exchanged` sx = row and sy = column; `mirrorX` then takes
// W - 1 - sx and `mirrorY` H - 1 - sy. An undefined perspective is the
// identity with `defined` false.
struct PerspectiveLayout {
  bool defined;
  bool exchanged;
  bool mirrorX;
  bool mirrorY;
};
[[nodiscard]] PerspectiveLayout LayoutOfPerspective(uint32_t perspective);

// The flip (0 or 1) and clockwise turn (0, 90, 180 or 270 degrees) of the
// stored rows that take a bitmap from perspective `current` to `target`.
[[nodiscard]] ResultCode PlanPerspectiveChange(uint32_t current, uint32_t target, int32_t* flipOut,
                                               int32_t* angleOut);
// Gives `source` (or, when `destination` is given, a clone of it made with
// the CLONE_* `options`) perspective `target`, the viewed picture unchanged.
[[nodiscard]] ResultCode ApplyPerspectiveChange(BitmapRecord* destination, BitmapRecord* source,
                                                uint32_t target, uint32_t options);
// ApplyPerspectiveChange of an allocated bitmap; a destination gets its own
// storage, palette and state.
[[nodiscard]] ResultCode ChangeViewPerspective(BitmapRecord* destination, BitmapRecord* source,
                                               uint32_t target);

}  // namespace cut

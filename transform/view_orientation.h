// View perspectives: how stored rows are laid out when the picture is
// viewed, and the change that gives a bitmap (or a copy) another perspective
// while the viewed picture stays the same.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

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

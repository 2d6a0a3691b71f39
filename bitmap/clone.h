// Bitmap cloning: a new record that looks like its source (perspective,
// resolutions, colours, palette, host attributes), optionally with storage,
// and conversion into the other storage form.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

inline constexpr uint32_t CLONE_ALLOCATE = 1;
inline constexpr uint32_t CLONE_COPY_PALETTE = 2;
inline constexpr uint32_t CLONE_SEPARATE_STATE = 4;

[[nodiscard]] ResultCode CloneBitmap(BitmapRecord* destination, BitmapRecord* source, int32_t width,
                                     int32_t height, int32_t bitsPerPixel, uint32_t options);
[[nodiscard]] ResultCode UndoClone(BitmapRecord* destination, uint32_t options);
[[nodiscard]] ResultCode CopyColourAttributes(BitmapRecord* destination,
                                              const BitmapRecord* source);
[[nodiscard]] ResultCode CopyGreyLut(BitmapRecord* destination, const BitmapRecord* source);
[[nodiscard]] ResultCode ExpandBitmap(BitmapRecord* destination, BitmapRecord* source);

}  // namespace cut

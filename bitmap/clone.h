// Bitmap cloning: a new record that looks like its source (perspective,
// resolutions, colours, palette, host attributes), optionally with storage,
// and conversion into the other storage form.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

inline constexpr uint32_t CLONE_ALLOCATE = 1;        // give the clone storage of the same kind
inline constexpr uint32_t CLONE_COPY_PALETTE = 2;    // a duplicate of the palette, not a share
inline constexpr uint32_t CLONE_SEPARATE_STATE = 4;  // no share of the attached state

// Initialises `destination` with the given geometry and the look of
// `source`; with the options, storage, its own palette and grey table. A
// failure leaves nothing allocated behind.
[[nodiscard]] ResultCode CloneBitmap(BitmapRecord* destination, BitmapRecord* source, int32_t width,
                                     int32_t height, int32_t bitsPerPixel, uint32_t options);
// Takes back what CloneBitmap with these options gave `destination`,
// leaving what it shares with its source alone.
[[nodiscard]] ResultCode UndoClone(BitmapRecord* destination, uint32_t options);
// Copies the colour options and attributes, translating the two colour
// references into the destination's colours.
[[nodiscard]] ResultCode CopyColourAttributes(BitmapRecord* destination,
                                              const BitmapRecord* source);
// Copies the grey window and a copy of the grey table (any non-zero count).
[[nodiscard]] ResultCode CopyGreyLut(BitmapRecord* destination, const BitmapRecord* source);
// Clones a 1-bit bitmap into the other storage form (compressed rows or
// plain ones) and copies its rows.
[[nodiscard]] ResultCode ExpandBitmap(BitmapRecord* destination, BitmapRecord* source);

}  // namespace cut

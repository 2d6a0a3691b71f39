// Conversions between PNG images, 8-bit indexed images for CUT files, and
// bitmap records of the kernel for rotation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "tools/cutconv/png_io.h"

namespace cutconv {

struct IndexedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // one index per pixel, rows top first
  std::vector<Rgb> palette;     // at most 256 entries
};

// A PNG as palette indices: palette images keep their palette, grey images
// of 1-8 bits become 8-bit grey levels with the grey ramp, others get an
// exact palette of their distinct colours. False with a message when the
// image has more than 256 colours or 16-bit samples that 8 bits cannot hold.
bool PngToIndexed(const PngImage& png, IndexedImage* out, std::string* error);

// An 8-bit palette PNG (a grey PNG when the palette is the exact grey
// ramp); unused black entries at the end of the palette are dropped.
PngImage IndexedToPng(const IndexedImage& image);

// The exact 256-level grey ramp.
bool IsGreyRamp(const std::vector<Rgb>& palette);

// A PNG as a bitmap with storage and palette, viewed top-down; false with a
// message when the kernel holds no such depth. The caller frees it with
// FreeBitmap(record, 1).
bool PngToBitmap(const PngImage& png, cut::BitmapRecord* record, std::string* error);
// The bitmap's pixels back as a PNG of the kind the original had.
bool BitmapToPng(cut::BitmapRecord* record, const PngImage& like, PngImage* out,
                 std::string* error);

}  // namespace cutconv

// cutconv's PNG reading and its image set-up on arbitrary bytes in memory:
// ReadPngMemory under a small pixel limit, then the indexed image of an
// encode and the kernel bitmap of a rotation. Never a crash; the pixel
// buffer always holds exactly the rows the header declares, and a PNG taken
// into a bitmap and back is the same PNG.
#include <cstdint>
#include <string>

#include "bitmap/storage.h"
#include "tools/cutconv/image/convert.h"
#include "tools/cutconv/png/png_read.h"

using namespace cutconv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small enough for fast runs; the limit check itself is what is fuzzed.
  const ImageLimits limits{uint64_t{1} << 20, 65535, 65535};
  PngImage png;
  std::string why;
  if (!ReadPngMemory(data, size, &png, &why, limits)) {
    if (why.empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  const uint64_t rowBytes = (uint64_t{png.width} * png.BitsPerPixel() + 7) / 8;
  if (png.width == 0 || png.height == 0 || uint64_t{png.width} * png.height > limits.maxPixels ||
      png.rowBytes != rowBytes || png.pixels.size() != rowBytes * png.height)
    __builtin_trap();

  IndexedImage indexed;
  if (PngToIndexed(png, &indexed, &why)) {
    if (indexed.pixels.size() != uint64_t{png.width} * png.height || indexed.palette.size() > 256)
      __builtin_trap();
    const PngImage back = IndexedToPng(indexed);
    if (back.width != png.width || back.height != png.height) __builtin_trap();
  }

  cut::BitmapRecord bitmap{};
  if (PngToBitmap(png, &bitmap, &why)) {
    PngImage back;
    if (!BitmapToPng(&bitmap, png, &back, &why) || back.pixels != png.pixels) __builtin_trap();
  }
  (void)cut::FreeBitmap(&bitmap, 1);
  return 0;
}

/*
 * Sizes an image's zeroed pixel buffer from its samples per pixel, depth and dimensions.
 */
#include "tools/cutconv/png/png_image.h"

#include <stdexcept>

#include "tools/cutconv/common/limits.h"

namespace cutconv {

int PngImage::Channels() const {
  switch (kind) {
    case PngKind::Palette:
    case PngKind::Grey: return 1;
    case PngKind::GreyAlpha: return 2;
    case PngKind::Rgb: return 3;
    case PngKind::Rgba: return 4;
  }
  return 1;
}

void PngImage::Allocate() {
  // In 64 bits the product cannot wrap; 10 one-bit pixels round up to 2 bytes.
  const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(BitsPerPixel());
  size_t bytes = 0;
  // Throwing here leaves rowBytes and pixels unchanged.
  if (!BytesFor((bits + 7) / 8, height, &bytes)) throw std::length_error(TooLargeForProcess(width, height));
  rowBytes = static_cast<size_t>((bits + 7) / 8);
  pixels.assign(bytes, 0);
}

}  // namespace cutconv

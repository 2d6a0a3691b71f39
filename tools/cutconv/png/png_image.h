// PNG images as cutconv sees them: packed rows in PNG order (palette,
// grey, grey+alpha, RGB, RGBA at 1-16 bits), with the palette and the
// transparency a file gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cutconv {

enum class PngKind { Palette, Grey, GreyAlpha, Rgb, Rgba };

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

struct PngImage {
  uint32_t width = 0;
  uint32_t height = 0;
  PngKind kind = PngKind::Grey;
  int bitDepth = 8;                  // bits per sample: 1, 2, 4, 8 or 16
  std::vector<Rgb> palette;          // Palette images only
  std::vector<uint8_t> pixels;       // height rows of rowBytes, PNG byte order
  size_t rowBytes = 0;
  bool transparency = false;         // a tRNS chunk was read
  // The tRNS chunk's values: an alpha per palette entry (entries past its
  // end are opaque), or for grey and RGB images the one transparent
  // colour, as samples of the image's depth (grey in transparentKey[0]).
  std::vector<uint8_t> paletteAlpha;
  uint16_t transparentKey[3] = {0, 0, 0};

  int Channels() const;
  int BitsPerPixel() const { return Channels() * bitDepth; }
  // Sets rowBytes for the kind, depth and width and sizes pixels; throws
  // std::length_error when they cannot be held in one block.
  void Allocate();
  const uint8_t* Row(uint32_t y) const { return pixels.data() + static_cast<size_t>(y) * rowBytes; }
  uint8_t* Row(uint32_t y) { return pixels.data() + static_cast<size_t>(y) * rowBytes; }
};

}  // namespace cutconv

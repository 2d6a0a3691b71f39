// PNG files as cutconv sees them: an image of packed rows in PNG order
// (palette, grey, grey+alpha, RGB, RGBA at 1-16 bits), read and written
// without interlacing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cutconv/limits.h"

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
  bool transparency = false;         // a tRNS chunk was read (its values are not kept)

  int Channels() const;
  int BitsPerPixel() const { return Channels() * bitDepth; }
  // Sets rowBytes for the kind, depth and width and sizes pixels; throws
  // std::length_error when they cannot be held in one block.
  void Allocate();
  const uint8_t* Row(uint32_t y) const { return pixels.data() + static_cast<size_t>(y) * rowBytes; }
  uint8_t* Row(uint32_t y) { return pixels.data() + static_cast<size_t>(y) * rowBytes; }
};

// False with a message in `error` when the file cannot be read as a PNG or
// its declared size is beyond `limits` (checked right after the header,
// before the pixels are allocated). Only regular files are read.
bool ReadPng(const std::string& path, PngImage* image, std::string* error,
             const ImageLimits& limits = {});
// The same over PNG bytes in memory.
bool ReadPngMemory(const uint8_t* data, size_t size, PngImage* image, std::string* error,
                   const ImageLimits& limits = {});
// False with a message when the file cannot be created or written in full
// (a full disk included); the caller removes what is left.
bool WritePng(const std::string& path, const PngImage& image, std::string* error);

}  // namespace cutconv

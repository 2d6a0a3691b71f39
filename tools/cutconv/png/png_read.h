// A PNG read whole, from a file or from bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/cutconv/common/limits.h"
#include "tools/cutconv/png/png_image.h"

namespace cutconv {

// False with a message in `error` when the file cannot be read as a PNG or
// its declared size is beyond `limits` (checked right after the header,
// before the pixels are allocated). Only regular files are read.
bool ReadPng(const std::string& path, PngImage* image, std::string* error,
             const ImageLimits& limits = {});
// The same over PNG bytes in memory.
bool ReadPngMemory(const uint8_t* data, size_t size, PngImage* image, std::string* error,
                   const ImageLimits& limits = {});

}  // namespace cutconv

// An 8-bit palette or grey PNG written in one piece, compressed at once.
#pragma once

#include <cstdint>
#include <string>

#include "tools/cutconv/png/png_image.h"
#include "tools/cutconv/png/png_write.h"

namespace cutconv {

// Writes a whole 8-bit palette or grey image at once from `data`: height
// rows of 1 + width bytes, each led by its filter type byte (0). Compressed
// in one piece, with libdeflate where cutconv is built with it (faster than
// zlib for the same size), else with zlib. Errors as WritePng's.
bool WritePngWhole(const std::string& path, const PngImage& header, const uint8_t* data, std::string* error,
                   PngTarget target = PngTarget::New);

}  // namespace cutconv

// Logical palettes and the deletion of drawing objects.
//
// Palettes are shared by handle between the host and the module, so on
// Linux they live once per process in libcutplatform.so.
#pragma once

#include <cstdint>

#include "platform/abi.h"

namespace platform {

using DrawingObject = uintptr_t;   // any drawing object handle; 0 is none
using PaletteHandle = uintptr_t;   // a drawing object that is a palette

// One palette entry as the platform stores it: red, green, blue, flags.
struct PaletteEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t flags;
};
static_assert(sizeof(PaletteEntry) == 4);

inline constexpr uint32_t kInvalidColourIndex = 0xFFFFFFFFu;  // CLR_INVALID

// A palette of count entries (logical palette version 0x300); 0 on failure.
CUT_PLATFORM_API PaletteHandle CreateLogicalPalette(const PaletteEntry* entries, uint32_t count);
// Copies up to count entries from start; returns the number copied (0 on failure).
CUT_PLATFORM_API uint32_t GetLogicalPaletteEntries(PaletteHandle palette, uint32_t start,
                                                   uint32_t count, PaletteEntry* out);
// The number of entries (the 16-bit count of the object query); 0 on failure.
CUT_PLATFORM_API uint32_t GetLogicalPaletteSize(PaletteHandle palette);
// The index of the entry nearest to an RGB colour word (red in bits 0-7,
// green 8-15, blue 16-23): the smallest sum of squared differences, the
// first of equals. kInvalidColourIndex for an invalid palette.
CUT_PLATFORM_API uint32_t NearestPaletteIndex(PaletteHandle palette, uint32_t colour);
// Deletes a palette or any other drawing object; false for an invalid handle.
CUT_PLATFORM_API bool DeleteDrawingObject(DrawingObject object);
// A plain drawing object that is not a palette (a solid brush), for hosts
// that hang drawing objects on a bitmap's attached state.
CUT_PLATFORM_API DrawingObject CreatePlainDrawingObject();
// Whether a handle names a live drawing object.
CUT_PLATFORM_API bool IsDrawingObject(DrawingObject object);

}  // namespace platform

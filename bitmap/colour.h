// Palette and colour services: grey palettes, palette copies, grey
// classification, the nearest-colour search and colour translation.
// A palette built here has at most 256 entries.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

// The platform's RGBQUAD: blue, green, red, reserved (the entry's flags).
struct ColourQuad {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t reserved;
};
static_assert(sizeof(ColourQuad) == 4);

inline constexpr uint32_t COLOUR_INDEX_FLAG = 0x01000000;
inline constexpr uint32_t COLOUR_GREY_FLAG = 0x04000000;

inline constexpr int32_t GREY_NONE = 0;
inline constexpr int32_t GREY_ASCENDING = 1;
inline constexpr int32_t GREY_DESCENDING = 2;
inline constexpr int32_t GREY_OTHER = 3;

inline constexpr uint32_t PALETTE_MAX_ENTRIES = 256;

uint32_t CreateGreyPalette(int32_t bits);
uint32_t CreatePaletteFromQuads(const ColourQuad* quads, uint32_t count);
uint32_t GetPaletteSize(uint32_t palette);
uint32_t GetPaletteQuads(uint32_t palette, uint32_t start, uint32_t count, ColourQuad* quads);
// Whether a palette has the 1 to 256 entries that DuplicatePalette copies;
// for any other palette it returns none, however much memory there is.
bool IsDuplicablePalette(uint32_t palette);
uint32_t DuplicatePalette(uint32_t palette);
[[nodiscard]] ResultCode GetBitmapPaletteQuads(const BitmapRecord* bitmap, uint32_t start,
                                               uint32_t count, ColourQuad* quads);
int32_t ClassifyGreyRamp(const ColourQuad* quads, uint32_t count);
int32_t GetBitmapGreyKind(const BitmapRecord* bitmap);
void GetBitWindow(int32_t depth, int32_t maxBits, int32_t lowBit, int32_t highBit,
                  int32_t* bitsOut, uint32_t* maskOut, int32_t* shiftOut);
int32_t FindNearestColour(const ColourQuad* quads, uint32_t count, uint32_t red, uint32_t green,
                          uint32_t blue);
uint32_t TranslateColour(const BitmapRecord* target, const BitmapRecord* source, uint32_t colour);

}  // namespace cut

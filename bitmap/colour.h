// Palette and colour services: grey palettes, palette copies, grey
// classification, the nearest-colour search and colour translation.
// A palette built here has at most 256 entries.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "platform/palette.h"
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

// Colour values: 0x00BBGGRR, or a palette index (top byte 1), or a grey
// request (this bit, level in bits 8-15).
inline constexpr uint32_t COLOUR_INDEX_FLAG = 0x01000000;
inline constexpr uint32_t COLOUR_GREY_FLAG = 0x04000000;

// What ClassifyGreyRamp and GetBitmapGreyKind find.
inline constexpr int32_t GREY_NONE = 0;
inline constexpr int32_t GREY_ASCENDING = 1;
inline constexpr int32_t GREY_DESCENDING = 2;
inline constexpr int32_t GREY_OTHER = 3;

inline constexpr uint32_t PALETTE_MAX_ENTRIES = 256;

// A palette of 2^bits evenly spaced greys, black first (bits 0: 8), or 0.
platform::PaletteHandle CreateGreyPalette(int32_t bits);
// A palette of `count` (at most 256) entries from quads, or 0.
platform::PaletteHandle CreatePaletteFromQuads(const ColourQuad* quads, uint32_t count);
// The entries of a palette (0 for none).
uint32_t GetPaletteSize(platform::PaletteHandle palette);
// Reads up to `count` (at most 256) entries from `start` on; the entries read.
uint32_t GetPaletteQuads(platform::PaletteHandle palette, uint32_t start, uint32_t count,
                         ColourQuad* quads);
// Whether a palette has the 1 to 256 entries that DuplicatePalette copies;
// for any other palette it returns none, however much memory there is.
bool IsDuplicablePalette(platform::PaletteHandle palette);
// A new palette with the same entries, or 0.
platform::PaletteHandle DuplicatePalette(platform::PaletteHandle palette);
// Reads `count` entries of the palette of a bitmap of 8 bits or fewer.
[[nodiscard]] ResultCode GetBitmapPaletteQuads(const BitmapRecord* bitmap, uint32_t start,
                                               uint32_t count, ColourQuad* quads);
// Whether entries are all grey, and an even ramp up from black or down from
// white (GREY_*).
int32_t ClassifyGreyRamp(const ColourQuad* quads, uint32_t count);
// The grey kind of a bitmap, from its palette or its grey table.
int32_t GetBitmapGreyKind(const BitmapRecord* bitmap);
// The significant bits of a sample (lowBit to highBit, at most maxBits):
// their count, mask and shift; each output may be null.
void GetBitWindow(int32_t depth, int32_t maxBits, int32_t lowBit, int32_t highBit,
                  int32_t* bitsOut, uint32_t* maskOut, int32_t* shiftOut);
// The index of the entry nearest to a colour by squared distance (black and
// white look at the table's ends first), or -1 when there are no entries.
int32_t FindNearestColour(const ColourQuad* quads, uint32_t count, uint32_t red, uint32_t green,
                          uint32_t blue);
// A colour value of `source` as the nearest value `target` can hold.
uint32_t TranslateColour(const BitmapRecord* target, const BitmapRecord* source, uint32_t colour);

}  // namespace cut

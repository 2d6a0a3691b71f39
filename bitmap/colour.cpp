/*
 * Converts between platform palettes and blue-first colour quads, and maps a colour value onto
 * what a given bitmap can show. Palette reads and writes go through fixed buffers of 256 entries,
 * so larger counts are refused before a buffer is touched. TranslateColour sits on top: it reads
 * source colours through GetBitmapPaletteQuads, searches a grey table with FindNearestColour, and
 * leaves the search of a real palette to the platform. The functions keep no state between calls,
 * and a palette handle they create belongs to the caller.
 */
#include "bitmap/colour.h"

#include <algorithm>
#include <array>

#include "runtime/result.h"
#include "platform/palette.h"

namespace cut {
namespace {

// Every conversion between palettes and quads goes through one of these.
using EntryBuffer = std::array<platform::PaletteEntry, PALETTE_MAX_ENTRIES>;
using QuadBuffer = std::array<ColourQuad, PALETTE_MAX_ENTRIES>;

// k * k for every channel difference k: the distance of two colours is a sum
// of three lookups.
constexpr std::array<uint32_t, 256> kSquares = [] {
  std::array<uint32_t, 256> squares{};
  for (uint32_t k = 0; k < squares.size(); ++k) squares[k] = k * k;
  return squares;
}();

// The clamp to 255 keeps every channel difference inside the 256 entries of kSquares.
uint32_t Channel(uint32_t level) { return std::min<uint32_t>(level, 255); }

// The larger operand comes first because an unsigned difference would otherwise wrap and index far
// outside kSquares.
uint32_t Difference(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// Which channel dominates: breaks ties between equally near colours in
// favour of one with the same balance as the target.
uint32_t ChannelClass(uint32_t red, uint32_t green, uint32_t blue) {
  // Red 10, green 20, blue 30 gives 4: red is below blue and green lies between them. Any grey
  // gives 0.
  uint32_t cls = red < blue ? 4 : 0;
  if (green < std::min(red, blue)) cls += 2;
  if (green > std::max(red, blue)) cls += 1;
  return cls;
}

bool IsLevel(const ColourQuad& quad, uint32_t level) {
  return quad.red == level && quad.green == level && quad.blue == level;
}

bool IsGrey(const ColourQuad& quad) { return quad.red == quad.green && quad.red == quad.blue; }

// The mask keeps an index from spilling into the flag byte; a search result of -1 becomes
// 0x0100FFFF.
uint32_t IndexColour(uint32_t index) { return (index & 0xFFFF) | COLOUR_INDEX_FLAG; }

uint32_t RgbColour(uint32_t red, uint32_t green, uint32_t blue) {
  return (blue << 16) | (green << 8) | red;
}

// The target palette's entry nearest to an RGB colour, as an index colour.
uint32_t NearestTargetIndex(const BitmapRecord* target, uint32_t rgb) {
  return IndexColour(platform::NearestPaletteIndex(target->palette, rgb));
}

}  // namespace

platform::PaletteHandle CreatePaletteFromQuads(const ColourQuad* quads, uint32_t count) {
  if (count > PALETTE_MAX_ENTRIES || (quads == nullptr && count != 0)) return 0;
  EntryBuffer entries{};
  for (uint32_t i = 0; i < count; ++i) {
    // Palette entries run red first while quads run blue first, so the channels are named one by
    // one. The reserved byte carries the entry's flags, which lets a duplicated palette keep them.
    entries[i] = {quads[i].red, quads[i].green, quads[i].blue, quads[i].reserved};
  }
  return platform::CreateLogicalPalette(entries.data(), count);
}

platform::PaletteHandle CreateGreyPalette(int32_t bits) {
  if (bits == 0) bits = 8;
  if (bits < 1 || bits > 8) return 0;
  const uint32_t count = 1u << bits;
  QuadBuffer quads{};
  for (uint32_t i = 0; i < count; ++i) {
    // Multiplying before dividing makes the last level exactly 255: 2 bits give 0, 85, 170, 255.
    // With at least 1 bit, count - 1 is never 0.
    const auto level = static_cast<uint8_t>(i * 255 / (count - 1));
    quads[i] = {level, level, level, 0};
  }
  return CreatePaletteFromQuads(quads.data(), count);
}

uint32_t GetPaletteSize(platform::PaletteHandle palette) {
  if (palette == 0) return 0;
  return platform::GetLogicalPaletteSize(palette) & 0xFFFF;
}

uint32_t GetPaletteQuads(platform::PaletteHandle palette, uint32_t start, uint32_t count,
                         ColourQuad* quads) {
  if (palette == 0 || quads == nullptr || count == 0 || count > PALETTE_MAX_ENTRIES) return 0;
  EntryBuffer entries{};
  // The platform's answer is capped at the request, so the loop below cannot run past either
  // buffer.
  const uint32_t read = std::min(
      platform::GetLogicalPaletteEntries(palette, start, count, entries.data()), count);
  for (uint32_t i = 0; i < read; ++i) {
    quads[i] = {entries[i].blue, entries[i].green, entries[i].red, entries[i].flags};
  }
  return read;
}

bool IsDuplicablePalette(platform::PaletteHandle palette) {
  const uint32_t count = GetPaletteSize(palette);
  return count != 0 && count <= PALETTE_MAX_ENTRIES;
}

platform::PaletteHandle DuplicatePalette(platform::PaletteHandle palette) {
  if (!IsDuplicablePalette(palette)) return 0;
  const uint32_t count = GetPaletteSize(palette);
  QuadBuffer quads{};
  // A short read fails the whole copy; otherwise the unread entries would silently turn black in
  // the duplicate.
  if (GetPaletteQuads(palette, 0, count, quads.data()) != count) return 0;
  return CreatePaletteFromQuads(quads.data(), count);
}

ResultCode GetBitmapPaletteQuads(const BitmapRecord* bitmap, uint32_t start, uint32_t count,
                                 ColourQuad* quads) {
  if (bitmap == nullptr) return RESULT_BAD_BITMAP;
  if (count == 0 || bitmap->bitsPerPixel > 8) return RESULT_BAD_PARAMETER;
  // No palette, a null buffer or a count above 256 reads 0 entries and so fails here too. After a
  // short read, the entries that were found are already in `quads`.
  if (GetPaletteQuads(bitmap->palette, start, count, quads) < count) return RESULT_BAD_PARAMETER;
  return RESULT_OK;
}

int32_t ClassifyGreyRamp(const ColourQuad* quads, uint32_t count) {
  if (quads == nullptr || count == 0) return GREY_NONE;
  for (uint32_t i = 0; i < count; ++i) {
    if (!IsGrey(quads[i])) return GREY_NONE;
  }
  // A single entry has no step; it is a ramp when it is black or white.
  const uint32_t step = count > 1 ? 255 / (count - 1) : 0;
  // The first entry alone picks the direction. A first grey that is neither 0 nor 255 counts as
  // descending, then fails the comparison with 255 and yields GREY_OTHER.
  const bool descending = quads[0].red != 0;
  uint8_t expected = descending ? 255 : 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!IsLevel(quads[i], expected)) return GREY_OTHER;
    // Four entries have step 85 and must read 0, 85, 170, 255. The cast wraps only after the last
    // entry, where the value is no longer compared.
    expected = static_cast<uint8_t>(descending ? expected - step : expected + step);
  }
  return descending ? GREY_DESCENDING : GREY_ASCENDING;
}

int32_t GetBitmapGreyKind(const BitmapRecord* bitmap) {
  if (bitmap == nullptr) return GREY_NONE;
  if (bitmap->colourOrder != COLOUR_ORDER_GREY) {
    if (bitmap->bitsPerPixel > 8) return GREY_NONE;
    QuadBuffer quads{};
    const auto count = static_cast<uint32_t>(bitmap->colourCount);
    // A count outside 1 to 256 is refused by this call before it writes anything, so the fixed
    // buffer is large enough.
    if (GetBitmapPaletteQuads(bitmap, 0, count, quads.data()) != RESULT_OK) return GREY_NONE;
    return ClassifyGreyRamp(quads.data(), count);
  }
  if (bitmap->greyLut == nullptr || (bitmap->flags & BITMAP_LUT_VALID) == 0) {
    return GREY_ASCENDING;
  }
  int32_t bits = 0;
  uint32_t mask = 0;
  int32_t shift = 0;
  GetBitWindow(bitmap->bitsPerPixel, bitmap->bitsPerPixel, bitmap->lowBit, bitmap->highBit,
               &bits, &mask, &shift);
  // 2^bits entries, never more than the table holds.
  const uint32_t window = bits <= 0 ? 1 : bits >= 32 ? 0xFFFFFFFFu : 1u << bits;
  const uint32_t count = std::min(window, bitmap->greyLutCount);
  const auto* lut = static_cast<const ColourQuad*>(bitmap->greyLut);
  // Only greyness is tested here, not direction or even spacing, so any all-grey table reports
  // GREY_ASCENDING, as does one with no entries.
  for (uint32_t i = 0; i < count; ++i) {
    if (!IsGrey(lut[i])) return GREY_NONE;
  }
  return GREY_ASCENDING;
}

void GetBitWindow(int32_t depth, int32_t maxBits, int32_t lowBit, int32_t highBit,
                  int32_t* bitsOut, uint32_t* maskOut, int32_t* shiftOut) {
  const int32_t low = lowBit < 0 ? 0 : lowBit;
  const int32_t high = highBit < 0 ? depth - 1 : highBit;
  int32_t bits = high - low + 1;
  // The cap drops low bits, because the shift is counted from the high end. Bits 0 to 11 with
  // maxBits 8 give 8 bits, mask 0xFF and shift 4.
  if (bits >= maxBits) bits = maxBits;
  if (bitsOut != nullptr) *bitsOut = bits;
  if (maskOut != nullptr) {
    *maskOut = bits <= 0 ? 0 : bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  }
  if (shiftOut != nullptr) *shiftOut = high - bits + 1;
}

int32_t FindNearestColour(const ColourQuad* quads, uint32_t count, uint32_t red, uint32_t green,
                          uint32_t blue) {
  if (quads == nullptr || count == 0) return -1;
  red = Channel(red);
  green = Channel(green);
  blue = Channel(blue);
  const uint32_t last = count - 1;
  // Where black or white occurs more than once, this prefers the conventional end of the table:
  // the first entry for black, the last for white. If neither end matches, the full search below
  // decides.
  if (red == 0 && green == 0 && blue == 0) {
    if (IsLevel(quads[0], 0)) return 0;
    if (IsLevel(quads[last], 0)) return static_cast<int32_t>(last);
  } else if (red == 255 && green == 255 && blue == 255) {
    if (IsLevel(quads[last], 255)) return static_cast<int32_t>(last);
    if (IsLevel(quads[0], 255)) return 0;
  }
  const uint32_t targetClass = ChannelClass(red, green, blue);
  // The largest possible distance is 3 * 65025 = 195075, so the first entry always replaces this
  // start value and a non-empty table always yields an index.
  uint32_t best = 0xFFFFFFFFu;
  int32_t result = -1;
  for (uint32_t i = 0; i < count && best != 0; ++i) {
    const ColourQuad& q = quads[i];
    const uint32_t distance = kSquares[Difference(q.red, red)] +
                              kSquares[Difference(q.green, green)] +
                              kSquares[Difference(q.blue, blue)];
    // For target 100, 100, 100, the entries 90, 100, 100 and 110, 100, 100 (red, green, blue) are
    // both at distance 100. Only the second shares the target's class 0, so it wins. Among several
    // ties of the right class the last one wins, but an exact match ends the loop at once.
    if (distance < best ||
        (distance == best && ChannelClass(q.red, q.green, q.blue) == targetClass)) {
      best = distance;
      result = static_cast<int32_t>(i);
    }
  }
  return result;
}

uint32_t TranslateColour(const BitmapRecord* target, const BitmapRecord* source,
                         uint32_t colour) {
  if (target == nullptr) return colour;

  if (colour & COLOUR_GREY_FLAG) {
    if (target->colourOrder == COLOUR_ORDER_GREY) {
      if (target->greyLut == nullptr || (target->flags & BITMAP_LUT_VALID) == 0) return colour;
      // Indexes are 16 bits wide. An empty table matches nothing: the
      // search's -1 comes back as index 0xFFFF.
      const uint32_t count = std::min<uint32_t>(target->greyLutCount, 65535);
      const int32_t index =
          FindNearestColour(static_cast<const ColourQuad*>(target->greyLut), count,
                            colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
      return IndexColour(static_cast<uint32_t>(index));
    }
    // The request 0x04008000 has level 0x80 and becomes 0x00808080. Rebuilding the value clears
    // the flag byte, so it continues below as a plain RGB colour.
    const uint32_t level = (colour >> 8) & 0xFF;
    colour = RgbColour(level, level, level);
  }

  const bool targetDirect = target->bitsPerPixel > 8;
  if ((colour >> 24) == 1) {
    const uint32_t index = colour & 0xFF;
    ColourQuad entry{};
    if (source == nullptr || source->bitsPerPixel > 8 ||
        GetBitmapPaletteQuads(source, index, 1, &entry) != RESULT_OK) {
      // An index that cannot be read counts as black.
      return targetDirect ? 0 : NearestTargetIndex(target, 0);
    }
    if (targetDirect) return RgbColour(entry.red, entry.green, entry.blue);
    ColourQuad same{};
    // Keeping an index whose colour is the same in both palettes avoids a search that could land
    // on another entry of that colour. If the target has no readable entry there, the nearest one
    // is used.
    if (GetBitmapPaletteQuads(target, index, 1, &same) == RESULT_OK && same.red == entry.red &&
        same.green == entry.green && same.blue == entry.blue) {
      return colour;
    }
    return NearestTargetIndex(target, RgbColour(entry.red, entry.green, entry.blue));
  }

  // A target above 8 bits needs no palette lookup, so the value passes through unchanged, top byte
  // included.
  if (targetDirect) return colour;
  return NearestTargetIndex(target, colour);
}

}  // namespace cut

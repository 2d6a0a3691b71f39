// Palette and colour services: grey palettes, palette copies, grey
// classification, the bit window, the nearest-colour search and colour
// translation between bitmaps.
#include "bitmap/colour.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runtime/result.h"
#include "platform/palette.h"

namespace cut {
namespace {

// A palette handle deleted at the end of the test.
class PaletteGuard {
 public:
  // Takes over the handle. A value of 0 is accepted, so the result of a creation that may fail can
  // be passed in directly.
  explicit PaletteGuard(uintptr_t handle) : handle_(handle) {}
  ~PaletteGuard() {
    if (handle_ != 0) platform::DeleteDrawingObject(handle_);
  }
  // Copying is forbidden because two guards with one handle would delete it twice.
  PaletteGuard(const PaletteGuard&) = delete;
  PaletteGuard& operator=(const PaletteGuard&) = delete;
  uintptr_t get() const { return handle_; }

 private:
  uintptr_t handle_;
};

// The initialiser runs blue, green, red because that is the member order of ColourQuad. Tests can
// then name channels in the usual order.
ColourQuad Rgb(uint8_t red, uint8_t green, uint8_t blue, uint8_t reserved = 0) {
  return {blue, green, red, reserved};
}

ColourQuad Grey(uint8_t level) { return Rgb(level, level, level); }

std::vector<ColourQuad> ReadQuads(uintptr_t palette) {
  std::vector<ColourQuad> quads(GetPaletteSize(palette));
  if (!quads.empty()) {
    // Shrinks the result to the number of entries really read, so a short read shows up in the
    // callers' size checks and not as zeroed entries at the end.
    quads.resize(GetPaletteQuads(palette, 0, static_cast<uint32_t>(quads.size()), quads.data()));
  }
  return quads;
}

std::vector<ColourQuad> GreyRamp(uint32_t count) {
  std::vector<ColourQuad> quads;
  // The count must be at least 2, since count - 1 is the divisor. With 16 entries the levels rise
  // by 17, and with 256 each entry's level equals its index.
  for (uint32_t i = 0; i < count; ++i) quads.push_back(Grey(static_cast<uint8_t>(i * 255 / (count - 1))));
  return quads;
}

// Builds a record with colour information only and no storage. The palette is borrowed: whoever
// created it must delete it, and not before the record's last use.
BitmapRecord PaletteBitmap(int32_t bitsPerPixel, uintptr_t palette) {
  BitmapRecord record{};
  record.bitsPerPixel = bitsPerPixel;
  // A depth of 4 gives 1 << 4 = 16 colours; depths above 8 have no palette and get 0.
  record.colourCount = bitsPerPixel <= 8 ? 1 << bitsPerPixel : 0;
  record.colourOrder = bitsPerPixel <= 8 ? COLOUR_ORDER_PALETTE : COLOUR_ORDER_DIRECT;
  record.palette = palette;
  return record;
}

// Compares the three colour channels only. Tests that care about the reserved byte check it
// separately.
MATCHER_P3(IsRgb, red, green, blue, "") {
  return arg.red == red && arg.green == green && arg.blue == blue;
}

// ---------------------------------------------------------------------------
// Palettes.

TEST(GreyPalette, LevelsByDepth) {
  struct Case {
    int32_t bits;
    uint32_t count;
    uint8_t second;  // level of entry 1
  };
  // Depth 0 yields the same 256 entries as depth 8. The second level is 255 / (count - 1) rounded
  // down: 255 / 15 = 17 for 4 bits and 255 / 7 = 36 for 3 bits.
  for (const Case& c : {Case{1, 2, 255}, Case{0, 256, 1}, Case{8, 256, 1}, Case{4, 16, 17},
                        Case{3, 8, 36}}) {
    SCOPED_TRACE(c.bits);
    PaletteGuard palette(CreateGreyPalette(c.bits));
    ASSERT_NE(palette.get(), 0u);
    const std::vector<ColourQuad> quads = ReadQuads(palette.get());
    ASSERT_EQ(quads.size(), c.count);
    EXPECT_THAT(quads[0], IsRgb(0, 0, 0));
    EXPECT_THAT(quads[1], IsRgb(c.second, c.second, c.second));
    EXPECT_THAT(quads.back(), IsRgb(255, 255, 255));
    for (uint32_t i = 0; i < c.count; ++i) {
      // Multiplying before dividing keeps the rounding error from adding up. Entry 3 of 8 is 765 /
      // 7 = 109, where three steps of 36 would give 108, and the last entry comes out at exactly
      // 255.
      const auto level = static_cast<uint8_t>(i * 255 / (c.count - 1));
      EXPECT_THAT(quads[i], IsRgb(level, level, level)) << "entry " << i;
      EXPECT_EQ(quads[i].reserved, 0);
    }
  }
}

TEST(GreyPalette, DepthAboveEightOrNegativeGivesNull) {
  EXPECT_EQ(CreateGreyPalette(9), 0u);
  EXPECT_EQ(CreateGreyPalette(-1), 0u);
}

TEST(PaletteFromQuads, KeepsColoursAndFlags) {
  const std::vector<ColourQuad> quads = {Rgb(1, 2, 3, 0), Rgb(200, 100, 50, 4)};
  PaletteGuard palette(CreatePaletteFromQuads(quads.data(), 2));
  ASSERT_NE(palette.get(), 0u);
  EXPECT_EQ(GetPaletteSize(palette.get()), 2u);
  // Reads the entries through the platform and not through GetPaletteQuads, since a red and blue
  // swap made in both directions would cancel out in the round trip below.
  platform::PaletteEntry entries[2];
  ASSERT_EQ(platform::GetLogicalPaletteEntries(palette.get(), 0, 2, entries), 2u);
  EXPECT_EQ(entries[1].red, 200);
  EXPECT_EQ(entries[1].green, 100);
  EXPECT_EQ(entries[1].blue, 50);
  EXPECT_EQ(entries[1].flags, 4);
  const std::vector<ColourQuad> back = ReadQuads(palette.get());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_THAT(back[1], IsRgb(200, 100, 50));
  EXPECT_EQ(back[1].reserved, 4);
}

TEST(PaletteFromQuads, RefusesMoreThan256Entries) {
  const std::vector<ColourQuad> quads(257, Grey(7));
  // The limit is on the count and not on the contents: the same array is accepted with 256 entries
  // just below.
  EXPECT_EQ(CreatePaletteFromQuads(quads.data(), 257), 0u);
  PaletteGuard full(CreatePaletteFromQuads(quads.data(), 256));
  EXPECT_NE(full.get(), 0u);
}

TEST(PaletteQuads, ReadsAWindowAndRefusesOversizedRequests) {
  PaletteGuard palette(CreateGreyPalette(8));
  std::vector<ColourQuad> quads(300);
  EXPECT_EQ(GetPaletteQuads(palette.get(), 10, 3, quads.data()), 3u);
  EXPECT_THAT(quads[0], IsRgb(10, 10, 10));
  EXPECT_THAT(quads[2], IsRgb(12, 12, 12));
  // Entries 250 to 255 exist, so 6 of the 10 requested are delivered. Running past the end
  // shortens the read and is no error here.
  EXPECT_EQ(GetPaletteQuads(palette.get(), 250, 10, quads.data()), 6u);  // to the end
  // A request for more than 256 entries is refused outright with 0 and is not cut down to 256,
  // although the buffer has room for 300.
  EXPECT_EQ(GetPaletteQuads(palette.get(), 0, 257, quads.data()), 0u);
  EXPECT_EQ(GetPaletteQuads(0, 0, 1, quads.data()), 0u);
  EXPECT_EQ(GetPaletteSize(0), 0u);
}

TEST(DuplicatePalette, CopiesEntriesIntoANewPalette) {
  // Each entry has its own colour and the reserved bytes are 1, 0 and 2, so lost flags or
  // exchanged entries are both noticed.
  const std::vector<ColourQuad> quads = {Rgb(9, 8, 7, 1), Rgb(6, 5, 4, 0), Rgb(3, 2, 1, 2)};
  PaletteGuard source(CreatePaletteFromQuads(quads.data(), 3));
  PaletteGuard copy(DuplicatePalette(source.get()));
  ASSERT_NE(copy.get(), 0u);
  EXPECT_NE(copy.get(), source.get());
  const std::vector<ColourQuad> back = ReadQuads(copy.get());
  ASSERT_EQ(back.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_THAT(back[i], IsRgb(quads[i].red, quads[i].green, quads[i].blue));
    EXPECT_EQ(back[i].reserved, quads[i].reserved);
  }
}

TEST(DuplicatePalette, NullForEmptyOrOversizedPalettes) {
  EXPECT_EQ(DuplicatePalette(0), 0u);
  // Whether the platform returns an empty palette or 0, the duplicate must be 0, and the guard
  // copes with either.
  PaletteGuard empty(platform::CreateLogicalPalette(nullptr, 0));
  EXPECT_EQ(DuplicatePalette(empty.get()), 0u);
  const std::vector<platform::PaletteEntry> entries(300, platform::PaletteEntry{1, 2, 3, 0});
  // Created through the platform directly, because CreatePaletteFromQuads refuses more than 256
  // entries and could not supply this source.
  PaletteGuard big(platform::CreateLogicalPalette(entries.data(), 300));
  ASSERT_NE(big.get(), 0u);
  EXPECT_EQ(DuplicatePalette(big.get()), 0u);
}

TEST(BitmapPaletteQuads, ResultCodes) {
  PaletteGuard palette(CreateGreyPalette(4));
  ColourQuad quads[16];
  const BitmapRecord bitmap = PaletteBitmap(4, palette.get());
  EXPECT_EQ(GetBitmapPaletteQuads(&bitmap, 0, 16, quads), RESULT_OK);
  EXPECT_THAT(quads[1], IsRgb(17, 17, 17));
  EXPECT_EQ(GetBitmapPaletteQuads(nullptr, 0, 1, quads), RESULT_BAD_BITMAP);
  EXPECT_EQ(GetBitmapPaletteQuads(&bitmap, 0, 0, quads), RESULT_BAD_PARAMETER);
  // Here a range past the end is an error, whereas GetPaletteQuads would deliver the 6 entries
  // that are left.
  EXPECT_EQ(GetBitmapPaletteQuads(&bitmap, 10, 7, quads), RESULT_BAD_PARAMETER);  // 6 left
  // The record does carry a readable palette, so the refusal comes from its depth of 24 bits.
  const BitmapRecord direct = PaletteBitmap(24, palette.get());
  EXPECT_EQ(GetBitmapPaletteQuads(&direct, 0, 1, quads), RESULT_BAD_PARAMETER);
  const BitmapRecord none = PaletteBitmap(8, 0);
  EXPECT_EQ(GetBitmapPaletteQuads(&none, 0, 1, quads), RESULT_BAD_PARAMETER);
}

// ---------------------------------------------------------------------------
// Grey classification.

TEST(ClassifyGreyRamp, Cases) {
  std::vector<ColourQuad> ramp = GreyRamp(256);
  EXPECT_EQ(ClassifyGreyRamp(ramp.data(), 256), GREY_ASCENDING);

  std::vector<ColourQuad> reversed(ramp.rbegin(), ramp.rend());
  EXPECT_EQ(ClassifyGreyRamp(reversed.data(), 256), GREY_DESCENDING);

  std::vector<ColourQuad> coloured = ramp;
  // Blue is one level above red and green. A single entry that is off by one makes the whole table
  // count as coloured.
  coloured[200] = Rgb(200, 200, 201);
  EXPECT_EQ(ClassifyGreyRamp(coloured.data(), 256), GREY_NONE);

  std::vector<ColourQuad> unsorted = ramp;
  // All entries are still grey, but levels 3 and 4 have changed places. The table is therefore
  // neither ascending nor descending, yet not coloured either.
  std::swap(unsorted[3], unsorted[4]);
  EXPECT_EQ(ClassifyGreyRamp(unsorted.data(), 256), GREY_OTHER);

  // These sizes divide 255 without remainder, with steps of 255, 85 and 17, so rounding does not
  // disturb the ramp.
  for (uint32_t count : {2u, 4u, 16u}) {
    std::vector<ColourQuad> exact = GreyRamp(count);
    EXPECT_EQ(ClassifyGreyRamp(exact.data(), count), GREY_ASCENDING) << count;
  }
}

TEST(ClassifyGreyRamp, EightGreyEntriesAreNotAnExactRamp) {
  // 0, 36, 72, 109, ...: the step 255 / 7 is rounded down to 36.
  PaletteGuard palette(CreateGreyPalette(3));
  const std::vector<ColourQuad> quads = ReadQuads(palette.get());
  ASSERT_EQ(quads.size(), 8u);
  // An exact ramp with a step of 36 would have 3 * 36 = 108 here. The rounded level 109 breaks the
  // pattern, and the table is classed as other although it rises from 0 to 255.
  EXPECT_EQ(quads[3].red, 109);
  EXPECT_EQ(ClassifyGreyRamp(quads.data(), 8), GREY_OTHER);
}

TEST(ClassifyGreyRamp, TablesTooShortForAStep) {
  // One entry has no step to compare, so its level alone decides: 0 counts as ascending, 255 as
  // descending and anything between as other. An empty table gives none.
  const ColourQuad black = Grey(0), white = Grey(255), mid = Grey(9);
  EXPECT_EQ(ClassifyGreyRamp(&black, 0), GREY_NONE);
  EXPECT_EQ(ClassifyGreyRamp(&black, 1), GREY_ASCENDING);
  EXPECT_EQ(ClassifyGreyRamp(&white, 1), GREY_DESCENDING);
  EXPECT_EQ(ClassifyGreyRamp(&mid, 1), GREY_OTHER);
}

TEST(BitmapGreyKind, PaletteBitmaps) {
  PaletteGuard grey(CreateGreyPalette(8));
  const BitmapRecord greyBitmap = PaletteBitmap(8, grey.get());
  EXPECT_EQ(GetBitmapGreyKind(&greyBitmap), GREY_ASCENDING);

  std::vector<ColourQuad> quads = GreyRamp(2);
  quads[1] = Rgb(255, 0, 0);
  PaletteGuard coloured(CreatePaletteFromQuads(quads.data(), 2));
  const BitmapRecord colouredBitmap = PaletteBitmap(1, coloured.get());
  EXPECT_EQ(GetBitmapGreyKind(&colouredBitmap), GREY_NONE);

  const BitmapRecord direct = PaletteBitmap(24, 0);
  EXPECT_EQ(GetBitmapGreyKind(&direct), GREY_NONE);
  // A palette too short for colourCount cannot be read.
  BitmapRecord shortPalette = PaletteBitmap(8, coloured.get());
  EXPECT_EQ(GetBitmapGreyKind(&shortPalette), GREY_NONE);
}

TEST(BitmapGreyKind, GreyTableBitmaps) {
  std::vector<ColourQuad> lut = GreyRamp(256);
  BitmapRecord bitmap{};
  bitmap.bitsPerPixel = 12;
  bitmap.colourOrder = COLOUR_ORDER_GREY;
  bitmap.lowBit = 0;
  bitmap.highBit = 7;  // an 8-bit window: 256 entries checked
  // Grey samples without a usable table count as grey, with the same result as a valid table of
  // greys.
  EXPECT_EQ(GetBitmapGreyKind(&bitmap), 1) << "no table";
  bitmap.greyLut = lut.data();
  bitmap.greyLutCount = 256;
  EXPECT_EQ(GetBitmapGreyKind(&bitmap), 1) << "table not marked valid";
  bitmap.flags = BITMAP_LUT_VALID;
  EXPECT_EQ(GetBitmapGreyKind(&bitmap), 1);
  lut[255] = Rgb(1, 2, 3);
  // The changed entry 255 is the last one inside the 8-bit window, so it is just reached.
  EXPECT_EQ(GetBitmapGreyKind(&bitmap), 0);
  bitmap.highBit = 6;  // 128 entries: the coloured one lies outside
  // The first 128 entries end at level 127 and still give 1, so a grey table need not run all the
  // way to white.
  EXPECT_EQ(GetBitmapGreyKind(&bitmap), 1);
  bitmap.highBit = 11;  // 4096 entries, but never more than the table holds
  lut[255] = Grey(255);
  // Bits 0 to 11 would call for 4096 entries, but greyLutCount limits the check to the 256 that
  // the vector holds.
  EXPECT_EQ(GetBitmapGreyKind(&bitmap), 1);
}

// ---------------------------------------------------------------------------
// Bit window.

TEST(BitWindow, Cases) {
  struct Case {
    int32_t depth, maxBits, low, high;
    int32_t bits;
    uint32_t mask;
    int32_t shift;
  };
  // A negative low bit means 0 and a negative high bit means depth - 1. If the window is wider
  // than maxBits its top bits are kept: bits 0 to 15 with a limit of 8 give mask 0xFF and shift 8.
  // For depth 12, low 2 and high -1 the window is bits 2 to 11: 10 bits, mask 0x3FF, shift 2.
  for (const Case& c : {Case{12, 12, -1, -1, 12, 0xFFF, 0},
                        Case{16, 8, 0, 15, 8, 0xFF, 8},
                        Case{16, 16, 4, 11, 8, 0xFF, 4},
                        Case{12, 12, 2, -1, 10, 0x3FF, 2},
                        Case{8, 8, 0, 7, 8, 0xFF, 0}}) {
    SCOPED_TRACE(testing::Message() << c.depth << " " << c.maxBits << " " << c.low << " "
                                    << c.high);
    // The starting values match no expected result, so an output that is never written makes the
    // case fail.
    int32_t bits = -100;
    uint32_t mask = 0;
    int32_t shift = -100;
    GetBitWindow(c.depth, c.maxBits, c.low, c.high, &bits, &mask, &shift);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(shift, c.shift);
  }
  uint32_t mask = 0;
  int32_t shift = -1;
  GetBitWindow(16, 8, 0, 15, nullptr, &mask, &shift);  // bitsOut may be null
  EXPECT_EQ(mask, 0xFFu);
  EXPECT_EQ(shift, 8);
}

// ---------------------------------------------------------------------------
// Nearest colour.

TEST(FindNearestColour, EmptyTable) {
  const ColourQuad one = Grey(0);
  // The pointer is valid but the count is 0, so the entry must not be considered even though it
  // matches exactly.
  EXPECT_EQ(FindNearestColour(&one, 0, 0, 0, 0), -1);
}

TEST(FindNearestColour, BlackAndWhiteShortcuts) {
  const std::vector<ColourQuad> blackFirst = {Grey(0), Grey(0), Grey(0)};
  // For black the first entry is tested before the last, so index 0 wins although all three
  // entries match.
  EXPECT_EQ(FindNearestColour(blackFirst.data(), 3, 0, 0, 0), 0);
  const std::vector<ColourQuad> blackLast = {Grey(255), Grey(1), Grey(0)};
  EXPECT_EQ(FindNearestColour(blackLast.data(), 3, 0, 0, 0), 2);
  const std::vector<ColourQuad> whiteBoth = {Grey(255), Grey(255), Grey(255)};
  // For white the order is reversed and the last entry is tested first. With white at both ends
  // the result is 2.
  EXPECT_EQ(FindNearestColour(whiteBoth.data(), 3, 255, 255, 255), 2);
  const std::vector<ColourQuad> whiteFirst = {Grey(255), Grey(255), Grey(3)};
  EXPECT_EQ(FindNearestColour(whiteFirst.data(), 3, 255, 255, 255), 0);
  // Neither end black: the search finds the black in the middle.
  const std::vector<ColourQuad> blackMiddle = {Grey(9), Grey(0), Grey(0), Grey(9)};
  // Entries 1 and 2 are both black. The ordinary search stops at the first exact match, so the
  // answer is 1.
  EXPECT_EQ(FindNearestColour(blackMiddle.data(), 4, 0, 0, 0), 1);
}

TEST(FindNearestColour, TiesGoToALaterEntryOnlyOfTheTargetsChannelClass) {
  // Both at distance 1 and of the target's class 0: the later one wins.
  const std::vector<ColourQuad> sameClass = {Rgb(101, 50, 50), Rgb(99, 50, 50)};
  EXPECT_EQ(FindNearestColour(sameClass.data(), 2, 100, 50, 50), 1);
  // Target class 2 (green lowest); both entries are as near but of class 6
  // (blue above red, green lowest): the first stays.
  const std::vector<ColourQuad> otherClass = {Rgb(99, 50, 100), Rgb(100, 50, 101)};
  EXPECT_EQ(FindNearestColour(otherClass.data(), 2, 100, 50, 100), 0);
  // An exact match ends the search: a later exact match of the class does not win.
  const std::vector<ColourQuad> exact = {Rgb(7, 8, 9), Rgb(7, 8, 9)};
  EXPECT_EQ(FindNearestColour(exact.data(), 2, 7, 8, 9), 0);
}

// The nearest entry, found by looking at the whole table at once: the
// black and white shortcuts at the table's ends; otherwise the smallest
// distance d; the first entry at d when d is 0 (an exact match); else the
// last entry at d of the target's channel class that follows the first
// entry at d, or that first entry when there is none.
int NearestByBruteForce(const std::vector<ColourQuad>& quads, int r, int g, int b) {
  const auto is = [&](size_t i, int level) {
    return quads[i].red == level && quads[i].green == level && quads[i].blue == level;
  };
  // The table must not be empty, or size() - 1 would wrap round. The random test below always
  // creates at least one entry.
  const size_t last = quads.size() - 1;
  if (r == 0 && g == 0 && b == 0) {
    if (is(0, 0)) return 0;
    if (is(last, 0)) return static_cast<int>(last);
  }
  if (r == 255 && g == 255 && b == 255) {
    if (is(last, 255)) return static_cast<int>(last);
    if (is(0, 255)) return 0;
  }
  // Which channel stands out: 4 for red below blue, 2 for green below both,
  // 1 for green above both.
  const auto balance = [](int red, int green, int blue) {
    // The classes use strict comparisons, so equal channels set no bit: (101, 50, 50) has class 0,
    // while (99, 50, 100) sets 4 and 2 and has class 6.
    int value = 0;
    if (red < blue) value |= 4;
    if (green < red && green < blue) value |= 2;
    if (green > red && green > blue) value |= 1;
    return value;
  };
  std::vector<int> distance(quads.size());
  for (size_t i = 0; i < quads.size(); ++i) {
    const int dr = quads[i].red - r, dg = quads[i].green - g, db = quads[i].blue - b;
    // Squared distance without a root, which keeps the order. The largest value, 3 * 255 * 255 =
    // 195075, fits easily in an int.
    distance[i] = dr * dr + dg * dg + db * db;
  }
  const int nearest = *std::min_element(distance.begin(), distance.end());
  const size_t first = std::find(distance.begin(), distance.end(), nearest) - distance.begin();
  if (nearest == 0) return static_cast<int>(first);
  int chosen = static_cast<int>(first);
  // Going on to the end and overwriting the choice makes the last entry of the class win. For
  // (101, 50, 50), (99, 50, 50) and target (100, 50, 50), both distances are 1, so the result
  // moves from 0 to 1.
  for (size_t i = first + 1; i < quads.size(); ++i) {
    if (distance[i] == nearest &&
        balance(quads[i].red, quads[i].green, quads[i].blue) == balance(r, g, b)) {
      chosen = static_cast<int>(i);
    }
  }
  return chosen;
}

TEST(FindNearestColour, MatchesABruteForceSearchOnRandomTables) {
  // The fixed seed makes a failing trial come back on the next run, where the trial number in the
  // message identifies it.
  std::mt19937 random(20240601);
  // Few levels, so that ties, exact matches and black or white ends are common.
  const int levels[] = {0, 60, 120, 180, 255};
  auto level = [&] { return levels[random() % 5]; };
  for (int trial = 0; trial < 2000; ++trial) {
    const uint32_t count = 1 + random() % 40;
    std::vector<ColourQuad> quads(count);
    for (auto& q : quads) q = Rgb(level(), level(), level());
    int r = level(), g = level(), b = level();
    // Moves red one step off the levels, from 120 to 121 or from 255 to 254. No entry can then
    // match exactly, which brings the tie rule into play.
    if (random() % 3 == 0) r += r < 255 ? 1 : -1;  // near, not on, the levels
    // Applied last so that it overrides the shift above. Trials 0, 20, 40 and so on search for
    // black, and trials 10, 30, 50 and so on for white, to reach the shortcuts at the ends.
    if (trial % 10 == 0) r = g = b = (trial % 20 == 0) ? 0 : 255;
    ASSERT_EQ(FindNearestColour(quads.data(), count, r, g, b), NearestByBruteForce(quads, r, g, b))
        << "trial " << trial << " target " << r << "," << g << "," << b;
  }
}

// ---------------------------------------------------------------------------
// Colour translation.

class TranslateColourTest : public testing::Test {
 protected:
  // Source: entry 5 is (10, 20, 30); target: entry 5 the same, entry 9 (200, 0, 0).
  void SetUp() override {
    // Apart from the replaced entries, each index holds the grey of its own level. The tests rely
    // on this, for example when they expect level 128 at index 128.
    std::vector<ColourQuad> quads = GreyRamp(256);
    quads[5] = Rgb(10, 20, 30);
    quads[6] = Rgb(200, 10, 10);
    source_ = PaletteBitmap(8, CreatePaletteFromQuads(quads.data(), 256));
    quads[6] = Grey(6);
    // Entry 6 of the source is (200, 10, 10). The target has that colour nowhere, but entry 9 is
    // only 1 away in red, so a translation has to search and cannot keep the index.
    quads[9] = Rgb(201, 10, 10);
    target_ = PaletteBitmap(8, CreatePaletteFromQuads(quads.data(), 256));
  }
  // GoogleTest calls this even after a failed ASSERT in the test body, so both palettes are
  // deleted in any case.
  void TearDown() override {
    platform::DeleteDrawingObject(source_.palette);
    platform::DeleteDrawingObject(target_.palette);
  }

  BitmapRecord source_{};
  BitmapRecord target_{};
};

TEST_F(TranslateColourTest, NoTargetKeepsTheColour) {
  EXPECT_EQ(TranslateColour(nullptr, &source_, 0x01000005u), 0x01000005u);
}

TEST_F(TranslateColourTest, PaletteIndexes) {
  // Same colour at the same index: unchanged.
  EXPECT_EQ(TranslateColour(&target_, &source_, 0x01000005u), 0x01000005u);
  // Different colour at the index: the target's nearest entry.
  EXPECT_EQ(TranslateColour(&target_, &source_, 0x01000006u), COLOUR_INDEX_FLAG | 9);
  // Into a direct-colour target: the source entry's RGB.
  const BitmapRecord direct = PaletteBitmap(24, 0);
  // The result is an RGB value with red in the lowest byte: 10, 20 and 30 become 0x0A, 0x14 and
  // 0x1E, read from the right.
  EXPECT_EQ(TranslateColour(&direct, &source_, 0x01000005u), 0x001E140Au);
}

TEST_F(TranslateColourTest, UnreadableSourceIndexCountsAsBlack) {
  // With no source the index cannot be resolved. Black is searched for instead and found at entry
  // 0 of the target, so index 5 is not carried over.
  EXPECT_EQ(TranslateColour(&target_, nullptr, 0x01000005u), COLOUR_INDEX_FLAG | 0);
  const BitmapRecord directSource = PaletteBitmap(24, 0);
  EXPECT_EQ(TranslateColour(&target_, &directSource, 0x01000005u), COLOUR_INDEX_FLAG | 0);
  const BitmapRecord direct = PaletteBitmap(24, 0);
  EXPECT_EQ(TranslateColour(&direct, nullptr, 0x01000005u), 0u);
}

TEST_F(TranslateColourTest, RgbColours) {
  const BitmapRecord direct = PaletteBitmap(24, 0);
  EXPECT_EQ(TranslateColour(&direct, &source_, 0x00123456u), 0x00123456u);
  // The low byte 0xC8 is red 200, and green and blue are 10. The nearest target entry is 9 with
  // (201, 10, 10).
  EXPECT_EQ(TranslateColour(&target_, &source_, 0x000A0AC8u), COLOUR_INDEX_FLAG | 9);
  // The colour already holds its channels, so no source bitmap is needed to resolve it.
  EXPECT_EQ(TranslateColour(&target_, nullptr, 0x00808080u), COLOUR_INDEX_FLAG | 128);
}

TEST_F(TranslateColourTest, GreyColourIntoAPaletteTakesTheGreyLevel) {
  // Bits 8-15 are the level; the other channels do not count.
  EXPECT_EQ(TranslateColour(&target_, nullptr, COLOUR_GREY_FLAG | 0x00FF40FFu),
            COLOUR_INDEX_FLAG | 0x40);
  const BitmapRecord direct = PaletteBitmap(24, 0);
  // For a direct-colour target the level 0x40 in bits 8 to 15 is repeated in all three channels.
  EXPECT_EQ(TranslateColour(&direct, nullptr, COLOUR_GREY_FLAG | 0x00004000u), 0x00404040u);
}

TEST_F(TranslateColourTest, GreyColourIntoAGreyTable) {
  std::vector<ColourQuad> lut = GreyRamp(16);
  // Puts a non-grey entry into the table that equals the colour searched for below, so index 3 is
  // an exact match.
  lut[3] = Rgb(1, 2, 3);
  BitmapRecord grey{};
  grey.bitsPerPixel = 12;
  grey.colourOrder = COLOUR_ORDER_GREY;
  const uint32_t colour = COLOUR_GREY_FLAG | 0x00030201u;  // red 1, green 2, blue 3
  // Until a table is both present and marked valid, the grey colour is returned unchanged, flag
  // included.
  EXPECT_EQ(TranslateColour(&grey, nullptr, colour), colour) << "no table";
  grey.greyLut = lut.data();
  grey.greyLutCount = 16;
  EXPECT_EQ(TranslateColour(&grey, nullptr, colour), colour) << "table not valid";
  grey.flags = BITMAP_LUT_VALID;
  EXPECT_EQ(TranslateColour(&grey, nullptr, colour), COLOUR_INDEX_FLAG | 3);
}

// A valid grey table of no entries is searched like any other: nothing
// matches, and the search's -1 comes back as index 0xFFFF.
TEST_F(TranslateColourTest, GreyColourIntoAnEmptyGreyTableFindsNothing) {
  // The table pointer must not be null, or the record would count as having no table. The count of
  // 0 keeps this entry out of the search.
  ColourQuad unused = Grey(2);
  BitmapRecord grey{};
  grey.bitsPerPixel = 12;
  grey.colourOrder = COLOUR_ORDER_GREY;
  grey.greyLut = &unused;
  grey.greyLutCount = 0;
  grey.flags = BITMAP_LUT_VALID;
  // The low 16 bits of -1 are 0xFFFF, and the index flag is set above them. Both colours tested
  // have 2 in bits 8 to 15, the level of the unused entry, and still find nothing.
  EXPECT_EQ(TranslateColour(&grey, nullptr, COLOUR_GREY_FLAG | 0x00030201u), 0x0100FFFFu);
  EXPECT_EQ(TranslateColour(&grey, nullptr, COLOUR_GREY_FLAG | 0x00000202u), 0x0100FFFFu);
}

}  // namespace
}  // namespace cut

// Logical palettes: creation, reading back, size, nearest-colour matching as
// Windows does it, invalid handles and deletion.
#include "platform/palette.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace platform {

// Found by argument lookup, so it lives beside PaletteEntry.
static bool operator==(const PaletteEntry& a, const PaletteEntry& b) {
  // The flags byte counts too, so a read-back that changed it would not compare equal.
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.flags == b.flags;
}

namespace {

// Packs red into the low byte, then green, then blue, with the top byte 0: Rgb(1, 2, 3) is
// 0x030201. ModelNearest unpacks the channels in the same order.
uint32_t Rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return red | (green << 8) | (static_cast<uint32_t>(blue) << 16);
}

// Deletes a palette at the end of a scope.
struct OwnedPalette {
  // 0 if creation failed; tests assert on it before using the palette.
  PaletteHandle handle;
  explicit OwnedPalette(const std::vector<PaletteEntry>& entries)
      : handle(CreateLogicalPalette(entries.data(), static_cast<uint32_t>(entries.size()))) {}
  // A copy would hold the same handle, and both destructors would delete it.
  OwnedPalette(const OwnedPalette&) = delete;
  ~OwnedPalette() {
    if (handle != 0) DeleteDrawingObject(handle);
  }
};

TEST(Palette, ReadsBackWhatWasCreated) {
  const std::vector<PaletteEntry> entries = {
      {1, 2, 3, 0}, {10, 20, 30, 0}, {255, 0, 128, 0}, {7, 7, 7, 0}, {0, 0, 0, 0}};
  OwnedPalette palette(entries);
  ASSERT_NE(palette.handle, 0u);
  EXPECT_TRUE(IsDrawingObject(palette.handle));
  EXPECT_EQ(GetLogicalPaletteSize(palette.handle), 5u);

  std::vector<PaletteEntry> all(5);
  EXPECT_EQ(GetLogicalPaletteEntries(palette.handle, 0, 5, all.data()), 5u);
  EXPECT_EQ(all, entries);

  // A read past the end is cut short; one starting past the end reads nothing.
  std::vector<PaletteEntry> tail(4);
  // Starting at entry 3 of 5, only 2 of the 4 requested entries exist. The return value is the
  // number copied, so only tail[0] and tail[1] are compared.
  EXPECT_EQ(GetLogicalPaletteEntries(palette.handle, 3, 4, tail.data()), 2u);
  EXPECT_EQ(tail[0], entries[3]);
  EXPECT_EQ(tail[1], entries[4]);
  EXPECT_EQ(GetLogicalPaletteEntries(palette.handle, 5, 1, tail.data()), 0u);
}

TEST(Palette, FullSizePalette) {
  std::vector<PaletteEntry> grey(256);
  for (int i = 0; i < 256; ++i) grey[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  OwnedPalette palette(grey);
  ASSERT_NE(palette.handle, 0u);
  EXPECT_EQ(GetLogicalPaletteSize(palette.handle), 256u);
  // Entry 100 is at a squared distance of 0 + 1 + 1 = 2, while entries 99 and 101 are both at 5.
  EXPECT_EQ(NearestPaletteIndex(palette.handle, Rgb(100, 101, 99)), 100u);
}

TEST(Palette, NearestTakesTheFirstOfEquals) {
  OwnedPalette palette({{10, 0, 0, 0}, {0, 10, 0, 0}, {20, 0, 0, 0}, {5, 5, 0, 0}, {5, 5, 0, 0}});
  ASSERT_NE(palette.handle, 0u);
  struct Case {
    uint32_t colour;
    uint32_t index;
  };
  // Distances are sums of squared channel differences. Rgb(0, 12, 0) is 4 from entry 1. Rgb(40, 0,
  // 0) is 400 from entry 2 and 900 from entry 0. For the blue probe, red and green add 50 for
  // entries 3 and 4, 100 for entries 0 and 1, and 400 for entry 2, so 3 wins its tie with 4.
  const Case cases[] = {
      {Rgb(10, 0, 0), 0},  // exact
      {Rgb(15, 0, 0), 0},  // 25 from entries 0 and 2: the first
      {Rgb(5, 5, 0), 3},   // exact, twice: the first
      {Rgb(0, 12, 0), 1},
      {Rgb(40, 0, 0), 2},
      {Rgb(0, 0, 255), 3},  // equally far in blue from all: red and green decide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "colour " << c.colour);
    EXPECT_EQ(NearestPaletteIndex(palette.handle, c.colour), c.index);
  }
}

// The smallest sum of squared channel differences, the first of equals.
uint32_t ModelNearest(const std::vector<PaletteEntry>& entries, uint32_t colour) {
  const int red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  uint32_t best = 0;
  // Negative means no entry has been measured yet, so the first one is always taken.
  long bestDistance = -1;
  for (uint32_t i = 0; i < entries.size(); ++i) {
    // The channels are promoted to int before subtracting, so differences may be negative. The
    // largest sum is 3 * 255 * 255 = 195075.
    const long d = long(entries[i].red - red) * (entries[i].red - red) +
                   long(entries[i].green - green) * (entries[i].green - green) +
                   long(entries[i].blue - blue) * (entries[i].blue - blue);
    // Strictly less, so that a later entry at the same distance does not replace the earlier one.
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// Compares the platform's matching with the plain search above, over 40 palettes and 50 probes
// each.
TEST(Palette, NearestAgreesWithTheModelOnRandomPalettes) {
  // The fixed seed lets a failing round be repeated.
  std::mt19937 random(20240601);
  for (int round = 0; round < 40; ++round) {
    // Few distinct channel values make ties common.
    std::uniform_int_distribution<int> count(1, 256), level(0, round % 2 == 0 ? 255 : 3);
    // At least one entry, because ModelNearest answers 0 even for an empty palette, where the
    // platform answers kInvalidColourIndex.
    std::vector<PaletteEntry> entries(count(random));
    // Even rounds use the full range 0 to 255. Odd rounds use only 0, 85, 170 and 255, which makes
    // 64 possible colours, so a palette of more than 64 entries must contain duplicates.
    auto channel = [&] { return uint8_t(round % 2 == 0 ? level(random) : level(random) * 85); };
    for (auto& e : entries) e = {channel(), channel(), channel(), 0};
    OwnedPalette palette(entries);
    ASSERT_NE(palette.handle, 0u);
    for (int probe = 0; probe < 50; ++probe) {
      const uint32_t colour = Rgb(channel(), channel(), channel());
      ASSERT_EQ(NearestPaletteIndex(palette.handle, colour), ModelNearest(entries, colour))
          << "round " << round << ", colour " << std::hex << colour;
    }
  }
}

TEST(Palette, InvalidHandlesAndPlainObjects) {
  PaletteEntry entry{};
  EXPECT_EQ(NearestPaletteIndex(0, 0), kInvalidColourIndex);
  EXPECT_EQ(GetLogicalPaletteSize(0), 0u);
  EXPECT_EQ(GetLogicalPaletteEntries(0, 0, 1, &entry), 0u);
  EXPECT_FALSE(DeleteDrawingObject(0));
  EXPECT_FALSE(IsDrawingObject(0));

  // A live drawing object that is no palette: the palette calls must check the kind of object, not
  // just that the handle exists.
  const DrawingObject brush = CreatePlainDrawingObject();
  ASSERT_NE(brush, 0u);
  EXPECT_TRUE(IsDrawingObject(brush));
  EXPECT_EQ(GetLogicalPaletteSize(brush), 0u);  // not a palette
  EXPECT_EQ(GetLogicalPaletteEntries(brush, 0, 1, &entry), 0u);
  EXPECT_EQ(NearestPaletteIndex(brush, 0), kInvalidColourIndex);
  EXPECT_TRUE(DeleteDrawingObject(brush));
}

TEST(Palette, EmptyPaletteHasNoNearestEntry) {
  // Creating a palette with no entries succeeds, so a size of 0 together with a nonzero handle is
  // a valid state. The search must then report no index rather than 0.
  OwnedPalette palette({});
  ASSERT_NE(palette.handle, 0u);
  EXPECT_EQ(GetLogicalPaletteSize(palette.handle), 0u);
  EXPECT_EQ(NearestPaletteIndex(palette.handle, 0), kInvalidColourIndex);
}

TEST(Palette, DeleteEndsThePalette) {
  const PaletteEntry entry{1, 2, 3, 0};
  const PaletteHandle palette = CreateLogicalPalette(&entry, 1);
  ASSERT_NE(palette, 0u);
  // Equal contents still make two separate objects, so deleting one must leave the other alive.
  const PaletteHandle other = CreateLogicalPalette(&entry, 1);
  ASSERT_NE(other, 0u);
  EXPECT_NE(palette, other);
  EXPECT_TRUE(DeleteDrawingObject(palette));
  EXPECT_FALSE(IsDrawingObject(palette));
  EXPECT_TRUE(IsDrawingObject(other));
  EXPECT_TRUE(DeleteDrawingObject(other));
}

}  // namespace
}  // namespace platform

// Row fill with a colour: the pixel of a colour value for every depth, the
// grey request, the grey window of 12- and 16-bit samples, and the bytes
// that a fill of `count` pixels covers.
#include "transform/colour_fill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/colour.h"
#include "runtime/result.h"
#include "platform/palette.h"

namespace cut {
namespace {

constexpr uint8_t kUntouched = 0x5A;

struct FillCase {
  const char* name;
  int32_t bitsPerPixel;
  uint32_t colourOrder;
  int32_t lowBit;
  int32_t highBit;
  uint32_t colour;
  uint32_t count;
  std::vector<uint8_t> want;  // the buffer's first bytes; the next one stays untouched
  uint8_t prefill = 0;        // what the buffer holds before the fill
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    static const char* digits = "0123456789ABCDEF";
    text += digits[b >> 4];
    text += digits[b & 15];
    text += ' ';
  }
  return text;
}

BitmapRecord Target(int32_t bitsPerPixel, uint32_t colourOrder, int32_t lowBit, int32_t highBit) {
  BitmapRecord record{};
  record.bitsPerPixel = bitsPerPixel;
  record.colourOrder = colourOrder;
  record.lowBit = lowBit;
  record.highBit = highBit;
  return record;
}

class FillTable : public testing::TestWithParam<FillCase> {};

TEST_P(FillTable, WritesThePixelCountTimes) {
  const FillCase& c = GetParam();
  BitmapRecord bitmap = Target(c.bitsPerPixel, c.colourOrder, c.lowBit, c.highBit);
  std::vector<uint8_t> buffer(c.want.size() + 4, kUntouched);
  std::fill(buffer.begin(), buffer.begin() + static_cast<long>(c.want.size()), c.prefill);
  EXPECT_EQ(FillWithColour(&bitmap, c.colour, buffer.data(), c.count), RESULT_OK);
  const std::vector<uint8_t> have(buffer.begin(), buffer.begin() + static_cast<long>(c.want.size()));
  EXPECT_EQ(Hex(have), Hex(c.want));
  EXPECT_EQ(buffer[c.want.size()], kUntouched) << "a byte after the pixels was written";
}

constexpr uint32_t kIndex = COLOUR_INDEX_FLAG;
constexpr uint32_t kGrey16 = 0x02000000;

INSTANTIATE_TEST_SUITE_P(
    Depths, FillTable,
    testing::Values(
        FillCase{"Index3At1Bit", 1, 0, 0, 0, kIndex | 3, 9, {0xFF, 0xFF}},
        FillCase{"Index2At1Bit", 1, 0, 0, 1, kIndex | 2, 8, {0x00}, 0x77},
        FillCase{"Index2At2Bits", 2, 0, 0, 1, kIndex | 2, 5, {0xAA, 0xAA}},
        FillCase{"Index5At4Bits", 4, 0, 0, 3, kIndex | 0x15, 3, {0x55, 0x55}},
        FillCase{"Index7At8Bits", 8, 0, 0, 7, kIndex | 0x107, 3, {0x07, 0x07, 0x07}},
        // 3-bit pixels merge into their bits: 101 101 101, the rest kept.
        FillCase{"Index5At3BitsOnZero", 3, 0, 0, 2, kIndex | 5, 3, {0xB6, 0x80}},
        FillCase{"Index5At3BitsOnOnes", 3, 0, 0, 2, kIndex | 5, 3, {0xB6, 0xFF}, 0xFF},
        FillCase{"Index9At5BitsStraddles", 5, 0, 0, 4, kIndex | 9, 2, {0x4A, 0x40}},
        FillCase{"Rgb24Bgr", 24, 1, 0, 23, 0x336699, 2, {0x33, 0x66, 0x99, 0x33, 0x66, 0x99}},
        FillCase{"Rgb24Rgb", 24, 0, 0, 23, 0x336699, 1, {0x99, 0x66, 0x33}},
        FillCase{"Rgb32Bgr", 32, 1, 0, 31, 0x336699, 1, {0x33, 0x66, 0x99, 0x00}},
        FillCase{"Red16Bgr", 16, 1, 0, 15, 0x0000FF, 2, {0x00, 0x7C, 0x00, 0x7C}},
        FillCase{"Red16Rgb", 16, 0, 0, 15, 0x0000FF, 1, {0x1F, 0x00}},
        FillCase{"Rgb48Bgr", 48, 1, 0, 47, 0x336699, 1, {0x33, 0x33, 0x66, 0x66, 0x99, 0x99}},
        FillCase{"Rgb64Rgb", 64, 0, 0, 63, 0x336699, 1,
                 {0x99, 0x99, 0x66, 0x66, 0x33, 0x33, 0x00, 0x00}},
        FillCase{"GreyRequest24", 24, 1, 0, 23, COLOUR_GREY_FLAG | 0x8000, 1, {0x80, 0x80, 0x80}},
        // 12 bits: pairs of pixels in 3 bytes; the full window is 0..11.
        FillCase{"Grey16At12FullWindow", 12, 2, 0, 11, kGrey16 | 0xFFFF, 1, {0xFF, 0x0F}},
        FillCase{"Index12TwoPixels", 12, 2, 0, 11, kIndex | 0x123, 2, {0x23, 0x31, 0x12}},
        FillCase{"Grey16At12EightBitWindow", 12, 2, 4, 11, kGrey16 | 0xABCD, 1, {0xB0, 0x0A}},
        FillCase{"Index12DefaultWindow", 12, 2, -1, -1, kIndex | 0xABC, 1, {0xBC, 0x0A}},
        FillCase{"WhiteAt12Luminance", 12, 2, 0, 11, 0xFFFFFF, 1, {0xFF, 0x0F}},
        // A 12-bit bitmap without grey order gets the full window.
        FillCase{"WhiteAt12DirectOrder", 12, 1, 4, 7, 0xFFFFFF, 1, {0xFF, 0x0F}},
        FillCase{"Grey16At12DirectOrder", 12, 1, 4, 7, kGrey16 | 0x8000, 1, {0x00, 0x08}},
        // 16-bit grey: index or grey flags carry a sample, RGB its luminance.
        FillCase{"IndexAt16Grey", 16, 2, 0, 15, kIndex | 0x1234, 1, {0x34, 0x12}},
        FillCase{"GreyFlagAt16Grey", 16, 2, 0, 15, COLOUR_GREY_FLAG | 0x1234, 1, {0x34, 0x12}},
        FillCase{"IndexAt16GreyWindow", 16, 2, 4, 11, kIndex | 0xABCD, 1, {0xB0, 0x0A}},
        // L = (2 x 0x40 + 5 x 0x80 + 0xC0 + 4) >> 3 = 0x78.
        FillCase{"RgbAt16GreyLuminance", 16, 2, 0, 15, 0xC08040, 1, {0x78, 0x78}},
        FillCase{"CountZero", 24, 1, 0, 23, 0x336699, 0, {}}),
    [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST(FillWithColour, PaletteDepthsMatchTheNearestEntry) {
  const ColourQuad quads[4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
  const uint32_t palette = CreatePaletteFromQuads(quads, 4);
  ASSERT_NE(palette, 0u);
  for (int32_t bpp : {2, 4, 8}) {
    BitmapRecord bitmap = Target(bpp, 0, 0, bpp - 1);
    bitmap.palette = palette;
    uint8_t buffer[2] = {kUntouched, kUntouched};
    FillWithColour(&bitmap, 0x0010F0, buffer, 1);  // nearly pure red: entry 1
    EXPECT_EQ(buffer[0], bpp == 2 ? 0x55 : bpp == 4 ? 0x11 : 0x01) << bpp;
    FillWithColour(&bitmap, 0xE00000, buffer, 1);  // blue: entry 3
    EXPECT_EQ(buffer[0], bpp == 2 ? 0xFF : bpp == 4 ? 0x33 : 0x03) << bpp;
    EXPECT_EQ(buffer[1], kUntouched);
  }
  BitmapRecord mono = Target(1, 0, 0, 0);
  mono.palette = palette;
  uint8_t byte = kUntouched;
  FillWithColour(&mono, 0x000000, &byte, 1);
  EXPECT_EQ(byte, 0x00);
  FillWithColour(&mono, 0x00FF00, &byte, 1);
  EXPECT_EQ(byte, 0xFF);
  platform::DeleteDrawingObject(palette);
}

TEST(FillWithColour, WithoutAPaletteAnRgbColourGivesIndexZero) {
  BitmapRecord bitmap = Target(8, 0, 0, 7);
  uint8_t byte = kUntouched;
  FillWithColour(&bitmap, 0x123456, &byte, 1);
  EXPECT_EQ(byte, 0x00);
}

TEST(FillWithColour, GreyTableIsSearchedAndShiftedIntoTheWindow) {
  ColourQuad table[16];
  for (int i = 0; i < 16; ++i) {
    const auto level = static_cast<uint8_t>(i * 17);
    table[i] = {level, level, level, 0};
  }
  for (int32_t bpp : {12, 16}) {
    BitmapRecord bitmap = Target(bpp, 2, 4, 7);
    bitmap.greyLut = table;
    bitmap.greyLutCount = 16;
    bitmap.flags = BITMAP_LUT_VALID;
    uint8_t buffer[3] = {0, 0, kUntouched};
    // RGB 0x23 is nearest to entry 2 (0x22); it lands at bit 4 of the window.
    FillWithColour(&bitmap, 0x232323, buffer, 1);
    EXPECT_EQ(buffer[0], 0x20) << bpp;
    EXPECT_EQ(buffer[1], 0x00) << bpp;
    // A grey request with a valid table is matched as the grey of its level.
    FillWithColour(&bitmap, COLOUR_GREY_FLAG | 0xEE00, buffer, 1);
    EXPECT_EQ(buffer[0], 0xE0) << bpp;
    // Without BITMAP_LUT_VALID the table is not used: luminance instead.
    bitmap.flags = 0;
    FillWithColour(&bitmap, 0xFFFFFF, buffer, 1);
    EXPECT_EQ(buffer[0], 0xF0) << bpp;
    EXPECT_EQ(buffer[2], kUntouched);
  }
}

TEST(FillWithColour, NonsenseGreyWindowGivesZeroWithoutFault) {
  BitmapRecord bitmap = Target(16, 2, 12, 3);  // low above high: an empty window
  uint8_t buffer[2] = {0xAA, 0xAA};
  FillWithColour(&bitmap, kIndex | 0xFFFF, buffer, 1);
  EXPECT_EQ(buffer[0], 0x00);
  EXPECT_EQ(buffer[1], 0x00);
}

TEST(FillWithColour, UnknownDepthWritesNothing) {
  BitmapRecord bitmap = Target(10, 1, 0, 9);
  uint8_t buffer[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  EXPECT_EQ(FillWithColour(&bitmap, 0xFFFFFF, buffer, 2), RESULT_OK);
  for (uint8_t b : buffer) EXPECT_EQ(b, kUntouched);
}

}  // namespace
}  // namespace cut

// Row resampling: the walk, the inside test, nearest with every depth and
// storage kind, the linear method's three pixels and divisions toward zero,
// the cubic spline and its clamping, 16-bit five-bit channels, 12-bit samples.
#include "transform/resample.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bitmap/colour.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "tests/support/pixel_model.h"
#include "transform/colour_fill.h"
#include "transform/rotate.h"

namespace cut {
namespace {

using test::ModelBitmap;
using test::PixelFromRow;
using test::StorageKind;

// One row from the source at (x + fx/16384, y + fy/16384), stepping (dx, dy).
std::vector<uint8_t> Resample(BitmapRecord* source, int32_t width, int32_t x, int32_t fx,
                              int32_t y, int32_t fy, int32_t dx, int32_t dy,
                              const uint8_t* fill, uint32_t flags, uint8_t prefill = 0) {
  std::vector<uint8_t> row(static_cast<size_t>((width * source->bitsPerPixel + 31) / 32 * 4) + 8,
                           prefill);
  RowRequest request{row.data(), width, source, x, fx, y, fy, dx, dy, fill, flags};
  BitmapAccess access(source);
  EXPECT_TRUE(ResampleRow(request));
  return row;
}

// A bitmap with its pixels given row by row.
struct Source {
  Source(int32_t width, int32_t height, int32_t bpp, const std::vector<uint64_t>& pixels,
         StorageKind kind = StorageKind::kSingle)
      : bitmap(kind, width, height, bpp) {
    EXPECT_TRUE(bitmap.ok());
    test::PixelImage image{width, height, pixels};
    test::WritePixels(bitmap.get(), image);
  }
  BitmapRecord* get() { return bitmap.get(); }
  ModelBitmap bitmap;
};

uint64_t First(const std::vector<uint8_t>& row, int32_t bpp) {
  return PixelFromRow(row.data(), bpp, 0);
}

constexpr uint8_t kFillByte = 0xEE;
const uint8_t kFill[8] = {kFillByte, kFillByte, kFillByte, kFillByte,
                          kFillByte, kFillByte, kFillByte, kFillByte};

TEST(SplineRow, EqualSamplesGiveThatValueEverywhere) {
  const int32_t samples[4] = {77, 77, 77, 77};
  for (int32_t t : {0, 1, 4096, 8192, 16383}) {
    int32_t out = -1;
    SplineRow(1, samples, &out, t, 255);
    EXPECT_EQ(out, 77) << t;
  }
}

TEST(SplineRow, StraightLineAtTheMiddleRoundsUp) {
  const int32_t samples[4] = {0, 85, 170, 255};  // 127.5 at t = 8192
  int32_t out = -1;
  SplineRow(1, samples, &out, 8192, 255);
  EXPECT_EQ(out, 128);
}

TEST(SplineRow, OvershootIsClampedToTheChannelRange) {
  const int32_t peak[4] = {0, 255, 255, 0};  // 293.25 between the two 255s
  const int32_t dip[4] = {255, 0, 0, 255};   // -38.25
  int32_t out = -1;
  SplineRow(1, peak, &out, 8192, 255);
  EXPECT_EQ(out, 255);
  SplineRow(1, peak, &out, 8192, 65535);
  EXPECT_EQ(out, 293);
  SplineRow(1, dip, &out, 8192, 255);
  EXPECT_EQ(out, 0);
}

TEST(SplineRow, ChannelsAreIndependent) {
  // Sample k of channel c at samples[k * 2 + c].
  const int32_t samples[8] = {0, 40, 85, 40, 170, 40, 255, 40};
  int32_t out[2] = {-1, -1};
  SplineRow(2, samples, out, 8192, 255);
  EXPECT_EQ(out[0], 128);
  EXPECT_EQ(out[1], 40);
}

TEST(Linear, HalfwayTowardTheRightNeighbourRoundsTowardZero) {
  Source source(2, 1, 8, {0, 255});
  const auto row = Resample(source.get(), 1, 0, 8191, 0, 0, 0, 0, kFill, ROTATE_LINEAR);
  EXPECT_EQ(row[0], 127);  // 8191 x 255 / 16384 = 127.48
}

TEST(Linear, NegativeFractionMovesTowardTheLeftNeighbour) {
  Source source(2, 1, 8, {0, 255});
  const auto row = Resample(source.get(), 1, 1, -8191, 0, 0, 0, 0, kFill, ROTATE_LINEAR);
  EXPECT_EQ(row[0], 128);  // 255 - 127
}

TEST(Linear, RightBorderMixesWithTheFillPixel) {
  Source source(2, 1, 8, {0, 0});
  const uint8_t fill[8] = {200};
  const auto row = Resample(source.get(), 1, 1, 8191, 0, 0, 0, 0, fill, ROTATE_LINEAR);
  EXPECT_EQ(row[0], 99);  // 8191 x 200 / 16384
}

TEST(Linear, VerticalNeighbourIsThePlainPixelOfColumnX) {
  // Horizontal: 0 -> 99. Vertical toward (0, 1) = 200: 99 + 8191 x 101 / 16384 = 149.
  // A neighbour interpolated along row 1 would give about 99 instead.
  Source source(2, 2, 8, {0, 200, 200, 0});
  const auto row = Resample(source.get(), 1, 0, 8191, 0, 8191, 0, 0, kFill, ROTATE_LINEAR);
  EXPECT_EQ(row[0], 149);
}

TEST(Linear, SixteenBitsMixWidenedChannelsAndKeepBit15OfTheCentre) {
  // Channel 0 (bits 10-14) 31 -> 255 widened, mixed halfway with 0: 128,
  // packed back as 128 >> 3 = 16; bit 15 comes from the centre pixel.
  Source source(2, 1, 16, {0x8000 | (31u << 10), 0x0000});
  const auto row = Resample(source.get(), 1, 0, 8191, 0, 0, 0, 0, kFill, ROTATE_LINEAR);
  EXPECT_EQ(First(row, 16), 0x8000u | (16u << 10));
}

TEST(Linear, TwelveBitSamples) {
  Source source(3, 1, 12, {0, 4095, 100});
  const auto even = Resample(source.get(), 1, 0, 8191, 0, 0, 0, 0, kFill, ROTATE_LINEAR);
  EXPECT_EQ(First(even, 12), 2047u);  // 8191 x 4095 / 16384 = 2047.25
  const auto odd = Resample(source.get(), 1, 1, 8191, 0, 0, 0, 0, kFill, ROTATE_LINEAR);
  EXPECT_EQ(First(odd, 12), 4095u - (8191u * 3995u) / 16384u);
}

TEST(Cubic, FlatRegionGivesItsValue) {
  Source source(6, 6, 8, std::vector<uint64_t>(36, 77));
  const auto row = Resample(source.get(), 1, 2, 5000, 3, -3000, 0, 0, kFill, ROTATE_CUBIC);
  EXPECT_EQ(row[0], 77);
}

TEST(Cubic, NeighboursOutsideAreTheFillPixel) {
  // One pixel of 100 with fill 100 around it is a flat region too.
  Source source(1, 1, 8, {100});
  const uint8_t fill[8] = {100};
  const auto row = Resample(source.get(), 1, 0, 4000, 0, 4000, 0, 0, fill, ROTATE_CUBIC);
  EXPECT_EQ(row[0], 100);
}

TEST(Cubic, TwelveBitOvershootIsClampedTo4095) {
  // Every row 0, 4095, 4095, 0: the spline peaks near 4709 between the two
  // 4095s; the 12-bit result is clamped, not wrapped to 613.
  std::vector<uint64_t> pixels;
  for (int r = 0; r < 4; ++r) pixels.insert(pixels.end(), {0, 4095, 4095, 0});
  Source source(4, 4, 12, pixels);
  const auto row = Resample(source.get(), 1, 1, 8192, 1, 0, 0, 0, kFill, ROTATE_CUBIC);
  EXPECT_EQ(First(row, 12), 4095u);
  int32_t out = -1;
  BitmapAccess access(source.get());
  SampleCubic(source.get(), kFill, &out, 1, 1, 8192, 0, 1);
  EXPECT_EQ(out, 4095);
}

TEST(Cubic, SixteenBitsKeepBit15OfTheNearestPixel) {
  Source source(2, 2, 16, {0x8000 | 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF});
  const uint8_t fill[8] = {0xFF, 0x7F};
  const auto withBit = Resample(source.get(), 1, 0, 100, 0, 100, 0, 0, fill, ROTATE_CUBIC);
  EXPECT_EQ(First(withBit, 16), 0xFFFFu);
  const auto without = Resample(source.get(), 1, 1, 100, 1, 100, 0, 0, fill, ROTATE_CUBIC);
  EXPECT_EQ(First(without, 16), 0x7FFFu);
}

TEST(Cubic, StraightRampAcrossColumns) {
  // Columns 0, 85, 170, 255 in every row: 128 halfway between 85 and 170.
  std::vector<uint64_t> pixels;
  for (int r = 0; r < 4; ++r) pixels.insert(pixels.end(), {0, 85, 170, 255});
  Source source(4, 4, 8, pixels);
  const auto row = Resample(source.get(), 1, 2, -8192, 1, 0, 0, 0, kFill, ROTATE_CUBIC);
  EXPECT_EQ(row[0], 128);  // x0 = 1, tx = 8192
  int32_t out = -1;
  BitmapAccess access(source.get());
  SampleCubic(source.get(), kFill, &out, 1, 1, 8192, 0, 1);
  EXPECT_EQ(out, 128);
}

TEST(InsideTest, LeftOfTheSourceIsFillWithEveryMethod) {
  Source source(2, 2, 8, {10, 20, 30, 40});
  for (uint32_t flags : {0u, ROTATE_LINEAR, ROTATE_CUBIC}) {
    const auto row = Resample(source.get(), 1, -1, 8191, 0, 0, 0, 0, kFill, flags);
    EXPECT_EQ(row[0], kFillByte) << flags;
  }
}

TEST(InsideTest, OneBitRowWhollyOutsideHoldsTheFillBit) {
  Source source(4, 4, 1, std::vector<uint64_t>(16, 0));
  const uint8_t fill[8] = {0xFF};
  const auto row = Resample(source.get(), 10, 0, 0, -3, 0, 16384, 0, fill, 0, 0x5A);
  EXPECT_EQ(row[0], 0xFF);
  EXPECT_EQ(row[1], 0xC0);  // the 1-bit row is cleared, then set pixel by pixel
  EXPECT_EQ(row[2], 0x5A);  // beyond the row's ten pixels nothing is written
}

TEST(Walk, RenormalisesTheFractionOnTheNearestPixel) {
  Source source(4, 1, 8, {10, 20, 30, 40});
  // 0.6 pixel per step from x = 0: positions 0, 0.6, 1.2, 1.8, 2.4, 3.0.
  const auto row = Resample(source.get(), 6, 0, 0, 0, 0, 9830, 0, kFill, 0);
  EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 6),
            (std::vector<uint8_t>{10, 20, 20, 30, 30, 40}));
}

// Nearest-pixel rows along a row, backwards and down a column reproduce the
// source pixels, for every depth and storage kind; outside pixels are fill.
TEST(Nearest, CopiesSourcePixelsForEveryDepthAndStorageKind) {
  for (StorageKind kind : test::kAllStorageKinds) {
    for (int32_t bpp : test::kAllDepths) {
      if (!test::KindSupportsDepth(kind, bpp)) continue;
      SCOPED_TRACE(testing::Message() << test::StorageKindName(kind) << " " << bpp << " bits");
      constexpr int32_t kW = 13;
      constexpr int32_t kH = 5;
      const test::PixelImage image = test::RandomImage(kW, kH, bpp, 1234u + bpp);
      ModelBitmap bitmap(kind, kW, kH, bpp);
      ASSERT_TRUE(bitmap.ok());
      test::WritePixels(bitmap.get(), image);
      uint8_t fill[8] = {};
      FillWithColour(bitmap.get(), COLOUR_INDEX_FLAG | 1, fill, 1);
      const uint64_t fillPixel = PixelFromRow(fill, bpp, 0);

      // Row 2 from x = -2 onward: two fill pixels, the row, two fill pixels.
      const auto along = Resample(bitmap.get(), kW + 4, -2, 0, 2, 0, 16384, 0, fill, 0);
      for (int32_t i = 0; i < kW + 4; ++i) {
        const int32_t x = i - 2;
        const uint64_t want = (x >= 0 && x < kW) ? image.at(x, 2) : fillPixel;
        ASSERT_EQ(PixelFromRow(along.data(), bpp, static_cast<uint32_t>(i)), want) << i;
      }
      const auto back = Resample(bitmap.get(), kW, kW - 1, 0, 4, 0, -16384, 0, fill, 0);
      for (int32_t i = 0; i < kW; ++i)
        ASSERT_EQ(PixelFromRow(back.data(), bpp, static_cast<uint32_t>(i)), image.at(kW - 1 - i, 4));
      const auto down = Resample(bitmap.get(), kH + 1, 7, 0, 0, 0, 0, 16384, fill, 0);
      for (int32_t i = 0; i < kH + 1; ++i) {
        const uint64_t want = i < kH ? image.at(7, i) : fillPixel;
        ASSERT_EQ(PixelFromRow(down.data(), bpp, static_cast<uint32_t>(i)), want) << i;
      }
    }
  }
}

}  // namespace
}  // namespace cut

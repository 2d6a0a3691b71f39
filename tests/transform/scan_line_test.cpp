// Scan-line reversal: worked cases byte for byte, and a random model check
// for every depth and many widths.
#include "transform/scan_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/result.h"
#include "tests/support/pixel_model.h"
#include "tests/support/case_name.h"

namespace cut {
namespace {

using Bytes = std::vector<uint8_t>;

struct ReverseCase {
  int32_t bpp;
  uint32_t width;
  Bytes before;
  Bytes after;
};

class ReverseScanLineCases : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(ReverseScanLineCases, GivesTheWorkedBytes) {
  const ReverseCase& c = GetParam();
  Bytes row = c.before;
  row.push_back(0xA5);  // the spare byte after the span stays as it is
  EXPECT_EQ(ReverseScanLine(row.data(), c.width, c.bpp), RESULT_OK);
  Bytes want = c.after;
  want.push_back(0xA5);
  EXPECT_EQ(row, want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReverseScanLineCases,
    ::testing::Values(
        ReverseCase{1, 4, {0xB0}, {0xD0}},
        ReverseCase{1, 12, {0xF0, 0x3F}, {0xC0, 0xF0}},  // tail bits become 0
        ReverseCase{1, 1, {0xFF}, {0x80}},               // one pixel: tail bits 0
        ReverseCase{2, 3, {0x1B}, {0x90}},
        ReverseCase{4, 3, {0x12, 0x3F}, {0x32, 0x10}},
        ReverseCase{4, 1, {0x9F}, {0x90}},
        ReverseCase{3, 3, {0x29, 0xFF}, {0x68, 0xFF}},   // tail bits keep their value
        ReverseCase{12, 3, {0x23, 0x61, 0x45, 0x89, 0xF7}, {0x89, 0x67, 0x45, 0x23, 0xF1}},
        ReverseCase{12, 4, {0x23, 0x61, 0x45, 0x89, 0x67, 0x45},
                    {0x56, 0x94, 0x78, 0x56, 0x34, 0x12}},
        ReverseCase{24, 2, {1, 2, 3, 4, 5, 6}, {4, 5, 6, 1, 2, 3}},
        ReverseCase{8, 5, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}},
        ReverseCase{10, 3, {1, 2, 3, 4}, {1, 2, 3, 4}},   // not a depth: unchanged
        ReverseCase{8, 0, {7, 8}, {7, 8}},                // width 0: unchanged
        ReverseCase{5, 1, {0xFF}, {0xFF}},
        ReverseCase{12, 1, {0x12, 0xF3}, {0x12, 0xF3}},
        ReverseCase{64, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}}),
    [](const auto& info) {
      return "Depth" + std::to_string(info.param.bpp) + "Width" + std::to_string(info.param.width);
    });

TEST(ShiftRowLeft, MovesBitsAcrossBytesAndFillsWithZero) {
  Bytes row = {0x0F, 0xF0, 0x81};
  ShiftRowLeft(row.data(), 3, 4);
  EXPECT_EQ(row, (Bytes{0xFF, 0x08, 0x10}));
  ShiftRowLeft(row.data(), 0, 3);  // nothing
  EXPECT_EQ(row, (Bytes{0xFF, 0x08, 0x10}));
}

// Every depth, widths around byte and group boundaries: pixel x ends at
// width-1-x; the bits after the span's last pixel are 0 for 1, 2 and 4
// bits and unchanged for the others, and the bytes after the span are never
// touched.
TEST(ReverseScanLine, ReversesEveryDepthAgainstTheModel) {
  for (int32_t bpp : test::kAllDepths) {
    for (uint32_t width : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 64u, 99u}) {
      SCOPED_TRACE("bpp " + std::to_string(bpp) + " width " + std::to_string(width));
      const size_t span = (static_cast<size_t>(width) * bpp + 7) / 8;
      const test::PixelImage pixels =
          test::RandomImage(static_cast<int32_t>(width), 1, bpp, width * 100 + bpp);
      Bytes row(span + 4);
      for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(0x5A + 37 * i);
      for (uint32_t x = 0; x < width; ++x)
        test::PixelIntoRow(row.data(), bpp, x, pixels.at(static_cast<int32_t>(x), 0));
      const Bytes before = row;

      ASSERT_EQ(ReverseScanLine(row.data(), width, bpp), RESULT_OK);
      for (uint32_t x = 0; x < width; ++x) {
        ASSERT_EQ(test::PixelFromRow(row.data(), bpp, x),
                  pixels.at(static_cast<int32_t>(width - 1 - x), 0))
            << "pixel " << x;
      }
      const uint64_t usedBits = static_cast<uint64_t>(width) * bpp;
      if (usedBits % 8 != 0) {
        // 12-bit pairs leave the top nibble of the last byte spare.
        const uint8_t tailMask =
            bpp == 12 ? 0xF0 : static_cast<uint8_t>(0xFF >> (usedBits % 8));
        const uint8_t want = (bpp == 1 || bpp == 2 || bpp == 4) ? 0 : before[span - 1] & tailMask;
        EXPECT_EQ(row[span - 1] & tailMask, want);
      }
      for (size_t i = span; i < row.size(); ++i) EXPECT_EQ(row[i], before[i]);
    }
  }
}

}  // namespace
}  // namespace cut

// Bitmap record initialisation and the pixel-to-byte rule. The record's
// offsets are checked at compile time next to its definition.
#include "bitmap/bitmap_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/result.h"
#include "runtime/file_io.h"
#include "runtime/settings.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

// Compares raw bytes rather than fields, so padding counts too: the record must have been cleared
// as one block, and a member added later is checked without a change here.
bool AllZero(const BitmapRecord& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  for (size_t i = 0; i < sizeof(record); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The fill makes any member that InitBitmap skips stand out: an untouched 32-bit field reads
// 0x5A5A5A5A, neither zero nor one of the expected values.
BitmapRecord Dirty() {
  BitmapRecord record;
  std::memset(&record, 0x5A, sizeof(record));
  return record;
}

// The order follows IoCallbacks: the five file operations, then userData, which is 0 here.
IoCallbacks DefaultCallbacks() {
  return {&DefaultOpen, &DefaultRead, &DefaultWrite, &DefaultSeek, &DefaultClose, 0};
}

TEST(InitBitmap, AllZeroGeometryGivesAnEmptyRecord) {
  BitmapRecord record = Dirty();
  EXPECT_EQ(InitBitmap(&record, 0, 0, 0), RESULT_OK);
  EXPECT_TRUE(AllZero(record));  // no default resolution, perspective 0
}

TEST(InitBitmap, UnsupportedDepthLeavesTheRecordZero) {
  // 9 and 10 fall between the supported depths 8 and 12, and 128 lies above the largest, 64. Depth
  // 0 is refused here because the sizes are not 0; only together with zero width and height does
  // it give RESULT_OK.
  for (int32_t depth : {9, 0, -1, 10, 128}) {
    BitmapRecord record = Dirty();
    EXPECT_EQ(InitBitmap(&record, 10, 10, depth), RESULT_BAD_BPP) << depth;
    EXPECT_TRUE(AllZero(record)) << depth;
  }
}

TEST(InitBitmap, GeometryAndDefaults) {
  struct Case {
    int32_t width, height, depth;
    int32_t bytesPerLine;
    int32_t colourCount;
    uint32_t colourOrder;
  };
  // Rows are padded to whole 4-byte words: 33 pixels of 1 bit need 33 bits, so two words or 8
  // bytes; 3 pixels of 24 bits need 9 bytes and take 12. The colour count is 2 to the power of the
  // depth up to 8 bits and 0 above; 12 bits is the grey case.
  for (const Case& c : {Case{1, 3, 1, 4, 2, COLOUR_ORDER_PALETTE},
                        Case{3, 2, 24, 12, 0, COLOUR_ORDER_DIRECT},
                        Case{5, 7, 12, 8, 0, COLOUR_ORDER_GREY},
                        Case{33, 1, 1, 8, 2, COLOUR_ORDER_PALETTE},
                        Case{7, 4, 3, 4, 8, COLOUR_ORDER_PALETTE},
                        Case{100, 2, 8, 100, 256, COLOUR_ORDER_PALETTE},
                        Case{2, 2, 16, 4, 0, COLOUR_ORDER_DIRECT},
                        Case{3, 3, 64, 24, 0, COLOUR_ORDER_DIRECT}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
    BitmapRecord record = Dirty();
    ASSERT_EQ(InitBitmap(&record, c.width, c.height, c.depth), RESULT_OK);
    EXPECT_EQ(record.width, c.width);
    EXPECT_EQ(record.height, c.height);
    EXPECT_EQ(record.bitsPerPixel, c.depth);
    EXPECT_EQ(record.bytesPerLine, c.bytesPerLine);
    EXPECT_EQ(record.dataSize, c.height * c.bytesPerLine);
    EXPECT_EQ(record.colourCount, c.colourCount);
    EXPECT_EQ(record.colourOrder, c.colourOrder);
    EXPECT_EQ(record.viewPerspective, 2u);
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.handle, 0u);
    EXPECT_EQ(record.data, nullptr);
    EXPECT_EQ(record.palette, 0u);
    EXPECT_EQ(record.lowBit, 0);
    EXPECT_EQ(record.altLowBit, 0u);
    EXPECT_EQ(record.highBit, c.depth - 1);
    EXPECT_EQ(record.altHighBit, c.depth - 1);
    EXPECT_EQ(record.percentSetting, 100);
    EXPECT_EQ(record.remapTable, nullptr);
  }
}

// Unlike the all-zero call, a zero width with a real height and depth still fills in the record,
// so the height is kept while both byte counts are 0.
TEST(InitBitmap, ZeroWidthHasNoBytes) {
  BitmapRecord record = Dirty();
  ASSERT_EQ(InitBitmap(&record, 0, 10, 8), RESULT_OK);
  EXPECT_EQ(record.bytesPerLine, 0);
  EXPECT_EQ(record.dataSize, 0);
  EXPECT_EQ(record.height, 10);
}

TEST(InitBitmap, TakesTheThreadsDefaults) {
  // Settings belong to the calling thread, so a new thread starts from the defaults, and the
  // values applied below do not reach tests on other threads. A failing ASSERT leaves only the
  // lambda.
  test::RunOnNewThread([] {
    BitmapRecord record{};
    ASSERT_EQ(InitBitmap(&record, 4, 4, 8), RESULT_OK);
    EXPECT_EQ(record.bitmapSetting, DEFAULT_BITMAP_SETTING);
    EXPECT_EQ(record.xResolution, 150);
    EXPECT_EQ(record.yResolution, 150);

    const test::HostSettingsBlock custom = test::MakeHostSettings(DefaultCallbacks(), 9, 300, 72);
    ApplyHostSettings(custom.get());
    ASSERT_EQ(InitBitmap(&record, 4, 4, 8), RESULT_OK);
    EXPECT_EQ(record.bitmapSetting, 9u);
    EXPECT_EQ(record.xResolution, 300);
    EXPECT_EQ(record.yResolution, 72);

    // Resolutions that are not above 0 give 150.
    const test::HostSettingsBlock odd = test::MakeHostSettings(DefaultCallbacks(), 7, 0, -5);
    ApplyHostSettings(odd.get());
    ASSERT_EQ(InitBitmap(&record, 4, 4, 8), RESULT_OK);
    // The record still held 300 and 72 from the call before, so 150 shows that both were written
    // again, for the zero and for the negative value.
    EXPECT_EQ(record.xResolution, 150);
    EXPECT_EQ(record.yResolution, 150);
  });
}

TEST(PixelBytes, EveryDepth) {
  struct Case {
    int32_t depth;
    uint32_t pixels;
    uint32_t bytes;
  };
  // Bits that do not fill a byte are dropped: 3 pixels of 12 bits are 36 bits, so 4 bytes. Depths
  // outside the table, here 10 and 0, count one byte a pixel. In the large rows, 2,000,000,000
  // pixels of 3 bits make 6,000,000,000 bits; a product cut to 32 bits would give 213,129,088
  // bytes instead of 750,000,000.
  for (const Case& c : {Case{1, 15, 1}, Case{1, 16, 2}, Case{2, 7, 1}, Case{3, 5, 1},
                        Case{3, 8, 3}, Case{4, 3, 1}, Case{5, 3, 1}, Case{5, 8, 5},
                        Case{6, 3, 2}, Case{7, 8, 7}, Case{7, 2, 1}, Case{8, 9, 9},
                        Case{12, 3, 4}, Case{12, 2, 3}, Case{16, 5, 10}, Case{24, 5, 15},
                        Case{32, 5, 20}, Case{48, 5, 30}, Case{64, 5, 40},
                        Case{10, 7, 7}, Case{0, 7, 7},
                        // Rows of packed pixels whose bit count passes 32 bits
                        // while their bytes fit.
                        Case{3, 2000000000, 750000000}, Case{5, 1000000000, 625000000},
                        Case{6, 2000000000, 1500000000}, Case{7, 650000000, 568750000}}) {
    EXPECT_EQ(PixelBytes(c.depth, c.pixels), c.bytes) << c.depth << " bits, " << c.pixels;
  }
}

// Whole bytes of the first n pixels: floor(n * depth / 8) for every depth of
// the table.
TEST(PixelBytes, AgreesWithTheProductRule) {
  for (int32_t depth : {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32, 48, 64}) {
    for (uint32_t pixels = 0; pixels < 200; ++pixels) {
      // The plain product is a sound reference here because it stays small, at most 199 * 64 =
      // 12,736. ASSERT stops at the first mismatch instead of reporting up to 2,800 of them.
      ASSERT_EQ(PixelBytes(depth, pixels), pixels * depth / 8) << depth << " " << pixels;
    }
  }
}

}  // namespace
}  // namespace cut

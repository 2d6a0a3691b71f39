// Column writer: a pixel model for every storage kind and depth, both
// directions, full and partial counts; the bytes around a column; disk
// failures; requests outside the bitmap.
#include "transform/column_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "bitmap/compressed_store.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "runtime/file_io.h"
#include "tests/support/pixel_model.h"

namespace cut {
namespace {

using test::PixelImage;

bool WholeBytePerRow(int32_t bpp) { return bpp == 1 || bpp == 4 || bpp == 8; }

// What the writer is to do: buffer entry i goes to row i, or to row
// count-1-i bottom-up. 1, 4 and 8 bits take one byte per row holding 8, 2
// or 1 pixels of adjacent columns; the other depths one packed pixel.
PixelImage Expected(PixelImage image, int32_t bpp, const std::vector<uint8_t>& buffer,
                    uint32_t column, uint32_t count, bool bottomUp) {
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t row = static_cast<int32_t>(bottomUp ? count - 1 - i : i);
    if (WholeBytePerRow(bpp)) {
      const uint32_t perByte = 8 / static_cast<uint32_t>(bpp);
      for (uint32_t j = 0; j < perByte; ++j) {
        const int32_t x = static_cast<int32_t>(column + j);
        if (x >= image.width) break;
        image.at(x, row) = (buffer[i] >> (8 - bpp * (j + 1))) & test::PixelMask(bpp);
      }
    } else {
      image.at(static_cast<int32_t>(column), row) = test::PixelFromRow(buffer.data(), bpp, i);
    }
  }
  return image;
}

TEST(WriteColumn, WritesOneColumnOfEveryKindAndDepth) {
  uint32_t seed = 7;
  for (test::StorageKind kind : test::kAllStorageKinds) {
    for (int32_t bpp : test::kAllDepths) {
      if (!test::KindSupportsDepth(kind, bpp)) continue;
      // Height 9 is a multiple of the three rows per tile of a tiled bitmap.
      constexpr int32_t kWidth = 21;
      constexpr int32_t kHeight = 9;
      const uint32_t step = bpp == 1 ? 8 : bpp == 4 ? 2 : 1;
      for (uint32_t column : {0u, step, 2 * step, kWidth - 1 - (kWidth - 1) % step}) {
        for (uint32_t count : {static_cast<uint32_t>(kHeight), 4u}) {
          for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(std::string(test::StorageKindName(kind)) + " " + std::to_string(bpp) +
                         "bpp column " + std::to_string(column) + " count " +
                         std::to_string(count) + (bottomUp ? " bottom-up" : " top-down"));
            test::ModelBitmap bitmap(kind, kWidth, kHeight, bpp);
            ASSERT_TRUE(bitmap.ok());
            const PixelImage before = test::RandomImage(kWidth, kHeight, bpp, ++seed);
            test::WritePixels(bitmap.get(), before);

            std::vector<uint8_t> buffer(static_cast<size_t>(kHeight) * 8 + 8);
            std::mt19937 random(seed);
            for (uint8_t& b : buffer) b = static_cast<uint8_t>(random());

            ResultCode r;
            {
              BitmapAccess access(bitmap.get());
              r = WriteColumn(bitmap.get(), buffer.data(), column, count, bottomUp);
            }
            ASSERT_EQ(r, RESULT_OK);
            EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap.get()),
                                            Expected(before, bpp, buffer, column, count, bottomUp)),
                      "");
            if (kind == test::StorageKind::kCompressed) {
              EXPECT_EQ(bitmap.record.dataSize,
                        static_cast<int32_t>(StoreOf(bitmap.get())->pool->poolSize));
            }
          }
        }
      }
    }
  }
}

TEST(WriteColumn, ACountOfZeroWritesNothing) {
  for (test::StorageKind kind : test::kAllStorageKinds) {
    SCOPED_TRACE(test::StorageKindName(kind));
    test::ModelBitmap bitmap(kind, 9, 4, 1);
    const PixelImage before = test::RandomImage(9, 4, 1, 3);
    test::WritePixels(bitmap.get(), before);
    const uint8_t buffer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    BitmapAccess access(bitmap.get());
    EXPECT_EQ(WriteColumn(bitmap.get(), buffer, 0, 0, 1), RESULT_OK);
    EXPECT_EQ(test::ReadPixels(bitmap.get()), before);
  }
}

// Raw bytes of the first row after writing one pixel of all ones into a row
// of zeros and into a row of ones with a zero pixel.
struct RawCase {
  const char* name;
  int32_t bpp;
  int32_t width;
  uint32_t column;
  std::vector<uint8_t> changed;  // the bits of the first row that may change
};

TEST(WriteColumn, ChangesOnlyTheBitsOfTheColumn) {
  const RawCase cases[] = {
      // Column 2 of 3 bits starts at bit 6: bits 1 and 0 of byte 0, bit 7 of byte 1.
      {"3-bit straddling", 3, 8, 2, {0x03, 0x80, 0x00, 0x00}},
      {"5-bit inside a byte", 5, 6, 0, {0xF8, 0x00, 0x00, 0x00}},
      // An even 12-bit pixel keeps the top 4 bits of its 16-bit value, even
      // where they are spare bits after the last pixel.
      {"12-bit even last pixel", 12, 3, 2, {0x00, 0x00, 0x00, 0xFF, 0x0F, 0x00, 0x00, 0x00}},
      // An odd one keeps the low 4 bits of its value's first byte.
      {"12-bit odd", 12, 3, 1, {0x00, 0xF0, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"2-bit", 2, 16, 5, {0x00, 0x30, 0x00, 0x00}},
      {"24-bit", 24, 3, 1, {0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint8_t background : {0x00, 0xFF}) {
      test::ModelBitmap bitmap(test::StorageKind::kSingle, c.width, 1, c.bpp);
      ASSERT_EQ(static_cast<size_t>(bitmap.record.bytesPerLine), c.changed.size());
      auto* row = static_cast<uint8_t*>(bitmap.record.data);
      std::fill(row, row + c.changed.size(), background);
      const uint8_t buffer[8] = {static_cast<uint8_t>(~background),
                                 static_cast<uint8_t>(~background),
                                 static_cast<uint8_t>(~background), 0, 0, 0, 0, 0};
      ASSERT_EQ(WriteColumn(bitmap.get(), buffer, c.column, 1, 0), RESULT_OK);
      for (size_t i = 0; i < c.changed.size(); ++i) {
        EXPECT_EQ(row[i], static_cast<uint8_t>(background ^ c.changed[i])) << "byte " << i;
      }
    }
  }
}

TEST(WriteColumn, BottomUpPutsTheFirstPixelIntoTheLastRow) {
  test::ModelBitmap bitmap(test::StorageKind::kTiled, 5, 9, 8);
  const uint8_t buffer[9] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
  ASSERT_EQ(WriteColumn(bitmap.get(), buffer, 4, 9, 1), RESULT_OK);
  EXPECT_EQ(test::GetPixel(bitmap.get(), 4, 8), 10u);
  EXPECT_EQ(test::GetPixel(bitmap.get(), 4, 0), 18u);
}

TEST(WriteColumn, DiskFailuresStopWithTheirCode) {
  const uint8_t buffer[4] = {7, 7, 7, 7};
  {
    // A file that cannot be positioned: nothing is written.
    test::ModelBitmap bitmap(test::StorageKind::kDisk, 4, 4, 8);
    const uintptr_t handle = bitmap.record.handle;
    bitmap.record.handle = 0xFFFFFFF0u;
    EXPECT_EQ(WriteColumn(bitmap.get(), buffer, 1, 4, 0), RESULT_SEEK_FAILED);
    bitmap.record.handle = handle;
    EXPECT_EQ(test::ReadPixels(bitmap.get()), (PixelImage{4, 4, std::vector<uint64_t>(16, 0)}));
  }
  {
    // A file shorter than the rows: the read before a merge falls short.
    test::ModelBitmap bitmap(test::StorageKind::kDisk, 4, 1, 3);
    bitmap.record.height = 3;
    EXPECT_EQ(WriteColumn(bitmap.get(), buffer, 1, 3, 1), RESULT_WRITE_FAILED);
  }
}

TEST(WriteColumn, RefusesRequestsOutsideTheBitmapAndUnwritableStorage) {
  test::ModelBitmap bitmap(test::StorageKind::kSingle, 6, 3, 8);
  const uint8_t buffer[8] = {};
  EXPECT_EQ(WriteColumn(bitmap.get(), buffer, 6, 3, 0), RESULT_BAD_PARAMETER);
  EXPECT_EQ(WriteColumn(bitmap.get(), buffer, 0, 4, 0), RESULT_BAD_PARAMETER);

  BitmapRecord bare;
  ASSERT_EQ(InitBitmap(&bare, 6, 3, 8), RESULT_OK);
  bare.flags = BITMAP_ALLOCATED;  // neither memory nor disk
  EXPECT_EQ(WriteColumn(&bare, buffer, 0, 3, 0), RESULT_NO_MEMORY);
  test::ModelBitmap global(test::StorageKind::kGlobalMemory, 6, 3, 8);
  // Not locked: no address.
  EXPECT_EQ(WriteColumn(global.get(), buffer, 0, 3, 0), RESULT_NO_MEMORY);
}

}  // namespace
}  // namespace cut

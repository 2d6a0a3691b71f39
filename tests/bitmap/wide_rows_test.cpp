// 1-bit rows wider than 65535 pixels across the whole kernel: compressed
// rows with and without blocks copied as run lists, expanded and compressed
// again.
#include <gtest/gtest.h>

#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/clone.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "runtime/result.h"

namespace cut {
namespace {

constexpr int32_t kWidth = 70000;

std::vector<uint8_t> Pattern(int32_t bytes, int seed) {
  std::vector<uint8_t> row(bytes, 0);
  for (int32_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>((i * 37 + seed) % 7 == 0 ? 0xF0 : 0x00);
  row[bytes / 2] = 0xFF;
  return row;
}

TEST(WideRows, CompressedRowsCopyExpandAndCompressAgain) {
  BitmapRecord source{};
  ASSERT_EQ(InitBitmap(&source, kWidth, 3, 1), RESULT_OK);
  ASSERT_EQ(AllocateBitmap(&source, STORAGE_COMPRESSED), RESULT_OK);
  const int32_t bytes = source.bytesPerLine;
  const std::vector<uint8_t> middle = Pattern(bytes, 3);
  ASSERT_EQ(PutRow(&source, middle.data(), 1, bytes), bytes);  // rows 0 and 2 keep no block

  BitmapRecord copy{};
  ASSERT_EQ(CloneBitmap(&copy, &source, kWidth, 3, 1, CLONE_ALLOCATE), RESULT_OK);
  ASSERT_TRUE(copy.flags & BITMAP_COMPRESSED);
  ASSERT_EQ(CopyBitmapData(&copy, &source), RESULT_OK);

  BitmapRecord plain{};
  ASSERT_EQ(ExpandBitmap(&plain, &copy), RESULT_OK);
  ASSERT_FALSE(plain.flags & BITMAP_COMPRESSED);
  BitmapRecord again{};
  ASSERT_EQ(ExpandBitmap(&again, &plain), RESULT_OK);
  ASSERT_TRUE(again.flags & BITMAP_COMPRESSED);

  const std::vector<uint8_t> zeros(bytes, 0);
  for (BitmapRecord* bitmap : {&copy, &plain, &again}) {
    std::vector<uint8_t> row(bytes, 0xAA);
    for (int32_t y = 0; y < 3; ++y) {
      std::fill(row.begin(), row.end(), 0xAA);
      ASSERT_EQ(GetRow(bitmap, row.data(), y, bytes), bytes);
      // Bits after the last pixel are padding; compare the whole pixel bytes.
      const int32_t whole = kWidth / 8;
      EXPECT_TRUE(std::equal(row.begin(), row.begin() + whole, (y == 1 ? middle : zeros).begin()))
          << "row " << y;
    }
  }
  for (BitmapRecord* bitmap : {&source, &copy, &plain, &again}) (void)FreeBitmap(bitmap, 1);
}

}  // namespace
}  // namespace cut

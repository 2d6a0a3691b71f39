// Quarter turns: a pixel model for every storage kind, depth, size and both
// directions, the direction inverted for mirrored perspectives, the record
// that results, the expand limit of compressed bitmaps, progress and stops.
#include "transform/quarter_turn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

#include "bitmap/block_pool.h"
#include "bitmap/compressed_store.h"
#include "bitmap/row_access.h"
#include "bitmap/row_codec.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "tests/transform/progress_recorder.h"
#include "tests/transform/turn_cases.h"
#include "transform/view_orientation.h"

namespace cut {
namespace {

using test::PixelImage;

// Effective direction 1: source (x, y) goes to (H-1-y, x); 0: to (y, W-1-x).
PixelImage QuarterTurned(const PixelImage& p, bool clockwise) {
  // The lambda runs the inverse of the mapping above: it is given a destination pixel and names
  // the source pixel to fetch. For a 3x2 image turned clockwise, destination (0, 0) fetches source
  // (0, 1), the first pixel of the bottom row; the other way it fetches (2, 0), the end of the top
  // row.
  return test::MapImage(p, p.height, p.width, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    if (clockwise) {
      *sx = y;
      *sy = p.height - 1 - x;
    } else {
      *sx = p.width - 1 - y;
      *sy = x;
    }
  });
}

TEST(RotateQuarterTurn, TurnsEveryKindDepthAndSizeBothWays) {
  test::ForEachTurnCase([](const test::TurnCase& c) {
    for (int32_t direction : {1, 0}) {
      SCOPED_TRACE("direction " + std::to_string(direction));
      PixelImage pixels;
      // Made anew for each direction, because the turn replaces the bitmap's contents and
      // dimensions.
      auto bitmap = test::MakeFilled(c, &pixels);
      bitmap->record.viewPerspective = PERSPECTIVE_TOP_LEFT;
      // Two unequal resolutions, so that a turn which forgets to exchange them fails the checks
      // below.
      bitmap->record.xResolution = 300;
      bitmap->record.yResolution = 75;
      const uintptr_t palette = bitmap->record.palette;
      // Noted before the turn: a compressed bitmap has to come back compressed even when it is
      // turned by way of expanded rows.
      const bool compressed = (bitmap->record.flags & BITMAP_COMPRESSED) != 0;

      ASSERT_EQ(RotateQuarterTurn(bitmap->get(), direction, 0, 100), RESULT_OK);
      const BitmapRecord& r = bitmap->record;
      EXPECT_EQ(r.width, c.size.height);
      EXPECT_EQ(r.height, c.size.width);
      EXPECT_EQ(r.bitsPerPixel, c.bpp);
      EXPECT_EQ(r.xResolution, 75);
      EXPECT_EQ(r.yResolution, 300);
      EXPECT_EQ(r.viewPerspective, PERSPECTIVE_TOP_LEFT);
      EXPECT_EQ(r.palette, palette);
      EXPECT_EQ((r.flags & BITMAP_COMPRESSED) != 0, compressed);
      EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap->get()),
                                      QuarterTurned(pixels, direction == 1)),
                "");
    }
  });
}

TEST(RotateQuarterTurn, TurnsMirroredPerspectivesTheOtherWayInStorage) {
  // Every perspective a record may carry; the value 6 names none.
  for (uint32_t perspective :
       {PERSPECTIVE_TOP_LEFT, PERSPECTIVE_TOP_RIGHT, PERSPECTIVE_BOTTOM_LEFT,
        PERSPECTIVE_BOTTOM_RIGHT, PERSPECTIVE_RIGHT_TOP, PERSPECTIVE_LEFT_TOP,
        PERSPECTIVE_RIGHT_BOTTOM, PERSPECTIVE_LEFT_BOTTOM}) {
    // One plain and one compressed bitmap; at 11 x 19 pixels the compressed one is far below the
    // expand limit, so the run-list transposition is not what this loop exercises.
    for (test::StorageKind kind : {test::StorageKind::kSingle, test::StorageKind::kCompressed}) {
      SCOPED_TRACE("perspective " + std::to_string(perspective) + " " +
                   test::StorageKindName(kind));
      PixelImage pixels;
      auto bitmap = test::MakeFilled({kind, 1, {11, 19}, perspective + 40}, &pixels);
      bitmap->record.viewPerspective = perspective;
      ASSERT_EQ(RotateQuarterTurn(bitmap->get(), 1, 0, 100), RESULT_OK);
      // The turn leaves the perspective as it is. A mirrored view shows a clockwise turn of the
      // stored rows as a counter-clockwise one, so the stored direction has to be inverted
      // instead.
      EXPECT_EQ(bitmap->record.viewPerspective, perspective);
      const bool clockwise = !IsMirroredPerspective(perspective);
      EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap->get()),
                                      QuarterTurned(pixels, clockwise)),
                "");
    }
  }
}

TEST(RotateQuarterTurn, ThreeByTwoClockwise) {
  test::ModelBitmap bitmap(test::StorageKind::kSingle, 3, 2, 8);
  // Stored row by row: 1 2 3 above 4 5 6.
  PixelImage pixels{3, 2, {1, 2, 3, 4, 5, 6}};
  test::WritePixels(bitmap.get(), pixels);
  bitmap.record.viewPerspective = PERSPECTIVE_TOP_LEFT;
  ASSERT_EQ(RotateQuarterTurn(bitmap.get(), 1, 0, 100), RESULT_OK);
  // Source row 1 is destination column 0, row 0 column 1.
  EXPECT_EQ(test::ReadPixels(bitmap.get()), (PixelImage{2, 3, {4, 1, 5, 2, 6, 3}}));

  // Perspective 5 mirrors: direction 1 turns the stored data the other way.
  test::ModelBitmap mirrored(test::StorageKind::kSingle, 3, 2, 8);
  test::WritePixels(mirrored.get(), pixels);
  mirrored.record.viewPerspective = PERSPECTIVE_LEFT_TOP;
  ASSERT_EQ(RotateQuarterTurn(mirrored.get(), 1, 0, 100), RESULT_OK);
  // Counter-clockwise in storage: source column 2, read downward, becomes row 0 (3, 6), and column
  // 0 becomes the last row (1, 4).
  EXPECT_EQ(test::ReadPixels(mirrored.get()), (PixelImage{2, 3, {3, 6, 2, 5, 1, 4}}));
}

TEST(RotateQuarterTurn, FourTurnsGiveBackThePixels) {
  PixelImage pixels;
  // At 12 bits, 23 pixels end in the middle of a byte (34.5 bytes) and 14 do not (21 bytes), so
  // successive turns alternate between the two row shapes. The perspective is left unset, as four
  // equal turns cancel whichever way storage goes.
  auto bitmap = test::MakeFilled({test::StorageKind::kTiled, 12, {23, 14}, 7}, &pixels);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(RotateQuarterTurn(bitmap->get(), 0, 0, 100), RESULT_OK);
  EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap->get()), pixels), "");
}

TEST(RotateQuarterTurn, ReportsProgressPerSourceRow) {
  for (test::StorageKind kind : {test::StorageKind::kSingle, test::StorageKind::kCompressed}) {
    SCOPED_TRACE(test::StorageKindName(kind));
    test::ModelBitmap bitmap(kind, 20, 3, 1);
    test::ProgressRecorder recorder;
    ASSERT_EQ(RotateQuarterTurn(bitmap.get(), 1, 0, 100), RESULT_OK);
    // One call at the start, then one for each of the 3 source rows, not the 20 columns: 100/3,
    // 200/3 and 300/3 with fractions dropped give 33, 66 and 100.
    EXPECT_EQ(recorder.values(), (std::vector<int32_t>{0, 33, 66, 100}));
  }
}

TEST(RotateQuarterTurn, AStopLeavesTheBitmapUntouched) {
  for (test::StorageKind kind : {test::StorageKind::kSingle, test::StorageKind::kCompressed,
                                 test::StorageKind::kGlobalMemory, test::StorageKind::kDisk}) {
    // Call 0 is the report at the start, before any row is done; call 2 comes after the second of
    // the six rows, when work is under way.
    for (int32_t stopAt : {0, 2}) {
      SCOPED_TRACE(std::string(test::StorageKindName(kind)) + " stop at " + std::to_string(stopAt));
      PixelImage pixels;
      auto bitmap = test::MakeFilled({kind, 1, {21, 6}, 3}, &pixels);
      const BitmapRecord before = bitmap->record;
      test::ProgressRecorder recorder(stopAt, -7);
      // The callback's own value must come back unchanged, not be replaced by a general error
      // code.
      EXPECT_EQ(RotateQuarterTurn(bitmap->get(), 1, 0, 100), -7);
      // Reading rows moves the row-offset cache; nothing else changes.
      BitmapRecord after = bitmap->record;
      after.cachedRow = before.cachedRow;
      after.cachedRowOffset = before.cachedRowOffset;
      // Comparing the whole record also covers its dimensions, flags and storage fields, so a
      // stopped turn may not have begun to take over the result.
      EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
      EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap->get()), pixels), "");
    }
  }
}

TEST(RotateQuarterTurn, RefusesRecordsItCannotTurn) {
  EXPECT_EQ(RotateQuarterTurn(nullptr, 1, 0, 100), RESULT_BAD_BITMAP);
  BitmapRecord unallocated;
  // Sets up the record's fields without giving it storage for pixels.
  ASSERT_EQ(InitBitmap(&unallocated, 4, 4, 8), RESULT_OK);
  EXPECT_EQ(RotateQuarterTurn(&unallocated, 1, 0, 100), RESULT_BAD_BITMAP);
  // Rows too short for the width would be read and written past their end.
  test::ModelBitmap lying(test::StorageKind::kSingle, 8, 4, 8);
  lying.record.width = 64;
  EXPECT_EQ(RotateQuarterTurn(lying.get(), 1, 0, 100), RESULT_BAD_BITMAP);
  // The true width is put back before the bitmap goes out of scope, so that its cleanup does not
  // meet the false one.
  lying.record.width = 8;
}

// Compressed bitmaps at and just above the expand limit. Destination rows of
// more than 0x7FFF pixels tell the two methods apart: the run-list
// transposition writes runs of at most 0x7FFF pixels, the expanded turn's
// compression writes one run up to 65535.
struct LimitCase {
  // The height picks the side of the limit; transposed is the method expected there.
  int32_t height;
  bool transposed;
};

TEST(RotateQuarterTurn, ExpandsUpToTheLimitAndTransposesAboveIt) {
  constexpr int32_t kWidth = 3200;  // 400 bytes per row
  for (LimitCase c : {LimitCase{45000, false}, LimitCase{45001, true}}) {
    SCOPED_TRACE("height " + std::to_string(c.height));
    test::ModelBitmap bitmap(test::StorageKind::kCompressed, kWidth, c.height, 1);
    ASSERT_TRUE(bitmap.ok());
    // Checks the premise of each case: 400 x 45000 = 18,000,000 bytes must not exceed the limit
    // and 400 x 45001 = 18,000,400 must. If the limit or the row size changes, the test stops here
    // instead of exercising the wrong method.
    ASSERT_EQ(static_cast<uint64_t>(bitmap.record.bytesPerLine) * c.height >
                  QUARTER_TURN_EXPAND_LIMIT,
              c.transposed);
    // A few 1-pixels, so that the mapping is checked without a full model.
    std::set<std::pair<int32_t, int32_t>> ones;
    std::mt19937 random(c.height);
    for (int i = 0; i < 60; ++i) {
      const int32_t x = static_cast<int32_t>(random() % kWidth);
      const int32_t y = static_cast<int32_t>(random() % c.height);
      test::SetPixel(bitmap.get(), x, y, 1);
      // A pixel drawn twice does no harm: it is set to 1 again, and the set keeps one entry.
      ones.insert({c.height - 1 - y, x});  // clockwise: (H-1-y, x)
    }
    bitmap.record.viewPerspective = PERSPECTIVE_TOP_LEFT;
    ASSERT_EQ(RotateQuarterTurn(bitmap.get(), 1, 0, 100), RESULT_OK);
    ASSERT_EQ(bitmap.record.width, c.height);
    ASSERT_EQ(bitmap.record.height, kWidth);
    ASSERT_NE(bitmap.record.flags & BITMAP_COMPRESSED, 0u);

    std::set<std::pair<int32_t, int32_t>> found;
    // Sized from the turned record, whose rows are now as long as the source was high.
    std::vector<uint8_t> row(static_cast<size_t>(bitmap.record.bytesPerLine));
    bool shortRuns = true;
    for (int32_t y = 0; y < bitmap.record.height; ++y) {
      ASSERT_GT(GetRow(bitmap.get(), row.data(), y, bitmap.record.bytesPerLine), 0);
      for (int32_t b = 0; b < bitmap.record.bytesPerLine; ++b) {
        // At most 60 of some 144 million pixels are 1, so skipping zero bytes keeps the scan
        // short.
        if (row[b] == 0) continue;
        // The highest bit is the leftmost pixel: 0x20 in byte 2 is x = 18. Padding bits are
        // scanned too, so a stray 1 beyond the width would make the sets differ.
        for (int32_t bit = 0; bit < 8; ++bit)
          if (row[b] & (0x80 >> bit)) found.insert({8 * b + bit, y});
      }
      const RowSlot& slot = StoreRows(StoreOf(bitmap.get()))[y];
      // Offset 0 means a row without a block, which has no words to read; a turned row needs a
      // block even when it is all 0-pixels.
      ASSERT_NE(slot.blockOffset, 0);
      const uint16_t* runs = RowRuns(bitmap.get(), y);
      // With 3200 rows and at most 60 ones, at least 3140 rows are blank. The expanded turn stores
      // a blank row as a single run of 45000, which clears shortRuns; the transposition splits
      // 45001 into 32767, 0, 12234, which leaves it true.
      for (int32_t i = 0; i < slot.wordCount; ++i) shortRuns = shortRuns && runs[i] <= 0x7FFF;
    }
    EXPECT_EQ(found, ones);
    EXPECT_EQ(shortRuns, c.transposed);
  }
}

}  // namespace
}  // namespace cut

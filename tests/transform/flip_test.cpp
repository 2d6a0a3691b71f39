// Flip and half turn: a pixel model for every storage kind, depth and size,
// the run lists of compressed rows, progress and stops.
#include "transform/flip.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bitmap/block_pool.h"
#include "bitmap/compressed_store.h"
#include "bitmap/row_codec.h"
#include "runtime/result.h"
#include "tests/transform/progress_recorder.h"
#include "tests/transform/turn_cases.h"

namespace cut {
namespace {

using test::PixelImage;

// Builds the expected flip by pairing each pixel with the one in the same column of the mirrored
// row: at height 7, row 0 pairs with row 6 and row 3 with itself. The mapping is its own inverse,
// so it holds in either direction.
PixelImage Flipped(const PixelImage& p) {
  return test::MapImage(p, p.width, p.height, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    *sx = x;
    *sy = p.height - 1 - y;
  });
}

// Mirrors both coordinates, which keeps width and height: in a 3 by 2 image, (0, 0) pairs with (2,
// 1).
PixelImage HalfTurned(const PixelImage& p) {
  return test::MapImage(p, p.width, p.height, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    *sx = p.width - 1 - x;
    *sy = p.height - 1 - y;
  });
}

// The second flip has to restore the starting pixels, since row y goes to height - 1 - y and back.
TEST(FlipBitmap, ExchangesRowsForEveryKindDepthAndSize) {
  test::ForEachTurnCase([](const test::TurnCase& c) {
    PixelImage pixels;
    auto bitmap = test::MakeFilled(c, &pixels);
    const BitmapRecord before = bitmap->record;
    ASSERT_EQ(FlipBitmap(bitmap->get()), RESULT_OK);
    EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap->get()), Flipped(pixels)), "");
    // The pixels themselves are moved, so the record's orientation field must keep its value.
    EXPECT_EQ(bitmap->record.viewPerspective, before.viewPerspective);
    EXPECT_EQ(bitmap->record.flags, before.flags);  // a global block is unlocked again
    ASSERT_EQ(FlipBitmap(bitmap->get()), RESULT_OK);
    EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap->get()), pixels), "");
  });
}

TEST(RotateHalfTurn, ReversesRowsAndPixelsForEveryKindDepthAndSize) {
  test::ForEachTurnCase([](const test::TurnCase& c) {
    PixelImage pixels;
    auto bitmap = test::MakeFilled(c, &pixels);
    const uint32_t flags = bitmap->record.flags;
    ASSERT_EQ(RotateHalfTurn(bitmap->get(), 0, 100), RESULT_OK);
    EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap->get()), HalfTurned(pixels)), "");
    EXPECT_EQ(bitmap->record.flags, flags);
    ASSERT_EQ(RotateHalfTurn(bitmap->get(), 0, 100), RESULT_OK);
    EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap->get()), pixels), "");
  });
}

TEST(FlipBitmap, RefusesMissingAndUnallocatedBitmaps) {
  EXPECT_EQ(FlipBitmap(nullptr), RESULT_BAD_BITMAP);
  BitmapRecord record;
  // Set up with a size and depth but given no storage, which both functions must refuse.
  ASSERT_EQ(InitBitmap(&record, 4, 4, 8), RESULT_OK);
  EXPECT_EQ(FlipBitmap(&record), RESULT_BAD_BITMAP);
  EXPECT_EQ(RotateHalfTurn(&record, 0, 100), RESULT_BAD_BITMAP);
}

// Compressed rows: a row given by its runs, and its runs read back.
std::vector<uint16_t> Runs(BitmapRecord* bitmap, int32_t row) {
  // A blockOffset of 0 marks a row that owns no block, so it has no words to read and yields an
  // empty list. Otherwise the words are copied, which keeps the result independent of later
  // changes to the store.
  const RowSlot& slot = StoreRows(StoreOf(bitmap))[row];
  if (slot.blockOffset == 0) return {};
  const uint16_t* words = RowRuns(bitmap, row);
  return std::vector<uint16_t>(words, words + slot.wordCount);
}

// Draws the runs from the left edge, alternating pixel values and starting with 0: {3, 2, 5} gives
// 0001100000. The lengths must not add up to more than the row's width.
void SetRuns(BitmapRecord* bitmap, int32_t row, const std::vector<uint32_t>& runs) {
  uint32_t x = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    for (uint32_t n = 0; n < runs[i]; ++n, ++x) test::SetPixel(bitmap, x, row, i % 2);
  }
}

// A run list starts with the zeros. With an odd number of runs the last one is zeros too, so plain
// reversal is enough.
TEST(RotateHalfTurn, ReversesCompressedRunLists) {
  test::ModelBitmap a(test::StorageKind::kCompressed, 10, 1, 1);
  SetRuns(a.get(), 0, {3, 2, 5});
  ASSERT_EQ(RotateHalfTurn(a.get(), 0, 100), RESULT_OK);
  EXPECT_EQ(Runs(a.get(), 0), (std::vector<uint16_t>{5, 2, 3}));

  // 00011 becomes 11000. The reversed row starts with ones, so an empty run of zeros must come
  // first to keep the alternation right.
  test::ModelBitmap b(test::StorageKind::kCompressed, 5, 1, 1);
  SetRuns(b.get(), 0, {3, 2});
  ASSERT_EQ(RotateHalfTurn(b.get(), 0, 100), RESULT_OK);
  EXPECT_EQ(Runs(b.get(), 0), (std::vector<uint16_t>{0, 2, 3}));  // one word longer
}

// Row 0 is blank and has no block, and after the turn that must hold for row 1. The set pixel
// moves from (3, 1) to (12 - 1 - 3, 0), which is (8, 0).
TEST(RotateHalfTurn, KeepsACompressedRowWithoutBlockWithoutBlock) {
  test::ModelBitmap bitmap(test::StorageKind::kCompressed, 12, 2, 1);
  test::SetPixel(bitmap.get(), 3, 1, 1);
  ASSERT_EQ(StoreRows(StoreOf(bitmap.get()))[0].blockOffset, 0);
  ASSERT_EQ(RotateHalfTurn(bitmap.get(), 0, 100), RESULT_OK);
  EXPECT_EQ(StoreRows(StoreOf(bitmap.get()))[1].blockOffset, 0);
  EXPECT_EQ(test::GetPixel(bitmap.get(), 8, 0), 1u);
}

struct ProgressCase {
  const char* name;
  test::StorageKind kind;
  bool halfTurn;
  int32_t height;
  std::vector<int32_t> reports;
};

// The first report is 0, then one follows each step as a whole percentage rounded down. Six rows
// make three exchanges: 33, 66, 100. Five rows in a half turn make two exchanges plus the reversal
// of the middle row.
TEST(FlipAndHalfTurn, ReportProgressOverTheirSteps) {
  const ProgressCase cases[] = {
      {"flip of 6 rows", test::StorageKind::kSingle, false, 6, {0, 33, 66, 100}},
      {"flip of 6 compressed rows", test::StorageKind::kCompressed, false, 6, {0, 33, 66, 100}},
      {"half turn of 5 rows", test::StorageKind::kSingle, true, 5, {0, 33, 66, 100}},
      // The middle row of a compressed half turn has no step of its own.
      {"half turn of 5 compressed rows", test::StorageKind::kCompressed, true, 5, {0, 33, 66}},
      {"flip of 1 row: no steps", test::StorageKind::kSingle, false, 1, {0}},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::ModelBitmap bitmap(c.kind, 8, c.height, 1);
    // The recorder isn't passed to the call, so it must be constructed before it and stay alive
    // throughout.
    test::ProgressRecorder recorder;
    ASSERT_EQ(c.halfTurn ? RotateHalfTurn(bitmap.get(), 0, 100) : FlipBitmap(bitmap.get()),
              RESULT_OK);
    EXPECT_EQ(recorder.values(), c.reports);
    EXPECT_TRUE(recorder.wordsMatched());
  }
}

// The first report comes before any row is moved, so stopping there must leave pixels and record
// alike, including the lock state of a global block. The stop value is returned as the result.
TEST(FlipAndHalfTurn, AStopAtTheFirstReportLeavesTheBitmapUntouched) {
  for (test::StorageKind kind : {test::StorageKind::kSingle, test::StorageKind::kCompressed,
                                 test::StorageKind::kGlobalMemory}) {
    for (bool halfTurn : {false, true}) {
      SCOPED_TRACE(std::string(test::StorageKindName(kind)) + (halfTurn ? " half turn" : " flip"));
      PixelImage pixels;
      auto bitmap = test::MakeFilled({kind, 1, {19, 7}, 99}, &pixels);
      const BitmapRecord before = bitmap->record;
      test::ProgressRecorder recorder(/*stopAtCall=*/0, /*stopValue=*/0);
      EXPECT_EQ(halfTurn ? RotateHalfTurn(bitmap->get(), 0, 100) : FlipBitmap(bitmap->get()), 0);
      EXPECT_EQ(std::memcmp(&before, &bitmap->record, sizeof before), 0);
      EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap->get()), pixels), "");
    }
  }
}

// Calls count from 0, so call 1 is the report after the first exchange. Nothing is rolled back:
// rows 0 and 5 stay exchanged, while pairs 1 and 4, 2 and 3 are never reached.
TEST(FlipAndHalfTurn, ALaterStopKeepsTheRowsDoneSoFar) {
  PixelImage pixels;
  auto bitmap = test::MakeFilled({test::StorageKind::kSingle, 8, {3, 6}, 5}, &pixels);
  test::ProgressRecorder recorder(/*stopAtCall=*/1, /*stopValue=*/-13);
  EXPECT_EQ(FlipBitmap(bitmap->get()), -13);
  PixelImage want = pixels;  // rows 0 and 5 exchanged, the rest as they were
  for (int32_t x = 0; x < 3; ++x) std::swap(want.at(x, 0), want.at(x, 5));
  EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap->get()), want), "");
}

}  // namespace
}  // namespace cut

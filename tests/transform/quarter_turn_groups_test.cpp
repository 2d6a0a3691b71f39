// Quarter turns of whole-byte depths gather groups of source rows and write
// them as adjacent columns: heights of several groups and a partial last
// group, on every storage kind the rows can live in, both directions.
#include <gtest/gtest.h>

#include <string>

#include "runtime/result.h"
#include "tests/transform/progress_recorder.h"
#include "tests/transform/turn_cases.h"
#include "transform/view_orientation.h"
#include "transform/quarter_turn.h"

namespace cut {
namespace {

using test::PixelImage;

PixelImage QuarterTurned(const PixelImage& p, bool clockwise) {
  return test::MapImage(p, p.height, p.width, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    *sx = clockwise ? y : p.width - 1 - y;
    *sy = clockwise ? p.height - 1 - x : x;
  });
}

TEST(RotateQuarterTurnGroups, SeveralGroupsAndAPartialOneOnEveryKind) {
  // 8 bits gather 64 rows, 24 bits 21, 64 bits 8: 150 rows make full groups
  // and a partial last one at every depth.
  const test::StorageKind kinds[] = {test::StorageKind::kSingle, test::StorageKind::kTiled,
                                     test::StorageKind::kUserData,
                                     test::StorageKind::kGlobalMemory, test::StorageKind::kDisk};
  uint32_t seed = 100;
  for (test::StorageKind kind : kinds) {
    for (int32_t bpp : {8, 16, 24, 32, 48, 64}) {
      for (int32_t direction : {1, 0}) {
        SCOPED_TRACE(std::string(test::StorageKindName(kind)) + " " + std::to_string(bpp) +
                     "bpp direction " + std::to_string(direction));
        test::ModelBitmap bitmap(kind, 37, 150, bpp);
        ASSERT_TRUE(bitmap.ok());
        bitmap.record.viewPerspective = PERSPECTIVE_TOP_LEFT;
        const PixelImage pixels = test::RandomImage(37, 150, bpp, ++seed);
        test::WritePixels(bitmap.get(), pixels);
        ASSERT_EQ(RotateQuarterTurn(bitmap.get(), direction, 0, 100), RESULT_OK);
        EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap.get()),
                                        QuarterTurned(pixels, direction == 1)),
                  "");
      }
    }
  }
}

// Progress still comes once per source row; a stop inside a group (before
// any of its columns is written) leaves the bitmap as it was.
TEST(RotateQuarterTurnGroups, ProgressPerRowAndStopsInsideAGroup) {
  {
    test::ModelBitmap bitmap(test::StorageKind::kSingle, 5, 200, 8);
    test::ProgressRecorder recorder;
    ASSERT_EQ(RotateQuarterTurn(bitmap.get(), 1, 0, 100), RESULT_OK);
    EXPECT_EQ(recorder.values().size(), 101u);  // the start, then every second row
    EXPECT_EQ(recorder.values().back(), 100);
  }
  for (int32_t stopAt : {10, 70}) {
    SCOPED_TRACE("stop at " + std::to_string(stopAt));
    test::ModelBitmap bitmap(test::StorageKind::kSingle, 5, 200, 8);
    const PixelImage pixels = test::RandomImage(5, 200, 8, 9);
    test::WritePixels(bitmap.get(), pixels);
    test::ProgressRecorder recorder(stopAt, -7);
    EXPECT_EQ(RotateQuarterTurn(bitmap.get(), 1, 0, 100), -7);
    EXPECT_EQ(bitmap.record.width, 5);
    EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap.get()), pixels), "");
  }
}

}  // namespace
}  // namespace cut

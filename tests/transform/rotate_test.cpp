// Rotation dispatch: which method each angle and flag reaches, observed
// through the result's size and pixels; the turn by nothing and its progress.
#include "transform/rotate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bitmap/colour.h"
#include "runtime/result.h"
#include "tests/support/pixel_model.h"
#include "tests/transform/progress_recorder.h"
#include "transform/view_orientation.h"

namespace cut {
namespace {

using test::ModelBitmap;
using test::PixelImage;
using test::StorageKind;

// Checks which rotation path an angle and flag reach by looking only at the result, since the path
// taken is not reported. The parameterised test writes numbered pixels, turns the bitmap in place
// and reads it back. An exact turn must equal the image Expected builds, while the general path is
// recognised by fill pixels. The remaining tests cover frame size, progress reports, stop values,
// refused bitmaps and extreme angles, and a seeded sweep compares RotatedFrame's prediction with
// the size the turn really produces.
enum class Outcome { kSame, kClockwise, kCounterClockwise, kHalf, kGeneral };

// Angles are in hundredths of a degree, so 9000 is a quarter turn and 36000 a full one; a positive
// angle turns clockwise as viewed.
struct DispatchCase {
  int32_t angle;
  uint32_t flags;
  int32_t width, height;
  Outcome outcome;
};

std::string Describe(const DispatchCase& c) {
  return "angle " + std::to_string(c.angle) + " flags " + std::to_string(c.flags) + " " +
         std::to_string(c.width) + "x" + std::to_string(c.height);
}

// Pixels 1, 2, 3, ...: none is the fill index 0.
PixelImage Numbered(int32_t width, int32_t height) {
  PixelImage image{width, height, std::vector<uint64_t>(static_cast<size_t>(width * height))};
  // Every pixel gets a different value, so any misplaced pixel shows up. The count must stay
  // within 255 to fit the 8-bit bitmaps; the largest case, 6x6, reaches 36.
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = i + 1;
  return image;
}

// The exact turns as viewed with rows top-down (perspective 0).
PixelImage Expected(const PixelImage& s, Outcome outcome) {
  // Each lambda maps a destination pixel back to its source pixel. For the 3x2 source 1 2 3 / 4 5
  // 6, clockwise gives the 2x3 image 4 1 / 5 2 / 6 3: destination (0, 0) reads source (0, 1),
  // which is 4. Counter-clockwise gives 3 6 / 2 5 / 1 4, and the half turn 6 5 4 / 3 2 1.
  const int32_t w = s.width, h = s.height;
  switch (outcome) {
    case Outcome::kClockwise:
      return test::MapImage(s, h, w, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
        *sx = y, *sy = h - 1 - x;
      });
    case Outcome::kCounterClockwise:
      return test::MapImage(s, h, w, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
        *sx = w - 1 - y, *sy = x;
      });
    case Outcome::kHalf:
      return test::MapImage(s, w, h, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
        *sx = w - 1 - x, *sy = h - 1 - y;
      });
    // Serves kSame; the dispatch test never asks for kGeneral here, because resampled pixels have
    // no exact expectation.
    default:
      return s;
  }
}

class Dispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, ReachesTheMethodOfTheAngle) {
  const DispatchCase& c = GetParam();
  ModelBitmap bitmap(StorageKind::kSingle, c.width, c.height, 8);
  ASSERT_TRUE(bitmap.ok());
  // Expected describes turns of rows stored top-down, so the perspective has to be set before the
  // turn; a mirrored one would reverse the direction in storage.
  bitmap.record.viewPerspective = PERSPECTIVE_TOP_LEFT;
  const PixelImage source = Numbered(c.width, c.height);
  test::WritePixels(bitmap.get(), source);

  // The fill is index 0, the one value Numbered never writes, so a 0 in the result can only come
  // from the fill.
  ASSERT_EQ(RotateBitmap(bitmap.get(), c.angle, c.flags, COLOUR_INDEX_FLAG | 0), RESULT_OK);
  const PixelImage result = test::ReadPixels(bitmap.get());
  if (c.outcome != Outcome::kGeneral) {
    EXPECT_EQ(test::FirstDifference(result, Expected(source, c.outcome)), "");
    return;
  }
  // The general path resamples: the frame is kept without ROTATE_RESIZE, and
  // somewhere the turned picture does not reach, so the fill shows.
  if ((c.flags & ROTATE_RESIZE) == 0) {
    EXPECT_EQ(result.width, c.width);
    EXPECT_EQ(result.height, c.height);
  }
  EXPECT_NE(std::find(result.pixels.begin(), result.pixels.end(), 0u), result.pixels.end())
      << test::FirstDifference(result, source);
}

// Angles wrap by full turns: 45000 - 36000 and -27000 + 36000 are both 9000, and 63000 - 36000 is
// 27000. Without ROTATE_RESIZE a quarter turn is exact only for a square, whose frame survives the
// exchange of sides, so 4x4 is clockwise but 3x2 is general. A half turn keeps the frame and needs
// no flag.
INSTANTIATE_TEST_SUITE_P(
    Angles, Dispatch,
    testing::Values(DispatchCase{0, ROTATE_RESIZE, 3, 2, Outcome::kSame},
                    DispatchCase{36000, 0, 3, 2, Outcome::kSame},
                    DispatchCase{-72000, ROTATE_CUBIC, 3, 2, Outcome::kSame},
                    DispatchCase{9000, ROTATE_RESIZE, 3, 2, Outcome::kClockwise},
                    DispatchCase{9000, 0, 3, 2, Outcome::kGeneral},
                    DispatchCase{9000, 0, 4, 4, Outcome::kClockwise},
                    DispatchCase{45000, ROTATE_RESIZE, 3, 2, Outcome::kClockwise},
                    DispatchCase{-27000, ROTATE_RESIZE | ROTATE_LINEAR, 3, 2, Outcome::kClockwise},
                    DispatchCase{-9000, ROTATE_RESIZE, 3, 2, Outcome::kCounterClockwise},
                    DispatchCase{27000, ROTATE_RESIZE, 3, 2, Outcome::kCounterClockwise},
                    DispatchCase{63000, ROTATE_RESIZE, 3, 2, Outcome::kCounterClockwise},
                    DispatchCase{-9000, 0, 5, 5, Outcome::kCounterClockwise},
                    DispatchCase{27000, 0, 2, 5, Outcome::kGeneral},
                    DispatchCase{18000, 0, 3, 2, Outcome::kHalf},
                    DispatchCase{-18000, ROTATE_RESIZE, 3, 2, Outcome::kHalf},
                    DispatchCase{4500, 0, 4, 4, Outcome::kGeneral},
                    DispatchCase{4500, ROTATE_RESIZE, 3, 2, Outcome::kGeneral},
                    DispatchCase{-1500, ROTATE_RESIZE, 6, 6, Outcome::kGeneral}),
    [](const testing::TestParamInfo<DispatchCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here and needs unique names. A
      // minus sign becomes a second underscore, which keeps -9000 apart from 9000. The outcome is
      // not part of the name, so two cases must not share angle, flags and size.
      std::string name = Describe(info.param);
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(RotateBitmap, QuarterTurnWithoutResizeKeepsTheFrame) {
  ModelBitmap bitmap(StorageKind::kSingle, 3, 2, 8);
  ASSERT_EQ(RotateBitmap(bitmap.get(), 9000, 0, 0), RESULT_OK);
  EXPECT_EQ(bitmap.record.width, 3);
  EXPECT_EQ(bitmap.record.height, 2);
  ModelBitmap resized(StorageKind::kSingle, 3, 2, 8);
  ASSERT_EQ(RotateBitmap(resized.get(), 9000, ROTATE_RESIZE, 0), RESULT_OK);
  EXPECT_EQ(resized.record.width, 2);
  EXPECT_EQ(resized.record.height, 3);
}

TEST(RotateBitmap, TurnByNothingChangesNothingAndReportsTheRange) {
  for (int32_t angle : {0, 36000, -72000}) {
    SCOPED_TRACE(angle);
    ModelBitmap bitmap(StorageKind::kSingle, 5, 4, 4);
    const PixelImage image = test::RandomImage(5, 4, 4, 11);
    test::WritePixels(bitmap.get(), image);
    const BitmapRecord before = bitmap.record;
    // The recorder is not passed to the call; it receives the reports just by being alive, so it
    // has to be constructed before the turn.
    test::ProgressRecorder recorder;
    ASSERT_EQ(RotateBitmap(bitmap.get(), angle, ROTATE_RESIZE, 0), RESULT_OK);
    EXPECT_EQ(recorder.values(), (std::vector<int32_t>{0, 100}));
    // Compares the whole record byte for byte, so even a changed field that leaves the pixels
    // alike would fail.
    EXPECT_EQ(std::memcmp(&before, &bitmap.record, sizeof before), 0);
    EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap.get()), image), "");
  }
}

// With start and end both 40 a single report is expected, where the range 0 to 100 gives two.
TEST(RotateWithProgress, TurnByNothingOverAnEmptyRangeReportsOnce) {
  ModelBitmap bitmap(StorageKind::kSingle, 2, 2, 8);
  test::ProgressRecorder recorder;
  ASSERT_EQ(RotateWithProgress(bitmap.get(), 0, 0, 0, 40, 40), RESULT_OK);
  EXPECT_EQ(recorder.values(), (std::vector<int32_t>{40}));
}

TEST(RotateWithProgress, AStoppedTurnByNothingReturnsTheStopValue) {
  // Calls count from 0, so the two rounds stop at the first and at the final report; even the
  // answer to the last one must be returned.
  for (int32_t stopAt : {0, 1}) {
    ModelBitmap bitmap(StorageKind::kSingle, 2, 2, 8);
    test::ProgressRecorder recorder(stopAt, 0);
    EXPECT_EQ(RotateWithProgress(bitmap.get(), 36000, 0, 0, 0, 100), 0) << stopAt;
  }
}

TEST(RotateBitmap, RefusesMissingOrUnallocatedBitmaps) {
  EXPECT_EQ(RotateBitmap(nullptr, 4500, 0, 0), RESULT_BAD_BITMAP);
  BitmapRecord unallocated;
  ASSERT_EQ(InitBitmap(&unallocated, 4, 4, 8), RESULT_OK);
  // One angle for each path: nothing, quarter, half and general. Even the turn that would change
  // no pixel must refuse the bitmap.
  for (int32_t angle : {0, 9000, 18000, 4500})
    EXPECT_EQ(RotateBitmap(&unallocated, angle, ROTATE_RESIZE, 0), RESULT_BAD_BITMAP) << angle;
}

TEST(RotateBitmap, ExtremeAnglesNormalise) {
  // INT32_MIN = -2147483648: theta = 2147483648 mod 36000 = 23648 (general path).
  ModelBitmap bitmap(StorageKind::kSingle, 4, 3, 8);
  // The magnitude of INT32_MIN is one more than int32_t can hold, so negating it in that type
  // would overflow.
  EXPECT_EQ(RotateBitmap(bitmap.get(), INT32_MIN, 0, 0), RESULT_OK);
  EXPECT_EQ(bitmap.record.width, 4);
  // Turns the result of the previous call again. 2147483647 is 59652 full turns plus 11647, so
  // this also takes the general path.
  EXPECT_EQ(RotateBitmap(bitmap.get(), INT32_MAX, ROTATE_RESIZE, 0), RESULT_OK);
}

}  // namespace
}  // namespace cut

namespace cut {
namespace {

// The frame RotatedFrame predicts is the one the turn makes: seeded sizes,
// angles, flags and perspectives (mirrored ones turn the other way in
// storage), the fast paths and the general one.
TEST(RotatedFrame, PredictsTheSizeOfEveryTurn) {
  uint32_t seed = 20261225;
  // A linear congruential generator with unsigned wraparound, giving 0 to n - 1. The shift drops
  // the low bits, which repeat with short periods. The fixed seed makes each run draw the same
  // cases, and adding or reordering draws changes all later ones.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const int32_t angles[] = {0, 9000, -9000, 18000, 27000, 4500, 3000, 123, -4517, 35999, 36000 * 3 + 17};
  for (int round = 0; round < 60; ++round) {
    const int32_t width = 1 + static_cast<int32_t>(next(40));
    // Every fifth round is square, so that quarter turns without ROTATE_RESIZE can also take the
    // exact path; round 15, for instance, pairs a square with angles[4], 27000.
    const int32_t height = round % 5 == 0 ? width : 1 + static_cast<int32_t>(next(40));
    // The first 22 rounds go through the 11 listed angles twice with different sizes; later ones
    // draw from -36000 to 36000 inclusive.
    const int32_t angle = round < 22 ? angles[round % 11] : static_cast<int32_t>(next(72001)) - 36000;
    const uint32_t flags = next(2) != 0 ? ROTATE_RESIZE : 0;
    const uint32_t perspective = next(8);
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " angle " + std::to_string(angle) +
                 " flags " + std::to_string(flags) + " perspective " + std::to_string(perspective));
    ModelBitmap bitmap(StorageKind::kSingle, width, height, 8);
    ASSERT_TRUE(bitmap.ok());
    bitmap.record.viewPerspective = perspective;
    int64_t frameWidth = 0, frameHeight = 0;
    // The prediction works from numbers alone, so it is given the size before the turn and checked
    // against the record afterwards.
    RotatedFrame(width, height, perspective, angle, flags, &frameWidth, &frameHeight);
    ASSERT_EQ(RotateBitmap(bitmap.get(), angle, flags, 0), RESULT_OK);
    EXPECT_EQ(frameWidth, bitmap.record.width);
    EXPECT_EQ(frameHeight, bitmap.record.height);
  }
  // The worked case: 100 x 100 by 45 degrees is 141 x 140.
  int64_t frameWidth = 0, frameHeight = 0;
  // The exact diagonal is 141.42, yet the two sides differ by one, so this pins the rounding of
  // each side separately.
  RotatedFrame(100, 100, PERSPECTIVE_TOP_LEFT, 4500, ROTATE_RESIZE, &frameWidth, &frameHeight);
  EXPECT_EQ(frameWidth, 141);
  EXPECT_EQ(frameHeight, 140);
}

}  // namespace
}  // namespace cut

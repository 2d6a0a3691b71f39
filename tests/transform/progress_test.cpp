// Progress stepping: the quotient and remainder carry, stops, no callback,
// and a transform of no steps.
#include "transform/progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/transform/progress_recorder.h"

namespace cut {
namespace {

// Runs a stepper from start to end and hands back what the callback saw: one value from Start,
// then those of the steps that moved it. With no steps the value has to stay at start.
std::vector<int32_t> Reported(uint32_t start, uint32_t end, uint32_t steps) {
  test::ProgressRecorder recorder;
  ProgressStepper progress(start, end, steps);
  EXPECT_EQ(progress.Start(), RESULT_OK);
  for (uint32_t i = 0; i < steps; ++i) EXPECT_EQ(progress.Step(), RESULT_OK);
  EXPECT_EQ(progress.value(), steps == 0 ? start : end);
  EXPECT_TRUE(recorder.wordsMatched());
  return recorder.values();
}

// From 20 to 30 in 4 steps the quotient is 2 and the remainder 2; the remainder adds up to 2, then
// 4, and reaching 4 gives every second step one more: 22, 25, 27, 30.
TEST(ProgressStepper, SpreadsTheRangeWithACarry) {
  EXPECT_EQ(Reported(0, 100, 3), (std::vector<int32_t>{0, 33, 66, 100}));
  EXPECT_EQ(Reported(20, 30, 4), (std::vector<int32_t>{20, 22, 25, 27, 30}));
  EXPECT_EQ(Reported(0, 100, 1), (std::vector<int32_t>{0, 100}));
}

TEST(ProgressStepper, ReportsOnlyWhenTheValueMovesOverManySteps) {
  std::vector<int32_t> want = {0};
  for (int32_t v = 1; v <= 100; ++v) want.push_back(v);
  EXPECT_EQ(Reported(0, 100, 300), want);  // every third step only
}

TEST(ProgressStepper, NoStepsReportsTheStartOnly) {
  EXPECT_EQ(Reported(0, 100, 0), (std::vector<int32_t>{0}));
}

TEST(ProgressStepper, AnyResultButOkStops) {
  {
    // Start makes call 0 and each Step one more, so call 2 is the second Step.
    test::ProgressRecorder recorder(/*stopAtCall=*/2, /*stopValue=*/-5);
    ProgressStepper progress(0, 100, 4);
    EXPECT_EQ(progress.Start(), RESULT_OK);
    EXPECT_EQ(progress.Step(), RESULT_OK);
    EXPECT_EQ(progress.Step(), -5);
  }
  // The block above ended the first recorder, as only one can be current at a time.
  test::ProgressRecorder stopsWithTwo(0, 2);  // 2 is not RESULT_OK either
  ProgressStepper progress(0, 100, 4);
  EXPECT_EQ(progress.Start(), 2);
}

TEST(ProgressStepper, WithoutACallbackNothingIsReported) {
  ASSERT_EQ(GetProgressCallback(nullptr), nullptr);
  ProgressStepper progress(0, 100, 2);
  EXPECT_FALSE(progress.active());
  EXPECT_EQ(progress.Start(), RESULT_OK);
  EXPECT_EQ(progress.Step(), RESULT_OK);
}

}  // namespace
}  // namespace cut

// Rotations on worker threads: with any number of threads the general
// rotation and the quarter turn give the same bitmap as one thread, make the
// same progress reports on the calling thread, and stop the same way. A
// table crosses depths, storage kinds, methods, angles, directions and sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/colour.h"
#include "platform/failure_injection.h"
#include "platform/palette.h"
#include "runtime/result.h"
#include "runtime/settings.h"
#include "tests/support/pixel_model.h"
#include "tests/transform/progress_recorder.h"
#include "transform/rotate.h"

namespace cut {
namespace {

using test::ModelBitmap;
using test::PixelImage;
using test::StorageKind;

// The calling thread's worker setting for one scope.
class WorkerThreadsDuring {
 public:
  // SetWorkerThreads returns the count it replaces, which is kept here so that the destructor can
  // put it back.
  explicit WorkerThreadsDuring(int32_t count) : previous_(SetWorkerThreads(count)) {}
  ~WorkerThreadsDuring() { SetWorkerThreads(previous_); }
  // A copy would put the old count back a second time, perhaps after a later setting had been
  // made.
  WorkerThreadsDuring(const WorkerThreadsDuring&) = delete;
  WorkerThreadsDuring& operator=(const WorkerThreadsDuring&) = delete;

 private:
  int32_t previous_;
};

// The table below fills the fields by position, so a field added or moved here shifts the values
// of its rows.
struct Case {
  StorageKind kind;
  int32_t bpp;
  bool grey;  // 16 bits: grey samples
  int32_t width, height;
  // In hundredths of a degree: 1250 is 12.5 degrees and 9000 a quarter turn.
  int32_t angle;  // requested
  uint32_t flags;
  uint32_t perspective;
};

std::string Describe(const Case& c, int32_t threads) {
  return std::string(test::StorageKindName(c.kind)) + " " + std::to_string(c.bpp) + " bits " +
         std::to_string(c.width) + "x" + std::to_string(c.height) + " angle " +
         std::to_string(c.angle) + " flags " + std::to_string(c.flags) + " perspective " +
         std::to_string(c.perspective) + " threads " + std::to_string(threads);
}

// What a run leaves behind that a change in the number of threads could alter; ExpectSame checks
// it field by field.
struct Outcome {
  int32_t result;
  int32_t width, height, xResolution, yResolution;
  PixelImage pixels;
  std::vector<int32_t> reports;
  bool onCallingThread;
};

// Makes a fresh bitmap for each run, since the rotation works in place, and turns it under the
// given worker setting. stopAtCall counts progress reports from 0, and -1 lets the rotation run to
// its end; a stopped one returns -7.
Outcome Turn(const Case& c, int32_t threads, int32_t stopAtCall) {
  WorkerThreadsDuring setting(threads);
  ModelBitmap bitmap(c.kind, c.width, c.height, c.bpp);
  EXPECT_TRUE(bitmap.ok());
  bitmap.record.viewPerspective = c.perspective;
  // Two different values, so that exchanged resolutions would show in the comparison.
  bitmap.record.xResolution = 300;
  bitmap.record.yResolution = 120;
  uint32_t palette = 0;
  if (c.bpp == 8) bitmap.record.palette = palette = CreateGreyPalette(8);
  if (c.bpp == 16 && c.grey) bitmap.record.colourOrder = COLOUR_ORDER_GREY;
  // The seed depends on the depth alone (101 for 24 bits), so the runs of one case all start from
  // the same picture.
  test::WritePixels(bitmap.get(), test::RandomImage(c.width, c.height, c.bpp, 77u + c.bpp));
  Outcome out{};
  {
    test::ProgressRecorder recorder(stopAtCall, -7);
    out.result = RotateWithProgress(bitmap.get(), c.angle, c.flags, COLOUR_INDEX_FLAG | 5, 0, 1000);
    out.reports = recorder.values();
    out.onCallingThread = recorder.onCallingThread();
  }
  // Read after the rotation, which may have changed the size: 100x70 turned by 9000 with
  // ROTATE_RESIZE becomes 70x100.
  out.width = bitmap.record.width;
  out.height = bitmap.record.height;
  out.xResolution = bitmap.record.xResolution;
  out.yResolution = bitmap.record.yResolution;
  out.pixels = test::ReadPixels(bitmap.get());
  if (palette != 0) platform::DeleteDrawingObject(palette);
  return out;
}

// Uses EXPECT throughout, so one mismatch does not hide the others. The calling-thread flag is
// demanded of `have` itself rather than compared, since two equal wrong values would pass.
void ExpectSame(const Outcome& have, const Outcome& want) {
  EXPECT_EQ(have.result, want.result);
  EXPECT_EQ(have.width, want.width);
  EXPECT_EQ(have.height, want.height);
  EXPECT_EQ(have.xResolution, want.xResolution);
  EXPECT_EQ(have.yResolution, want.yResolution);
  EXPECT_EQ(test::FirstDifference(have.pixels, want.pixels), "");
  EXPECT_EQ(have.reports, want.reports);
  EXPECT_TRUE(have.onCallingThread);
}

constexpr uint32_t kCubic = ROTATE_RESIZE | ROTATE_CUBIC;
constexpr uint32_t kLinear = ROTATE_RESIZE | ROTATE_LINEAR;
constexpr uint32_t kNearest = ROTATE_RESIZE;

// General rotations, and quarter turns (9000 and -9000 with ROTATE_RESIZE)
// of the whole-byte depths that the threads share and of others that stay
// on one thread.
const Case kCases[] = {
    {StorageKind::kSingle, 24, false, 61, 45, 1250, kCubic, 0},
    {StorageKind::kTiled, 24, false, 40, 37, -3333, kLinear, 0},
    {StorageKind::kSingle, 8, false, 70, 33, 4500, kCubic, 5},
    {StorageKind::kTiled, 8, false, 33, 70, 12345, kNearest, 0},
    {StorageKind::kSingle, 16, true, 45, 30, 2000, kCubic, 2},
    {StorageKind::kSingle, 16, false, 30, 45, -700, kLinear, 0},
    {StorageKind::kSingle, 12, false, 39, 28, 3100, kCubic, 0},
    {StorageKind::kTiled, 32, false, 29, 40, 26000, kCubic, 0},
    {StorageKind::kSingle, 48, false, 30, 20, 1000, kLinear, 7},
    {StorageKind::kSingle, 64, false, 25, 31, -8000, kCubic, 0},
    {StorageKind::kSingle, 1, false, 77, 30, 1500, kNearest, 0},
    {StorageKind::kTiled, 4, false, 30, 41, 900, kNearest, 0},
    {StorageKind::kDisk, 24, false, 20, 17, 1250, kCubic, 0},      // one thread only
    {StorageKind::kCompressed, 1, false, 40, 30, 1250, kNearest, 0},
    {StorageKind::kSingle, 24, false, 50, 20, 9000, 0, 0},        // non-square, no resize
    {StorageKind::kSingle, 8, false, 100, 70, 9000, ROTATE_RESIZE, 0},
    {StorageKind::kTiled, 8, false, 70, 100, -9000, ROTATE_RESIZE, 0},
    {StorageKind::kSingle, 24, false, 67, 130, 9000, ROTATE_RESIZE, 5},
    {StorageKind::kTiled, 16, false, 33, 9, -9000, ROTATE_RESIZE, 1},
    {StorageKind::kSingle, 32, false, 5, 80, 9000, ROTATE_RESIZE, 0},
    {StorageKind::kSingle, 48, false, 40, 3, -9000, ROTATE_RESIZE, 0},
    {StorageKind::kTiled, 64, false, 17, 23, 9000, ROTATE_RESIZE, 0},
    {StorageKind::kSingle, 8, false, 1, 1, 9000, ROTATE_RESIZE, 0},
    {StorageKind::kSingle, 1, false, 45, 19, 9000, ROTATE_RESIZE, 0},
    {StorageKind::kSingle, 12, false, 15, 22, -9000, ROTATE_RESIZE, 0},
    {StorageKind::kUserData, 24, false, 20, 30, 9000, ROTATE_RESIZE, 0},
};

// The one-thread run is the reference, and it must succeed first: two runs that fail alike would
// otherwise count as equal.
TEST(WorkerThreads, EveryCountGivesTheResultAndReportsOfOneThread) {
  for (const Case& c : kCases) {
    const Outcome one = Turn(c, 1, -1);
    ASSERT_EQ(one.result, RESULT_OK) << Describe(c, 1);
    for (int32_t threads : {2, 3, 8}) {
      SCOPED_TRACE(Describe(c, threads));
      ExpectSame(Turn(c, threads, -1), one);
    }
  }
}

// A full run first counts the reports, to place the stops at the first, second, middle and last of
// them: 10 reports give 0, 1, 5 and 9. Each case needs at least 2 reports, or stop 1 would never
// be reached and the assertion on -7 would fail.
TEST(WorkerThreads, AStopEndsTheWorkAsOnOneThread) {
  for (const Case& c : kCases) {
    const Outcome whole = Turn(c, 1, -1);
    const int32_t calls = static_cast<int32_t>(whole.reports.size());
    for (int32_t stopAt : {0, 1, calls / 2, calls - 1}) {
      const Outcome one = Turn(c, 1, stopAt);
      ASSERT_EQ(one.result, -7) << Describe(c, 1) << " stop at " << stopAt;
      for (int32_t threads : {2, 6}) {
        SCOPED_TRACE(Describe(c, threads) + " stop at " + std::to_string(stopAt));
        ExpectSame(Turn(c, threads, stopAt), one);
      }
    }
  }
}

// Workers that cannot be started leave their share to the others.
TEST(WorkerThreads, ThreadsThatCannotStartChangeNothing) {
  int32_t fired = 0;
  for (const Case& c : kCases) {
    const Outcome one = Turn(c, 1, -1);
    // The number of thread starts that succeed before one fails: with 0 the first start fails,
    // with 1 the second.
    for (uint32_t started : {0u, 1u}) {
      SCOPED_TRACE(Describe(c, 4) + ", the start after " + std::to_string(started) + " fails");
      platform::ArmPlatformFailure(platform::kFailThreads, started);
      const Outcome some = Turn(c, 4, -1);
      // Asked before the failure is disarmed. Disarming comes before the next case, whose
      // reference run must not meet it.
      fired += platform::PlatformFailureFired() ? 1 : 0;
      platform::DisarmPlatformFailure();
      ExpectSame(some, one);
    }
  }
  // Without this count the test could pass with no start ever failing. The 26 cases with 2
  // settings give 52 runs, some of which stay on one thread.
  EXPECT_GT(fired, 20);  // most cases start workers
}

}  // namespace
}  // namespace cut

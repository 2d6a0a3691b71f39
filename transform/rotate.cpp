// Rotation entry and dispatch: each angle goes to the cheapest method that
// gives its result exactly.
#include "transform/rotate.h"

#include "runtime/result.h"
#include "transform/any_angle.h"
#include "transform/flip.h"
#include "transform/progress.h"
#include "transform/quarter_turn.h"

namespace cut {

namespace {

// theta counts counter-clockwise in 0..35999 (64 bits: -INT32_MIN exists).
int32_t DispatchAngle(int32_t angle) {
  int64_t theta = (-static_cast<int64_t>(angle)) % 36000;
  // The remainder keeps the sign of the negated angle, so a clockwise 9000 gives -9000 and becomes
  // 27000 here, while -45000 gives 45000 and is already reduced to 9000.
  if (theta < 0) theta += 36000;
  return static_cast<int32_t>(theta);
}

// Quarter turns are exact when the size may change or the bitmap is square.
bool MayTurnExactly(int32_t width, int32_t height, uint32_t flags) {
  return (flags & ROTATE_RESIZE) != 0 || width == height;
}

}  // namespace

ResultCode RotateBitmap(BitmapRecord* bitmap, int32_t angle, uint32_t flags, uint32_t fillColour) {
  return RotateWithProgress(bitmap, angle, flags, fillColour, 0, 100);
}

ResultCode RotateWithProgress(BitmapRecord* bitmap, int32_t angle, uint32_t flags,
                              uint32_t fillColour, uint32_t progressStart, uint32_t progressEnd) {
  // The null test has to come first, as the second test reads the record's flags.
  if (bitmap == nullptr || (bitmap->flags & BITMAP_ALLOCATED) == 0) return RESULT_BAD_BITMAP;

  const int32_t theta = DispatchAngle(angle);
  const bool mayTurnExactly = MayTurnExactly(bitmap->width, bitmap->height, flags);

  switch (theta) {
    // Whole turns, such as 36000, land here too: the pixels stay untouched, but progress still
    // runs as a single step, and its result is returned.
    case 0: {
      ProgressStepper progress(progressStart, progressEnd, 1);
      const ResultCode started = progress.Start();
      if (started != RESULT_OK) return started;
      return progress.Step();
    }
    // As theta runs counter-clockwise, this is a request of -9000 or 27000.
    case 9000:
      if (mayTurnExactly) return RotateQuarterTurn(bitmap, 0, progressStart, progressEnd);
      // A bitmap that is not square and must keep its size leaves the switch and takes the general
      // rotation.
      break;
    // A half turn keeps width and height, so it needs no test of the flags or the shape.
    case 18000:
      return RotateHalfTurn(bitmap, progressStart, progressEnd);
    case 27000:
      if (mayTurnExactly) return RotateQuarterTurn(bitmap, 1, progressStart, progressEnd);
      break;
    default:
      break;
  }
  return RotateAnyAngle(bitmap, theta, flags, fillColour, progressStart, progressEnd);
}

void RotatedFrame(int32_t width, int32_t height, uint32_t viewPerspective, int32_t angle,
                  uint32_t flags, int64_t* frameWidth, int64_t* frameHeight) {
  const int32_t theta = DispatchAngle(angle);
  *frameWidth = width;
  *frameHeight = height;
  if (theta == 0 || theta == 18000) return;
  // This must remain the same test as in RotateWithProgress, or the reported frame would differ
  // from the result. With ROTATE_RESIZE, 200 x 100 becomes 100 x 200.
  if ((theta == 9000 || theta == 27000) && MayTurnExactly(width, height, flags)) {
    *frameWidth = height;
    *frameHeight = width;
    return;
  }
  AnyAngleFrame(width, height, viewPerspective, theta, flags, frameWidth, frameHeight);
}

}  // namespace cut

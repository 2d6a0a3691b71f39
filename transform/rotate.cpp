// Rotation entry and dispatch: each angle goes to the cheapest method that
// gives its result exactly.
#include "transform/rotate.h"

#include "runtime/result.h"
#include "transform/any_angle.h"
#include "transform/flip.h"
#include "transform/progress.h"
#include "transform/quarter_turn.h"

namespace cut {

ResultCode RotateBitmap(BitmapRecord* bitmap, int32_t angle, uint32_t flags, uint32_t fillColour) {
  return RotateWithProgress(bitmap, angle, flags, fillColour, 0, 100);
}

ResultCode RotateWithProgress(BitmapRecord* bitmap, int32_t angle, uint32_t flags,
                              uint32_t fillColour, uint32_t progressStart, uint32_t progressEnd) {
  if (bitmap == nullptr || (bitmap->flags & BITMAP_ALLOCATED) == 0) return RESULT_BAD_BITMAP;

  // theta counts counter-clockwise in 0..35999 (64 bits: -INT32_MIN exists).
  int64_t theta = (-static_cast<int64_t>(angle)) % 36000;
  if (theta < 0) theta += 36000;
  const bool mayTurnExactly = (flags & ROTATE_RESIZE) != 0 || bitmap->width == bitmap->height;

  switch (theta) {
    case 0: {
      ProgressStepper progress(progressStart, progressEnd, 1);
      const ResultCode started = progress.Start();
      if (started != RESULT_OK) return started;
      return progress.Step();
    }
    case 9000:
      if (mayTurnExactly) return RotateQuarterTurn(bitmap, 0, progressStart, progressEnd);
      break;
    case 18000:
      return RotateHalfTurn(bitmap, progressStart, progressEnd);
    case 27000:
      if (mayTurnExactly) return RotateQuarterTurn(bitmap, 1, progressStart, progressEnd);
      break;
    default:
      break;
  }
  return RotateAnyAngle(bitmap, static_cast<int32_t>(theta), flags, fillColour, progressStart,
                        progressEnd);
}

}  // namespace cut

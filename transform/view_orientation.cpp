// View perspectives and the perspective change.
//
// Each perspective is defined by how it shows a stored pixel in the view;
// its flip-then-clockwise-turn form (F, a) is derived from that at compile
// time, and every change composes two such forms into one flip and one turn.
#include "transform/view_orientation.h"

#include <array>
#include <optional>

#include "bitmap/clone.h"
#include "bitmap/row_access.h"
#include "runtime/result.h"
#include "runtime/settings.h"
#include "transform/flip.h"
#include "transform/rotate.h"

namespace cut {
namespace {

// The linear part of a mapping of stored pixel (x, y) to the view:
// column = xx*x + xy*y + c, row = yx*x + yy*y + r. The constants only keep
// the result inside the picture, so orientation needs the matrix alone.
struct Orientation {
  int xx, xy, yx, yy;
  constexpr bool operator==(const Orientation&) const = default;
};

// `outer` applied after `inner`.
constexpr Orientation Compose(Orientation outer, Orientation inner) {
  return {outer.xx * inner.xx + outer.xy * inner.yx, outer.xx * inner.xy + outer.xy * inner.yy,
          outer.yx * inner.xx + outer.yy * inner.yx, outer.yx * inner.xy + outer.yy * inner.yy};
}

constexpr Orientation kIdentity{1, 0, 0, 1};
constexpr Orientation kFlip{1, 0, 0, -1};          // (x, y) -> (x, H-1-y)
constexpr Orientation kClockwiseTurn{0, -1, 1, 0};  // (x, y) -> (H-1-y, x)

constexpr uint32_t kPerspectiveCount = 9;  // values 0 to 8; 6 is undefined

struct PerspectiveView {
  bool defined;
  Orientation view;
};

// Where each perspective shows stored pixel (x, y) of a W x H bitmap.
constexpr std::array<PerspectiveView, kPerspectiveCount> kViews = {{
    {true, {1, 0, 0, 1}},     // 0 top left:     (x, y)
    {true, {-1, 0, 0, 1}},    // 1 top right:    (W-1-x, y)
    {true, {1, 0, 0, -1}},    // 2 bottom left:  (x, H-1-y)
    {true, {-1, 0, 0, -1}},   // 3 bottom right: (W-1-x, H-1-y)
    {true, {0, -1, 1, 0}},    // 4 right top:    (H-1-y, x)
    {true, {0, 1, 1, 0}},     // 5 left top:     (y, x)
    {false, {0, 0, 0, 0}},    // 6 undefined
    {true, {0, -1, -1, 0}},   // 7 right bottom: (H-1-y, W-1-x)
    {true, {0, 1, -1, 0}},    // 8 left bottom:  (y, W-1-x)
}};

struct FlipAndTurn {
  bool defined;
  int32_t flip;   // 0 or 1: rows flipped first
  int32_t angle;  // then turned clockwise by 0, 90, 180 or 270 degrees
};

constexpr FlipAndTurn Decompose(Orientation view) {
  for (int32_t flip = 0; flip <= 1; ++flip) {
    Orientation turned = flip ? kFlip : kIdentity;
    for (int32_t quarter = 0; quarter < 4; ++quarter) {
      if (turned == view) return {true, flip, 90 * quarter};
      turned = Compose(kClockwiseTurn, turned);
    }
  }
  return {false, 0, 0};
}

constexpr std::array<FlipAndTurn, kPerspectiveCount> MakePerspectiveTable() {
  std::array<FlipAndTurn, kPerspectiveCount> table{};
  for (uint32_t value = 0; value < kPerspectiveCount; ++value) {
    if (kViews[value].defined) table[value] = Decompose(kViews[value].view);
  }
  return table;
}

// (F, a) of every perspective value.
constexpr std::array<FlipAndTurn, kPerspectiveCount> kPerspectiveTable = MakePerspectiveTable();

static_assert(kPerspectiveTable[PERSPECTIVE_TOP_RIGHT].flip == 1 &&
              kPerspectiveTable[PERSPECTIVE_TOP_RIGHT].angle == 180);
static_assert(kPerspectiveTable[PERSPECTIVE_RIGHT_BOTTOM].flip == 1 &&
              kPerspectiveTable[PERSPECTIVE_RIGHT_BOTTOM].angle == 270);
static_assert(!kPerspectiveTable[6].defined);
static_assert([] {
  for (uint32_t value = 0; value < kPerspectiveCount; ++value) {
    if (kViews[value].defined != kPerspectiveTable[value].defined) return false;
  }
  return true;
}());

std::optional<FlipAndTurn> Lookup(uint32_t perspective) {
  if (perspective >= kPerspectiveCount || !kPerspectiveTable[perspective].defined) {
    return std::nullopt;
  }
  return kPerspectiveTable[perspective];
}

}  // namespace

PerspectiveLayout LayoutOfPerspective(uint32_t perspective) {
  if (perspective >= kPerspectiveCount || !kViews[perspective].defined) {
    return {false, false, false, false};
  }
  // Without an exchange the view's column comes from stored x and its row
  // from stored y; with one, the other way round. A negative factor mirrors.
  const Orientation view = kViews[perspective].view;
  if (view.xx != 0) return {true, false, view.xx < 0, view.yy < 0};
  return {true, true, view.yx < 0, view.xy < 0};
}

namespace {

// The perspective that shows `flip`ped stored data as `perspective` showed
// the unflipped data.
uint32_t PerspectiveAfterFlip(uint32_t perspective) {
  const Orientation wanted = Compose(kViews[perspective].view, kFlip);
  for (uint32_t value = 0; value < kPerspectiveCount; ++value) {
    if (kViews[value].defined && kViews[value].view == wanted) return value;
  }
  return perspective;  // unreachable: the eight views are closed under a flip
}

// Parks the calling thread's progress callback for the guard's lifetime.
class ParkedProgress {
 public:
  ParkedProgress() : callback_(GetProgressCallback(&userData_)) {
    SetProgressCallback(nullptr, 0);
  }
  ~ParkedProgress() { SetProgressCallback(callback_, userData_); }
  ParkedProgress(const ParkedProgress&) = delete;
  ParkedProgress& operator=(const ParkedProgress&) = delete;

 private:
  HostWord userData_ = 0;
  ProgressFn callback_;
};

// Takes a clone back unless the work that made it succeeds.
class CloneUndo {
 public:
  CloneUndo(BitmapRecord* clone, uint32_t options) : clone_(clone), options_(options) {}
  ~CloneUndo() {
    if (clone_ != nullptr) (void)UndoClone(clone_, options_);
  }
  void Keep() { clone_ = nullptr; }
  CloneUndo(const CloneUndo&) = delete;
  CloneUndo& operator=(const CloneUndo&) = delete;

 private:
  BitmapRecord* clone_;
  uint32_t options_;
};

}  // namespace

ResultCode PlanPerspectiveChange(uint32_t current, uint32_t target, int32_t* flipOut,
                                 int32_t* angleOut) {
  const std::optional<FlipAndTurn> from = Lookup(current);
  const std::optional<FlipAndTurn> to = Lookup(target);
  if (!from || !to || flipOut == nullptr || angleOut == nullptr) return RESULT_BAD_PARAMETER;
  // Undo the target's view and apply the current one: a flip before a turn
  // reverses the turn's sense, hence the sign depends on the target's flip.
  const int32_t angle = to->flip ? to->angle - from->angle : from->angle - to->angle;
  *flipOut = from->flip ^ to->flip;
  *angleOut = (angle % 360 + 360) % 360;
  return RESULT_OK;
}

ResultCode ApplyPerspectiveChange(BitmapRecord* destination, BitmapRecord* source, uint32_t target,
                                  uint32_t options) {
  if (source == nullptr) return RESULT_BAD_PARAMETER;
  // Cloning a record into itself would clear it first.
  if (destination == source) destination = nullptr;

  BitmapRecord* working = source;
  std::optional<CloneUndo> undo;
  if (destination != nullptr) {
    const ResultCode cloned = CloneBitmap(destination, source, source->width, source->height,
                                          source->bitsPerPixel, options);
    if (cloned != RESULT_OK) return cloned;
    undo.emplace(destination, options);
    const ResultCode copied = CopyBitmapData(destination, source);
    if (copied != RESULT_OK) return copied;
    working = destination;
  }

  if (working->viewPerspective == target) {
    if (undo) undo->Keep();
    return RESULT_OK;
  }
  int32_t flip = 0;
  int32_t angle = 0;
  if (PlanPerspectiveChange(working->viewPerspective, target, &flip, &angle) != RESULT_OK) {
    return RESULT_BAD_PARAMETER;
  }

  const ParkedProgress parked;
  const uint32_t previous = working->viewPerspective;
  if (flip) {
    const ResultCode flipped = FlipBitmap(working);
    if (flipped != RESULT_OK) return flipped;
  }
  // The rotation reverses its sense for mirrored perspectives; the data must
  // be turned as stored.
  working->viewPerspective = PERSPECTIVE_TOP_LEFT;
  if (angle != 0) {
    const void* storageBefore = working->data;
    const ResultCode rotated = RotateBitmap(working, angle * 100, ROTATE_RESIZE, 0);
    if (rotated != RESULT_OK) {
      if (destination != nullptr) return rotated;  // the clone is taken back
      if (working->data != storageBefore) {
        // The record was replaced by the turned bitmap (a conversion after
        // the turn failed): the picture is already in the target's layout.
        working->viewPerspective = target;
      } else if (!flip) {
        working->viewPerspective = previous;
      } else if (FlipBitmap(working) == RESULT_OK) {
        working->viewPerspective = previous;
      } else {
        // The rows stay flipped; record the perspective that still shows
        // the same picture.
        working->viewPerspective = PerspectiveAfterFlip(previous);
      }
      return rotated;
    }
  }
  working->viewPerspective = target;
  if (undo) undo->Keep();
  return RESULT_OK;
}

ResultCode ChangeViewPerspective(BitmapRecord* destination, BitmapRecord* source, uint32_t target) {
  if (source == nullptr || (source->flags & BITMAP_ALLOCATED) == 0) return RESULT_BAD_PARAMETER;
  if (destination == source) destination = nullptr;
  const uint32_t options =
      destination != nullptr ? CLONE_ALLOCATE | CLONE_COPY_PALETTE | CLONE_SEPARATE_STATE : 0;
  return ApplyPerspectiveChange(destination, source, target, options);
}

}  // namespace cut

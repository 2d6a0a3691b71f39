// Progress stepping shared by the transforms.
#include "transform/progress.h"

#include "runtime/result.h"

namespace cut {

ProgressStepper::ProgressStepper(uint32_t progressStart, uint32_t progressEnd, uint32_t steps)
    : callback_(nullptr), value_(progressStart), steps_(steps) {
  // userData_ is initialised before the body runs, so fetch the pair here.
  callback_ = GetProgressCallback(&userData_);
  // A transform of no steps reports its start only; nothing is divided.
  if (steps_ != 0) {
    const uint32_t range = progressEnd - progressStart;
    quotient_ = range / steps_;
    remainder_ = range % steps_;
  }
}

int32_t ProgressStepper::Start() {
  if (callback_ == nullptr) return RESULT_OK;
  return callback_(static_cast<int32_t>(value_), userData_);
}

int32_t ProgressStepper::Step() {
  if (callback_ == nullptr || steps_ == 0) return RESULT_OK;
  value_ += quotient_;
  carry_ += remainder_;
  if (carry_ >= steps_) {
    carry_ -= steps_;
    value_ += 1;
  } else if (quotient_ == 0) {
    return RESULT_OK;
  }
  return callback_(static_cast<int32_t>(value_), userData_);
}

}  // namespace cut

// Progress stepping shared by the transforms.
#include "transform/progress.h"

#include "runtime/result.h"

namespace cut {

namespace {

// The host's answer stands as the transform's result: RESULT_OK goes on,
// any other value stops the work and is passed on as it came.
ResultCode Report(ProgressFn callback, uint32_t value, HostWord userData) {
  return static_cast<ResultCode>(callback(static_cast<int32_t>(value), userData));
}

}  // namespace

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

ResultCode ProgressStepper::Start() {
  if (callback_ == nullptr) return RESULT_OK;
  return Report(callback_, value_, userData_);
}

ResultCode ProgressStepper::Step() {
  if (callback_ == nullptr || steps_ == 0) return RESULT_OK;
  value_ += quotient_;
  carry_ += remainder_;
  if (carry_ >= steps_) {
    carry_ -= steps_;
    value_ += 1;
  } else if (quotient_ == 0) {
    return RESULT_OK;
  }
  return Report(callback_, value_, userData_);
}

}  // namespace cut

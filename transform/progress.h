// Progress stepping shared by the transforms: n steps spread a percentage
// range with a quotient and a remainder carry. Without a progress callback on
// the calling thread nothing is reported. Any result but RESULT_OK stops.
#pragma once

#include <cstdint>

#include "runtime/result.h"
#include "runtime/settings.h"

namespace cut {

// Spreads `steps` steps over progressStart to progressEnd and reports them.
class ProgressStepper {
 public:
  // Fetches the thread's callback; reports nothing yet.
  ProgressStepper(uint32_t progressStart, uint32_t progressEnd, uint32_t steps);
  // Reports progressStart; returns RESULT_OK or the callback's stopping value.
  [[nodiscard]] ResultCode Start();
  // Advances one step and reports as the carry rule says.
  [[nodiscard]] ResultCode Step();
  // Whether the thread has a progress callback.
  bool active() const { return callback_ != nullptr; }
  // The progress value reached so far (progressStart before the first step).
  uint32_t value() const { return value_; }

 private:
  ProgressFn callback_;
  HostWord userData_ = 0;
  uint32_t value_;
  uint32_t carry_ = 0;
  uint32_t quotient_ = 0;
  uint32_t remainder_ = 0;
  uint32_t steps_;
};

}  // namespace cut

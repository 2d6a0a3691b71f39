// A progress callback for transform tests: installed on the calling thread
// for the scope of one object, it records every reported value, notes
// whether every call came on that thread, and can stop the work at a chosen
// call with a chosen result.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/threads.h"
#include "runtime/result.h"
#include "runtime/settings.h"

namespace cut::test {

class ProgressRecorder {
 public:
  // stopAtCall: 0-based index of the call that returns stopValue; -1 never.
  explicit ProgressRecorder(int32_t stopAtCall = -1, int32_t stopValue = 0)
      : stopAtCall_(stopAtCall), stopValue_(stopValue), thread_(platform::CurrentThreadId()) {
    current_ = this;
    previous_ = SetProgressCallback(&Report, kWord, &previousWord_);
  }
  ~ProgressRecorder() {
    SetProgressCallback(previous_, previousWord_, nullptr);
    current_ = nullptr;
  }
  ProgressRecorder(const ProgressRecorder&) = delete;
  ProgressRecorder& operator=(const ProgressRecorder&) = delete;

  const std::vector<int32_t>& values() const { return values_; }
  bool wordsMatched() const { return wordsMatched_; }
  bool onCallingThread() const { return onCallingThread_; }

  static constexpr uint32_t kWord = 0x5EED;

 private:
  static ProgressFn SetProgressCallback(ProgressFn fn, cut::HostWord word, cut::HostWord* oldWord) {
    cut::HostWord w = 0;
    ProgressFn old = GetProgressCallback(&w);
    if (oldWord != nullptr) *oldWord = w;
    cut::SetProgressCallback(fn, word);
    return old;
  }
  static int32_t CUT_CDECL Report(int32_t value, cut::HostWord word) {
    ProgressRecorder* self = current_;
    if (word != kWord) self->wordsMatched_ = false;
    if (platform::CurrentThreadId() != self->thread_) self->onCallingThread_ = false;
    const int32_t index = static_cast<int32_t>(self->values_.size());
    self->values_.push_back(value);
    return index == self->stopAtCall_ ? self->stopValue_ : RESULT_OK;
  }

  static inline ProgressRecorder* current_ = nullptr;
  int32_t stopAtCall_;
  int32_t stopValue_;
  uint32_t thread_;
  bool wordsMatched_ = true;
  bool onCallingThread_ = true;
  std::vector<int32_t> values_;
  ProgressFn previous_ = nullptr;
  cut::HostWord previousWord_ = 0;
};

}  // namespace cut::test

// Test hooks: two environment variables with which the tests of cutconv
// imitate what they cannot arrange from outside. Unset, they change nothing.
//
//   CUTCONV_TEST_WRITE_LIMIT=N  the files of one output take at most N bytes
//                               in all; later writes fall short, as on a full
//                               disk.
//   CUTCONV_TEST_STOP=STEP      the process ends at once, with exit status
//                               kStopExitStatus and nothing cleaned up, when
//                               an output reaches STEP (a step name of
//                               publish.h), as if it were killed there.
//   CUTCONV_TEST_SWAP_BEFORE_LOAD=PATH
//                               the file PATH is renamed over a CUT input
//                               just before the module's load opens it, as
//                               if another process replaced the input then.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cutconv {

inline constexpr int kStopExitStatus = 99;

// The byte budget of one output's files, or UINT64_MAX without the hook.
inline uint64_t TestWriteLimit() {
  static const uint64_t limit = [] {
    const char* text = std::getenv("CUTCONV_TEST_WRITE_LIMIT");
    if (text == nullptr || *text == '\0') return UINT64_MAX;
    return static_cast<uint64_t>(std::strtoull(text, nullptr, 10));
  }();
  return limit;
}

// Ends the process when the hook names `step`.
inline void TestStopPoint(const char* step) {
  static const char* const stop = std::getenv("CUTCONV_TEST_STOP");
  if (stop != nullptr && std::strcmp(stop, step) == 0) std::_Exit(kStopExitStatus);
}

// Replaces `input` by the hook's file, when the hook names one.
inline void TestSwapBeforeLoad(const char* input) {
  static const char* const from = std::getenv("CUTCONV_TEST_SWAP_BEFORE_LOAD");
  if (from == nullptr || *from == '\0') return;
  (void)std::remove(input);  // Windows renames only onto a free name
  (void)std::rename(from, input);
}

// Counts the bytes of one output against the test budget.
class WriteBudget {
 public:
  // How many of `count` bytes may still be written.
  uint32_t Allow(uint32_t count) {
    const uint64_t limit = TestWriteLimit();
    const uint64_t room = used_ >= limit ? 0 : limit - used_;
    const uint32_t allowed = room < count ? static_cast<uint32_t>(room) : count;
    used_ += allowed;
    return allowed;
  }

 private:
  uint64_t used_ = 0;
};

}  // namespace cutconv

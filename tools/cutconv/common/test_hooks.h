// Test hooks: environment variables with which the tests of cutconv imitate
// what they cannot arrange from outside. Only the test build reads them
// (cutconv_testhooks, whose test_hooks.cpp is compiled with
// CUTCONV_TEST_HOOKS); in the shipped cutconv every function below does
// nothing, whatever the environment holds.
//
//   CUTCONV_TEST_WRITE_LIMIT=N  the files of one output take at most N bytes
//                               in all; later writes fall short, as on a full
//                               disk.
//   CUTCONV_TEST_STOP=STEP      the process ends at once, with exit status
//                               kStopExitStatus and nothing cleaned up, when
//                               an output reaches STEP (a step name of
//                               publish.h), as if it were killed there.
//   CUTCONV_TEST_PAUSE=STEP     an output that reaches STEP prints
//                               "cutconv: paused at STEP" on standard error
//                               and its thread waits there for good, so that
//                               a test can interrupt the process at STEP.
//   CUTCONV_TEST_FAIL=OP,OP...  the named file operations of a publication
//                               (publish/publish.cpp and undo_registry.cpp
//                               name them) fail with an input/output
//                               error.
//   CUTCONV_TEST_HOLD=PATH      the batch's work on the input PATH waits,
//                               before it starts, until PATH.release exists
//                               (a minute at most), so that a test can hold
//                               one file back while the others finish.
//   CUTCONV_TEST_HOLD_READ=PATH a read of the CUT file PATH (info, decode)
//                               that has opened it prints "cutconv:
//                               holding PATH" on standard error and waits
//                               until PATH.release exists (a minute at
//                               most), so that a test can publish over the
//                               pair in the middle of its read.
//   CUTCONV_TEST_SWAP_BEFORE_LOAD=PATH
//                               the file PATH is renamed over a CUT input
//                               just before the module's load opens it, as
//                               if another process replaced the input then.
#pragma once

#include <cstdint>
#include <string>

namespace cutconv {

inline constexpr int kStopExitStatus = 99;

// The byte budget of one output's files, or UINT64_MAX without the hook.
uint64_t TestWriteLimit();

// Ends the process, or pauses the calling thread, when the hook names `step`.
void TestStep(const char* step);

// True when the hook makes the file operation `operation` fail.
bool TestFails(const char* operation);

// Waits while the hook holds `input` back.
void TestHold(const std::string& input);

// Waits while the hook holds the read of the CUT file `path`, once it is open.
void TestHoldRead(const char* path);

// Replaces `input` by the hook's file, when the hook names one.
void TestSwapBeforeLoad(const char* input);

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

/*
 * Lets environment variables stop, pause, hold or fail the program at named points when
 * CUTCONV_TEST_HOOKS is defined. Otherwise the same functions do nothing or return neutral values,
 * so callers need no conditionals. Variables are read once, at a function's first call, and kept
 * in static locals; later changes to the environment have no effect.
 */
#include "tools/cutconv/common/test_hooks.h"

#ifdef CUTCONV_TEST_HOOKS

#include "tools/cutconv/publish/interrupt.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace cutconv {

uint64_t TestWriteLimit() {
  static const uint64_t limit = [] {
    const char* text = std::getenv("CUTCONV_TEST_WRITE_LIMIT");
    // Unset and empty both mean no limit, whereas text that is no number, such as "abc", parses as
    // 0.
    if (text == nullptr || *text == '\0') return UINT64_MAX;
    return static_cast<uint64_t>(std::strtoull(text, nullptr, 10));
  }();
  return limit;
}

void TestStep(const char* step) {
  static const char* const stop = std::getenv("CUTCONV_TEST_STOP");
  static const char* const pause = std::getenv("CUTCONV_TEST_PAUSE");
  // Tested before the pause, so stopping wins when both variables name the same step.
  if (stop != nullptr && std::strcmp(stop, step) == 0) EndProcessAtOnce(kStopExitStatus);
  if (pause != nullptr && std::strcmp(pause, step) == 0) {
    std::fprintf(stderr, "cutconv: paused at %s\n", step);
    // Flushed before the endless sleep, so that whoever watches standard error learns the step was
    // reached.
    std::fflush(stderr);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

bool TestFails(const char* operation) {
  static const std::string failing = [] {
    const char* text = std::getenv("CUTCONV_TEST_FAIL");
    // The commas at both ends make whole names match: "read,write" becomes ",read,write,", in
    // which ",write," is found but ",rit," is not.
    return "," + std::string(text != nullptr ? text : "") + ",";
  }();
  return failing.find("," + std::string(operation) + ",") != std::string::npos;
}

namespace {

// Waits until `release` exists, a minute at most.
void WaitForRelease(const std::string& release) {
  // 3000 tries of 20 ms make the minute. Running out of tries returns just as finding the file
  // does, so callers carry on either way.
  for (int tries = 0; tries < 3000; ++tries) {
    if (FILE* marker = std::fopen(release.c_str(), "rb")) {
      std::fclose(marker);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

void TestHold(const std::string& input) {
  static const char* const held = std::getenv("CUTCONV_TEST_HOLD");
  // The name must equal the variable exactly, as the path was spelled; "a.cut" then waits for
  // "a.cut.release".
  if (held == nullptr || input != held) return;
  WaitForRelease(input + ".release");
}

void TestHoldRead(const char* path) {
  static const char* const held = std::getenv("CUTCONV_TEST_HOLD_READ");
  if (held == nullptr || path == nullptr || std::strcmp(path, held) != 0) return;
  // Announced before waiting, unlike in TestHold, so a watcher knows when to create the release
  // file.
  std::fprintf(stderr, "cutconv: holding %s\n", path);
  std::fflush(stderr);
  WaitForRelease(std::string(path) + ".release");
}

void TestSwapBeforeLoad(const char* input) {
  static const char* const from = std::getenv("CUTCONV_TEST_SWAP_BEFORE_LOAD");
  if (from == nullptr || *from == '\0') return;
  (void)std::remove(input);  // Windows renames only onto a free name
  (void)std::rename(from, input);
}

}  // namespace cutconv

#else

namespace cutconv {

// The same value the hooked version gives for an unset variable.
uint64_t TestWriteLimit() { return UINT64_MAX; }
void TestStep(const char*) {}
bool TestFails(const char*) { return false; }
void TestHold(const std::string&) {}
void TestHoldRead(const char*) {}
void TestSwapBeforeLoad(const char*) {}

}  // namespace cutconv

#endif

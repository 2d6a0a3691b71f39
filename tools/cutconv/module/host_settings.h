// The settings block cutconv passes on every call: the standard file
// operations and the default bitmap values, or, for a save, file operations
// that record what failed and can pass the CUT file through the portable
// form (portable_filter.h).
#pragma once

#include <string>

#include "runtime/settings.h"
#include "tools/cutconv/common/test_hooks.h"

namespace cutconv {

// What cutconv's own file operations saw while the module wrote one
// output: a write that fell short or failed, a file that could not be
// created or closed. The module reports a failed write of the CUT file;
// the log says which write it was, and sees the PAL's writes, whose
// failure the module does not report, and the portable rewrite's own.
struct PortableFilter;

struct WriteLog {
  bool failed = false;
  std::string what;
  WriteBudget budget;  // the test hook's full disk
  // With a filter, what the module writes to the CUT file is rewritten
  // into the portable form on its way to the disk (see SaveCutRows).
  PortableFilter* portable = nullptr;
  void Fail(std::string why) {
    if (!failed) what = std::move(why);
    failed = true;
  }
};

// The settings block cutconv passes: the standard file operations and the
// default bitmap values. With a log, writes, creations and closes go
// through cutconv's recording operations, which report into it.
cut::HostSettings MakeHostSettings(WriteLog* log = nullptr);

}  // namespace cutconv

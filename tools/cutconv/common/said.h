// cutconv's lines on standard error in the form of GNU tools: a failure
// is "cutconv: error: WORDS", a warning "cutconv: warning: WORDS", where
// WORDS name the file first when there is one. Progress, the batch's
// summary and --verbose details are neither and keep their own form.
#pragma once

#include <string>

namespace cutconv {

inline std::string ErrorLine(const std::string& words) { return "cutconv: error: " + words; }
inline std::string WarningLine(const std::string& words) { return "cutconv: warning: " + words; }

}  // namespace cutconv

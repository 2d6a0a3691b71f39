// What one step of cutconv's work came to: a result code, and words for
// the user when it failed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "runtime/result.h"

namespace cutconv {

// The outcome of one call: a result code, and words for the user when it
// failed. Messages name the code only when the module returned it
// (`byModule`); cutconv's own refusals are told in words alone.
struct Outcome {
  int32_t code = cut::RESULT_OK;
  std::string what;
  bool byModule = false;
  bool ok() const { return code == cut::RESULT_OK; }
};

// A failure in cutconv's own words.
inline Outcome Fail(int32_t code, std::string what) { return {code, std::move(what)}; }
// A code the module returned, shown with the words.
inline Outcome ModuleFail(int32_t code, std::string what) { return {code, std::move(what), true}; }

}  // namespace cutconv

/*
 * Turns a result code into readable test output, falling back to the bare number when ResultName
 * gives null.
 */
#include "tests/support/result_printer.h"

#include <ostream>

namespace cut {

void PrintTo(ResultCode code, std::ostream* out) {
  const int32_t value = code;
  if (const char* name = ResultName(value)) {
    *out << name << " (" << value << ")";
  } else {
    *out << value << " (not a result code)";
  }
}

}  // namespace cut

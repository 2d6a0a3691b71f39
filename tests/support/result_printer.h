// GoogleTest prints result codes by name: a failing EXPECT_EQ shows
// "RESULT_BAD_FORMAT (-9)" rather than a bare number. The test support
// library puts this header in front of every test source, so that each one
// finds the printer wherever it compares codes.
#pragma once

#include <iosfwd>

#include "runtime/result.h"

namespace cut {

// The code's name and value ("RESULT_OK (1)"); a value that is no code as
// the bare number and a note ("0 (not a result code)").
void PrintTo(ResultCode code, std::ostream* out);

}  // namespace cut

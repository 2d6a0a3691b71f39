// Which CUT problem a file has, for the message of a file the module
// refused. The module alone decides whether a CUT file is read; only after
// it refused one does cutconv look at the bytes itself, with the filter's
// whole-file check (filter/cut_file.h), streaming in bounded memory, to say
// what it found there in the words of the filter's reasons.
#pragma once

#include <cstdint>
#include <string>

namespace cutconv {

// ": " and the problem of the CUT file at `path` (an empty file, a header
// alone, a width or height of 0, a reserved word not 0, a file of another kind, a file that ends
// in line N of M, line N of M that does not decode), or empty when none is
// found. `delivered` is the count of lines the module delivered before it
// stopped, or -1 when it was not asked for lines.
std::string DiagnoseCut(const std::string& path, int32_t delivered = -1);

}  // namespace cutconv

// Standard streams on POSIX systems: there is no text mode to leave.
#include "tools/cutconv/std_streams.h"

namespace cutconv {

void UseBinaryStandardStreams(bool, bool) {}

}  // namespace cutconv

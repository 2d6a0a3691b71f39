// Standard streams on POSIX systems: there is no text mode to leave.
#include "tools/cutconv/common/std_streams.h"

#include <unistd.h>

namespace cutconv {

void UseBinaryStandardStreams(bool, bool) {}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace cutconv

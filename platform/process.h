// Running a command through the system's shell, for hosts and tests.
#pragma once

#include "platform/abi.h"

namespace platform {

// The command's exit code, or -1 when it could not be run or did not exit.
CUT_PLATFORM_API int RunShellCommand(const char* command);

}  // namespace platform

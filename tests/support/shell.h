// Running a command through the system's shell, for the tests that run
// cutconv and the peer programs as a user would.
#pragma once

namespace cut::test {

// The command's exit code, or -1 when it could not be run or did not exit.
int RunShellCommand(const char* command);

}  // namespace cut::test

#include "platform/process.h"

#include <cstdlib>

namespace platform {

// The command interpreter hands back the command's exit code itself.
int RunShellCommand(const char* command) { return std::system(command); }

}  // namespace platform

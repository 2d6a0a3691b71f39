#include "tests/support/shell.h"

#include <cstdlib>
#include <string>

namespace cut::test {

// The command interpreter hands back the command's exit code itself. It
// drops the first and last quote of a command line that starts with one, so
// the whole line goes in one more pair of quotes.
int RunShellCommand(const char* command) {
  const std::string line = std::string("\"") + command + "\"";
  return std::system(line.c_str());
}

}  // namespace cut::test

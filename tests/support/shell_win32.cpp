#include "tests/support/shell.h"

#include <cstdlib>
#include <string>

namespace cut::test {

// The command interpreter hands back the command's exit code itself. It
// drops the first and last quote of a command line that starts with one, so
// the whole line goes in one more pair of quotes.
//
// 9009 is the interpreter's own answer when it could not start the program.
// The tests only run programs that are there, and under Wine, loaded, that
// answer comes now and then for one of them: the command is made again
// (three tries), so that the verdict is the program's.
int RunShellCommand(const char* command) {
  constexpr int kCouldNotStart = 9009;
  const std::string line = std::string("\"") + command + "\"";
  int status = kCouldNotStart;
  for (int attempt = 0; attempt < 3 && status == kCouldNotStart; ++attempt) status = std::system(line.c_str());
  return status;
}

}  // namespace cut::test

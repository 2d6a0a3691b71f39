/*
 * Runs a shell command and unpacks its wait status; death by signal gives -1.
 */
#include "tests/support/shell.h"

#include <sys/wait.h>

#include <cstdlib>

namespace cut::test {

int RunShellCommand(const char* command) {
  const int status = std::system(command);
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace cut::test

/*
 * Detects a console on standard error: GetConsoleMode fails for files and pipes.
 */
#include "platform/console.h"

#include <windows.h>

namespace platform {

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace platform

// Standard streams and arguments on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "tools/cutconv/common/std_streams.h"

// cmd.exe and PowerShell pass `*.cut` as it stands; the C runtime's start-up
// code expands wildcards in the arguments when the program asks for it here,
// as other Windows tools do (a quoted argument is left alone).
extern "C" {
int _dowildcard = -1;
}

namespace cutconv {

void UseBinaryStandardStreams(bool input, bool output) {
  if (input) _setmode(_fileno(stdin), _O_BINARY);
  if (output) _setmode(_fileno(stdout), _O_BINARY);
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace cutconv

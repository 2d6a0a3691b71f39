// Interruptions on Windows: the console's control handler, which the
// system calls on a thread of its own.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tools/cutconv/publish/interrupt.h"
#include "tools/cutconv/publish/undo_registry.h"

namespace cutconv {

namespace {

BOOL WINAPI OnControl(DWORD event) {
  UINT status = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: status = 130; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: status = 129; break;
    default: return FALSE;
  }
  const std::string kept = UndoForInterruption();
  const std::string words = "cutconv: interrupted\n" + kept;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), words.data(), static_cast<DWORD>(words.size()), &written, nullptr);
  EndProcessAtOnce(static_cast<int>(status));
}

}  // namespace

// At once, as _exit does on POSIX systems: no thread runs on into the
// module, and no module's detach code runs (ExitProcess, under _exit,
// would run it, and it may wait for a lock that a stopped thread holds).
void EndProcessAtOnce(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(INFINITE);  // TerminateProcess of this process does not return
}

void WatchInterruptions() { SetConsoleCtrlHandler(OnControl, TRUE); }

}  // namespace cutconv

// Processes on Windows: a process's handle gives its creation time, and
// whether it has ended (an ended process whose handle someone still holds
// keeps its id until then).
#include <windows.h>

#include "tools/cutconv/publish/process_identity.h"

namespace cutconv {

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

uint32_t MachineMark() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &length)) return 0;
  uint32_t mark = 2166136261u;  // FNV-1a
  for (DWORD i = 0; i < length; ++i) mark = (mark ^ static_cast<uint16_t>(name[i])) * 16777619u;
  return mark;
}

ProcessState ProcessStart(uint32_t id, uint64_t* start) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr)
    return GetLastError() == ERROR_INVALID_PARAMETER ? ProcessState::Gone : ProcessState::Unknown;
  DWORD code = 0;
  FILETIME created, exited, kernel, user;
  ProcessState state = ProcessState::Unknown;
  if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) {
    state = ProcessState::Gone;
  } else if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    *start = (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
    state = ProcessState::Running;
  }
  CloseHandle(process);
  return state;
}

}  // namespace cutconv

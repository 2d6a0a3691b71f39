// Processes on Linux: /proc/PID/stat gives the start time (clock ticks
// since boot, field 22); without /proc, kill(pid, 0) tells a process that
// is gone.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/cutconv/publish/process_identity.h"

namespace cutconv {

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

uint32_t MachineMark() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return 0;
  uint32_t mark = 2166136261u;  // FNV-1a
  for (const char* c = name; *c != '\0'; ++c) mark = (mark ^ static_cast<uint8_t>(*c)) * 16777619u;
  return mark;
}

ProcessState ProcessStart(uint32_t id, uint64_t* start) {
  if (id == 0 || id > static_cast<uint32_t>(INT32_MAX)) return ProcessState::Gone;
  const std::string path = "/proc/" + std::to_string(id) + "/stat";
  if (FILE* file = std::fopen(path.c_str(), "re")) {
    char text[1024];
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[got] = '\0';
    // After the name in parentheses (which may hold anything): the state,
    // then fields 4 on; the start time is field 22.
    const char* at = std::strrchr(text, ')');
    for (int field = 2; at != nullptr && field < 22; ++field) at = std::strchr(at + 1, ' ');
    if (at == nullptr) return ProcessState::Unknown;
    *start = std::strtoull(at + 1, nullptr, 10);
    return ProcessState::Running;
  }
  if (::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH) return ProcessState::Gone;
  return ProcessState::Unknown;
}

}  // namespace cutconv

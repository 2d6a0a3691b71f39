// Dynamic modules on Windows: LoadLibraryA, GetProcAddress, FreeLibrary.
// Entry points are found by ordinal, as hosts find them.
#include "platform/dynamic_module.h"

#include <windows.h>

#include <climits>
#include <cstdio>
#include <string>

namespace platform {
namespace {

// The last loading error of this thread, kept until the next failure.
thread_local char lastError[512] = "";

void RememberError() {
  const DWORD code = GetLastError();
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, lastError, sizeof lastError, nullptr);
  if (length == 0) {
    std::snprintf(lastError, sizeof lastError, "error %lu", static_cast<unsigned long>(code));
    return;
  }
  // Drop the line break the system appends.
  for (DWORD end = length; end > 0 && (lastError[end - 1] == '\n' || lastError[end - 1] == '\r');
       --end) {
    lastError[end - 1] = '\0';
  }
}

FARPROC Found(FARPROC symbol) {
  if (symbol == nullptr) RememberError();
  return symbol;
}

}  // namespace

ModuleHandle LoadDynamicModule(const char* path) {
  if (path == nullptr) {
    std::snprintf(lastError, sizeof lastError, "no module path");
    return nullptr;
  }
  const HMODULE module = LoadLibraryA(path);
  if (module == nullptr) RememberError();
  return module;
}

void* FindModuleExport(ModuleHandle module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(Found(GetProcAddress(static_cast<HMODULE>(module), name)));
}

void* FindModuleEntry(ModuleHandle module, const char* name, uint16_t ordinal) {
  if (module == nullptr || ordinal == 0) return nullptr;  // ordinals start at 1
  return reinterpret_cast<void*>(
      Found(GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(ordinal))));
}

bool UnloadDynamicModule(ModuleHandle module) {
  if (module == nullptr) return false;
  if (FreeLibrary(static_cast<HMODULE>(module)) != FALSE) return true;
  RememberError();
  return false;
}

const char* DynamicModuleError() { return lastError; }

size_t ExecutablePath(char* path, size_t capacity) {
  if (path == nullptr || capacity < 2) return 0;
  // The longest path the system has, in UTF-16 units, with its zero.
  std::wstring wide(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
  if (length == 0 || length >= wide.size()) return 0;
  // LoadLibraryA reads paths in the ANSI code page; a name it cannot hold
  // there is refused rather than replaced by look-alike characters. (A UTF-8
  // code page holds every name, and takes no lossy flag.)
  const UINT codePage = GetACP();
  BOOL lossy = FALSE;
  const int room = capacity - 1 > INT_MAX ? INT_MAX : static_cast<int>(capacity - 1);
  const int bytes = WideCharToMultiByte(
      codePage, codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, wide.data(),
      static_cast<int>(length), path, room, nullptr, codePage == CP_UTF8 ? nullptr : &lossy);
  if (bytes <= 0 || lossy) return 0;
  path[bytes] = '\0';
  return static_cast<size_t>(bytes);
}

}  // namespace platform

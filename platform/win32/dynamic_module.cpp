// Dynamic modules on Windows: LoadLibraryA, GetProcAddress, FreeLibrary.
// Entry points are found by ordinal, as hosts find them.
#include "platform/dynamic_module.h"

#include <windows.h>

#include <cstdio>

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

}  // namespace platform

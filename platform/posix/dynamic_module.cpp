// Dynamic modules on POSIX: dlopen and friends. Exports have no ordinals,
// so entry points are found by name.
#include "platform/dynamic_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace platform {
namespace {

// The last loading error of this thread, kept until the next failure.
thread_local char lastError[512] = "";

void RememberError() {
  const char* text = dlerror();
  std::snprintf(lastError, sizeof lastError, "%s", text != nullptr ? text : "unknown error");
}

}  // namespace

ModuleHandle LoadDynamicModule(const char* path) {
  if (path == nullptr) {
    std::snprintf(lastError, sizeof lastError, "no module path");
    return nullptr;
  }
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) RememberError();
  return module;
}

void* FindModuleExport(ModuleHandle module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  dlerror();  // clear, so that a failure below is this lookup's
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) RememberError();
  return symbol;
}

void* FindModuleEntry(ModuleHandle module, const char* name, uint16_t ordinal) {
  return FindModuleExport(module, name);
}

bool UnloadDynamicModule(ModuleHandle module) {
  if (module == nullptr) return false;
  if (dlclose(module) == 0) return true;
  RememberError();
  return false;
}

const char* DynamicModuleError() { return lastError; }

size_t ExecutablePath(char* path, size_t capacity) {
  if (path == nullptr || capacity == 0) return 0;
  // readlink neither terminates nor says whether it truncated: a result
  // that fills the buffer may have been cut.
  const ssize_t length = readlink("/proc/self/exe", path, capacity);
  if (length <= 0 || static_cast<size_t>(length) >= capacity) return 0;
  path[length] = '\0';
  return static_cast<size_t>(length);
}

}  // namespace platform

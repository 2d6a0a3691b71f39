// Window classes and hot keys on POSIX: a registry of classes by name
// (compared without regard to ASCII case, as Windows does) and instance,
// and a record of hot-key registrations. There are no real windows.
#include "platform/window_class.h"

#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "platform/posix/process_lifetime.h"

namespace platform {
namespace {

// The instance of the main program: the classic load address of an executable.
constexpr InstanceHandle kMainInstance = 0x00400000u;

std::string ClassKey(const char* name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

struct Registry {
  std::mutex mutex;
  std::map<std::pair<std::string, InstanceHandle>, WindowProcedure> classes;
  std::set<std::pair<WindowHandle, int32_t>> hotKeys;
};

Registry& TheRegistry() { return posix::ProcessWide<Registry>(); }

}  // namespace

InstanceHandle MainModuleInstance() { return kMainInstance; }

bool RegisterWindowClass(const char* name, InstanceHandle instance, WindowProcedure procedure) {
  if (name == nullptr || *name == '\0' || procedure == nullptr) return false;
  auto& registry = TheRegistry();
  try {
    auto key = std::make_pair(ClassKey(name), instance);
    std::lock_guard lock(registry.mutex);
    return registry.classes.emplace(std::move(key), procedure).second;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool UnregisterWindowClass(const char* name, InstanceHandle instance) {
  if (name == nullptr) return false;
  auto& registry = TheRegistry();
  try {
    const auto key = std::make_pair(ClassKey(name), instance);
    std::lock_guard lock(registry.mutex);
    return registry.classes.erase(key) != 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool RegisterHotKeyFor(WindowHandle window, int32_t id, uint32_t modifiers, uint32_t virtualKey) {
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  try {
    return registry.hotKeys.emplace(window, id).second;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool DestroyWindowHandle(WindowHandle window) {
  if (window == 0) return false;
  auto& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // A destroyed window's hot keys go with it.
  std::erase_if(registry.hotKeys, [window](const auto& key) { return key.first == window; });
  return true;
}

intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
  return 0;
}

bool IsWindowClassRegistered(const char* name, InstanceHandle instance) {
  return WindowClassProcedure(name, instance) != nullptr;
}

WindowProcedure WindowClassProcedure(const char* name, InstanceHandle instance) {
  if (name == nullptr) return nullptr;
  auto& registry = TheRegistry();
  try {
    const auto key = std::make_pair(ClassKey(name), instance);
    std::lock_guard lock(registry.mutex);
    const auto it = registry.classes.find(key);
    return it == registry.classes.end() ? nullptr : it->second;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace platform

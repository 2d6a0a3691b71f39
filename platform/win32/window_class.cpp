// Window classes, hot keys and the main module's instance on Windows: thin
// calls into the user-interface services.
#include "platform/window_class.h"

#include <windows.h>

namespace platform {
namespace {

HWND ToWindow(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(window)); }
HINSTANCE ToInstance(InstanceHandle instance) {
  return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(instance));
}

// Both are the standard-call (handle, message, word, long) procedure of a
// window class, with pointer-sized word, long and result.
static_assert(sizeof(WPARAM) == sizeof(uintptr_t) && sizeof(LPARAM) == sizeof(intptr_t) &&
              sizeof(LRESULT) == sizeof(intptr_t));

}  // namespace

InstanceHandle MainModuleInstance() {
  // A null name means the executable that started the process, even when this code runs inside a
  // DLL.
  return static_cast<InstanceHandle>(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)));
}

bool RegisterWindowClass(const char* name, InstanceHandle instance, WindowProcedure procedure) {
  if (name == nullptr || procedure == nullptr) return false;
  WNDCLASSA windowClass{};  // no icon, cursor, brush, menu or extra bytes
  // The step through a plain function pointer keeps compilers from warning about a cast between
  // unlike procedure types; the assertion above checks that the parameter widths agree.
  windowClass.lpfnWndProc = reinterpret_cast<WNDPROC>(reinterpret_cast<void (*)()>(procedure));
  windowClass.hInstance = ToInstance(instance);
  windowClass.lpszClassName = name;
  // The result is a class atom, 0 on failure. Registering the same name and instance twice fails,
  // so the first procedure stays in place.
  return RegisterClassA(&windowClass) != 0;
}

bool UnregisterWindowClass(const char* name, InstanceHandle instance) {
  // Windows refuses while a window of the class still exists, so destroy those windows first.
  return name != nullptr && UnregisterClassA(name, ToInstance(instance)) != FALSE;
}

bool RegisterHotKeyFor(WindowHandle window, int32_t id, uint32_t modifiers, uint32_t virtualKey) {
  // With a zero window the hot-key message is posted to the calling thread's queue instead of a
  // window.
  return RegisterHotKey(ToWindow(window), id, modifiers, virtualKey) != FALSE;
}

// Must run on the thread that created the window; DestroyWindow fails from another one.
bool DestroyWindowHandle(WindowHandle window) { return DestroyWindow(ToWindow(window)) != FALSE; }

intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
  return static_cast<intptr_t>(DefWindowProcA(ToWindow(window), message, wParam, lParam));
}

bool IsWindowClassRegistered(const char* name, InstanceHandle instance) {
  WNDCLASSA windowClass{};
  return name != nullptr && GetClassInfoA(ToInstance(instance), name, &windowClass) != FALSE;
}

WindowProcedure WindowClassProcedure(const char* name, InstanceHandle instance) {
  WNDCLASSA windowClass{};
  // The structure holds a usable procedure only after GetClassInfoA succeeds, so a missing class
  // returns null before it is read.
  if (name == nullptr || GetClassInfoA(ToInstance(instance), name, &windowClass) == FALSE) {
    return nullptr;
  }
  return reinterpret_cast<WindowProcedure>(reinterpret_cast<void (*)()>(windowClass.lpfnWndProc));
}

}  // namespace platform

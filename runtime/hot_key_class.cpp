// The hot-key window class and its window procedure.
#include "runtime/hot_key_class.h"

namespace cut {

intptr_t CUT_STDCALL HotKeyWindowProcedure(platform::WindowHandle window, uint32_t message,
                                           uintptr_t wParam, intptr_t lParam) {
  if (message == platform::kMessageCreate) {
    const HotKeyBinding binding = CurrentHotKeyBinding();
    if (static_cast<int32_t>(binding.virtualKey) > 0 &&
        !platform::RegisterHotKeyFor(window, HOT_KEY_ID, binding.modifiers, binding.virtualKey)) {
      return -1;  // refuses the window's creation
    }
    return 0;
  }
  if (message == platform::kMessageHotKey && wParam == static_cast<uintptr_t>(HOT_KEY_ID)) {
    const HotKeyBinding binding = CurrentHotKeyBinding();
    if (binding.callback != nullptr &&
        binding.callback(binding.virtualKey, binding.modifiers, binding.word) != 1) {
      platform::DestroyWindowHandle(window);
    }
    return 0;
  }
  return platform::DefaultWindowProcedure(window, message, wParam, lParam);
}

// False leaves the settings code's flag clear, so a later call tries again while no record exists.
bool RegisterHotKeyClass() {
  return platform::RegisterWindowClass(HOT_KEY_CLASS_NAME, platform::MainModuleInstance(),
                                       &HotKeyWindowProcedure);
}

bool UnregisterHotKeyClass() {
  return platform::UnregisterWindowClass(HOT_KEY_CLASS_NAME, platform::MainModuleInstance());
}

}  // namespace cut

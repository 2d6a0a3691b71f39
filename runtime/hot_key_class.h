// The module's hot-key window class "TarnGlobalHotKeyClass", registered
// under the main module's instance while any thread settings record lives.
//
// The settings code registers and unregisters it under the settings lock;
// nothing in the module creates a window of the class. The window
// procedure reads the calling thread's binding through CurrentHotKeyBinding,
// which the settings code defines beside the records that hold it, so that
// the class depends on the settings only through that one function.
#pragma once

#include <cstdint>

#include "platform/abi.h"
#include "platform/window_class.h"

namespace cut {

// Hot key: (virtual-key code, modifier flags, word) -> 1 to keep the window.
using HotKeyFn = int32_t(CUT_CDECL*)(uint32_t virtualKey, uint32_t modifiers, HostWord word);

inline constexpr const char* HOT_KEY_CLASS_NAME = "TarnGlobalHotKeyClass";
inline constexpr int32_t HOT_KEY_ID = 555;

// The hot key of the calling thread's settings record.
struct HotKeyBinding {
  uint32_t virtualKey;
  uint32_t modifiers;
  HotKeyFn callback;
  HostWord word;
};
[[nodiscard]] HotKeyBinding CurrentHotKeyBinding();  // in runtime/settings.cpp

// The class's window procedure: on creation registers hot key 555 with the
// thread record's modifiers and virtual key (when that key is > 0; -1 when
// the registration fails); on hot key 555 calls the record's hot-key
// callback and destroys the window unless it returns 1; everything else goes
// to the default window procedure.
intptr_t CUT_STDCALL HotKeyWindowProcedure(platform::WindowHandle window, uint32_t message,
                                           uintptr_t wParam, intptr_t lParam);

[[nodiscard]] bool RegisterHotKeyClass();
bool UnregisterHotKeyClass();

}  // namespace cut

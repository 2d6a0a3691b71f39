// The module's hot-key window class "TarnGlobalHotKeyClass", registered
// under the main module's instance while any thread settings record lives.
//
// The settings code registers and unregisters it under the settings lock;
// nothing in the module creates a window of the class.
#pragma once

#include <cstdint>

#include "platform/window_class.h"

namespace cut {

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

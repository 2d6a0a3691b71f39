// Window classes, hot keys and the main module's instance: what the module's
// hot-key window class needs. Nothing in the module creates a window.
#pragma once

#include <cstdint>

#include "platform/abi.h"

namespace platform {

using WindowHandle = uintptr_t;
using InstanceHandle = uintptr_t;

// A window procedure: (window, message, wParam, lParam) -> result, standard
// call; the parameters and the result are pointer-sized, as on Windows.
using WindowProcedure = intptr_t(CUT_STDCALL*)(WindowHandle, uint32_t, uintptr_t, intptr_t);

inline constexpr uint32_t kMessageCreate = 0x0001;  // WM_CREATE
inline constexpr uint32_t kMessageHotKey = 0x0312;  // WM_HOTKEY

// The instance handle of the process's main module.
CUT_PLATFORM_API InstanceHandle MainModuleInstance();
// Registers a class with no icon, cursor, brush, menu or extra bytes.
CUT_PLATFORM_API bool RegisterWindowClass(const char* name, InstanceHandle instance,
                                          WindowProcedure procedure);
CUT_PLATFORM_API bool UnregisterWindowClass(const char* name, InstanceHandle instance);
CUT_PLATFORM_API bool RegisterHotKeyFor(WindowHandle window, int32_t id, uint32_t modifiers,
                                        uint32_t virtualKey);
CUT_PLATFORM_API bool DestroyWindowHandle(WindowHandle window);
CUT_PLATFORM_API intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message,
                                                 uintptr_t wParam, intptr_t lParam);

// Queries of the class registry, for tests and hosts: whether a class is
// registered, and its window procedure (null when it is not).
CUT_PLATFORM_API bool IsWindowClassRegistered(const char* name, InstanceHandle instance);
CUT_PLATFORM_API WindowProcedure WindowClassProcedure(const char* name, InstanceHandle instance);

}  // namespace platform

// Calling conventions and export marking of the module's binary interface.
//
// The exported entry points use the standard call (the callee pops its
// arguments); every function pointer the host supplies is caller-cleans.
// Outside the backends (platform/posix, platform/win32), this is the one
// header that may test the target.
#pragma once

#include <cstdint>

static_assert(sizeof(void*) == 4,
              "cutfilter has a 32-bit binary interface; build it with a 32-bit preset");

#if defined(__i386__) || defined(_M_IX86)
#define CUT_STDCALL __attribute__((stdcall))
#define CUT_CDECL __attribute__((cdecl))
#else
#define CUT_STDCALL
#define CUT_CDECL
#endif

#if defined(_WIN32)
// module.def decides what cutfilter.dll exports.
#define CUT_EXPORT
#else
#define CUT_EXPORT __attribute__((visibility("default")))
#endif

// Symbols of libcutplatform.so that the module, the core and hosts share,
// and those it keeps to itself.
#if defined(_WIN32)
#define CUT_PLATFORM_API
#define CUT_PLATFORM_INTERNAL
#else
#define CUT_PLATFORM_API __attribute__((visibility("default")))
#define CUT_PLATFORM_INTERNAL __attribute__((visibility("hidden")))
#endif

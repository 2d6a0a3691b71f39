// Calling conventions and export marking of the module's binary interface.
//
// The exported entry points use the standard call (the callee pops its
// arguments); every function pointer the host supplies is caller-cleans.
// Outside the backends (platform/posix, platform/win32), this is the one
// header that may test the target.
#pragma once

#include <cstddef>
#include <cstdint>

// Two layouts of the binary interface. The 32-bit one is fixed: pointers,
// handles and words are 4 bytes at the offsets of the host guide. The 64-bit
// one follows from it by one rule: the same fields in the same order, every
// pointer, every word a host may fill with a pointer and every handle
// widened to the pointer size, natural alignment. Records assert the offsets
// of both, each target checking its own.
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8,
              "cutfilter's binary interface is laid out for 32-bit and 64-bit targets");
#if UINTPTR_MAX == 0xFFFFFFFFu
#define CUT_ABI_32BIT 1
#else
#define CUT_ABI_32BIT 0
#endif

namespace cut {
// A host word: passed through unchanged, so a host may keep a pointer in it.
// On 32-bit targets it is the same type as uint32_t.
using HostWord = uintptr_t;
// The offset of a record field: the 32-bit layout's, or the 64-bit one's.
constexpr size_t AbiOffset(size_t offset32, size_t offset64) {
  return sizeof(void*) == 4 ? offset32 : offset64;
}
}  // namespace cut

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

// A small thread_local of the module kept in the static TLS block that the
// C library reserves for loaded modules: a thread's first use allocates
// nothing (so it cannot fail for want of memory), and the block is never
// one of the lazily made blocks that a loaded module's TLS otherwise gets.
//
// CUT_OWN_CACHE_LINE goes on the type of a thread_local that a call writes:
// Windows' thread-local storage of a DLL built here is emulated, each
// thread's copy a small heap block, and a shared heap packs the copies of
// different threads side by side, so without it their writes would share
// cache lines. Elsewhere each thread's copies lie in its own TLS block.
#if defined(_WIN32)
#define CUT_STATIC_TLS
#define CUT_OWN_CACHE_LINE alignas(64)
#else
#define CUT_STATIC_TLS __attribute__((tls_model("initial-exec")))
#define CUT_OWN_CACHE_LINE
#endif

// Loading a module at run time: what a host does with cutfilter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/abi.h"

namespace platform {

using ModuleHandle = void*;

// Loads a shared library or DLL by path; null on failure.
CUT_PLATFORM_API ModuleHandle LoadDynamicModule(const char* path);
// An exported symbol by name; null when missing.
CUT_PLATFORM_API void* FindModuleExport(ModuleHandle module, const char* name);
// An entry point as a host finds it: by ordinal on Windows, by name on Linux
// (where exports have no ordinals). Null when missing.
CUT_PLATFORM_API void* FindModuleEntry(ModuleHandle module, const char* name, uint16_t ordinal);
CUT_PLATFORM_API bool UnloadDynamicModule(ModuleHandle module);
// Text of the last loading error, for messages.
CUT_PLATFORM_API const char* DynamicModuleError();

// The full path of the running program's own file, found through the
// system and never through argv[0] (on Linux with every symbolic link
// resolved), in the narrow encoding LoadDynamicModule takes: hosts look for
// modules beside it. Writes it with its terminating zero and returns its
// length; 0 when it is unknown, cannot be said in that encoding, or needs
// more than `capacity` bytes.
CUT_PLATFORM_API size_t ExecutablePath(char* path, size_t capacity);

}  // namespace platform

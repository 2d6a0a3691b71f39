// Anonymous, zero-filled mappings backed by the page file, and the memory
// status. A view's address is stable until it is unmapped.
#pragma once

#include <cstdint>

#include "platform/abi.h"

namespace platform {

using MappingHandle = uintptr_t;

// Protection word of the bitmap storage: SEC_COMMIT | SEC_NOCACHE | PAGE_READWRITE.
inline constexpr uint32_t kMappingProtection = 0x18000004u;

// A new anonymous mapping of size bytes; 0 on failure.
CUT_PLATFORM_API MappingHandle CreateAnonymousMapping(uint32_t size, uint32_t protection);
// A writable view of the whole mapping; null on failure.
CUT_PLATFORM_API void* MapWholeView(MappingHandle mapping);
CUT_PLATFORM_API bool UnmapView(void* view);
CUT_PLATFORM_API bool CloseMapping(MappingHandle mapping);

struct MemoryStatus {
  uint64_t availablePhysical;
  uint64_t availablePageFile;
};
CUT_PLATFORM_API void QueryMemoryStatus(MemoryStatus* status);

}  // namespace platform

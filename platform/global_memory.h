// Movable global memory blocks: allocated by handle, addressable while
// locked, with a lock count per block. Hosts hand over bitmaps in such
// blocks, and the bitmap kernel keeps its small tables in them.
#pragma once

#include <cstdint>

#include "platform/abi.h"

namespace platform {

using GlobalHandle = uintptr_t;

inline constexpr uint32_t kGlobalMovable = 0x0002;
inline constexpr uint32_t kGlobalZeroInit = 0x0040;
inline constexpr uint32_t kGlobalShare = 0x2000;

// A new block of bytes (movable with kGlobalMovable); 0 on failure.
CUT_PLATFORM_API GlobalHandle GlobalAllocate(uint32_t flags, uint32_t bytes);
// Raises the lock count and returns the block's address; null on failure.
CUT_PLATFORM_API void* GlobalLockBlock(GlobalHandle block);
// Lowers the lock count; returns true while the block stays locked.
CUT_PLATFORM_API bool GlobalUnlockBlock(GlobalHandle block);
// The handle of the block that a locked address belongs to; 0 if none.
CUT_PLATFORM_API GlobalHandle GlobalHandleOf(const void* address);
// Frees the block whatever its lock count; false on failure.
CUT_PLATFORM_API bool GlobalFreeBlock(GlobalHandle block);
// The current lock count of a block (0 for an unlocked or unknown block).
CUT_PLATFORM_API uint32_t GlobalLockCount(GlobalHandle block);
// The size of a block in bytes; 0 for an unknown handle.
CUT_PLATFORM_API uint32_t GlobalBlockSize(GlobalHandle block);

}  // namespace platform

// Movable global blocks on Windows: thin calls into the kernel's global heap.
#include "platform/global_memory.h"

#include <windows.h>

#include "platform/failure_injection.h"

// Inside namespace platform, GlobalHandle names our handle type; the
// Windows function is ::GlobalHandle.
namespace platform {
namespace {

HGLOBAL ToHandle(GlobalHandle block) {
  return reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(block));
}

}  // namespace

GlobalHandle GlobalAllocate(uint32_t flags, uint32_t bytes) {
  // Checked before the real call, so a simulated failure leaves no block behind and the live count
  // unchanged.
  if (ShouldFailAllocation(kFailGlobalBlocks)) return 0;
  const HGLOBAL block = GlobalAlloc(flags, bytes);
  if (block != nullptr) NoteLiveObject(kFailGlobalBlocks, +1);
  return static_cast<GlobalHandle>(reinterpret_cast<uintptr_t>(block));
}

void* GlobalLockBlock(GlobalHandle block) {
  return block == 0 ? nullptr : GlobalLock(ToHandle(block));
}

bool GlobalUnlockBlock(GlobalHandle block) {
  // GlobalUnlock returns whether the block is still locked. After two locks, the first unlock
  // gives true and the second gives false although it succeeded.
  return block != 0 && GlobalUnlock(ToHandle(block)) != FALSE;
}

GlobalHandle GlobalHandleOf(const void* address) {
  if (address == nullptr) return 0;
  return static_cast<GlobalHandle>(reinterpret_cast<uintptr_t>(::GlobalHandle(address)));
}

bool GlobalFreeBlock(GlobalHandle block) {
  // GlobalFree returns null on success and the handle itself on failure, so a non-null result
  // keeps the block in the live count.
  if (block == 0 || GlobalFree(ToHandle(block)) != nullptr) return false;
  NoteLiveObject(kFailGlobalBlocks, -1);
  return true;
}

uint32_t GlobalLockCount(GlobalHandle block) {
  if (block == 0) return 0;
  const UINT flags = GlobalFlags(ToHandle(block));
  // The flags word carries the lock count in its low byte; the mask drops the other flags.
  return flags == GMEM_INVALID_HANDLE ? 0 : (flags & GMEM_LOCKCOUNT);
}

uint32_t GlobalBlockSize(GlobalHandle block) {
  // The heap may round a request up, so this can exceed the size asked for.
  return block == 0 ? 0 : static_cast<uint32_t>(GlobalSize(ToHandle(block)));
}

}  // namespace platform

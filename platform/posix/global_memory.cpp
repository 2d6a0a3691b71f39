// Movable global blocks on the heap, known by 32-bit handles, each with a
// lock count as Windows keeps it. Blocks never actually move: a block's
// address is its base address from allocation to free.
#include "platform/global_memory.h"

#include <cstdlib>
#include <new>

#include "platform/failure_injection.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/process_lifetime.h"

namespace platform {
namespace {

struct Block {
  void* base;  // null for a block of 0 bytes (a discarded block)
  uint32_t size;
  uint32_t lockCount;
  bool movable;
};

struct BlockTable : posix::HandleTable<Block> {
  std::map<const void*, GlobalHandle> byAddress;  // blocks with a base address
};

BlockTable& Blocks() { return posix::ProcessWide<BlockTable>(); }

}  // namespace

GlobalHandle GlobalAllocate(uint32_t flags, uint32_t bytes) {
  // Zero-filled whatever the flags: kGlobalZeroInit is honoured, and fresh
  // blocks never show old heap contents.
  if (ShouldFailAllocation(kFailGlobalBlocks)) return 0;
  void* base = nullptr;
  if (bytes != 0) {
    base = std::calloc(bytes, 1);
    if (base == nullptr) return 0;
  }
  auto& table = Blocks();
  std::lock_guard lock(table.mutex);
  try {
    const GlobalHandle handle = table.Add(Block{base, bytes, 0, (flags & kGlobalMovable) != 0});
    if (base != nullptr) {
      try {
        table.byAddress.emplace(base, handle);
      } catch (const std::bad_alloc&) {
        table.objects.erase(handle);
        throw;
      }
    }
    NoteLiveObject(kFailGlobalBlocks, +1);
    return handle;
  } catch (const std::bad_alloc&) {
    std::free(base);
    return 0;
  }
}

void* GlobalLockBlock(GlobalHandle block) {
  auto& table = Blocks();
  std::lock_guard lock(table.mutex);
  Block* found = table.Find(block);
  if (found == nullptr || found->base == nullptr) return nullptr;
  // Only movable blocks count their locks, as on Windows.
  if (found->movable && found->lockCount < 0xFF) ++found->lockCount;
  return found->base;
}

bool GlobalUnlockBlock(GlobalHandle block) {
  auto& table = Blocks();
  std::lock_guard lock(table.mutex);
  Block* found = table.Find(block);
  if (found == nullptr) return false;
  if (!found->movable) return true;  // a fixed block stays addressable, as on Windows
  if (found->lockCount == 0) return false;
  return --found->lockCount != 0;
}

GlobalHandle GlobalHandleOf(const void* address) {
  if (address == nullptr) return 0;
  auto& table = Blocks();
  std::lock_guard lock(table.mutex);
  const auto it = table.byAddress.find(address);
  return it == table.byAddress.end() ? 0 : it->second;
}

bool GlobalFreeBlock(GlobalHandle block) {
  void* base = nullptr;
  {
    auto& table = Blocks();
    std::lock_guard lock(table.mutex);
    const auto it = table.objects.find(block);
    if (it == table.objects.end()) return false;
    base = it->second.base;
    table.objects.erase(it);
    if (base != nullptr) table.byAddress.erase(base);
  }
  NoteLiveObject(kFailGlobalBlocks, -1);
  std::free(base);
  return true;
}

uint32_t GlobalLockCount(GlobalHandle block) {
  auto& table = Blocks();
  std::lock_guard lock(table.mutex);
  const Block* found = table.Find(block);
  return found == nullptr ? 0 : found->lockCount;
}

uint32_t GlobalBlockSize(GlobalHandle block) {
  auto& table = Blocks();
  std::lock_guard lock(table.mutex);
  const Block* found = table.Find(block);
  return found == nullptr ? 0 : found->size;
}

}  // namespace platform

// Movable global blocks: lock counts, the handle of a locked address, and
// freeing whatever the lock count.
#include "platform/global_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Drives global memory blocks purely through their handles. A test allocates a block, requires a
// nonzero handle, locks the block when it needs an address and frees it at the end. For movable
// blocks the lock count must follow the locks and unlocks, while a fixed block hands out an
// address and keeps its count at 0. GlobalHandleOf has to undo GlobalLockBlock, leading from a
// locked address back to its handle. The flags joined here serve the movable tests; the fixed test
// passes 0 instead.
constexpr uint32_t kSharedMovable = kGlobalMovable | kGlobalShare;

TEST(GlobalMemory, LockCountRisesAndFalls) {
  const GlobalHandle block = GlobalAllocate(kSharedMovable, 100);
  ASSERT_NE(block, 0u);
  // At least, not exactly: an allocator may round the size up.
  EXPECT_GE(GlobalBlockSize(block), 100u);
  EXPECT_EQ(GlobalLockCount(block), 0u);

  void* first = GlobalLockBlock(block);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GlobalLockCount(block), 1u);
  EXPECT_EQ(GlobalLockBlock(block), first);  // locked blocks do not move
  EXPECT_EQ(GlobalLockCount(block), 2u);
  EXPECT_EQ(GlobalHandleOf(first), block);

  EXPECT_TRUE(GlobalUnlockBlock(block));  // still locked once
  EXPECT_EQ(GlobalLockCount(block), 1u);
  // The result says whether the block is still locked, not whether the call worked: going from 2
  // to 1 gives true, from 1 to 0 gives false.
  EXPECT_FALSE(GlobalUnlockBlock(block));
  EXPECT_EQ(GlobalLockCount(block), 0u);
  EXPECT_FALSE(GlobalUnlockBlock(block));  // not locked: nothing to lower
  EXPECT_EQ(GlobalLockCount(block), 0u);
  EXPECT_TRUE(GlobalFreeBlock(block));
}

TEST(GlobalMemory, ZeroFilledAndWritable) {
  constexpr uint32_t kBytes = 4096;
  const GlobalHandle block = GlobalAllocate(kSharedMovable | kGlobalZeroInit, kBytes);
  ASSERT_NE(block, 0u);
  auto* bytes = static_cast<unsigned char*>(GlobalLockBlock(block));
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(std::all_of(bytes, bytes + kBytes, [](unsigned char b) { return b == 0; }));
  std::memset(bytes, 0xA5, kBytes);
  // Reaching the last byte shows that the whole requested length is usable.
  EXPECT_EQ(bytes[kBytes - 1], 0xA5);
  GlobalUnlockBlock(block);
  EXPECT_TRUE(GlobalFreeBlock(block));
}

TEST(GlobalMemory, FreeWhileLocked) {
  const GlobalHandle block = GlobalAllocate(kSharedMovable, 64);
  ASSERT_NE(block, 0u);
  ASSERT_NE(GlobalLockBlock(block), nullptr);
  ASSERT_NE(GlobalLockBlock(block), nullptr);
  // Two locks are outstanding here, and the free must succeed without any unlock.
  EXPECT_TRUE(GlobalFreeBlock(block));
}

TEST(GlobalMemory, EmptyMovableBlockCannotBeLocked) {
  const GlobalHandle block = GlobalAllocate(kSharedMovable, 0);
  ASSERT_NE(block, 0u);
  // A movable block of 0 bytes has a valid handle but no memory behind it, so there is no address
  // to return. The handle must still be freed.
  EXPECT_EQ(GlobalBlockSize(block), 0u);
  EXPECT_EQ(GlobalLockBlock(block), nullptr);
  EXPECT_TRUE(GlobalFreeBlock(block));
}

TEST(GlobalMemory, FixedBlockCountsNoLocks) {
  const GlobalHandle block = GlobalAllocate(0, 16);
  ASSERT_NE(block, 0u);
  void* address = GlobalLockBlock(block);
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(GlobalLockCount(block), 0u);
  EXPECT_EQ(GlobalHandleOf(address), block);
  EXPECT_TRUE(GlobalFreeBlock(block));
}

TEST(GlobalMemory, BlocksAreDistinct) {
  const GlobalHandle a = GlobalAllocate(kSharedMovable, 16);
  const GlobalHandle b = GlobalAllocate(kSharedMovable, 16);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  void* addressA = GlobalLockBlock(a);
  void* addressB = GlobalLockBlock(b);
  EXPECT_NE(addressA, addressB);
  EXPECT_EQ(GlobalHandleOf(addressA), a);
  EXPECT_EQ(GlobalHandleOf(addressB), b);
  EXPECT_TRUE(GlobalFreeBlock(a));
  EXPECT_TRUE(GlobalFreeBlock(b));
}

}  // namespace
}  // namespace platform

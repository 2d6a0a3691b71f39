// The BlockPool of a bitmap with compressed rows: one growable heap block in
// which run-list blocks are allocated, resized and freed by offset.
//
// Invariant: the pool may move whenever it grows, so blocks are named by
// their offset from the pool's start, never by address. Every operation that
// may grow the pool takes poolRef and updates it; addresses into the pool are
// invalid after any such call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/bitmap_record.h"

namespace cut {

inline constexpr uint32_t POOL_GRANULE = 262144;        // 256 KiB growth step
inline constexpr uint32_t POOL_LARGE_START = 4194304;   // 4 MiB start for large bitmaps
inline constexpr uint32_t POOL_FIRST_BLOCK = 12;        // offset of the first block
inline constexpr uint32_t POOL_BLOCK_HEADER = 24;       // bytes before a block's data
inline constexpr uint32_t POOL_TRIM_KEEP = 128;         // data bytes a trim leaves in the free tail

// One row of a compressed bitmap.
struct RowSlot {
  int32_t blockOffset;  // 0: no block, every pixel 0
  int32_t wordCount;    // 16-bit words of the row's run list
};
static_assert(sizeof(RowSlot) == 8);

// The pool's header, at offset 0; offsets of 0 mean "none".
struct BlockPool {
  uint32_t poolSize;
  uint32_t lastBlock;
  uint32_t freeHead;
  // blocks follow from offset 12 to the end of the pool
};
static_assert(sizeof(BlockPool) == 12);

// The header of every block, in use or free; its data follow.
struct PoolBlock {
  uint32_t prevBlock;
  uint32_t nextBlock;
  uint32_t inUse;
  uint32_t prevFree;
  uint32_t nextFree;
  uint32_t dataBytes;
};
static_assert(sizeof(PoolBlock) == POOL_BLOCK_HEADER);

// The header of the block at `offset`.
inline PoolBlock* BlockAt(BlockPool* pool, uint32_t offset) {
  return reinterpret_cast<PoolBlock*>(reinterpret_cast<uint8_t*>(pool) + offset);
}
// The run words of a block start after its header.
inline uint16_t* BlockWords(BlockPool* pool, uint32_t offset) {
  return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(pool) + offset +
                                     POOL_BLOCK_HEADER);
}

// A new pool sized for the record (one eighth of its plain size, in whole
// granules, 4 MiB above one granule) holding one free block; null when the
// heap refuses.
BlockPool* CreatePool(const BitmapRecord* record);
// Frees the pool and every block in it.
void FreePool(BlockPool* pool);
// Allocates a block of at least `bytes`, growing the pool if needed: its
// offset, or 0 when the pool cannot grow.
[[nodiscard]] uint32_t PoolAllocate(BlockPool** poolRef, uint32_t bytes);
// Makes the block at `offset` hold at least `bytes`, in place or moved with
// its data: its offset afterwards, or 0 with the block unchanged.
[[nodiscard]] uint32_t PoolResize(BlockPool** poolRef, uint32_t offset, uint32_t bytes);
// Frees the block at `offset`, merging it with free neighbours.
void PoolRelease(BlockPool* pool, uint32_t offset);
// Grows the pool, in whole granules, until its free end holds `bytes`: true,
// or false with the pool unchanged when the heap refuses.
[[nodiscard]] bool GrowPool(BlockPool** poolRef, uint32_t bytes);
// Cuts a free last block above POOL_TRIM_KEEP data bytes down to that: true
// if the pool was cut, else false.
[[nodiscard]] bool ShrinkPool(BlockPool** poolRef);

// Internal free-list operations, visible for tests.
// Puts the block at `offset` at the head of the free list.
void LinkFree(BlockPool* pool, uint32_t offset);
// Takes the block at `offset` off the free list.
void UnlinkFree(BlockPool* pool, uint32_t offset);
// Joins the block after `offset` to it, when that one is free.
void MergeWithNext(BlockPool* pool, uint32_t offset);
// Cuts the block at `offset` down to `bytes`, the excess becoming a free
// block when it can hold a header and data; returns the offset.
uint32_t SplitBlock(BlockPool* pool, uint32_t offset, uint32_t bytes);
// The first free block holding at least `bytes`, or 0.
uint32_t FindFreeBlock(BlockPool* pool, uint32_t bytes);

// Checks every pool invariant; on a break returns false and names it in
// `why` (a static string). For tests and fuzzing.
bool CheckPool(const BlockPool* pool, const char** why);

}  // namespace cut

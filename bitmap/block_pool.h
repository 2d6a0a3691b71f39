// The compressed store of a 1-bit bitmap with compressed rows, and its
// BlockPool: one growable heap block in which run-list blocks are allocated,
// resized and freed by offset.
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

struct BlockPool {
  uint32_t poolSize;
  uint32_t lastBlock;
  uint32_t freeHead;
  // blocks follow from offset 12 to the end of the pool
};
static_assert(sizeof(BlockPool) == 12);

struct PoolBlock {
  uint32_t prevBlock;
  uint32_t nextBlock;
  uint32_t inUse;
  uint32_t prevFree;
  uint32_t nextFree;
  uint32_t dataBytes;
};
static_assert(sizeof(PoolBlock) == POOL_BLOCK_HEADER);

// The bitmap's data for compressed rows: a zeroed heap block of
// 20 + 8 * height bytes, the RowSlots following the header.
struct CompressedStore {
  uint16_t* scratch;      // scratchBytes of heap for building run lists
  uint32_t* widthChain;   // width above 65535 only, else null
  int32_t scratchBytes;   // 2 * MaxRunWords(width) + 6: 2 * width + 8 up to 65535 pixels
  BlockPool* pool;
  uint32_t reserved;
};
static_assert(sizeof(CompressedStore) == 20);

inline RowSlot* StoreRows(CompressedStore* store) {
  return reinterpret_cast<RowSlot*>(reinterpret_cast<uint8_t*>(store) + sizeof(CompressedStore));
}
inline CompressedStore* StoreOf(const BitmapRecord* record) {
  return static_cast<CompressedStore*>(record->data);
}
inline PoolBlock* BlockAt(BlockPool* pool, uint32_t offset) {
  return reinterpret_cast<PoolBlock*>(reinterpret_cast<uint8_t*>(pool) + offset);
}
// The run words of a block start after its header.
inline uint16_t* BlockWords(BlockPool* pool, uint32_t offset) {
  return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(pool) + offset +
                                     POOL_BLOCK_HEADER);
}

int32_t CreateCompressedStore(BitmapRecord* record);  // 1, or 0 with everything freed
void FreeCompressedStore(BitmapRecord* record);       // pool, width chain, scratch, store
BlockPool* CreatePool(const BitmapRecord* record);
void FreePool(BlockPool* pool);
uint32_t PoolAllocate(BlockPool** poolRef, uint32_t bytes);
uint32_t PoolResize(BlockPool** poolRef, uint32_t offset, uint32_t bytes);
void PoolRelease(BlockPool* pool, uint32_t offset);
int32_t GrowPool(BlockPool** poolRef, uint32_t bytes);
int32_t ShrinkPool(BlockPool** poolRef);
int32_t ReservePoolSpace(BitmapRecord* record, uint32_t bytes);
int32_t TrimPool(BitmapRecord* record);

// Internal free-list operations, visible for tests.
void LinkFree(BlockPool* pool, uint32_t offset);
void UnlinkFree(BlockPool* pool, uint32_t offset);
void MergeWithNext(BlockPool* pool, uint32_t offset);
uint32_t SplitBlock(BlockPool* pool, uint32_t offset, uint32_t bytes);
uint32_t FindFreeBlock(BlockPool* pool, uint32_t bytes);

// Checks every pool invariant; on a break returns false and names it in
// `why` (a static string). For tests and fuzzing.
bool CheckPool(const BlockPool* pool, const char** why);

}  // namespace cut

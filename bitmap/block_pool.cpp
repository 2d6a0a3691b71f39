/*
 * Carves variable-sized blocks out of one heap allocation that can grow, shrink and move. Blocks
 * are named by their byte offset from the pool's start, so offsets survive a move while pointers
 * do not; offset 0 means none. Each block sits in a chain in address order, and the free ones are
 * also on a doubly linked free list. Allocation searches that list, grows the pool if nothing
 * fits, and splits off what is left over; release merges free neighbours again. Functions that
 * take a BlockPool** may replace the pool, so callers must reload their pointers from it
 * afterwards.
 */
#include "bitmap/block_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/result.h"

namespace cut {

namespace {

// Largest pool we ever ask the heap for: a whole number of granules whose
// size still fits the record's signed dataSize.
constexpr uint64_t kPoolSizeLimit = (0x7FFFFFFFull / POOL_GRANULE) * POOL_GRANULE;
// Largest block a caller may ask for; keeps every size sum below 2^32.
constexpr uint32_t kBlockBytesLimit = 0x7FFF0000u;

// The reference points into the pool's memory and dies with the next realloc of the pool.
PoolBlock& Block(BlockPool* pool, uint32_t offset) { return *BlockAt(pool, offset); }
const PoolBlock& Block(const BlockPool* pool, uint32_t offset) {
  return *reinterpret_cast<const PoolBlock*>(reinterpret_cast<const uint8_t*>(pool) + offset);
}

uint32_t BlockEnd(const BlockPool* pool, uint32_t offset) {
  return offset + POOL_BLOCK_HEADER + Block(pool, offset).dataBytes;
}

constexpr uint32_t RoundUp4(uint32_t bytes) { return (bytes + 3u) & ~3u; }

constexpr uint64_t RoundUpGranule(uint64_t bytes) {
  return (bytes + POOL_GRANULE - 1) / POOL_GRANULE * POOL_GRANULE;
}

}  // namespace

// Starts with an eighth of the uncompressed rows plus the pool's header, or with POOL_LARGE_START
// if that exceeds one granule. Returns null if the heap has no room.
BlockPool* CreatePool(const BitmapRecord* record) {
  uint32_t need = static_cast<uint32_t>(record->bytesPerLine) *
                      static_cast<uint32_t>(record->height) / 8 +
                  POOL_FIRST_BLOCK;
  if (need > POOL_GRANULE) need = POOL_LARGE_START;
  const uint32_t size = static_cast<uint32_t>(RoundUpGranule(need));

  // The zeroed memory already gives the first block its empty chain links, so only its size is set
  // below.
  auto* pool = static_cast<BlockPool*>(std::calloc(size, 1));
  if (pool == nullptr) return nullptr;
  pool->poolSize = size;
  PoolBlock& first = Block(pool, POOL_FIRST_BLOCK);
  first.dataBytes = size - POOL_FIRST_BLOCK - POOL_BLOCK_HEADER;
  pool->freeHead = 0;
  LinkFree(pool, POOL_FIRST_BLOCK);
  pool->lastBlock = POOL_FIRST_BLOCK;
  return pool;
}

void FreePool(BlockPool* pool) { std::free(pool); }

// Pushes the block on the front of the free list and marks it free. It does not merge neighbours;
// that is left to the caller.
void LinkFree(BlockPool* pool, uint32_t offset) {
  PoolBlock& block = Block(pool, offset);
  block.prevFree = 0;
  block.nextFree = pool->freeHead;
  if (pool->freeHead != 0) Block(pool, pool->freeHead).prevFree = offset;
  pool->freeHead = offset;
  block.inUse = 0;
}

void UnlinkFree(BlockPool* pool, uint32_t offset) {
  PoolBlock& block = Block(pool, offset);
  if (block.prevFree != 0) {
    Block(pool, block.prevFree).nextFree = block.nextFree;
  } else if (pool->freeHead == offset) {
    // A block with no predecessor moves the head only if it is the head, so a block that is not on
    // the list leaves the list unchanged.
    pool->freeHead = block.nextFree;
  }
  if (block.nextFree != 0) Block(pool, block.nextFree).prevFree = block.prevFree;
  block.prevFree = 0;
  block.nextFree = 0;
}

// Absorbs the following block if it is free; the header goes too, so 40 bytes followed by 60
// become 40 + 60 + 24 = 124. The block's own inUse is not touched, which lets PoolResize extend a
// block in use.
void MergeWithNext(BlockPool* pool, uint32_t offset) {
  PoolBlock& block = Block(pool, offset);
  const uint32_t next = block.nextBlock;
  if (next == 0 || Block(pool, next).inUse) return;
  PoolBlock& absorbed = Block(pool, next);
  if (pool->lastBlock == next) pool->lastBlock = offset;
  block.nextBlock = absorbed.nextBlock;
  if (absorbed.nextBlock != 0) Block(pool, absorbed.nextBlock).prevBlock = offset;
  block.dataBytes += absorbed.dataBytes + POOL_BLOCK_HEADER;
  UnlinkFree(pool, next);
}

// Cuts the block down to the given bytes, a multiple of 4 so that the new header stays aligned,
// and frees the rest. Returns the rest's offset, or 0 if nothing would remain behind its 24-byte
// header: 200 bytes cut to 100 leave 76, but cut to 176 they stay whole.
uint32_t SplitBlock(BlockPool* pool, uint32_t offset, uint32_t bytes) {
  PoolBlock& block = Block(pool, offset);
  if (bytes + POOL_BLOCK_HEADER >= block.dataBytes) return 0;
  const uint32_t cut = offset + POOL_BLOCK_HEADER + bytes;
  PoolBlock& rest = Block(pool, cut);
  rest.dataBytes = block.dataBytes - bytes - POOL_BLOCK_HEADER;
  block.dataBytes = bytes;
  rest.prevBlock = offset;
  rest.nextBlock = block.nextBlock;
  if (block.nextBlock != 0) {
    Block(pool, block.nextBlock).prevBlock = cut;
  } else {
    pool->lastBlock = cut;
  }
  block.nextBlock = cut;
  LinkFree(pool, cut);
  // When a block in use shrinks, the block after it may already be free, and two free blocks must
  // not stay adjacent.
  MergeWithNext(pool, cut);
  return cut;
}

// First fit, starting with the block freed last. The block found stays on the free list.
uint32_t FindFreeBlock(BlockPool* pool, uint32_t bytes) {
  for (uint32_t offset = pool->freeHead; offset != 0; offset = Block(pool, offset).nextFree) {
    if (Block(pool, offset).dataBytes >= bytes) return offset;
  }
  return 0;
}

// Returns the offset of a block of at least the given bytes, or 0 on failure. The data is not
// cleared and may hold old contents.
uint32_t PoolAllocate(BlockPool** poolRef, uint32_t bytes) {
  // Checked before rounding, so that RoundUp4 cannot wrap.
  if (bytes > kBlockBytesLimit) return 0;
  const uint32_t n = RoundUp4(bytes);
  uint32_t offset = FindFreeBlock(*poolRef, n);
  if (offset == 0) {
    if (!GrowPool(poolRef, n)) return 0;
    offset = FindFreeBlock(*poolRef, n);
    if (offset == 0) return 0;
  }
  BlockPool* pool = *poolRef;
  Block(pool, offset).inUse = 1;
  SplitBlock(pool, offset, n);
  UnlinkFree(pool, offset);
  return offset;
}

// Does nothing for a null pool, offset 0 or a block already marked free.
void PoolRelease(BlockPool* pool, uint32_t offset) {
  if (pool == nullptr || offset == 0 || !Block(pool, offset).inUse) return;
  LinkFree(pool, offset);
  MergeWithNext(pool, offset);
  const uint32_t prev = Block(pool, offset).prevBlock;
  // The previous block is already on the free list, so it absorbs this one, whose entry is
  // removed. Blocks of 100, 40 and 60 bytes end as one of 248.
  if (prev != 0 && !Block(pool, prev).inUse) MergeWithNext(pool, prev);
}

// Returns the block's offset, which changes if the data had to move, or 0 with the old block still
// in use and intact. Growing from 100 to 160 bytes with 60 free behind gives 60 + 100 + 24 = 184,
// so the block stays in place.
uint32_t PoolResize(BlockPool** poolRef, uint32_t offset, uint32_t bytes) {
  if (offset == 0 || bytes > kBlockBytesLimit) return 0;
  const uint32_t n = RoundUp4(bytes);
  BlockPool* pool = *poolRef;
  const uint32_t current = Block(pool, offset).dataBytes;
  if (current < n) {
    const uint32_t next = Block(pool, offset).nextBlock;
    if (next != 0 && !Block(pool, next).inUse &&
        static_cast<uint64_t>(Block(pool, next).dataBytes) + current + POOL_BLOCK_HEADER >= n) {
      MergeWithNext(pool, offset);
    } else {
      const uint32_t moved = PoolAllocate(poolRef, n);
      if (moved == 0) return 0;
      pool = *poolRef;  // the pool may have moved
      // The old block is released only after the copy, because until then it must not be merged or
      // reused.
      std::memcpy(BlockWords(pool, moved), BlockWords(pool, offset), current);
      PoolRelease(pool, offset);
      return moved;
    }
  }
  SplitBlock(pool, offset, n);
  return offset;
}

// Enlarges the pool so that its last block is free and holds at least the given bytes. On failure
// the pool and *poolRef stay as they were.
bool GrowPool(BlockPool** poolRef, uint32_t bytes) {
  BlockPool* pool = *poolRef;
  const uint32_t last = pool->lastBlock;
  const bool lastFree = last != 0 && !Block(pool, last).inUse;
  // A free last block counts towards the bytes asked for. After a trim it
  // ends 24 bytes before the pool does; those 24 bytes are counted as part
  // of the pool's size and join the block as it grows.
  const int64_t need =
      lastFree ? static_cast<int64_t>(pool->poolSize) + bytes - Block(pool, last).dataBytes
               : static_cast<int64_t>(pool->poolSize) + bytes + POOL_BLOCK_HEADER;
  const uint64_t size = RoundUpGranule(static_cast<uint64_t>(need));
  if (size > kPoolSizeLimit) return false;
  const uint32_t newSize = static_cast<uint32_t>(size);

  auto* grown = static_cast<BlockPool*>(std::realloc(pool, newSize));
  if (grown == nullptr) return false;
  pool = grown;

  if (last == 0) {
    PoolBlock& first = Block(pool, POOL_FIRST_BLOCK);
    first = PoolBlock{};
    first.dataBytes = newSize - POOL_FIRST_BLOCK - POOL_BLOCK_HEADER;
    pool->freeHead = 0;
    LinkFree(pool, POOL_FIRST_BLOCK);
    pool->lastBlock = POOL_FIRST_BLOCK;
  } else if (!lastFree) {
    // Starts at the last block's end, not at the old poolSize, so that 24 bytes left by a trim are
    // taken in and the chain has no gap.
    const uint32_t start = BlockEnd(pool, last);
    PoolBlock& tail = Block(pool, start);
    tail = PoolBlock{};
    tail.prevBlock = last;
    tail.dataBytes = newSize - start - POOL_BLOCK_HEADER;
    Block(pool, last).nextBlock = start;
    pool->lastBlock = start;
    LinkFree(pool, start);
  } else {
    // The block is already on the free list; only its size changes.
    Block(pool, last).dataBytes = newSize - last - POOL_BLOCK_HEADER;
  }
  pool->poolSize = newSize;
  *poolRef = pool;
  return true;
}

// Gives back most of a free last block. With that block at offset 1000 the pool becomes 1176 bytes
// and the block ends at 1152. Returns false, with the pool unchanged, if there is nothing to trim
// or realloc fails.
bool ShrinkPool(BlockPool** poolRef) {
  BlockPool* pool = *poolRef;
  const uint32_t last = pool->lastBlock;
  if (last == 0 || Block(pool, last).inUse || Block(pool, last).dataBytes <= POOL_TRIM_KEEP) {
    return false;
  }
  // Keep 128 data bytes in the free tail and 24 bytes behind it. Measured
  // from the block itself, so that repeated trims never widen the gap.
  const uint32_t newSize = last + POOL_BLOCK_HEADER + POOL_TRIM_KEEP + POOL_BLOCK_HEADER;
  auto* shrunk = static_cast<BlockPool*>(std::realloc(pool, newSize));
  if (shrunk == nullptr) return false;
  pool = shrunk;
  pool->poolSize = newSize;
  Block(pool, last).dataBytes = POOL_TRIM_KEEP;
  *poolRef = pool;
  return true;
}

// Walks the chain, then the free list, and names the first broken rule in *why, or sets it to null
// if all hold. A null why is allowed.
bool CheckPool(const BlockPool* pool, const char** why) {
  const char* ignored = nullptr;
  if (why == nullptr) why = &ignored;
  auto fail = [why](const char* reason) {
    *why = reason;
    return false;
  };
  if (pool == nullptr) return fail("no pool");
  const uint32_t size = pool->poolSize;
  if (size < POOL_FIRST_BLOCK + POOL_BLOCK_HEADER) return fail("pool smaller than one block");
  if (pool->lastBlock == 0) return fail("no last block");

  std::vector<uint32_t> blocks;
  size_t freeBlocks = 0;
  uint32_t offset = POOL_FIRST_BLOCK;
  uint32_t prev = 0;
  bool prevFree = false;
  for (;;) {
    if (offset % 4 != 0) return fail("block offset not a multiple of 4");
    if (static_cast<uint64_t>(offset) + POOL_BLOCK_HEADER > size) {
      return fail("block header beyond the pool");
    }
    const PoolBlock& block = Block(pool, offset);
    if (block.prevBlock != prev) return fail("prevBlock does not name the block before");
    if (block.inUse > 1) return fail("inUse is neither 0 nor 1");
    const uint64_t end = static_cast<uint64_t>(offset) + POOL_BLOCK_HEADER + block.dataBytes;
    if (end > size) return fail("block ends beyond the pool");
    if (block.inUse && block.dataBytes % 4 != 0) return fail("dataBytes of a used block not a multiple of 4");
    if (!block.inUse) {
      if (prevFree) return fail("two free blocks adjacent");
      ++freeBlocks;
    }
    prevFree = !block.inUse;
    // Offsets rise along the chain, so this list is sorted, as the binary search below needs.
    blocks.push_back(offset);
    if (block.nextBlock == 0) {
      if (offset != pool->lastBlock) return fail("lastBlock is not the block that ends the chain");
      if (end != size && end + POOL_BLOCK_HEADER != size) {
        return fail("last block does not end at the pool's end");
      }
      break;
    }
    if (block.nextBlock != end) return fail("nextBlock is not where the block ends");
    prev = offset;
    offset = block.nextBlock;
  }

  size_t listed = 0;
  uint32_t prevListed = 0;
  for (uint32_t at = pool->freeHead; at != 0; at = Block(pool, at).nextFree) {
    // The count bounds the walk, so a free list that loops still ends here.
    if (++listed > freeBlocks) return fail("free list longer than the free blocks");
    // Comes before the block is read, so an offset that names no block is never followed.
    if (!std::binary_search(blocks.begin(), blocks.end(), at)) {
      return fail("free list names no block");
    }
    const PoolBlock& block = Block(pool, at);
    if (block.inUse) return fail("free list holds a block in use");
    if (block.prevFree != prevListed) return fail("prevFree does not name the previous free block");
    prevListed = at;
  }
  if (listed != freeBlocks) return fail("a free block is missing from the free list");
  *why = nullptr;
  return true;
}

}  // namespace cut

// Creation and release of the compressed store, and the pool operations
// that keep the bitmap's dataSize in step with its pool.
#include "bitmap/compressed_store.h"

#include <cstddef>
#include <cstdlib>

#include "bitmap/run_limits.h"
#include "runtime/heap_block.h"
#include "runtime/result.h"

namespace cut {

namespace {

// The width chain: the piece count, then the width split into words of at
// most RUN_WORD_MAX, twice.
void WriteWidthChain(uint32_t* chain, uint32_t pieces, uint32_t width) {
  // For a width of 70000 the count is 2 and the words are 65535, 4465, 65535, 4465.
  chain[0] = pieces;
  auto* words = reinterpret_cast<uint16_t*>(chain + 1);
  size_t n = 0;
  for (int copy = 0; copy < 2; ++copy) {
    uint32_t remaining = width;
    while (remaining > RUN_WORD_MAX) {
      words[n++] = static_cast<uint16_t>(RUN_WORD_MAX);
      remaining -= RUN_WORD_MAX;
    }
    words[n++] = static_cast<uint16_t>(remaining);
  }
}

// An allocated bitmap with compressed rows and a pool.
bool IsCompressedBitmap(const BitmapRecord* record) {
  // The flags are tested before StoreOf is used, because only with compressed rows is data a
  // CompressedStore; the pool is read last, once data is known not to be null.
  return record != nullptr && (record->flags & BITMAP_ALLOCATED) &&
         (record->flags & BITMAP_COMPRESSED) && record->data != nullptr &&
         StoreOf(record)->pool != nullptr;
}

}  // namespace

bool CreateCompressedStore(BitmapRecord* record) {
  // The old pointer is dropped, not freed, so a record that still owns data must release it first.
  // Clearing it here leaves null on every failure below.
  record->data = nullptr;
  if (record->width < 0 || record->height < 0) return false;
  const uint32_t width = static_cast<uint32_t>(record->width);

  // Sizes are computed in 64 bits, as 8 bytes per row can pass 32 bits; the limit below allows at
  // most 268435453 rows.
  const uint64_t storeBytes =
      sizeof(CompressedStore) + sizeof(RowSlot) * static_cast<uint64_t>(record->height);
  const uint64_t scratchBytes = RunScratchBytes(width);
  if (storeBytes > INT32_MAX || scratchBytes > INT32_MAX) return false;

  // Zeroed memory gives each RowSlot a block offset of 0, so all rows start blank without a block
  // in the pool.
  HeapBlock<CompressedStore> store(
      static_cast<CompressedStore*>(std::calloc(static_cast<size_t>(storeBytes), 1)));
  if (store == nullptr) return false;
  HeapBlock<uint16_t> scratch(static_cast<uint16_t*>(std::malloc(static_cast<size_t>(scratchBytes))));
  if (scratch == nullptr) return false;

  HeapBlock<uint32_t> chain;
  if (width > RUN_WORD_MAX) {
    const uint32_t k = (width + RUN_WORD_MAX) / RUN_WORD_MAX;
    // 4 bytes for the count and two copies of k 16-bit words, 4 * k bytes together.
    chain.reset(static_cast<uint32_t*>(std::calloc(4u * k + 4u, 1)));
    if (chain == nullptr) return false;
    WriteWidthChain(chain.get(), k, width);
  }

  // The pool is a raw pointer without an owner to free it, so it is created last: no step after it
  // can fail.
  BlockPool* pool = CreatePool(record);
  if (pool == nullptr) return false;

  store->scratch = scratch.release();
  store->scratchBytes = static_cast<int32_t>(scratchBytes);
  store->widthChain = chain.release();
  store->pool = pool;
  record->data = store.release();
  return true;
}

// The data must be a compressed store, as the flags are not checked here. The store goes last
// because it holds the other pointers; clearing data makes a second call do nothing.
void FreeCompressedStore(BitmapRecord* record) {
  if (record == nullptr || record->data == nullptr) return;
  CompressedStore* store = StoreOf(record);
  FreePool(store->pool);
  std::free(store->widthChain);
  std::free(store->scratch);
  std::free(store);
  record->data = nullptr;
}

int32_t ReservePoolSpace(BitmapRecord* record, uint32_t bytes) {
  if (!IsCompressedBitmap(record)) return RESULT_BAD_PARAMETER;
  CompressedStore* store = StoreOf(record);
  // The size is saved as a value because growing may move the pool. A return of 0 covers both a
  // refusal by the heap and a pool that already had the room.
  const uint32_t before = store->pool->poolSize;
  if (!GrowPool(&store->pool, bytes) || store->pool->poolSize == before) return 0;
  record->dataSize = static_cast<int32_t>(store->pool->poolSize);
  return 1;
}

int32_t TrimPool(BitmapRecord* record) {
  if (!IsCompressedBitmap(record)) return RESULT_BAD_PARAMETER;
  CompressedStore* store = StoreOf(record);
  // ShrinkPool receives the store's own pointer, so the store follows the pool if it moves. Only a
  // free last block is cut, so the rows' offsets stay valid.
  if (!ShrinkPool(&store->pool)) return 0;
  record->dataSize = static_cast<int32_t>(store->pool->poolSize);
  return 1;
}

}  // namespace cut

// The data of a 1-bit bitmap with compressed rows: one heap block with a
// header and a RowSlot per row, a scratch buffer for building run lists,
// the width chain of very wide rows, and the BlockPool holding the rows'
// run lists.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "bitmap/block_pool.h"

namespace cut {

// The bitmap's data for compressed rows: a zeroed heap block of
// sizeof(CompressedStore) + 8 * height bytes (20 + 8 * height on 32-bit
// targets), the RowSlots following the header.
struct CompressedStore {
  uint16_t* scratch;      // scratchBytes of heap for building run lists
  uint32_t* widthChain;   // width above 65535 only, else null
  int32_t scratchBytes;   // RunScratchBytes(width): 2 * width + 8 up to 65535 pixels
  BlockPool* pool;
  uint32_t reserved;
};
static_assert(sizeof(CompressedStore) == AbiOffset(20, 40));

// The RowSlots of the store, one per row, after its header.
inline RowSlot* StoreRows(CompressedStore* store) {
  return reinterpret_cast<RowSlot*>(reinterpret_cast<uint8_t*>(store) + sizeof(CompressedStore));
}
// The store of a bitmap with compressed rows.
inline CompressedStore* StoreOf(const BitmapRecord* record) {
  return static_cast<CompressedStore*>(record->data);
}

// Creates the store, scratch, width chain and pool of `record` as its data:
// true, or false with everything freed and data null.
[[nodiscard]] bool CreateCompressedStore(BitmapRecord* record);
// Frees the pool, width chain, scratch and store; data becomes null.
void FreeCompressedStore(BitmapRecord* record);
// Grows the bitmap's pool by at least `bytes` of free space and updates its
// dataSize: 1, 0 when the pool stays as it was, RESULT_BAD_PARAMETER when
// the bitmap has no compressed rows.
[[nodiscard]] int32_t ReservePoolSpace(BitmapRecord* record, uint32_t bytes);
// Gives back the free space at the end of the bitmap's pool and updates its
// dataSize: 1, 0 when the pool stays as it was, RESULT_BAD_PARAMETER when
// the bitmap has no compressed rows.
[[nodiscard]] int32_t TrimPool(BitmapRecord* record);

}  // namespace cut

// Storage of a bitmap: allocation of every kind the kernel makes (single
// mapping, tiled mappings, compressed rows, user data), release of every
// kind (host global memory and disk files too), the access bracket, and the
// locked global blocks and anonymous mappings the whole kernel uses.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

// AllocateBitmap requests.
inline constexpr uint32_t STORAGE_MEMORY = 1;
inline constexpr uint32_t STORAGE_USER_DATA = 2;
inline constexpr uint32_t STORAGE_TILED_ONLY = 4;
inline constexpr uint32_t STORAGE_NO_TILES = 8;
inline constexpr uint32_t STORAGE_COMPRESSED = 0x300;
inline constexpr uint32_t STORAGE_COMPRESS_1BIT = 0x200;  // modifier

inline constexpr uint32_t INITIAL_TILE_BYTES = 67108864;  // 64 MiB

// Tiled mappings: data points to this table in a locked global block.
struct TileEntry {
  uint32_t mapping;
  uint8_t* view;  // the tile's first row
};
struct TileTable {
  int32_t tileCount;
  int32_t rowsPerTile;
  // tileCount TileEntry follow
};
static_assert(sizeof(TileEntry) == 8 && sizeof(TileTable) == 8);
inline TileEntry* TileEntries(TileTable* table) {
  return reinterpret_cast<TileEntry*>(table + 1);
}

[[nodiscard]] ResultCode AllocateBitmap(BitmapRecord* record, uint32_t request);
void ReleaseBitmapStorage(BitmapRecord* record);
ResultCode FreeBitmap(BitmapRecord* record, bool freeAttachments);
void LockBitmap(BitmapRecord* record);
void UnlockBitmap(BitmapRecord* record);
[[nodiscard]] bool BeginBitmapAccess(BitmapRecord* record);
void EndBitmapAccess(BitmapRecord* record, bool wasLocked);

// The access bracket as a guard: ends the access on every way out.
class BitmapAccess {
 public:
  explicit BitmapAccess(BitmapRecord* record)
      : record_(record), wasLocked_(BeginBitmapAccess(record)) {}
  ~BitmapAccess() { EndBitmapAccess(record_, wasLocked_); }
  BitmapAccess(const BitmapAccess&) = delete;
  BitmapAccess& operator=(const BitmapAccess&) = delete;

 private:
  BitmapRecord* record_;
  bool wasLocked_;
};

// Attached state: clears the bounds and frees its blocks and drawing objects,
// leaving the record itself.
[[nodiscard]] ResultCode ReleaseAttachedState(AttachedStateRecord* state);
// ReleaseAttachedState, then frees the record (a locked global block).
[[nodiscard]] ResultCode FreeAttachedState(AttachedStateRecord* state);

void* GlobalAllocLocked(uint32_t bytes);
int32_t GlobalFreeLocked(void* address);

[[nodiscard]] bool MapAnonymous(uint32_t size, uint32_t* handleOut, void** viewOut,
                                int32_t* alignOut);
void UnmapAnonymous(uint32_t handle, void* view, int32_t alignOffset);
[[nodiscard]] ResultCode AllocateTiled(BitmapRecord* record);
[[nodiscard]] ResultCode MapTiles(BitmapRecord* record, uint32_t tileBytes);
[[nodiscard]] bool MemoryAvailable(uint32_t bytes);

// For tests: the first tile size AllocateTiled tries (INITIAL_TILE_BYTES
// unless set), so that tiling can be exercised on small bitmaps.
void SetInitialTileBytesForTesting(uint32_t bytes);

}  // namespace cut

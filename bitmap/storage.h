// Storage of a bitmap: allocation of every kind the kernel makes (single
// mapping, tiled mappings, compressed rows, user data), release of every
// kind (host global memory and disk files too), the access bracket, and the
// locked global blocks and anonymous mappings the whole kernel uses.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"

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

int32_t AllocateBitmap(BitmapRecord* record, uint32_t request);
void ReleaseBitmapStorage(BitmapRecord* record);
int32_t FreeBitmap(BitmapRecord* record, int32_t freeAttachments);
void LockBitmap(BitmapRecord* record);
void UnlockBitmap(BitmapRecord* record);
[[nodiscard]] int32_t BeginBitmapAccess(BitmapRecord* record);
void EndBitmapAccess(BitmapRecord* record, int32_t wasLocked);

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
  int32_t wasLocked_;
};

void* GlobalAllocLocked(uint32_t bytes);
int32_t GlobalFreeLocked(void* address);

int32_t MapAnonymous(uint32_t size, uint32_t* handleOut, void** viewOut, int32_t* alignOut);
void UnmapAnonymous(uint32_t handle, void* view, int32_t alignOffset);
int32_t AllocateTiled(BitmapRecord* record);
int32_t MapTiles(BitmapRecord* record, uint32_t tileBytes);
int32_t MemoryAvailable(uint32_t bytes);

// For tests: the first tile size AllocateTiled tries (INITIAL_TILE_BYTES
// unless set), so that tiling can be exercised on small bitmaps.
void SetInitialTileBytesForTesting(uint32_t bytes);

}  // namespace cut

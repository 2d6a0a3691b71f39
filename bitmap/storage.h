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
// One tile: its mapping and the address of its first row.
struct TileEntry {
  uintptr_t mapping;  // a mapping handle
  uint8_t* view;  // the tile's first row
};
// The table's head: the tile count and the rows of every tile but the last.
struct TileTable {
  int32_t tileCount;
  int32_t rowsPerTile;
  // tileCount TileEntry follow
};
static_assert(sizeof(TileEntry) == AbiOffset(8, 16) && sizeof(TileTable) == 8);
// The entries that follow the table's head.
inline TileEntry* TileEntries(TileTable* table) {
  return reinterpret_cast<TileEntry*>(table + 1);
}

// Gives an initialised record storage of the requested kind (STORAGE_*):
// a single mapping, falling back to tiles unless asked otherwise,
// compressed rows, or none for user data; and its remap table.
[[nodiscard]] ResultCode AllocateBitmap(BitmapRecord* record, uint32_t request);
// Frees the record's attached state, palette, storage of whatever kind,
// grey table and remap table, and clears the kind bits.
void ReleaseBitmapStorage(BitmapRecord* record);
// ReleaseBitmapStorage of an allocated record; without `freeAttachments`
// the palette and attached state are left to the record that shares them.
// RESULT_OK always.
[[nodiscard]] ResultCode FreeBitmap(BitmapRecord* record, bool freeAttachments);
// Locks the movable global block of host global memory and points data at
// row 0; any other kind, or a locked one, is left alone.
void LockBitmap(BitmapRecord* record);
// Undoes LockBitmap: unlocks the global block and clears data.
void UnlockBitmap(BitmapRecord* record);
// Makes the data addressable for an operation; whether it was already.
[[nodiscard]] bool BeginBitmapAccess(BitmapRecord* record);
// Ends the access begun by BeginBitmapAccess, given what it returned.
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

// A locked, movable global block of `bytes` bytes, or null.
void* GlobalAllocLocked(uint32_t bytes);
// Unlocks and frees the global block at `address` (null: nothing); 0 always.
int32_t GlobalFreeLocked(void* address);

// Maps `size` bytes of anonymous memory; with `alignOut`, the view is moved
// up to a row-aligned address and the distance moved is stored there.
[[nodiscard]] bool MapAnonymous(uint32_t size, uintptr_t* handleOut, void** viewOut,
                                int32_t* alignOut);
// Undoes MapAnonymous, given the distance the view was moved.
void UnmapAnonymous(uintptr_t handle, void* view, int32_t alignOffset);
// Maps the record's rows as tiles, halving the tile size down to eight rows
// while a tile cannot be mapped and memory would hold the whole image.
[[nodiscard]] ResultCode AllocateTiled(BitmapRecord* record);
// Maps the record's rows as tiles of at most `tileBytes` bytes (at least a
// row each) with their table in a locked global block.
[[nodiscard]] ResultCode MapTiles(BitmapRecord* record, uint32_t tileBytes);
// Whether physical memory and page file together have `bytes` bytes free.
[[nodiscard]] bool MemoryAvailable(uint32_t bytes);

}  // namespace cut

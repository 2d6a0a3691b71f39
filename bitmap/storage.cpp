#include "bitmap/storage.h"

#include <cstdlib>
#include <cstring>

#include "bitmap/compressed_store.h"
#include "runtime/result.h"
#include "platform/global_memory.h"
#include "platform/mapping.h"
#include "platform/palette.h"
#include "runtime/file_io.h"
#include "runtime/test_switches.h"

namespace cut {

namespace {

// The kernel's small tables: movable and shareable, locked at once.
constexpr uint32_t kLockedBlockFlags = platform::kGlobalShare | platform::kGlobalMovable;
// Pins the numeric value, so a change to either platform constant stops the build instead of
// changing how blocks are allocated.
static_assert(kLockedBlockFlags == 0x2002);

// Must stay a power of two, because MapAnonymous rounds addresses with a mask built from it.
constexpr uint32_t kRowAlignment = 32;

// Storage the kernel makes is addressed with signed 32-bit byte offsets
// (row offsets, the row cache, disk seeks), so no image may exceed this.
constexpr uint64_t kMaxImageBytes = 0x7FFFFFFF;


// Cleared as a group before a new kind is set, so no bit of an earlier kind can misdirect the
// release. BITMAP_MEMORY is absent because every successful allocation sets it.
constexpr uint32_t kKindBits =
    BITMAP_TILED | BITMAP_GLOBAL_MEMORY | BITMAP_USER_DATA | BITMAP_LOCKED | BITMAP_DISK;

// Compares whole values, not bits, so AllocateBitmap must fold or strip STORAGE_COMPRESS_1BIT
// before calling it.
bool IsValidRequest(uint32_t request) {
  switch (request) {
    case STORAGE_MEMORY: case STORAGE_USER_DATA: case STORAGE_TILED_ONLY:
    case STORAGE_NO_TILES: case 128: case 256: case STORAGE_COMPRESSED:
      return true;
    default:
      return false;
  }
}

// The bytes of a row as InitBitmap computes them, without 32-bit wrap.
uint64_t PaddedRowBytes(const BitmapRecord* record) {
  // Needs a positive width and depth, since a negative value would turn into a huge unsigned one.
  // Rows round up to 4 bytes: 33 pixels of 1 bit give (33 + 31) / 32 = 2 words, so 8 bytes.
  const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(record->width)) *
                        static_cast<uint32_t>(record->bitsPerPixel);
  return ((bits + 31) / 32) * 4;
}

// Geometry that storage can be made for: positive, rows as wide as their
// pixels need, and the whole image addressable by a signed 32-bit offset.
ResultCode CheckGeometry(const BitmapRecord* record) {
  if (record->width <= 0 || record->height <= 0 || record->bytesPerLine <= 0 ||
      !IsSupportedDepth(record->bitsPerPixel)) {
    return RESULT_BAD_BITMAP;
  }
  // The match must be exact: a stride with extra padding is refused just like one that is too
  // short.
  if (PaddedRowBytes(record) != static_cast<uint64_t>(record->bytesPerLine)) {
    return RESULT_BAD_BITMAP;
  }
  const uint64_t image = static_cast<uint64_t>(record->height) *
                         static_cast<uint64_t>(record->bytesPerLine);
  return image <= kMaxImageBytes ? RESULT_OK : RESULT_NO_MEMORY;
}

// The 32-bit product is exact only after CheckGeometry has accepted the record.
uint32_t ImageBytes(const BitmapRecord* record) {
  return static_cast<uint32_t>(record->height) * static_cast<uint32_t>(record->bytesPerLine);
}

void FreeRemapTable(BitmapRecord* record) {
  if (record->remapTable != nullptr) {
    GlobalFreeLocked(record->remapTable);
    record->remapTable = nullptr;
  }
}

// `count` may be less than the table's tileCount: MapTiles passes the number of tiles mapped
// before a failure. Tiles are mapped without alignment, hence the offset of 0.
void UnmapTilesDownFrom(TileTable* table, int32_t count) {
  TileEntry* tiles = TileEntries(table);
  for (int32_t k = count - 1; k >= 0; --k) {
    UnmapAnonymous(tiles[k].mapping, tiles[k].view, 0);
    tiles[k].mapping = 0;
    tiles[k].view = nullptr;
  }
}

void ReleaseTiles(BitmapRecord* record) {
  auto* table = static_cast<TileTable*>(record->data);
  if (table == nullptr) return;
  // The tiles go first, because their handles and views are stored in the table freed next.
  UnmapTilesDownFrom(table, table->tileCount);
  GlobalFreeLocked(table);
  record->data = nullptr;
}

void ReleaseMemory(BitmapRecord* record) {
  // A locked global block has to be unlocked before it is freed. For a mapping this call does
  // nothing, so data is still there for the unmap below.
  UnlockBitmap(record);
  if (record->flags & BITMAP_GLOBAL_MEMORY) {
    if (record->handle != 0) platform::GlobalFreeBlock(record->handle);
  } else if (record->handle != 0 && record->data != nullptr) {
    UnmapAnonymous(record->handle, record->data, record->dataOffset);
  }
  record->handle = 0;
  record->data = nullptr;
}

void ReleaseDiskFile(BitmapRecord* record) {
  // Close before deleting: an open file cannot be deleted everywhere.
  DefaultClose(static_cast<IoHandle>(record->handle), 0);
  // For a disk bitmap, data holds the file's name in a malloc block owned by the record, and
  // handle holds the open file.
  auto* name = static_cast<char*>(record->data);
  if (name != nullptr) {
    DefaultDelete(name);
    std::free(name);
  }
  record->handle = 0;
  record->data = nullptr;
}

}  // namespace

// Returns only the address of the locked block. No handle needs to be kept, since GlobalFreeLocked
// finds it again from the address.
void* GlobalAllocLocked(uint32_t bytes) {
  const platform::GlobalHandle block = platform::GlobalAllocate(kLockedBlockFlags, bytes);
  if (block == 0) return nullptr;
  void* address = platform::GlobalLockBlock(block);
  if (address == nullptr) platform::GlobalFreeBlock(block);  // never leave an unreachable block
  return address;
}

int32_t GlobalFreeLocked(void* address) {
  if (address == nullptr) return 0;
  const platform::GlobalHandle block = platform::GlobalHandleOf(address);
  if (block != 0) {
    platform::GlobalUnlockBlock(block);
    platform::GlobalFreeBlock(block);
  }
  return 0;
}

bool MapAnonymous(uint32_t size, uintptr_t* handleOut, void** viewOut, int32_t* alignOut) {
  if (alignOut != nullptr) {
    if (size > UINT32_MAX - (kRowAlignment - 1)) return false;
    size += kRowAlignment - 1;
  }
  const platform::MappingHandle mapping =
      platform::CreateAnonymousMapping(size, platform::kMappingProtection);
  if (mapping == 0) return false;
  auto* view = static_cast<uint8_t*>(platform::MapWholeView(mapping));
  if (view == nullptr) {
    platform::CloseMapping(mapping);
    return false;
  }
  if (alignOut != nullptr) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(view);
    const uintptr_t aligned = (address + kRowAlignment - 1) & ~uintptr_t{kRowAlignment - 1};
    *alignOut = static_cast<int32_t>(aligned - address);
    view += aligned - address;
  }
  *handleOut = mapping;
  *viewOut = view;
  return true;
}

void UnmapAnonymous(uintptr_t handle, void* view, int32_t alignOffset) {
  if (view != nullptr) platform::UnmapView(static_cast<uint8_t*>(view) - alignOffset);
  if (handle != 0) platform::CloseMapping(handle);
}

// A snapshot, not a reservation: an allocation may still fail after this returns true.
bool MemoryAvailable(uint32_t bytes) {
  platform::MemoryStatus status{};
  platform::QueryMemoryStatus(&status);
  return status.availablePhysical + status.availablePageFile >= bytes;
}

ResultCode MapTiles(BitmapRecord* record, uint32_t tileBytes) {
  record->handle = 0;
  if (record->bytesPerLine <= 0 || record->height <= 0) return RESULT_BAD_BITMAP;
  const uint32_t rowBytes = static_cast<uint32_t>(record->bytesPerLine);
  if (rowBytes > tileBytes) tileBytes = rowBytes;  // a tile holds at least one row
  const uint32_t rowsPerTile = tileBytes / rowBytes;
  const uint32_t height = static_cast<uint32_t>(record->height);
  const uint32_t tileCount = height / rowsPerTile + (height % rowsPerTile != 0 ? 1 : 0);
  constexpr uint32_t kEntryBytes = sizeof(TileEntry), kHeadBytes = sizeof(TileTable);
  if (tileCount > (UINT32_MAX - kHeadBytes) / kEntryBytes) return RESULT_NO_MEMORY;  // the size would wrap

  auto* table = static_cast<TileTable*>(GlobalAllocLocked(kEntryBytes * tileCount + kHeadBytes));
  if (table == nullptr) return RESULT_NO_MEMORY;
  table->tileCount = static_cast<int32_t>(tileCount);
  table->rowsPerTile = static_cast<int32_t>(rowsPerTile);
  TileEntry* tiles = TileEntries(table);
  const uint32_t fullBytes = rowsPerTile * rowBytes;
  const uint32_t lastBytes = (height - rowsPerTile * (tileCount - 1)) * rowBytes;
  for (uint32_t k = 0; k < tileCount; ++k) {
    void* view = nullptr;
    const uint32_t bytes = k + 1 < tileCount ? fullBytes : lastBytes;
    if (!MapAnonymous(bytes, &tiles[k].mapping, &view, nullptr)) {
      UnmapTilesDownFrom(table, static_cast<int32_t>(k));
      GlobalFreeLocked(table);
      record->data = nullptr;
      return RESULT_NO_MEMORY;
    }
    tiles[k].view = static_cast<uint8_t*>(view);
  }
  record->data = table;
  return RESULT_OK;
}

ResultCode AllocateTiled(BitmapRecord* record) {
  const bool enough = MemoryAvailable(ImageBytes(record));
  uint32_t tileBytes = InitialTileBytes(INITIAL_TILE_BYTES);
  ResultCode result = MapTiles(record, tileBytes);
  if (enough) {
    const uint64_t floor = 8 * static_cast<uint64_t>(static_cast<uint32_t>(record->bytesPerLine));
    while (result != RESULT_OK && tileBytes > floor) {
      tileBytes /= 2;
      result = MapTiles(record, tileBytes);
    }
  }
  return result;
}

ResultCode AllocateBitmap(BitmapRecord* record, uint32_t request) {
  if (record == nullptr) return RESULT_BAD_BITMAP;
  if (record->dataSize == 0) return RESULT_EMPTY_BITMAP;
  // A second allocation would lose the storage the record already has.
  if (record->flags & BITMAP_ALLOCATED) return RESULT_BAD_BITMAP;

  if (request & STORAGE_COMPRESS_1BIT) {
    if (record->bitsPerPixel == 1) {
      record->flags |= BITMAP_COMPRESSED;
      request = STORAGE_COMPRESSED;
    } else {
      request &= ~STORAGE_COMPRESS_1BIT;
    }
  }
  // Only a bitmap that gets compressed rows may carry the bit: every other
  // kind would be read as a run-list store.
  if (request != STORAGE_COMPRESSED) record->flags &= ~BITMAP_COMPRESSED;
  if (!IsValidRequest(request)) return RESULT_BAD_PARAMETER;
  if (const ResultCode geometry = CheckGeometry(record); geometry != RESULT_OK) return geometry;

  record->remapTable = static_cast<uint8_t*>(GlobalAllocLocked(256));
  if (record->remapTable == nullptr) return RESULT_NO_MEMORY;
  for (uint32_t i = 0; i < 256; ++i) record->remapTable[i] = static_cast<uint8_t>(i);

  if (request == STORAGE_USER_DATA) {
    record->handle = 0;
    record->data = nullptr;
    record->flags &= ~(kKindBits | BITMAP_COMPRESSED);
    record->flags |= BITMAP_USER_DATA | BITMAP_MEMORY | BITMAP_ALLOCATED;
    return RESULT_OK;
  }
  if (request == STORAGE_COMPRESSED) {
    if (CreateCompressedStore(record)) {
      record->handle = 0;
      record->flags &= ~kKindBits;
      record->flags |= BITMAP_COMPRESSED | BITMAP_MEMORY | BITMAP_ALLOCATED;
      return RESULT_OK;
    }
    record->data = nullptr;
  } else {
    if (request != STORAGE_TILED_ONLY) {
      uintptr_t handle = 0;
      void* view = nullptr;
      int32_t offset = 0;
      if (MapAnonymous(ImageBytes(record), &handle, &view, &offset)) {
        record->handle = handle;
        record->data = view;
        record->dataOffset = offset;
        record->flags &= ~kKindBits;
        record->flags |= BITMAP_MEMORY | BITMAP_ALLOCATED;
        return RESULT_OK;
      }
    }
    if (request != STORAGE_NO_TILES && AllocateTiled(record) == RESULT_OK) {
      record->flags &= ~kKindBits;
      record->flags |= BITMAP_TILED | BITMAP_MEMORY | BITMAP_ALLOCATED;
      return RESULT_OK;
    }
  }
  FreeRemapTable(record);
  return RESULT_NO_MEMORY;
}

void ReleaseBitmapStorage(BitmapRecord* record) {
  if (record == nullptr) return;
  if (record->attachedState != nullptr) {
    (void)FreeAttachedState(static_cast<AttachedStateRecord*>(record->attachedState));
    record->attachedState = nullptr;
  }
  if (record->palette != 0) {
    platform::DeleteDrawingObject(record->palette);
    record->palette = 0;
  }
  // The palette and attached state above are released even for a record without storage.
  if (!(record->flags & BITMAP_ALLOCATED)) return;

  // The first kind bit found set decides; each case clears only its own bits.
  if (record->flags & BITMAP_USER_DATA) {
    // Only flags change: the pixels were not allocated here, so data is not freed.
    record->flags &= ~(BITMAP_COMPRESSED | BITMAP_MEMORY | BITMAP_DISK | BITMAP_USER_DATA);
  } else if (record->flags & BITMAP_COMPRESSED) {
    if (record->data != nullptr) FreeCompressedStore(record);
    record->data = nullptr;
    record->flags &= ~BITMAP_COMPRESSED;
  } else if (record->flags & BITMAP_TILED) {
    // Tiled records also carry BITMAP_MEMORY, so this case must come before the memory one.
    // ReleaseMemory would see handle 0, drop the table pointer and leave the tiles mapped.
    ReleaseTiles(record);
    record->flags &= ~BITMAP_TILED;
  } else if (record->flags & BITMAP_MEMORY) {
    ReleaseMemory(record);
    record->flags &= ~BITMAP_MEMORY;
  } else if (record->flags & BITMAP_DISK) {
    ReleaseDiskFile(record);
    record->flags &= ~BITMAP_DISK;
  }

  // Makes a repeated release stop early and lets AllocateBitmap accept the record again.
  record->flags &= ~BITMAP_ALLOCATED;
  if (record->greyLut != nullptr) {
    GlobalFreeLocked(record->greyLut);
    record->greyLut = nullptr;
  }
  FreeRemapTable(record);
}

ResultCode FreeBitmap(BitmapRecord* record, bool freeAttachments) {
  // A record without storage is left untouched, attachments included, and counts as success.
  if (record == nullptr || !(record->flags & BITMAP_ALLOCATED)) return RESULT_OK;
  if (!freeAttachments) {
    // Shared with another record, which keeps them.
    record->palette = 0;
    record->attachedState = nullptr;
  }
  ReleaseBitmapStorage(record);
  return RESULT_OK;
}

namespace {
constexpr uint32_t kLockableKind =
    BITMAP_MEMORY | BITMAP_GLOBAL_MEMORY | BITMAP_COMPRESSED | BITMAP_TILED;
}  // namespace

void LockBitmap(BitmapRecord* record) {
  if (record == nullptr) return;
  // Requires memory and global set, and compressed, tiled and locked clear. A second lock is
  // therefore a no-op: locks are not counted, and one unlock ends them.
  if ((record->flags & (kLockableKind | BITMAP_LOCKED)) !=
      (BITMAP_MEMORY | BITMAP_GLOBAL_MEMORY)) {
    return;
  }
  auto* address = static_cast<uint8_t*>(platform::GlobalLockBlock(record->handle));
  if (address == nullptr) return;  // stays unlocked, data stays null
  // The block is movable, so its address is computed anew at each lock.
  record->data = address + record->dataOffset;
  record->flags |= BITMAP_LOCKED;
}

void UnlockBitmap(BitmapRecord* record) {
  if (record == nullptr) return;
  if ((record->flags & (kLockableKind | BITMAP_LOCKED)) !=
      (BITMAP_MEMORY | BITMAP_GLOBAL_MEMORY | BITMAP_LOCKED)) {
    return;
  }
  platform::GlobalUnlockBlock(record->handle);
  // The address may be stale once the block can move, so it is dropped.
  record->data = nullptr;
  record->flags &= ~BITMAP_LOCKED;
}

// The result must be handed to EndBitmapAccess. In nested use the outer call gets false and the
// inner true, so only the outer end unlocks.
bool BeginBitmapAccess(BitmapRecord* record) {
  if (record == nullptr) return false;
  const bool wasLocked = (record->flags & BITMAP_LOCKED) != 0;
  if (!wasLocked) LockBitmap(record);
  return wasLocked;
}

void EndBitmapAccess(BitmapRecord* record, bool wasLocked) {
  if (!wasLocked) UnlockBitmap(record);
}

namespace {
void DeleteObjectSlot(uintptr_t* slot) {
  if (*slot != 0) {
    platform::DeleteDrawingObject(*slot);
    *slot = 0;
  }
}
void FreeBlockSlot(void** block, uint32_t* size) {
  if (*block != nullptr) {
    GlobalFreeLocked(*block);
    *block = nullptr;
    *size = 0;
  }
}
}  // namespace

// Empties the record but keeps it allocated. Freed slots are zeroed, so calling it again is
// harmless.
ResultCode ReleaseAttachedState(AttachedStateRecord* state) {
  if (state == nullptr) return RESULT_BAD_PARAMETER;
  state->boundsLeft = state->boundsTop = state->boundsRight = state->boundsBottom = 0;
  FreeBlockSlot(&state->block1, &state->block1Size);
  FreeBlockSlot(&state->block2, &state->block2Size);
  DeleteObjectSlot(&state->objectB);
  DeleteObjectSlot(&state->objectC);
  DeleteObjectSlot(&state->objectA);
  return RESULT_OK;
}

ResultCode FreeAttachedState(AttachedStateRecord* state) {
  const ResultCode result = ReleaseAttachedState(state);
  if (result != RESULT_OK) return result;
  // The record itself must be a block from GlobalAllocLocked, and its contents must be released
  // first, while they can still be read.
  GlobalFreeLocked(state);
  return RESULT_OK;
}

}  // namespace cut

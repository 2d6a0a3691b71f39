// Storage allocation and release: every request, tiling, the access bracket
// on host global memory, and the release of everything a record owns.
#include "bitmap/storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitmap/bitmap_record.h"
#include "bitmap/compressed_store.h"
#include "platform/failure_injection.h"
#include "platform/global_memory.h"
#include "platform/palette.h"
#include "runtime/file_io.h"
#include "runtime/result.h"
#include "tests/support/test_host.h"
#include "runtime/test_switches.h"
#include "tests/support/case_name.h"

namespace cut {
namespace {

// Sets the geometry only. Storage is attached afterwards, by AllocateBitmap or by a test that
// fills in the fields itself.
BitmapRecord MakeRecord(int32_t width, int32_t height, int32_t bpp) {
  BitmapRecord record;
  EXPECT_EQ(InitBitmap(&record, width, height, bpp), RESULT_OK);
  return record;
}

// Tests compare flags under this mask, so a bit outside it cannot upset an expected kind.
constexpr uint32_t kKindMask = BITMAP_ALLOCATED | BITMAP_MEMORY | BITMAP_DISK |
                               BITMAP_COMPRESSED | BITMAP_USER_DATA | BITMAP_TILED |
                               BITMAP_GLOBAL_MEMORY | BITMAP_LOCKED;

struct RequestCase {
  int32_t bpp;
  uint32_t request;
  int32_t result;
  // 0 for a refused request: a failed allocation must leave none of the kind bits set.
  uint32_t kind;  // kind bits after the allocation
};

class AllocateRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(AllocateRequest, GivesTheKindItAsksFor) {
  const RequestCase& c = GetParam();
  BitmapRecord record = MakeRecord(100, 20, c.bpp);
  ASSERT_EQ(AllocateBitmap(&record, c.request), c.result);
  EXPECT_EQ(record.flags & kKindMask, c.kind);
  if (c.result != RESULT_OK) {
    // A refusal must not leave a remap table behind, since no release follows on this path.
    EXPECT_EQ(record.remapTable, nullptr);
    return;
  }
  ASSERT_NE(record.remapTable, nullptr);
  // A fresh table maps each byte value to itself.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(record.remapTable[i], i) << "byte " << i;

  // Compares the whole kind, not single bits, because tiled, compressed and user-data bitmaps
  // carry these two bits as well and must not be treated as one flat block.
  if (c.kind == (BITMAP_ALLOCATED | BITMAP_MEMORY)) {
    // Single mapping: row 0 32-byte aligned, zero-filled and writable.
    EXPECT_NE(record.handle, 0u);
    ASSERT_NE(record.data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record.data) % 32, 0u);
    EXPECT_GE(record.dataOffset, 0);
    // The distance from the start of the mapping to the aligned row 0, which is less than the
    // alignment of 32.
    EXPECT_LE(record.dataOffset, 31);
    auto* bytes = static_cast<uint8_t*>(record.data);
    for (int32_t i = 0; i < record.dataSize; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    std::memset(bytes, 0x5A, record.dataSize);
  } else if (c.kind & BITMAP_USER_DATA) {
    // The memory belongs to the caller, who sets data later, so there is neither a handle nor a
    // pointer yet.
    EXPECT_EQ(record.handle, 0u);
    EXPECT_EQ(record.data, nullptr);
  } else {
    EXPECT_NE(record.data, nullptr);
  }

  ReleaseBitmapStorage(&record);
  EXPECT_EQ(record.flags & BITMAP_ALLOCATED, 0u);
  EXPECT_EQ(record.remapTable, nullptr);
  EXPECT_EQ(record.width, 100);  // geometry survives
}

// Every successful request in the table has these two bits. Alone they mean one mapping, and
// further bits name another kind.
constexpr uint32_t kSingle = BITMAP_ALLOCATED | BITMAP_MEMORY;
INSTANTIATE_TEST_SUITE_P(
    Requests, AllocateRequest,
    ::testing::Values(
        RequestCase{8, STORAGE_MEMORY, RESULT_OK, kSingle},
        RequestCase{8, STORAGE_NO_TILES, RESULT_OK, kSingle},
        RequestCase{8, 128, RESULT_OK, kSingle},
        RequestCase{8, 256, RESULT_OK, kSingle},
        RequestCase{8, STORAGE_TILED_ONLY, RESULT_OK, kSingle | BITMAP_TILED},
        RequestCase{8, STORAGE_USER_DATA, RESULT_OK, kSingle | BITMAP_USER_DATA},
        // The modifier compresses 1-bit bitmaps only; 768 without it is 256.
        RequestCase{8, 0x201, RESULT_OK, kSingle},
        RequestCase{1, 0x201, RESULT_OK, kSingle | BITMAP_COMPRESSED},
        RequestCase{8, STORAGE_COMPRESSED, RESULT_OK, kSingle},
        RequestCase{1, STORAGE_COMPRESSED, RESULT_OK, kSingle | BITMAP_COMPRESSED},
        RequestCase{8, 3, RESULT_BAD_PARAMETER, 0},
        RequestCase{8, 0, RESULT_BAD_PARAMETER, 0},
        RequestCase{8, 0x203, RESULT_BAD_PARAMETER, 0}),
    [](const auto& info) {
      // gtest needs a unique name for each case. The depth is part of it because the same request,
      // such as 0x201, appears at both 8 and 1 bits.
      return "Depth" + std::to_string(info.param.bpp) + "Request" + std::to_string(info.param.request);
    });

TEST(AllocateBitmap, EmptyBitmapIsRefusedUnchanged) {
  BitmapRecord record = MakeRecord(0, 10, 8);
  const BitmapRecord before = record;
  // A width of 0 has a result code of its own, distinct from a bad request, and the record stays
  // byte for byte the same.
  EXPECT_EQ(AllocateBitmap(&record, STORAGE_MEMORY), RESULT_EMPTY_BITMAP);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
}

TEST(AllocateBitmap, StaleCompressedBitOnAnotherDepthIsCleared) {
  // A clone of a compressed bitmap at another depth asks 0x201 with the bit
  // inherited; a mapping must not be taken for a run-list store.
  BitmapRecord record = MakeRecord(40, 4, 8);
  record.flags |= BITMAP_COMPRESSED;
  ASSERT_EQ(AllocateBitmap(&record, STORAGE_MEMORY | STORAGE_COMPRESS_1BIT), RESULT_OK);
  // With the bit gone, the release below treats data as a mapping and does not look for a run-list
  // store in it.
  EXPECT_EQ(record.flags & kKindMask, kSingle);
  ReleaseBitmapStorage(&record);
}

TEST(AllocateBitmap, SecondAllocationKeepsTheFirst) {
  BitmapRecord record = MakeRecord(40, 4, 8);
  ASSERT_EQ(AllocateBitmap(&record, STORAGE_MEMORY), RESULT_OK);
  const BitmapRecord before = record;
  // Going ahead would overwrite the first handle and pointer, and nothing could release that
  // memory any more. The refused call leaves the record as it was, so one release is still enough.
  EXPECT_EQ(AllocateBitmap(&record, STORAGE_MEMORY), RESULT_BAD_BITMAP);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
  ReleaseBitmapStorage(&record);
}

TEST(AllocateBitmap, GeometryThatCannotBeAddressedIsRefused) {
  BitmapRecord inconsistent = MakeRecord(40, 4, 8);
  // Forty pixels of 8 bits need at least 40 bytes, so rows laid out 8 bytes apart would overlap.
  inconsistent.bytesPerLine = 8;  // narrower than its pixels
  EXPECT_EQ(AllocateBitmap(&inconsistent, STORAGE_MEMORY), RESULT_BAD_BITMAP);

  // 60000 x 60000 bytes: the 32-bit dataSize has wrapped; mapping it would
  // give far less than the rows need.
  BitmapRecord huge = MakeRecord(60000, 60000, 8);
  // The rows need 3,600,000,000 bytes, more than a signed 32-bit size can hold. The check for 0
  // makes sure the refusals below are not those of an empty bitmap.
  ASSERT_NE(huge.dataSize, 0);
  // Covers a mapping that may fall back to tiles, one that may not, and tiles alone. Each refusal
  // leaves the record unallocated, so the next request starts from the same state.
  for (uint32_t request : {STORAGE_MEMORY, STORAGE_NO_TILES, STORAGE_TILED_ONLY}) {
    EXPECT_EQ(AllocateBitmap(&huge, request), RESULT_NO_MEMORY);
    EXPECT_EQ(huge.flags & kKindMask, 0u);
    EXPECT_EQ(huge.remapTable, nullptr);
  }
}

struct TileCase {
  int32_t width;  // 8 bits per pixel: bytesPerLine = width rounded up to 4
  int32_t height;
  uint32_t tileBytes;
  int32_t rowsPerTile;
  int32_t tileCount;
};

class Tiles : public ::testing::TestWithParam<TileCase> {};

TEST_P(Tiles, SplitWholeRows) {
  const TileCase& c = GetParam();
  BitmapRecord record = MakeRecord(c.width, c.height, 8);
  ASSERT_EQ(MapTiles(&record, c.tileBytes), RESULT_OK);
  // MapTiles is called directly here, without AllocateBitmap. The test sets the flags itself so
  // that ReleaseBitmapStorage takes data for a tile table.
  record.flags |= BITMAP_ALLOCATED | BITMAP_MEMORY | BITMAP_TILED;
  EXPECT_EQ(record.handle, 0u);
  auto* table = static_cast<TileTable*>(record.data);
  ASSERT_NE(table, nullptr);
  // The rows that fit whole into the tile size, but at least one: 3000 / 1000 = 3, while 500 /
  // 1000 still gives 1. A row is never divided between tiles.
  EXPECT_EQ(table->rowsPerTile, c.rowsPerTile);
  ASSERT_EQ(table->tileCount, c.tileCount);
  TileEntry* tiles = TileEntries(table);
  for (int32_t k = 0; k < c.tileCount; ++k) {
    ASSERT_NE(tiles[k].mapping, 0u);
    ASSERT_NE(tiles[k].view, nullptr);
    // The last byte of every tile's last row is there and writable.
    const int32_t rows =
        k + 1 < c.tileCount ? c.rowsPerTile : c.height - c.rowsPerTile * (c.tileCount - 1);
    tiles[k].view[rows * record.bytesPerLine - 1] = 0xA5;
  }
  ReleaseBitmapStorage(&record);
  EXPECT_EQ(record.data, nullptr);
  EXPECT_EQ(record.flags & (BITMAP_ALLOCATED | BITMAP_TILED), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, Tiles,
    ::testing::Values(
        // 1,000,000-byte rows under the first tile size: 67, 67 and 66 rows.
        TileCase{1000000, 200, INITIAL_TILE_BYTES, 67, 3},
        // A row longer than the tile size: one row per tile.
        TileCase{1000, 5, 500, 1, 5},
        TileCase{1000, 6, 3000, 3, 2}),
    [](const auto& info) {
      return std::to_string(info.param.width) + "By" + std::to_string(info.param.height) + "In" +
             std::to_string(info.param.tileBytes) + "ByteTiles";
    });

TEST(AllocateTiled, StartsAtTheInitialTileSize) {
  // Room for three rows of 1000 bytes and 10 bytes over, which are not used for part of a fourth.
  // Ten rows then make tiles of 3, 3, 3 and 1.
  SetInitialTileBytesForTesting(3 * 1000 + 10);
  BitmapRecord record = MakeRecord(1000, 10, 8);
  ASSERT_EQ(AllocateBitmap(&record, STORAGE_TILED_ONLY), RESULT_OK);
  // The size is set outside the record and would otherwise carry over to later allocations, so it
  // goes back to 0 after the call.
  SetInitialTileBytesForTesting(0);
  auto* table = static_cast<TileTable*>(record.data);
  EXPECT_EQ(table->rowsPerTile, 3);
  EXPECT_EQ(table->tileCount, 4);
  EXPECT_EQ(record.flags & kKindMask, kSingle | BITMAP_TILED);
  ReleaseBitmapStorage(&record);
}

// One mapping or view made to fail: a failed single mapping falls back to
// tiles unless tiles are refused; a failed tile makes the tile size halve
// while it is above the bytes of 8 rows. Rows of 100 bytes, 40 rows.
TEST(AllocateBitmap, FallsBackToTilesAndHalvesTheTileSize) {
  struct Case {
    const char* name;
    uint32_t request;
    uint32_t initialTileBytes;
    uint32_t family;           // the platform objects one of which fails
    uint32_t failingCall;      // which of them (0 = the first)
    int32_t result;
    uint32_t kind;
    int32_t rowsPerTile;       // for tiles
    int32_t tileCount;
  };
  // 1600 bytes hold 16 rows, so 40 rows take 3 tiles. Halved once, 800 bytes hold 8 rows in 5
  // tiles. 900 is above the limit of 8 * 100 and halves to 450, which holds 4 rows in 10 tiles.
  // 800 is not above it, so the first failure there is final.
  const Case cases[] = {
      {"single fails, tiles instead", STORAGE_MEMORY, 1600, platform::kFailMappings, 0,
       RESULT_OK, kSingle | BITMAP_TILED, 16, 3},
      {"single view fails, tiles instead", STORAGE_MEMORY, 1600, platform::kFailViews, 0,
       RESULT_OK, kSingle | BITMAP_TILED, 16, 3},
      {"single fails, no tiles wanted", STORAGE_NO_TILES, 1600, platform::kFailMappings, 0,
       RESULT_NO_MEMORY, 0, 0, 0},
      {"second tile fails, halved once", STORAGE_TILED_ONLY, 1600, platform::kFailMappings, 1,
       RESULT_OK, kSingle | BITMAP_TILED, 8, 5},
      {"third tile's view fails, halved once", STORAGE_TILED_ONLY, 1600, platform::kFailViews,
       2, RESULT_OK, kSingle | BITMAP_TILED, 8, 5},
      {"nine rows halve to four", STORAGE_TILED_ONLY, 900, platform::kFailMappings, 0,
       RESULT_OK, kSingle | BITMAP_TILED, 4, 10},
      {"eight rows are not halved", STORAGE_TILED_ONLY, 800, platform::kFailMappings, 0,
       RESULT_NO_MEMORY, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before anything is allocated, so the checks count only what this case adds, whatever
    // else is alive in the process.
    const platform::LivePlatformObjects before = platform::CountLivePlatformObjects();
    BitmapRecord record = MakeRecord(100, 40, 8);
    SetInitialTileBytesForTesting(c.initialTileBytes);
    // Armed just before the call and disarmed just after it, so that no other mapping or view
    // takes the failure.
    platform::ArmPlatformFailure(c.family, c.failingCall);
    const int32_t result = AllocateBitmap(&record, c.request);
    // Read before disarming and checked below: without it, a case whose failure was never reached
    // could pass for the wrong reason.
    const bool fired = platform::PlatformFailureFired();
    platform::DisarmPlatformFailure();
    // Both test settings are undone before the first ASSERT, so a case that fails does not pass
    // them on to the next test.
    SetInitialTileBytesForTesting(0);
    EXPECT_TRUE(fired);
    ASSERT_EQ(result, c.result);
    EXPECT_EQ(record.flags & kKindMask, c.kind);
    if (result == RESULT_OK) {
      auto* table = static_cast<TileTable*>(record.data);
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(table->rowsPerTile, c.rowsPerTile);
      EXPECT_EQ(table->tileCount, c.tileCount);
      // Tiles of an abandoned size must be unmapped before the next try. When the second tile
      // fails at 1600 bytes, the first one already exists, and keeping it would give 6 mappings
      // here instead of 5.
      EXPECT_EQ(platform::CountLivePlatformObjects().mappings - before.mappings, c.tileCount);
      ReleaseBitmapStorage(&record);
    } else {
      EXPECT_EQ(record.data, nullptr);
      EXPECT_EQ(record.remapTable, nullptr);
    }
    // Holds after success and failure alike: an allocation that gives up must undo every mapping
    // and view it had made.
    EXPECT_EQ(platform::CountLivePlatformObjects(), before);
  }
}

TEST(MapAnonymous, AlignsWhenAsked) {
  uintptr_t handle = 0;
  void* view = nullptr;
  // Starts outside the valid range, so the check below passes only if the call has set it.
  int32_t offset = -1;
  ASSERT_TRUE(MapAnonymous(100, &handle, &view, &offset));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(view) % 32, 0u);
  EXPECT_TRUE(offset >= 0 && offset <= 31);
  std::memset(view, 1, 100);
  // The view may lie up to 31 bytes into the mapping, so the offset goes back along with it to
  // find the real start.
  UnmapAnonymous(handle, view, offset);

  // Only 15 bytes below the 32-bit maximum, which leaves no room for an alignment shift of up to
  // 31. The call has to report failure.
  EXPECT_FALSE(MapAnonymous(0xFFFFFFF0u, &handle, &view, &offset));
}

TEST(GlobalAllocLocked, IsLockedUntilFreed) {
  void* block = GlobalAllocLocked(256);
  ASSERT_NE(block, nullptr);
  const platform::GlobalHandle handle = platform::GlobalHandleOf(block);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(platform::GlobalLockCount(handle), 1u);
  EXPECT_GE(platform::GlobalBlockSize(handle), 256u);
  EXPECT_EQ(GlobalFreeLocked(block), 0);
  // Once the block is freed, its address no longer leads to a handle. Freeing null counts as
  // success and also returns 0.
  EXPECT_EQ(platform::GlobalHandleOf(block), 0u);
  EXPECT_EQ(GlobalFreeLocked(nullptr), 0);
}

// A bitmap in movable global memory as a host hands it over.
struct HostGlobalBitmap {
  BitmapRecord record;
  platform::GlobalHandle block;
  // The pixels do not begin at the start of the block. The offset is added to the address each
  // time the block is locked.
  static constexpr int32_t kOffset = 12;

  explicit HostGlobalBitmap(bool locked) : record(MakeRecord(30, 4, 8)) {
    block = platform::GlobalAllocate(platform::kGlobalMovable,
                                     kOffset + static_cast<uint32_t>(record.dataSize));
    record.handle = block;
    record.dataOffset = kOffset;
    record.flags |= BITMAP_ALLOCATED | BITMAP_MEMORY | BITMAP_GLOBAL_MEMORY;
    if (locked) {
      record.data = static_cast<uint8_t*>(platform::GlobalLockBlock(block)) + kOffset;
      record.flags |= BITMAP_LOCKED;
    }
  }
};

TEST(AccessBracket, LeavesALockedBitmapLocked) {
  HostGlobalBitmap host(true);
  void* const data = host.record.data;
  // The returned value is the state found on entry and has to be handed to EndBitmapAccess, which
  // uses it to decide whether to unlock.
  const bool wasLocked = BeginBitmapAccess(&host.record);
  EXPECT_EQ(wasLocked, 1);
  // Still one lock: the bracket does not add its own to a bitmap that is already locked, and
  // ending it must not remove the host's.
  EXPECT_EQ(platform::GlobalLockCount(host.block), 1u);
  EndBitmapAccess(&host.record, wasLocked);
  EXPECT_NE(host.record.flags & BITMAP_LOCKED, 0u);
  EXPECT_EQ(host.record.data, data);
  EXPECT_EQ(platform::GlobalLockCount(host.block), 1u);

  // Release unlocks before it frees, whatever the lock state.
  ReleaseBitmapStorage(&host.record);
  // A size of 0 shows that the handle no longer refers to a block.
  EXPECT_EQ(platform::GlobalBlockSize(host.block), 0u);
  EXPECT_EQ(host.record.flags & (BITMAP_ALLOCATED | BITMAP_MEMORY | BITMAP_LOCKED), 0u);
}

TEST(AccessBracket, LocksAnUnlockedBitmapForItsLength) {
  HostGlobalBitmap host(false);
  {
    // Locks in the constructor and unlocks at the closing brace, so data is valid only inside this
    // scope.
    BitmapAccess access(&host.record);
    EXPECT_NE(host.record.flags & BITMAP_LOCKED, 0u);
    EXPECT_EQ(host.record.data,
              static_cast<uint8_t*>(platform::GlobalLockBlock(host.block)) +
                  HostGlobalBitmap::kOffset);
    // The comparison above locked the block once more to learn its address. That lock is given
    // back here so that the next line counts the bracket's own lock alone.
    platform::GlobalUnlockBlock(host.block);
    EXPECT_EQ(platform::GlobalLockCount(host.block), 1u);
  }
  EXPECT_EQ(host.record.flags & BITMAP_LOCKED, 0u);
  // The pointer is cleared on unlocking, because movable memory may have another address at the
  // next lock.
  EXPECT_EQ(host.record.data, nullptr);
  EXPECT_EQ(platform::GlobalLockCount(host.block), 0u);
  ReleaseBitmapStorage(&host.record);
  EXPECT_EQ(platform::GlobalBlockSize(host.block), 0u);
}

TEST(AccessBracket, DoesNothingForOtherKinds) {
  BitmapRecord record = MakeRecord(30, 4, 8);
  ASSERT_EQ(AllocateBitmap(&record, STORAGE_MEMORY), RESULT_OK);
  const BitmapRecord before = record;
  const bool wasLocked = BeginBitmapAccess(&record);
  // A mapping has no lock to report, so the result is 0, and ending the bracket with it must leave
  // the record unchanged.
  EXPECT_EQ(wasLocked, 0);
  EndBitmapAccess(&record, wasLocked);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
  ReleaseBitmapStorage(&record);
}

TEST(ReleaseBitmapStorage, ClosesAndDeletesADiskFile) {
  const test::TempDirectory directory;
  const std::string file_name = directory.File("disk.dat");
  const char* path = file_name.c_str();
  const IoHandle file = DefaultOpen(path, IO_OPEN_READ_WRITE | IO_OPEN_CREATE | IO_OPEN_TRUNCATE,
                                    IO_PERMIT_READ | IO_PERMIT_WRITE, 0);
  ASSERT_FALSE(IoOpenFailed(file));
  BitmapRecord record = MakeRecord(8, 2, 8);
  // For a disk bitmap the handle is the open file and data is the file's name, not pixels. The
  // name comes from malloc because the record owns it and the release has to free it.
  record.handle = static_cast<uintptr_t>(file);
  char* name = static_cast<char*>(std::malloc(std::strlen(path) + 1));
  std::strcpy(name, path);
  record.data = name;
  record.flags |= BITMAP_ALLOCATED | BITMAP_DISK;

  ReleaseBitmapStorage(&record);
  EXPECT_EQ(record.flags & (BITMAP_ALLOCATED | BITMAP_DISK), 0u);
  EXPECT_EQ(record.data, nullptr);
  // Opening without IO_OPEN_CREATE fails only if the file is gone, so this shows that it was
  // deleted and not merely closed.
  EXPECT_TRUE(IoOpenFailed(DefaultOpen(path, IO_OPEN_READ, IO_PERMIT_READ, 0)));
}

TEST(ReleaseBitmapStorage, LeavesUserDataAlone) {
  uint8_t rows[64];
  std::memset(rows, 7, sizeof(rows));
  BitmapRecord record = MakeRecord(16, 4, 8);
  ASSERT_EQ(AllocateBitmap(&record, STORAGE_USER_DATA), RESULT_OK);
  // An array on the stack: any attempt by the release to free it would be an error. The check of
  // the last byte shows that it was not cleared either.
  record.data = rows;
  ReleaseBitmapStorage(&record);
  EXPECT_EQ(record.flags & (BITMAP_ALLOCATED | BITMAP_USER_DATA | BITMAP_MEMORY), 0u);
  EXPECT_EQ(rows[63], 7);
}

TEST(ReleaseBitmapStorage, FreesGreyTableAndCompressedStore) {
  BitmapRecord record = MakeRecord(64, 8, 1);
  ASSERT_EQ(AllocateBitmap(&record, STORAGE_COMPRESSED), RESULT_OK);
  // Hung on the record by the test. From here the record owns it, and it must come from
  // GlobalAllocLocked to match the way it is freed.
  record.greyLut = GlobalAllocLocked(16);
  ReleaseBitmapStorage(&record);  // the sanitizer build proves nothing leaks
  EXPECT_EQ(record.greyLut, nullptr);
  EXPECT_EQ(record.data, nullptr);
  EXPECT_EQ(record.flags & (BITMAP_ALLOCATED | BITMAP_COMPRESSED), 0u);
}

uintptr_t MakePalette() {
  platform::PaletteEntry entries[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  return platform::CreateLogicalPalette(entries, 2);
}

TEST(FreeBitmap, SharedPaletteSurvivesWithoutFreeAttachments) {
  BitmapRecord owner = MakeRecord(16, 2, 1);
  BitmapRecord sharer = MakeRecord(16, 2, 1);
  ASSERT_EQ(AllocateBitmap(&owner, STORAGE_MEMORY), RESULT_OK);
  ASSERT_EQ(AllocateBitmap(&sharer, STORAGE_MEMORY), RESULT_OK);
  // Both records name the same palette and the same state block, with nothing in them that counts
  // the sharers. The caller decides who frees these through the second argument of FreeBitmap.
  owner.palette = sharer.palette = MakePalette();
  void* state = GlobalAllocLocked(sizeof(AttachedStateRecord));
  std::memset(state, 0, sizeof(AttachedStateRecord));
  owner.attachedState = sharer.attachedState = state;

  // With 0 the record only lets go of its palette and state. Its own pixels are freed, and the
  // owner can go on using the shared objects.
  EXPECT_EQ(FreeBitmap(&sharer, 0), RESULT_OK);
  EXPECT_EQ(sharer.palette, 0u);
  EXPECT_EQ(sharer.attachedState, nullptr);
  EXPECT_TRUE(platform::IsDrawingObject(owner.palette));

  // Kept aside because the record need not hold the handle any more after it is freed.
  const uintptr_t palette = owner.palette;
  EXPECT_EQ(FreeBitmap(&owner, 1), RESULT_OK);
  EXPECT_FALSE(platform::IsDrawingObject(palette));
  EXPECT_EQ(owner.attachedState, nullptr);
  EXPECT_EQ(platform::GlobalHandleOf(state), 0u);
}

TEST(FreeBitmap, RecordWithoutStorageIsUntouched) {
  BitmapRecord record = MakeRecord(16, 2, 8);
  record.palette = MakePalette();
  const BitmapRecord before = record;
  // Without storage the call returns early with success even when asked to free attachments, so
  // the palette stays alive and stays with the record.
  EXPECT_EQ(FreeBitmap(&record, 1), RESULT_OK);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
  EXPECT_TRUE(platform::IsDrawingObject(record.palette));
  EXPECT_EQ(FreeBitmap(nullptr, 1), RESULT_OK);

  // Releasing such a record still deletes what hangs on it.
  auto* state = static_cast<AttachedStateRecord*>(GlobalAllocLocked(sizeof(AttachedStateRecord)));
  // Zeroed so that objectA, set next, is the only object the state refers to.
  std::memset(state, 0, sizeof(*state));
  state->objectA = platform::CreatePlainDrawingObject();
  const uintptr_t objectA = state->objectA;
  const uintptr_t palette = record.palette;
  record.attachedState = state;
  // Unlike FreeBitmap, this does not depend on the record having storage. It deletes the palette
  // and the object inside the state block, then clears both fields.
  ReleaseBitmapStorage(&record);
  EXPECT_EQ(record.palette, 0u);
  EXPECT_EQ(record.attachedState, nullptr);
  EXPECT_FALSE(platform::IsDrawingObject(palette));
  EXPECT_FALSE(platform::IsDrawingObject(objectA));
}

}  // namespace
}  // namespace cut

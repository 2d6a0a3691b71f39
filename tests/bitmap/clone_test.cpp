// Cloning: what a clone takes from its source, what it shares and what it
// duplicates, the undo, and the conversion into the other storage form.
#include "bitmap/clone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/colour.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "platform/failure_injection.h"
#include "platform/palette.h"
#include "runtime/result.h"

namespace cut {
namespace {

// An allocated source that the test frees with everything it owns.
struct Source {
  BitmapRecord record;
  // The constructor checks with EXPECT because GoogleTest's ASSERT macros return from the
  // enclosing function and cannot be used in a constructor. A failed set-up is therefore recorded,
  // but the test body still runs.
  Source(int32_t width, int32_t height, int32_t bpp, uint32_t request = STORAGE_MEMORY) {
    EXPECT_EQ(InitBitmap(&record, width, height, bpp), RESULT_OK);
    EXPECT_EQ(AllocateBitmap(&record, request), RESULT_OK);
  }
  // Runs on every exit from the test, including an early return from a failed ASSERT, so a test
  // must not free the source itself.
  ~Source() { (void)FreeBitmap(&record, 1); }
};

// Writes the same bytes for the same seed on each run. An ASSERT that fails in here ends only this
// helper; the calling test continues with the rows written so far.
void FillRows(BitmapRecord* record, uint32_t seed) {
  std::vector<uint8_t> row(record->bytesPerLine);
  for (int32_t r = 0; r < record->height; ++r) {
    for (size_t i = 0; i < row.size(); ++i) {
      // Bits 24 to 31 of the product survive the cast, so the width of size_t does not change the
      // result. With seed 3, row 1, byte 0 the sum is 40, 40 * 2654435761 is 3098215336 modulo
      // 2^32, and the byte is 184.
      row[i] = static_cast<uint8_t>((seed + r * 37 + i * 11) * 2654435761u >> 24);
    }
    // Overwrites the first half of every third row with one long run: 0x00 in rows 0 and 6, 0xFF
    // in row 3. The second half keeps its mixed bytes, so such a row holds both kinds of data.
    if (r % 3 == 0) std::memset(row.data(), r % 2 ? 0xFF : 0x00, row.size() / 2);
    ASSERT_EQ(PutRow(record, row.data(), r, record->bytesPerLine), record->bytesPerLine);
  }
}

// Returns the rows packed one after the other, row r starting at r * bytesPerLine, with any
// padding bytes included. Two results are therefore equal only if both bitmaps have the same total
// size. EXPECT is used because a function that returns a value cannot contain ASSERT.
std::vector<uint8_t> ReadRows(BitmapRecord* record) {
  BitmapAccess access(record);
  std::vector<uint8_t> data(record->height * record->bytesPerLine);
  for (int32_t r = 0; r < record->height; ++r) {
    EXPECT_EQ(GetRow(record, data.data() + r * record->bytesPerLine, r, record->bytesPerLine),
              record->bytesPerLine);
  }
  return data;
}

// Entry 1 has three different channel values, so a copy that swaps red and blue is noticed. The
// entry order here is red, green, blue, flags.
uintptr_t MakePalette() {
  platform::PaletteEntry entries[2] = {{0, 0, 0, 0}, {200, 100, 50, 0}};
  return platform::CreateLogicalPalette(entries, 2);
}

TEST(CloneBitmap, RefusesMissingOrUnallocatedRecords) {
  Source source(8, 8, 8);
  BitmapRecord clone;
  BitmapRecord empty;
  // This record has dimensions but no storage, which separates "not allocated" from "no record at
  // all".
  ASSERT_EQ(InitBitmap(&empty, 8, 8, 8), RESULT_OK);
  EXPECT_EQ(CloneBitmap(nullptr, &source.record, 8, 8, 8, 0), RESULT_BAD_BITMAP);
  EXPECT_EQ(CloneBitmap(&clone, nullptr, 8, 8, 8, 0), RESULT_BAD_BITMAP);
  EXPECT_EQ(CloneBitmap(&clone, &empty, 8, 8, 8, 0), RESULT_BAD_BITMAP);
  // Cloning a record onto itself has to be refused before the clone is written to. The check on
  // the next line would fail if the source had been cleared first, and its storage could then no
  // longer be reached.
  EXPECT_EQ(CloneBitmap(&source.record, &source.record, 8, 8, 8, 0), RESULT_BAD_BITMAP);
  EXPECT_NE(source.record.flags & BITMAP_ALLOCATED, 0u);
}

TEST(CloneBitmap, ExchangedSizeKeepsTheSourcesLook) {
  Source source(30, 10, 24);
  BitmapRecord& s = source.record;
  s.viewPerspective = 5;
  s.xResolution = 300;
  s.yResolution = 72;
  s.flags |= BITMAP_IMAGE_OPTION1 | BITMAP_COLOUR_OPTION2;
  s.colourAttr1 = 11;
  s.colourAttr2 = 12;
  s.colourAttr3 = 13;
  s.colourAttr4 = 14;
  s.colourRef1 = 0x00123456;  // RGB colours stay RGB in a 24-bit clone
  s.colourRef2 = 0x00ABCDEF;
  // 255 - i never equals i for a whole number, so this table differs from the identity at every
  // index. A clone that merely built a default table would fail the comparison below.
  for (int i = 0; i < 256; ++i) s.remapTable[i] = static_cast<uint8_t>(255 - i);
  AttachedStateRecord state{};
  s.attachedState = &state;

  BitmapRecord clone;
  ASSERT_EQ(CloneBitmap(&clone, &s, 10, 30, 24, CLONE_ALLOCATE), RESULT_OK);
  EXPECT_EQ(clone.width, 10);
  EXPECT_EQ(clone.height, 30);
  // Ten pixels of 24 bits take 30 bytes, and the line is padded to 32. The value follows the
  // clone's own width, not the source's 30 pixels.
  EXPECT_EQ(clone.bytesPerLine, 32);
  EXPECT_EQ(clone.viewPerspective, 5u);
  EXPECT_EQ(clone.xResolution, 300);
  EXPECT_EQ(clone.yResolution, 72);
  EXPECT_EQ(clone.flags & (BITMAP_IMAGE_OPTION1 | BITMAP_COLOUR_OPTION2),
            BITMAP_IMAGE_OPTION1 | BITMAP_COLOUR_OPTION2);
  EXPECT_EQ(clone.colourAttr1, 11u);
  EXPECT_EQ(clone.colourAttr2, 12u);
  EXPECT_EQ(clone.colourAttr3, 13u);
  EXPECT_EQ(clone.colourAttr4, 14u);
  EXPECT_EQ(clone.colourRef1, 0x00123456u);
  EXPECT_EQ(clone.colourRef2, 0x00ABCDEFu);
  EXPECT_EQ(clone.attachedState, &state);  // shared
  // The remap table is the source's, not the identity.
  ASSERT_NE(clone.remapTable, nullptr);
  // The contents must match but the block must be separate, because the clone is freed below while
  // the source still uses its table.
  ASSERT_NE(clone.remapTable, s.remapTable);
  EXPECT_EQ(std::memcmp(clone.remapTable, s.remapTable, 256), 0);
  EXPECT_EQ(FreeBitmap(&clone, 0), RESULT_OK);
  // The state is a local declared after the source, so it is destroyed first. Clearing the pointer
  // keeps the source's destructor from passing on a record that refers to a dead object.
  s.attachedState = nullptr;
}

TEST(CloneBitmap, PaletteSharedOrDuplicated) {
  Source source(16, 4, 1);
  source.record.palette = MakePalette();

  BitmapRecord shared;
  ASSERT_EQ(CloneBitmap(&shared, &source.record, 16, 4, 1, CLONE_ALLOCATE), RESULT_OK);
  EXPECT_EQ(shared.palette, source.record.palette);
  EXPECT_EQ(shared.colourCount, 2);
  EXPECT_EQ(FreeBitmap(&shared, 0), RESULT_OK);
  // The shared clone was freed with 0 as the second argument, and the palette it had in common
  // with the source must survive that.
  EXPECT_TRUE(platform::IsDrawingObject(source.record.palette));

  BitmapRecord own;
  ASSERT_EQ(CloneBitmap(&own, &source.record, 16, 4, 1,
                        CLONE_ALLOCATE | CLONE_COPY_PALETTE | CLONE_SEPARATE_STATE),
            RESULT_OK);
  ASSERT_NE(own.palette, 0u);
  EXPECT_NE(own.palette, source.record.palette);
  ColourQuad quads[2];
  ASSERT_EQ(GetPaletteQuads(own.palette, 0, 2, quads), 2u);
  EXPECT_EQ(quads[1].red, 200);
  EXPECT_EQ(quads[1].blue, 50);
  EXPECT_EQ(own.attachedState, nullptr);
  // The handle is saved before the undo, so that the check for its deletion does not depend on
  // what the undo leaves in the record.
  const uintptr_t duplicate = own.palette;
  // The undo gets the same options as the clone call. They tell a duplicated palette, which must
  // go, from a shared one, which must stay.
  ASSERT_EQ(UndoClone(&own, CLONE_ALLOCATE | CLONE_COPY_PALETTE | CLONE_SEPARATE_STATE),
            RESULT_OK);
  EXPECT_FALSE(platform::IsDrawingObject(duplicate));
  EXPECT_EQ(own.flags & BITMAP_ALLOCATED, 0u);
  EXPECT_TRUE(platform::IsDrawingObject(source.record.palette));
}

// A palette of `count` grey levels (i % 256), or 0 when the platform makes none.
uintptr_t MakePaletteOf(uint32_t count) {
  std::vector<platform::PaletteEntry> entries(count);
  for (uint32_t i = 0; i < count; ++i) {
    // The cast wraps after 255: entry 256 gets level 0 and entry 299 gets level 43.
    const auto level = static_cast<uint8_t>(i);
    entries[i] = {level, level, level, 0};
  }
  return platform::CreateLogicalPalette(entries.data(), count);
}

// Palettes of 1 to 256 entries are duplicated; any other leaves the clone
// without a palette, and the clone succeeds all the same.
TEST(CloneBitmap, PaletteThatCannotBeDuplicatedGivesNone) {
  struct Case {
    uint32_t entries;
    bool duplicated;
  };
  // The counts lie on both sides of each limit: 0 and 1 at the lower end, 256 and 257 at the
  // upper.
  const Case cases[] = {{0, false}, {1, true}, {2, true}, {256, true}, {257, false}, {300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.entries << " entries");
    Source source(16, 4, 8);
    source.record.palette = MakePaletteOf(c.entries);
    // The platform may refuse to make an empty palette. That case is then skipped, since the
    // ASSERT below would report it as an error.
    if (source.record.palette == 0 && c.entries == 0) continue;  // no such palette here
    ASSERT_NE(source.record.palette, 0u);
    for (uint32_t options : {CLONE_COPY_PALETTE, CLONE_ALLOCATE | CLONE_COPY_PALETTE,
                             CLONE_ALLOCATE | CLONE_COPY_PALETTE | CLONE_SEPARATE_STATE}) {
      SCOPED_TRACE(::testing::Message() << "options " << options);
      BitmapRecord clone;
      ASSERT_EQ(CloneBitmap(&clone, &source.record, 16, 4, 8, options), RESULT_OK);
      EXPECT_EQ((options & CLONE_ALLOCATE) != 0, (clone.flags & BITMAP_ALLOCATED) != 0);
      // The colour count follows the depth, 2^8 = 256, and not the palette, which may hold 1 entry
      // or 300.
      EXPECT_EQ(clone.colourCount, 256);
      if (c.duplicated) {
        ASSERT_NE(clone.palette, 0u);
        EXPECT_NE(clone.palette, source.record.palette);
        EXPECT_EQ(GetPaletteSize(clone.palette), c.entries);
      } else {
        EXPECT_EQ(clone.palette, 0u);
      }
      // The undo must also succeed when a palette copy was requested but none was made, as happens
      // with 257 entries.
      ASSERT_EQ(UndoClone(&clone, options), RESULT_OK);
      EXPECT_TRUE(platform::IsDrawingObject(source.record.palette));
    }
  }
}

// A palette that could be duplicated but is not for want of memory still
// fails the clone, which then owns nothing.
TEST(CloneBitmap, DuplicationFailureFailsTheClone) {
  Source source(16, 4, 8);
  // Two entries are within the range that can be duplicated, so the copy is really attempted and
  // the armed failure can strike.
  source.record.palette = MakePalette();
  // Counted after the source has its storage and palette, so only objects left behind by the
  // failed clone can change the total.
  const platform::LivePlatformObjects before = platform::CountLivePlatformObjects();
  BitmapRecord clone;
  platform::ArmPlatformFailure(platform::kFailPalettes, 0);
  const int32_t result =
      CloneBitmap(&clone, &source.record, 16, 4, 8, CLONE_ALLOCATE | CLONE_COPY_PALETTE);
  // The failure is queried and then disarmed before the first ASSERT. A return in between would
  // leave it armed for later tests.
  const bool fired = platform::PlatformFailureFired();
  platform::DisarmPlatformFailure();
  // Without this check an error from some other cause could pass for the failure under test.
  ASSERT_TRUE(fired);
  EXPECT_EQ(result, RESULT_NO_MEMORY);
  EXPECT_EQ(clone.palette, 0u);
  EXPECT_EQ(clone.flags & BITMAP_ALLOCATED, 0u);
  EXPECT_EQ(platform::CountLivePlatformObjects(), before);
}

TEST(CloneBitmap, WithoutStorageDuplicatedPaletteIsUndoneToo) {
  Source source(16, 4, 1);
  source.record.palette = MakePalette();
  BitmapRecord clone;
  ASSERT_EQ(CloneBitmap(&clone, &source.record, 16, 4, 1, CLONE_COPY_PALETTE), RESULT_OK);
  EXPECT_EQ(clone.flags & BITMAP_ALLOCATED, 0u);
  // Without CLONE_ALLOCATE the clone gets neither storage nor a remap table, so the duplicated
  // palette is what the undo has to release.
  EXPECT_EQ(clone.remapTable, nullptr);
  const uintptr_t duplicate = clone.palette;
  ASSERT_TRUE(platform::IsDrawingObject(duplicate));
  EXPECT_EQ(UndoClone(&clone, CLONE_COPY_PALETTE), RESULT_OK);
  EXPECT_FALSE(platform::IsDrawingObject(duplicate));
}

TEST(CloneBitmap, AllocationFailureLeavesTheCloneOwningNothing) {
  Source source(16, 4, 8);
  source.record.palette = MakePalette();
  BitmapRecord clone;
  // Depth 9: the clone stays cleared and its allocation finds it empty.
  EXPECT_EQ(CloneBitmap(&clone, &source.record, 16, 4, 9, CLONE_ALLOCATE | CLONE_COPY_PALETTE),
            RESULT_EMPTY_BITMAP);
  EXPECT_EQ(clone.palette, 0u);
  EXPECT_EQ(clone.flags & BITMAP_ALLOCATED, 0u);
}

TEST(CloneBitmap, CompressedSourceGivesACompressedCloneOfZeroRows) {
  Source source(64, 5, 1, STORAGE_COMPRESSED);
  // The source gets non-zero bytes, so the zero rows read from the clone show that pixels are not
  // copied.
  FillRows(&source.record, 3);
  BitmapRecord clone;
  ASSERT_EQ(CloneBitmap(&clone, &source.record, 64, 5, 1, CLONE_ALLOCATE), RESULT_OK);
  EXPECT_NE(clone.flags & BITMAP_COMPRESSED, 0u);
  for (uint8_t byte : ReadRows(&clone)) ASSERT_EQ(byte, 0);
  EXPECT_EQ(FreeBitmap(&clone, 0), RESULT_OK);
}

TEST(CloneBitmap, GreyTableIsCopiedOnlyAtTheSameDepth) {
  Source source(6, 3, 12);
  BitmapRecord& s = source.record;
  ASSERT_EQ(s.colourOrder, COLOUR_ORDER_GREY);
  s.greyLutCount = 4096;
  auto* table = static_cast<ColourQuad*>(GlobalAllocLocked(4 * 4096));
  ASSERT_NE(table, nullptr);
  for (uint32_t i = 0; i < 4096; ++i) {
    // Spreads 4096 indexes over 256 levels: 0 to 15 give 0, 16 gives 1 and 4095 gives 255.
    const auto level = static_cast<uint8_t>(i >> 4);
    table[i] = ColourQuad{level, level, level, 0};
  }
  s.greyLut = table;
  s.flags |= BITMAP_LUT_VALID;
  // None of these window values is the one expected for the 8-bit clone below, so a value carried
  // over by mistake stands out there.
  s.lowBit = 2;
  s.highBit = 9;
  s.altLowBit = 1;
  s.altHighBit = 10;
  s.greyParam1 = 77;
  s.greyParam2 = 78;

  BitmapRecord same;
  // The size is exchanged but the depth stays 12: the depth alone decides whether the table is
  // taken over.
  ASSERT_EQ(CloneBitmap(&same, &s, 3, 6, 12, CLONE_ALLOCATE), RESULT_OK);
  EXPECT_EQ(same.colourOrder, COLOUR_ORDER_GREY);
  ASSERT_NE(same.greyLut, nullptr);
  EXPECT_NE(same.greyLut, s.greyLut);
  EXPECT_EQ(same.greyLutCount, 4096u);
  EXPECT_EQ(std::memcmp(same.greyLut, s.greyLut, 4 * 4096), 0);
  EXPECT_NE(same.flags & BITMAP_LUT_VALID, 0u);
  EXPECT_EQ(same.lowBit, 2);
  EXPECT_EQ(same.highBit, 9);
  EXPECT_EQ(same.altLowBit, 1u);
  EXPECT_EQ(same.altHighBit, 10);
  EXPECT_EQ(same.greyParam1, 77u);
  EXPECT_EQ(same.greyParam2, 78u);
  EXPECT_EQ(FreeBitmap(&same, 0), RESULT_OK);

  BitmapRecord other;
  ASSERT_EQ(CloneBitmap(&other, &s, 6, 3, 8, CLONE_ALLOCATE), RESULT_OK);
  EXPECT_EQ(other.greyLut, nullptr);
  EXPECT_EQ(other.greyLutCount, 0u);
  EXPECT_EQ(other.flags & BITMAP_LUT_VALID, 0u);
  EXPECT_EQ(other.lowBit, 0);
  // At another depth the window is reset to the full range of the new samples, bits 0 to 7,
  // instead of keeping 2 to 9.
  EXPECT_EQ(other.highBit, 7);
  EXPECT_EQ(other.altHighBit, 7);
  EXPECT_EQ(FreeBitmap(&other, 0), RESULT_OK);
}

// Tables of any size are copied whole, also beyond the 65536 entries that
// 16-bit samples can index.
TEST(CopyGreyLut, CopiesTablesOfAnySize) {
  for (uint32_t count : {1u, 4096u, 65536u, 65537u, 100000u}) {
    SCOPED_TRACE(::testing::Message() << count << " entries");
    BitmapRecord source;
    BitmapRecord destination;
    ASSERT_EQ(InitBitmap(&source, 4, 4, 16), RESULT_OK);
    ASSERT_EQ(InitBitmap(&destination, 4, 4, 16), RESULT_OK);
    std::vector<ColourQuad> table(count);
    for (uint32_t i = 0; i < count; ++i) {
      // The index is spread over three bytes so that no two entries are equal. Entry 65536 is {0,
      // 0, 1, 0}, which a copy wrapping at 16 bits would confuse with entry 0.
      table[i] = ColourQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                            static_cast<uint8_t>(i >> 16), 0};
    }
    // The vector keeps ownership of this table. The source record is never freed here, so the
    // borrowed pointer is not released twice.
    source.greyLut = table.data();
    source.greyLutCount = count;
    ASSERT_EQ(CopyGreyLut(&destination, &source), RESULT_OK);
    ASSERT_NE(destination.greyLut, nullptr);
    EXPECT_NE(destination.greyLut, source.greyLut);
    EXPECT_EQ(destination.greyLutCount, count);
    EXPECT_EQ(std::memcmp(destination.greyLut, table.data(), 4 * static_cast<size_t>(count)), 0);
    GlobalFreeLocked(destination.greyLut);
  }
}

// A count whose table would pass 4 GiB (4 x count wraps in 32 bits) is
// refused before anything is read or allocated.
TEST(CopyGreyLut, RefusesACountBeyondAnyBlock) {
  BitmapRecord source;
  BitmapRecord destination;
  ASSERT_EQ(InitBitmap(&source, 4, 4, 16), RESULT_OK);
  ASSERT_EQ(InitBitmap(&destination, 4, 4, 16), RESULT_OK);
  // There is only one real entry. 4 * 0x40000001 wraps to 4, exactly its size, so a 32-bit
  // calculation would look valid while the count claims over a billion entries.
  ColourQuad one{1, 2, 3, 0};
  source.greyLut = &one;
  for (uint32_t count : {0x40000001u, 0xFFFFFFFFu}) {
    source.greyLutCount = count;
    EXPECT_EQ(CopyGreyLut(&destination, &source), RESULT_NO_MEMORY) << count;
    EXPECT_EQ(destination.greyLut, nullptr);
    EXPECT_EQ(destination.greyLutCount, 0u);
  }
}

TEST(CopyGreyLut, WithoutATableClearsTheClones) {
  BitmapRecord source;
  BitmapRecord destination;
  ASSERT_EQ(InitBitmap(&source, 4, 4, 12), RESULT_OK);
  ASSERT_EQ(InitBitmap(&destination, 4, 4, 12), RESULT_OK);
  // Sixteen bytes are four entries of four bytes, in line with the count set below. The block is a
  // real allocation because the call has to release it.
  destination.greyLut = GlobalAllocLocked(16);
  destination.greyLutCount = 4;
  EXPECT_EQ(CopyGreyLut(&destination, &source), RESULT_OK);
  EXPECT_EQ(destination.greyLut, nullptr);  // the old table is freed, not lost
  EXPECT_EQ(destination.greyLutCount, 0u);
  EXPECT_EQ(CopyGreyLut(nullptr, &source), RESULT_BAD_PARAMETER);
  EXPECT_EQ(CopyColourAttributes(&destination, nullptr), RESULT_BAD_PARAMETER);
}

TEST(ExpandBitmap, BothWaysReadBackTheSameBytes) {
  Source compressed(100, 7, 1, STORAGE_COMPRESSED);
  FillRows(&compressed.record, 5);
  const std::vector<uint8_t> rows = ReadRows(&compressed.record);

  BitmapRecord plain;
  ASSERT_EQ(ExpandBitmap(&plain, &compressed.record), RESULT_OK);
  EXPECT_NE(compressed.record.flags & BITMAP_COMPRESSED, 0u);  // the source stays compressed
  EXPECT_EQ(plain.flags & BITMAP_COMPRESSED, 0u);
  EXPECT_NE(plain.flags & BITMAP_MEMORY, 0u);
  EXPECT_EQ(plain.bitsPerPixel, 1);
  EXPECT_EQ(ReadRows(&plain), rows);

  BitmapRecord again;
  // The same function works in both directions, and the source's form decides: a compressed source
  // gives a plain clone, a plain 1-bit source a compressed one.
  ASSERT_EQ(ExpandBitmap(&again, &plain), RESULT_OK);
  EXPECT_EQ(plain.flags & BITMAP_COMPRESSED, 0u);
  EXPECT_NE(again.flags & BITMAP_COMPRESSED, 0u);
  EXPECT_EQ(ReadRows(&again), rows);
  EXPECT_EQ(FreeBitmap(&again, 0), RESULT_OK);
  EXPECT_EQ(FreeBitmap(&plain, 0), RESULT_OK);
}

TEST(ExpandBitmap, RefusesAPlainSourceDeeperThanOneBit) {
  Source source(8, 2, 8);
  BitmapRecord clone;
  EXPECT_EQ(ExpandBitmap(&clone, &source.record), RESULT_BAD_BPP);
  BitmapRecord empty;
  // A depth of 1 passes the check that stopped the 8-bit source, so this call fails for the
  // missing storage instead.
  ASSERT_EQ(InitBitmap(&empty, 8, 2, 1), RESULT_OK);
  EXPECT_EQ(ExpandBitmap(&clone, &empty), RESULT_BAD_BITMAP);
  EXPECT_EQ(empty.flags & BITMAP_COMPRESSED, 0u);  // restored
}

}  // namespace
}  // namespace cut

// The Linux backend's own handle tables: unknown handles are refused, every
// family draws from one sequence, and the window-class services without
// windows behave as the module needs.
#include <gtest/gtest.h>

#include <set>

#include "platform/files.h"
#include "platform/global_memory.h"
#include "platform/palette.h"
#include "platform/window_class.h"

namespace platform {
namespace {

// Tests handle checking in the services for files, global blocks, drawing objects and windows. A
// handle that was never issued must give each call's own failure value: false, 0, null or an
// all-ones value. Block and drawing-object handles must also differ from one another, so that one
// passed to the wrong family is refused instead of finding some other object. The remaining tests
// cover colour matching, and hot keys, which belong to a window and end with it.
TEST(HandlesPosix, UnknownHandlesAreRefused) {
  constexpr uint32_t kUnknown = 0x7FFFFFF0u;
  char byte = 0;
  // Starts at a nonzero value so that the check below proves the refused read wrote 0 into it.
  uint32_t done = 5;
  EXPECT_FALSE(FileRead(kUnknown, &byte, 1, &done));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(FileWrite(kUnknown, &byte, 1, &done));
  EXPECT_EQ(FileSeek(kUnknown, 0, kSeekBegin), 0xFFFFFFFFu);
  EXPECT_FALSE(FileSetEnd(kUnknown));
  EXPECT_FALSE(FileClose(kUnknown));
  EXPECT_FALSE(FileClose(kInvalidFile));

  EXPECT_EQ(GlobalLockBlock(kUnknown), nullptr);
  EXPECT_FALSE(GlobalUnlockBlock(kUnknown));
  EXPECT_FALSE(GlobalFreeBlock(kUnknown));
  EXPECT_EQ(GlobalLockCount(kUnknown), 0u);
  EXPECT_EQ(GlobalBlockSize(kUnknown), 0u);
  EXPECT_EQ(GlobalHandleOf(&byte), 0u);
  EXPECT_EQ(GlobalHandleOf(nullptr), 0u);

  EXPECT_FALSE(DeleteDrawingObject(kUnknown));
  EXPECT_FALSE(IsDrawingObject(kUnknown));
  EXPECT_EQ(NearestPaletteIndex(kUnknown, 0), kInvalidColourIndex);
}

TEST(HandlesPosix, FamiliesNeverShareAHandle) {
  const PaletteEntry entry{1, 2, 3, 0};
  std::set<uintptr_t> seen;
  std::vector<GlobalHandle> blocks;
  std::vector<DrawingObject> objects;
  for (int i = 0; i < 20; ++i) {
    blocks.push_back(GlobalAllocate(kGlobalMovable, 8));
    objects.push_back(CreateLogicalPalette(&entry, 1));
    objects.push_back(CreatePlainDrawingObject());
  }
  for (uintptr_t h : blocks) EXPECT_TRUE(seen.insert(h).second);
  for (uintptr_t h : objects) EXPECT_TRUE(seen.insert(h).second);
  EXPECT_FALSE(seen.contains(0u));
  for (GlobalHandle h : blocks) {
    EXPECT_EQ(GetLogicalPaletteSize(h), 0u);  // a block is not a palette
    GlobalFreeBlock(h);
  }
  for (DrawingObject h : objects) {
    EXPECT_EQ(GlobalBlockSize(h), 0u);  // nor a palette a block
    DeleteDrawingObject(h);
  }
}

// Handles are 32-bit values in pointer-sized words, as the Windows ones
// are: a word whose high half is set names no object, not the one of its
// low half.
TEST(HandlesPosix, HandlesAre32BitValuesAndWiderWordsNameNothing) {
  const PaletteEntry entry{1, 2, 3, 0};
  const PaletteHandle palette = CreateLogicalPalette(&entry, 1);
  const GlobalHandle block = GlobalAllocate(kGlobalMovable, 8);
  ASSERT_NE(palette, 0u);
  ASSERT_NE(block, 0u);
  EXPECT_LE(palette, UINT32_MAX);
  EXPECT_LE(block, UINT32_MAX);
  if constexpr (sizeof(uintptr_t) == 8) {
    constexpr uintptr_t kHighHalf = uintptr_t{1} << (4 * sizeof(uintptr_t));
    EXPECT_EQ(GetLogicalPaletteSize(palette | kHighHalf), 0u);
    EXPECT_FALSE(IsDrawingObject(palette | kHighHalf));
    EXPECT_FALSE(DeleteDrawingObject(palette | kHighHalf));
    EXPECT_EQ(GlobalBlockSize(block | kHighHalf), 0u);
    EXPECT_EQ(GlobalLockBlock(block | kHighHalf), nullptr);
    EXPECT_FALSE(GlobalFreeBlock(block | kHighHalf));
  }
  EXPECT_EQ(GetLogicalPaletteSize(palette), 1u);
  EXPECT_EQ(GlobalBlockSize(block), 8u);
  EXPECT_TRUE(DeleteDrawingObject(palette));
  EXPECT_TRUE(GlobalFreeBlock(block));
}

TEST(HandlesPosix, PaletteMatchingUsesOnlyTheRgbBits) {
  const PaletteEntry entries[] = {{0, 0, 0, 0}, {9, 8, 7, 0}};
  const PaletteHandle palette = CreateLogicalPalette(entries, 2);
  ASSERT_NE(palette, 0u);
  // Red is the low byte, so 0xFF070809 means red 9, green 8, blue 7, which is entry 1 exactly once
  // the top byte is ignored. In the same way 0x01000000 is plain black, entry 0.
  EXPECT_EQ(NearestPaletteIndex(palette, 0xFF070809u), 1u);
  EXPECT_EQ(NearestPaletteIndex(palette, 0x01000000u), 0u);
  EXPECT_EQ(GetLogicalPaletteEntries(palette, 0, 0, nullptr), 2u);  // null output: the count
  EXPECT_TRUE(DeleteDrawingObject(palette));
  // Null entries with a nonzero count are refused.
  EXPECT_EQ(CreateLogicalPalette(nullptr, 3), 0u);
}

TEST(HandlesPosix, HotKeysAndWindows) {
  EXPECT_EQ(MainModuleInstance(), MainModuleInstance());
  EXPECT_NE(MainModuleInstance(), 0u);
  constexpr WindowHandle kWindow = 0x1234;
  EXPECT_TRUE(RegisterHotKeyFor(kWindow, 555, 2, 'K'));
  EXPECT_FALSE(RegisterHotKeyFor(kWindow, 555, 2, 'K'));  // the window has that id
  // Ids are kept per window, so the same id and key under another window is no clash.
  EXPECT_TRUE(RegisterHotKeyFor(kWindow + 1, 555, 2, 'K'));
  EXPECT_TRUE(DestroyWindowHandle(kWindow));  // its hot keys go with it
  // Succeeds only because destroying the window dropped its earlier registration.
  EXPECT_TRUE(RegisterHotKeyFor(kWindow, 555, 2, 'K'));
  EXPECT_TRUE(DestroyWindowHandle(kWindow));
  EXPECT_TRUE(DestroyWindowHandle(kWindow + 1));
  EXPECT_FALSE(DestroyWindowHandle(0));
  EXPECT_EQ(DefaultWindowProcedure(kWindow, kMessageCreate, 0, 0), 0);
  EXPECT_FALSE(RegisterWindowClass("NoProcedure", MainModuleInstance(), nullptr));
  EXPECT_FALSE(RegisterWindowClass(nullptr, MainModuleInstance(), nullptr));
}

}  // namespace
}  // namespace platform

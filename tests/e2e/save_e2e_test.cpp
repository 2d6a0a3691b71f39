// Saves through the built module, read back through the same module.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "filter/entry_points.h"
#include "runtime/result.h"
#include "platform/dynamic_module.h"
#include "platform/palette.h"
#include "tests/e2e/module_suite.h"
#include "tests/support/bitmap_rows.h"
#include "tests/support/test_host.h"
#include "transform/view_orientation.h"

namespace cut {
namespace {

using test::Bytes;

// Saves images through the module's `save`, then loads them back through the same module and
// compares pixels and palette levels with what went in. The first two tests feed rows from a
// RowProvider, one over in-memory host files and one over real files with null settings. The third
// gives the bitmap real storage, because there the module has to reorder the pixels before the
// host serves them. LoadBack is the shared return path: it runs the load, copies out the lines and
// palette levels, and frees the loaded palette. Fixed seeds make each run use the same images.
class SaveEndToEnd : public test::ModuleSuite {};

std::vector<Bytes> RandomImage(uint32_t width, uint32_t height, std::mt19937& random) {
  std::vector<Bytes> rows(height, Bytes(width));
  for (Bytes& row : rows) {
    // Stretches of equal pixels among noise: runs, literals and their seams.
    for (uint32_t x = 0; x < width;) {
      // Stretches are 1 to 140 pixels, cut to what is left of the row. Lengths above the 126
      // pixels of a run packet force the encoder to split, and the minimum of 1 guarantees that
      // the outer loop ends.
      const uint32_t length = std::min<uint32_t>(width - x, 1 + random() % 140);
      const bool run = random() % 2 != 0;
      const uint8_t value = static_cast<uint8_t>(random());
      for (uint32_t i = 0; i < length; ++i, ++x) {
        row[x] = run ? value : static_cast<uint8_t>(random());
      }
    }
  }
  return rows;
}

std::vector<platform::PaletteEntry> RandomPalette(std::mt19937& random) {
  std::vector<platform::PaletteEntry> entries(256);
  for (auto& entry : entries) {
    // A braced list is evaluated left to right, so the draws reach the fields in the same order on
    // every compiler, which plain function arguments would not guarantee.
    entry = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
             static_cast<uint8_t>(random()), 0};
  }
  return entries;
}

// The red, green and blue levels of a palette's 256 entries (flags dropped).
std::vector<uint32_t> Levels(platform::PaletteHandle palette) {
  std::vector<platform::PaletteEntry> entries(256);
  EXPECT_EQ(platform::GetLogicalPaletteEntries(palette, 0, 256, entries.data()), 256u);
  std::vector<uint32_t> levels;
  // Packs an entry into one number for comparison: levels 1, 2 and 3 become 0x030201.
  for (const auto& e : entries) levels.push_back(e.red | e.green << 8 | e.blue << 16);
  return levels;
}

// `levels` stays empty when the load delivers no palette, so comparing it with a saved palette's
// 256 levels fails instead of passing unnoticed.
struct Loaded {
  int32_t result = 0;
  std::vector<Bytes> lines;
  std::vector<uint32_t> levels;
};

Loaded LoadBack(FltLoadFn load, const char* path, uint32_t width, const HostSettings* settings) {
  test::RowCollector collector(width);
  // Zeroed first, so a nonzero palette afterwards can only have come from the load.
  BitmapRecord bitmap{};
  LoadRequest request = collector.MakeRequest(path, &bitmap, settings);
  Loaded loaded;
  loaded.result = load(&request);
  loaded.lines = collector.lines();
  if (bitmap.palette != 0) {
    loaded.levels = Levels(bitmap.palette);
    // The levels have been copied by now, so the handle can go; callers receive plain values and
    // have nothing to release.
    platform::DeleteDrawingObject(bitmap.palette);
  }
  return loaded;
}

TEST_F(SaveEndToEnd, RoundTripsThroughHostOperations) {
  std::mt19937 random(0xC07);
  // The smallest image, small odd shapes, 127 as one pixel past the packet limit of 126, and 300
  // for lines that need several packets.
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {2, 3}, {127, 2}, {300, 5}, {41, 40}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    // New files for each size, so a palette or image left by the previous round cannot satisfy the
    // checks.
    test::MemoryFiles files;
    const test::HostSettingsBlock settings = files.Settings();
    const std::vector<Bytes> image = RandomImage(width, height, random);
    const std::vector<platform::PaletteEntry> entries = RandomPalette(random);

    BitmapRecord bitmap{};
    ASSERT_EQ(InitBitmap(&bitmap, static_cast<int32_t>(width), static_cast<int32_t>(height), 8),
              RESULT_OK);
    // Set after InitBitmap, which gives a new bitmap a flipped perspective. This bitmap has no
    // storage to flip: its pixels come from `rows`, already in saving order.
    bitmap.viewPerspective = 0;
    bitmap.palette = platform::CreateLogicalPalette(entries.data(), 256);
    test::RowProvider rows(image);
    SaveRequest save = rows.MakeRequest("dir/img.cut", &bitmap, settings.get());
    ASSERT_EQ(theModule.save(&save), RESULT_OK);
    EXPECT_TRUE(test::HostBytesIntact(save));
    // The palette goes to a companion file whose name is the image path with its extension
    // replaced by PAL, in the same directory.
    EXPECT_EQ(files.Contents("dir/img.PAL").size(), 2048u);

    FileInfoRecord info = test::MakeFileInfoRecord();
    InfoRequest inspect = test::MakeInfoRequest(files.Open("dir/img.cut"), &info, settings.get());
    ASSERT_EQ(theModule.info(&inspect), RESULT_OK);
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);

    const Loaded loaded = LoadBack(theModule.load, "dir/img.cut", width, settings.get());
    EXPECT_EQ(loaded.result, RESULT_OK);
    EXPECT_EQ(loaded.lines, image);
    EXPECT_EQ(loaded.levels, Levels(bitmap.palette));
    // Deleted last, because the comparison above still reads the original palette through this
    // handle.
    platform::DeleteDrawingObject(bitmap.palette);
  }
}

TEST_F(SaveEndToEnd, RoundTripsThroughDefaultFileOperations) {
  // A fresh thread of the module starts with its default file operations.
  test::RunOnNewThread([&] {
    std::mt19937 random(99);
    test::TempDirectory directory;
    const std::string path = directory.File("real.cut");
    const std::vector<Bytes> image = RandomImage(200, 7, random);
    const std::vector<platform::PaletteEntry> entries = RandomPalette(random);
    BitmapRecord bitmap{};
    ASSERT_EQ(InitBitmap(&bitmap, 200, 7, 8), RESULT_OK);
    bitmap.viewPerspective = 0;
    bitmap.palette = platform::CreateLogicalPalette(entries.data(), 256);
    test::RowProvider rows(image);
    SaveRequest save = rows.MakeRequest(path.c_str(), &bitmap, nullptr);

    ASSERT_EQ(theModule.save(&save), RESULT_OK);
    const Bytes written = test::ReadWholeFile(path);
    // Must stop the lambda when it fails: the next line forms an iterator 6 bytes in, which a
    // shorter file does not have.
    ASSERT_GE(written.size(), 6u);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 6), test::CutHeaderBytes(200, 7));
    EXPECT_EQ(test::ReadWholeFile(directory.File("real.PAL")).size(), 2048u);

    const Loaded loaded = LoadBack(theModule.load, path.c_str(), 200, nullptr);
    EXPECT_EQ(loaded.result, RESULT_OK);
    EXPECT_EQ(loaded.lines, image);
    EXPECT_EQ(loaded.levels, Levels(bitmap.palette));
    platform::DeleteDrawingObject(bitmap.palette);
  });
}

// A host that serves the rows of the bitmap it saves, read after the module
// has brought it into perspective 0.
TEST_F(SaveEndToEnd, BitmapsInOtherPerspectivesAreSavedAsViewed) {
  std::mt19937 random(2024);
  test::MemoryFiles files;
  const test::HostSettingsBlock settings = files.Settings();
  // A new bitmap's perspective (a flip), and one that needs a quarter turn.
  for (uint32_t perspective : {PERSPECTIVE_BOTTOM_LEFT, PERSPECTIVE_RIGHT_TOP}) {
    SCOPED_TRACE(testing::Message() << "perspective " << perspective);
    // 9 by 4 is not square, so a quarter turn also shows in the dimensions.
    const std::vector<Bytes> stored = RandomImage(9, 4, random);
    const std::vector<platform::PaletteEntry> entries = RandomPalette(random);
    BitmapRecord bitmap{};
    ASSERT_EQ(InitBitmap(&bitmap, 9, 4, 8), RESULT_OK);
    ASSERT_EQ(AllocateBitmap(&bitmap, STORAGE_MEMORY), RESULT_OK);
    for (int32_t y = 0; y < 4; ++y) {
      Bytes row = stored[y];
      // PutRow is given bytesPerLine as the length, so the 9-byte row is grown to that size first;
      // otherwise the call would be told of more bytes than the buffer holds.
      row.resize(static_cast<size_t>(bitmap.bytesPerLine));
      EXPECT_EQ(PutRow(&bitmap, row.data(), y, bitmap.bytesPerLine), bitmap.bytesPerLine);
    }
    // Changes how the stored rows are to be viewed, not the rows themselves.
    bitmap.viewPerspective = perspective;
    bitmap.palette = platform::CreateLogicalPalette(entries.data(), 256);

    test::BitmapRows host;
    SaveRequest save = host.MakeRequest("turn.cut", &bitmap, settings.get());
    ASSERT_EQ(theModule.save(&save), RESULT_OK);
    // The save works on the caller's own bitmap, so its perspective and dimensions afterwards are
    // those of the viewed image.
    EXPECT_EQ(bitmap.viewPerspective, 0u);

    // What a viewer saw: perspective 2 shows the rows bottom up; perspective
    // 4 shows stored (x, y) at column 3 - y, row x.
    std::vector<Bytes> viewed;
    if (perspective == PERSPECTIVE_BOTTOM_LEFT) {
      viewed.assign(stored.rbegin(), stored.rend());
    } else {
      // The turned image has 9 rows of 4 pixels: stored (0, 0) lands in row 0, column 3, and
      // stored (8, 3) in row 8, column 0.
      viewed.assign(9, Bytes(4));
      for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 9; ++x) viewed[x][3 - y] = stored[y][x];
      }
    }
    // `bitmap.width` is read after the save, so it is 9 for the flip but 4 for the quarter turn,
    // matching the lines in the file.
    const Loaded loaded =
        LoadBack(theModule.load, "turn.cut", static_cast<uint32_t>(bitmap.width), settings.get());
    EXPECT_EQ(loaded.result, RESULT_OK);
    EXPECT_EQ(loaded.lines, viewed);
    EXPECT_EQ(loaded.levels, Levels(bitmap.palette));
    EXPECT_EQ(FreeBitmap(&bitmap, 1), RESULT_OK);
  }
}

}  // namespace
}  // namespace cut

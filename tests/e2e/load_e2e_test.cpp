// Loads through the built module: host file operations, the module's own
// default file operations on real files, stopping values and access faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "filter/entry_points.h"
#include "filter/pal_file.h"
#include "runtime/result.h"
#include "platform/dynamic_module.h"
#include "platform/palette.h"
#include "tests/e2e/module_suite.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Bytes;
using test::Pixels;

// Volatile makes the compiler fetch the address at run time, so it cannot see a constant bad
// pointer and drop or rewrite the read. Address 16 lies in the lowest page, which is normally left
// unmapped, so reading it faults.
volatile uintptr_t badAddress = 16;

int32_t CUT_CDECL FaultOnSecondLine(cut::HostWord, BitmapRecord*, uint8_t*, int32_t,
                                    int32_t lineIndex, int32_t, cut::HostWord) {
  if (lineIndex == 1) return *reinterpret_cast<volatile int32_t*>(badAddress);
  return RESULT_OK;
}

// Fixture whose Load turns one call of the module into a Loaded value and notes the palette it
// produced, so that a test can compare rows and colours after the call has returned.
class LoadEndToEnd : public test::ModuleSuite {
 protected:
  // Palettes are freed here and not in Load, because tests read their entries after Load returns.
  // This also runs when an ASSERT has ended the test early.
  void TearDown() override {
    for (uintptr_t palette : palettes_) platform::DeleteDrawingObject(palette);
  }

  // The rows are kept here because the collector dies with Load. The palette handle is only
  // borrowed: palettes_ holds it for deletion, so a test must not delete it.
  struct Loaded {
    int32_t result = 0;
    std::vector<test::CollectedRow> rows;
    uintptr_t palette = 0;
  };

  // The default stopAt of -1 matches no row index, so the load runs to its end. Otherwise the
  // callback answers stopResult at row stopAt.
  Loaded Load(const std::string& path, uint32_t width, const HostSettings* settings,
              int32_t stopAt = -1, int32_t stopResult = 1) {
    test::RowCollector collector(width);
    collector.StopAt(stopAt, stopResult);
    BitmapRecord bitmap{};
    LoadRequest request = collector.MakeRequest(path.c_str(), &bitmap, settings);
    Loaded loaded;
    loaded.result = theModule.load(&request);
    // EXPECT and not ASSERT, since ASSERT needs a function returning void; it also lets the
    // palette below be recorded after a mismatch.
    EXPECT_TRUE(test::HostBytesIntact(request));
    loaded.rows = collector.rows();
    loaded.palette = bitmap.palette;
    // Recorded whatever the result, because a load that was stopped or failed may already have
    // stored a palette.
    if (bitmap.palette != 0) palettes_.push_back(bitmap.palette);
    return loaded;
  }

  static std::vector<platform::PaletteEntry> Entries(uintptr_t palette) {
    std::vector<platform::PaletteEntry> entries(256);
    // Shrinks the buffer to the count actually read, so a short palette shows up as a size
    // mismatch in the caller.
    entries.resize(platform::GetLogicalPaletteEntries(palette, 0, 256, entries.data()));
    return entries;
  }

  // The PAL bytes of a palette, made by the core's writer on memory files.
  static Bytes PalBytes(const std::vector<platform::PaletteEntry>& colours) {
    test::MemoryFiles files;
    const test::HostSettingsBlock settings = files.Settings();
    // Puts the memory files' operations in force for the direct WritePalFile call below, which
    // takes no settings argument. Declared after the settings, it is destroyed before them.
    test::ScopedHostSettings scoped(settings.get());
    BitmapRecord source{};
    source.palette = platform::CreateLogicalPalette(colours.data(),
                                                    static_cast<uint32_t>(colours.size()));
    EXPECT_EQ(WritePalFile("x.cut", &source), RESULT_OK);
    // This palette never enters palettes_, which a static method cannot reach, so it is deleted
    // here.
    platform::DeleteDrawingObject(source.palette);
    return files.Contents("x.PAL");
  }

  std::vector<uintptr_t> palettes_;
};

std::vector<platform::PaletteEntry> RandomColours(std::mt19937& random) {
  std::vector<platform::PaletteEntry> colours(256);
  for (auto& c : colours) {
    // A braced list evaluates its calls from left to right, so a given seed yields the same
    // colours whichever compiler is used.
    c = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
         static_cast<uint8_t>(random()), 0};
  }
  return colours;
}

std::vector<Bytes> RandomImage(uint16_t width, uint16_t height, std::mt19937& random) {
  std::vector<Bytes> image(height, Bytes(width));
  for (Bytes& row : image) {
    for (size_t x = 0; x < row.size(); ++x) {
      // Three times in four a pixel repeats its left neighbour, which mixes runs with lone values.
      // The test of x comes first, so column 0 never reads before the row.
      row[x] = x > 0 && random() % 4 != 0 ? row[x - 1] : static_cast<uint8_t>(random());
    }
  }
  return image;
}

// Compares the three colour components and ignores the fourth member. The size check comes first
// because the loop indexes both vectors; a failed ASSERT leaves only this helper, not the calling
// test.
void ExpectSameColours(const std::vector<platform::PaletteEntry>& have,
                       const std::vector<platform::PaletteEntry>& want) {
  ASSERT_EQ(have.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(have[i].red, want[i].red) << i;
    ASSERT_EQ(have[i].green, want[i].green) << i;
    ASSERT_EQ(have[i].blue, want[i].blue) << i;
  }
}

TEST_F(LoadEndToEnd, ThroughHostOperations) {
  std::mt19937 random(11);
  const std::vector<Bytes> image = RandomImage(97, 6, random);
  const std::vector<platform::PaletteEntry> colours = RandomColours(random);
  test::MemoryFiles files;
  files.SetFile("dir\\img.cut", test::CutFileFromRows(97, image));
  files.SetFile("dir\\img.PAL", PalBytes(colours));
  const test::HostSettingsBlock settings = files.Settings();

  const Loaded loaded = Load("dir\\img.cut", 97, settings.get());
  ASSERT_EQ(loaded.result, RESULT_OK);
  // Must be an ASSERT: the loop below indexes loaded.rows by the height of the image.
  ASSERT_EQ(loaded.rows.size(), image.size());
  for (size_t y = 0; y < image.size(); ++y) {
    EXPECT_EQ(loaded.rows[y].line, image[y]) << y;
    EXPECT_EQ(loaded.rows[y].index, static_cast<int32_t>(y));
    // Row 0 wants 3 | 4 = 7, rows 1 to 4 want 3, and row 5 wants 3 | 8 = 11. The 5 is the last row
    // of the six drawn above, so it must change with that height.
    EXPECT_EQ(loaded.rows[y].flags, 3 | (y == 0 ? 4 : 0) | (y == 5 ? 8 : 0));
  }
  ExpectSameColours(Entries(loaded.palette), colours);
  EXPECT_EQ(files.CallCount(test::IoOperation::kOpen), 2);  // the CUT and the PAL file
  EXPECT_EQ(files.OpenHandleCount(), 0);
}

TEST_F(LoadEndToEnd, DefaultFileOperationsOnRealFiles) {
  std::mt19937 random(12);
  const std::vector<Bytes> image = RandomImage(300, 4, random);
  const std::vector<platform::PaletteEntry> colours = RandomColours(random);
  test::TempDirectory directory;
  const std::string cut = directory.File("img.cut");
  test::WriteWholeFile(cut, test::CutFileFromRows(300, image));
  test::WriteWholeFile(directory.File("img.PAL"), PalBytes(colours));
  const std::string bare = directory.File("bare.cut");
  test::WriteWholeFile(bare, test::CutFileFromRows(2, {Pixels("ab")}));

  // A fresh thread with no settings: the module's own default operations.
  test::RunOnNewThread([&] {
    const Loaded loaded = Load(cut, 300, nullptr);
    ASSERT_EQ(loaded.result, RESULT_OK);
    ASSERT_EQ(loaded.rows.size(), image.size());
    for (size_t y = 0; y < image.size(); ++y) EXPECT_EQ(loaded.rows[y].line, image[y]) << y;
    ExpectSameColours(Entries(loaded.palette), colours);

    const Loaded grey = Load(bare, 2, nullptr);  // no companion: the grey ramp
    ASSERT_EQ(grey.result, RESULT_OK);
    const std::vector<platform::PaletteEntry> ramp = Entries(grey.palette);
    ASSERT_EQ(ramp.size(), 256u);
    // The components are widened to int before they are added, so the sum cannot wrap: entry 200
    // wants 600.
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(ramp[i].red + ramp[i].green + ramp[i].blue, 3 * i);

    EXPECT_EQ(Load(directory.File("missing.cut"), 2, nullptr).result, RESULT_OPEN_FAILED);
  });
  // The loads closed their files: they can be deleted (Windows refuses open ones).
  EXPECT_EQ(std::remove(cut.c_str()), 0);
  EXPECT_EQ(std::remove(directory.File("img.PAL").c_str()), 0);
}

TEST_F(LoadEndToEnd, StopsFaultsAndBadFiles) {
  test::MemoryFiles files;
  files.SetFile("a.cut", test::CutFileFromRows(2, {Pixels("ab"), Pixels("cd"), Pixels("ef")}));
  files.SetFile("bad.cut", Bytes{2, 0, 1, 0, 9, 9});
  const test::HostSettingsBlock settings = files.Settings();

  // Stopping at row 0 with 0 must give back that 0, and the row that stopped the load still counts
  // as delivered, hence one row.
  const Loaded stopped = Load("a.cut", 2, settings.get(), 0, 0);
  EXPECT_EQ(stopped.result, 0);
  EXPECT_EQ(stopped.rows.size(), 1u);
  // The callback's 5 must come back unchanged as the result of the load.
  EXPECT_EQ(Load("a.cut", 2, settings.get(), 1, 5).result, 5);
  EXPECT_EQ(Load("bad.cut", 2, settings.get()).result, RESULT_BAD_FORMAT);

  BitmapRecord bitmap{};
  LoadRequest faulting =
      test::MakeLoadRequest("a.cut", &bitmap, &FaultOnSecondLine, 0, 0, settings.get());
  // The fault inside the host's callback must come back as an ordinary result instead of ending
  // the process.
  EXPECT_EQ(theModule.load(&faulting), RESULT_BAD_FORMAT);
  // This request bypasses Load, so its palette has to be handed to TearDown by hand.
  if (bitmap.palette != 0) palettes_.push_back(bitmap.palette);
  EXPECT_EQ(files.OpenHandleCount(), 0) << "the faulted load closed its file";
  // And the module goes on working on this thread.
  EXPECT_EQ(Load("a.cut", 2, settings.get()).result, RESULT_OK);
}

}  // namespace
}  // namespace cut

// The load driver: row flags and indexes, the callback's stopping values,
// access faults, short lines, the error table, the thread's own settings,
// and a seeded round trip through CUT and PAL files.
#include "filter/load_driver.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "filter/cut_codec.h"
#include "filter/entry_points.h"
#include "filter/pal_file.h"
#include "runtime/result.h"
#include "platform/palette.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Bytes;
using test::Pixels;

// An address no program maps, hidden from the compiler so the read is real.
volatile uintptr_t badAddress = 16;

int32_t CUT_CDECL FaultingCallback(cut::HostWord, BitmapRecord*, uint8_t*, int32_t, int32_t lineIndex,
                                   int32_t, cut::HostWord) {
  if (lineIndex == 1) return *reinterpret_cast<volatile int32_t*>(badAddress);
  return RESULT_OK;
}

std::vector<platform::PaletteEntry> Entries(uintptr_t palette) {
  std::vector<platform::PaletteEntry> entries(platform::GetLogicalPaletteSize(palette));
  if (!entries.empty()) {
    platform::GetLogicalPaletteEntries(palette, 0, static_cast<uint32_t>(entries.size()),
                                       entries.data());
  }
  return entries;
}

// The palette a load stores when the CUT file has no companion: 256 entries, entry i being (i, i,
// i).
bool IsGreyRamp(uintptr_t palette) {
  const std::vector<platform::PaletteEntry> entries = Entries(palette);
  if (entries.size() != 256) return false;
  for (uint32_t i = 0; i < 256; ++i) {
    if (entries[i].red != i || entries[i].green != i || entries[i].blue != i) return false;
  }
  return true;
}

class LoadDriverTest : public testing::Test {
 protected:
  LoadDriverTest() : settings_(files_.Settings()), scoped_(settings_.get()) {}

  ~LoadDriverTest() override {
    if (bitmap_.palette != 0) platform::DeleteDrawingObject(bitmap_.palette);
  }

  // Loads `name` through fltLoad with the memory files' settings.
  int32_t Load(test::RowCollector& rows, const char* name = "pic.cut") {
    // A load overwrites the palette field without deleting what was there, so the last load's
    // palette is deleted here. Setting the field to 0 also lets a test tell a load that stored no
    // palette from one that did.
    if (bitmap_.palette != 0) platform::DeleteDrawingObject(bitmap_.palette);
    bitmap_.palette = 0;
    LoadRequest request = rows.MakeRequest(name, &bitmap_, settings_.get());
    const int32_t result = fltLoad(&request);
    EXPECT_TRUE(test::HostBytesIntact(request));
    EXPECT_EQ(files_.OpenHandleCount(), 0) << "every file closed";
    return result;
  }

  // The order of these members matters. They are built as declared, so the settings come from
  // files_ and scoped_ applies them after that; they are destroyed in reverse, so scoped_ ends
  // while its settings are still there.
  test::MemoryFiles files_;
  test::HostSettingsBlock settings_;
  test::ScopedHostSettings scoped_;
  BitmapRecord bitmap_{};
};

TEST_F(LoadDriverTest, RowFlagsAndIndexes) {
  struct Case {
    std::vector<Bytes> rows;
    std::vector<int32_t> flags;
  };
  // 3 is on each row, 4 marks the first and 8 the last: three rows give 3 + 4 = 7, 3 and 3 + 8 =
  // 11, and a lone row is both first and last, 3 + 4 + 8 = 15.
  for (const Case& c : {Case{{Pixels("abc"), Pixels("ddd"), Pixels("efg")}, {7, 3, 11}},
                        Case{{Pixels("xyz")}, {15}},
                        Case{{Pixels("aaa"), Pixels("bbb")}, {7, 11}}}) {
    SCOPED_TRACE(c.rows.size());
    files_.SetFile("pic.cut", test::CutFileFromRows(3, c.rows));
    test::RowCollector rows(3);
    ASSERT_EQ(Load(rows), RESULT_OK);
    ASSERT_EQ(rows.rows().size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const test::CollectedRow& row = rows.rows()[i];
      EXPECT_EQ(row.flags, c.flags[i]);
      EXPECT_EQ(row.index, static_cast<int32_t>(i));
      EXPECT_EQ(row.count, 1);
      EXPECT_EQ(row.rowCallbackWord, test::RowCollector::kRowCallbackWord);
      EXPECT_EQ(row.bitmap, &bitmap_);
      EXPECT_EQ(row.line, c.rows[i]);
    }
  }
}

// The host's file operations as an info and a load call them: operation,
// byte count or offset, and a seek's origin.
std::string Trace(const std::vector<test::IoCall>& calls) {
  // Indexed by the operation's value, so the names have to stay in the order of IoOperation's
  // enumerators.
  static const char* const kNames[] = {"open", "read", "write", "seek", "close"};
  std::string trace;
  for (const test::IoCall& call : calls) {
    if (!trace.empty()) trace += ' ';
    trace += kNames[static_cast<int>(call.operation)];
    if (call.operation == test::IoOperation::kRead || call.operation == test::IoOperation::kWrite)
      trace += std::to_string(call.amount);
    if (call.operation == test::IoOperation::kSeek)
      trace += std::to_string(call.amount) + "/" + std::to_string(call.origin);
  }
  return trace;
}

TEST_F(LoadDriverTest, InfoAndLoadCallTheHostsFileOperationsInOrder) {
  // A 5-byte literal line and a 3-byte run line; no companion file.
  files_.SetFile("pic.cut", test::CutFileFromRecords(3, 2, {{0x03, 'a', 'b', 'c', 0x00},
                                                            {0x83, 'x', 0x00}}));
  FileInfoRecord info = test::MakeFileInfoRecord();
  InfoRequest infoRequest = test::MakeInfoRequest(files_.Open("pic.cut"), &info, settings_.get());
  ASSERT_EQ(fltInfo(&infoRequest), RESULT_OK);
  // Info reads the header, then for each line its 2-byte count, and seeks that many bytes on from
  // the current position: 5, then 3. No close shows up, since the test opened the file and info
  // leaves it open.
  EXPECT_EQ(Trace(files_.Calls()), "open seek0/0 read6 read2 seek5/1 read2 seek3/1");

  test::MemoryFiles loadFiles;
  loadFiles.SetFile("pic.cut", files_.Contents("pic.cut"));
  const test::HostSettingsBlock loadSettings = loadFiles.Settings();
  test::RowCollector rows(3);
  LoadRequest request = rows.MakeRequest("pic.cut", &bitmap_, loadSettings.get());
  ASSERT_EQ(fltLoad(&request), RESULT_OK);
  // The second open is the companion's; it fails, so no close belongs to it. Then come a count and
  // its bytes for each line, and one close for the CUT file.
  EXPECT_EQ(Trace(loadFiles.Calls()), "open seek0/0 read6 open read2 read5 read2 read3 close");
}

TEST_F(LoadDriverTest, ZeroByteCountOnTheSecondLine) {
  // The first record is whole and the second has a count of 0, too small even for a terminator.
  // The load fails there, before it would look for the third line that the header promises.
  files_.SetFile("pic.cut", test::CutFileFromRecords(3, 3, {test::EncodeLine(Pixels("abc")), {}}));
  test::RowCollector rows(3);
  EXPECT_EQ(Load(rows), RESULT_READ_FAILED);
  ASSERT_EQ(rows.rows().size(), 1u);
  EXPECT_EQ(rows.rows()[0].line, Pixels("abc"));
  EXPECT_TRUE(IsGreyRamp(bitmap_.palette)) << "the palette stays stored";
}

TEST_F(LoadDriverTest, CallbackStoppingValues) {
  files_.SetFile("pic.cut", test::CutFileFromRows(2, {Pixels("ab"), Pixels("cd"), Pixels("ef")}));
  // Each of these ends the load and comes back unchanged as its result, 0 included, so a callback
  // that means to go on has to return RESULT_OK.
  for (int32_t stop : {5, 0, -7}) {
    SCOPED_TRACE(stop);
    test::RowCollector rows(2);
    rows.StopAt(0, stop);
    EXPECT_EQ(Load(rows), stop);
    EXPECT_EQ(rows.rows().size(), 1u) << "no further calls";
  }
  test::RowCollector rows(2);
  rows.StopAt(2, 5);  // on the last line
  EXPECT_EQ(Load(rows), 5);
  EXPECT_EQ(rows.rows().size(), 3u);
}

TEST_F(LoadDriverTest, AccessFaultInTheCallbackGivesBadFormat) {
  files_.SetFile("pic.cut", test::CutFileFromRows(2, {Pixels("ab"), Pixels("cd"), Pixels("ef")}));
  LoadRequest request =
      test::MakeLoadRequest("pic.cut", &bitmap_, &FaultingCallback, 0, 0, settings_.get());
  EXPECT_EQ(fltLoad(&request), RESULT_BAD_FORMAT);
  EXPECT_TRUE(IsGreyRamp(bitmap_.palette)) << "stored before the fault";
  // The same request is loaded again below, and that load overwrites the field, so this palette
  // has to go first.
  platform::DeleteDrawingObject(bitmap_.palette);
  bitmap_.palette = 0;
  EXPECT_EQ(GuardedLoadCutFile(&request), RESULT_BAD_FORMAT);
  // The load's file was given back after the fault.
  EXPECT_EQ(files_.OpenHandleCount(), 0);
  // Each of the two loads opens the CUT file and then tries the companion: four opens, two of them
  // failed, so 4 - 2 = 2 closes.
  EXPECT_EQ(files_.CallCount(test::IoOperation::kClose),
            files_.CallCount(test::IoOperation::kOpen) - 2)
      << "two PAL opens failed (no companion); every other open was closed";
  platform::DeleteDrawingObject(bitmap_.palette);
  bitmap_.palette = 0;
  // The thread can load again after a fault.
  test::RowCollector rows(2);
  EXPECT_EQ(Load(rows), RESULT_OK);
  EXPECT_EQ(rows.rows().size(), 3u);
}

TEST_F(LoadDriverTest, ShortLinesKeepThePreviousBytesAndTheFirstLineStartsAtZero) {
  // The last line is a lone terminator: no pixels at all.
  files_.SetFile("pic.cut", test::CutFileFromRecords(4, 4,
                                                     {test::EncodeLine(Pixels("AB")),
                                                      test::EncodeLine(Pixels("CDEF")),
                                                      test::EncodeLine(Pixels("G")), {0x00}}));
  test::RowCollector rows(4);
  ASSERT_EQ(Load(rows), RESULT_OK);
  // The line's bytes carry over from row to row, starting as zeros, and a short line changes just
  // its own pixels. AB gives A B 0 0, CDEF fills all four, G replaces only the C, and the lone
  // terminator decodes to nothing and repeats GDEF. A count of 1 is thus valid where a count of 0
  // is not.
  const std::vector<Bytes> want = {Bytes{'A', 'B', 0, 0}, Pixels("CDEF"), Pixels("GDEF"),
                                   Pixels("GDEF")};
  EXPECT_EQ(rows.lines(), want);
}

TEST_F(LoadDriverTest, ErrorTable) {
  const Bytes good = test::CutFileFromRows(3, {Pixels("abc"), Pixels("def")});
  Bytes truncatedCount = good;
  // Takes off the last line's bytes and one byte of its 2-byte count, so the load cannot learn the
  // line's length. truncatedBytes below keeps the count and loses only the terminator.
  truncatedCount.resize(truncatedCount.size() - test::EncodeLine(Pixels("def")).size() - 1);
  Bytes truncatedBytes = good;
  truncatedBytes.pop_back();
  struct Case {
    const char* what;
    Bytes file;
    int32_t result;
    size_t rowsDelivered;
    bool paletteStored;
  };
  // The header is checked before the palette is made, so a bad header gives RESULT_BAD_FORMAT and
  // stores none. A broken line comes later: it gives RESULT_READ_FAILED, and the palette and the
  // rows before it have already reached the host. In the last two cases, 02 a b uses b as a pixel
  // and so has no terminator, and 84 a makes four pixels in a width of 3.
  for (const Case& c : {
           Case{"missing file", {}, RESULT_OPEN_FAILED, 0, false},
           Case{"short header", Bytes{3, 0, 2, 0, 0}, RESULT_BAD_FORMAT, 0, false},
           Case{"width 0", test::CutHeaderBytes(0, 2), RESULT_BAD_FORMAT, 0, false},
           Case{"reserved word set", test::CutFileFromRecords(3, 1, {{0x80, 'a', 0}}, 1),
                RESULT_BAD_FORMAT, 0, false},
           Case{"count cut short", truncatedCount, RESULT_READ_FAILED, 1, true},
           Case{"bytes cut short", truncatedBytes, RESULT_READ_FAILED, 1, true},
           Case{"no terminator", test::CutFileFromRecords(3, 1, {{0x02, 'a', 'b'}}),
                RESULT_READ_FAILED, 0, true},
           Case{"line longer than width", test::CutFileFromRecords(3, 1, {{0x84, 'a', 0}}),
                RESULT_READ_FAILED, 0, true},
       }) {
    SCOPED_TRACE(c.what);
    files_.Remove("pic.cut");
    // An empty entry means that the file is absent, not that it has no bytes; the open failure
    // depends on this.
    if (!c.file.empty()) files_.SetFile("pic.cut", c.file);
    test::RowCollector rows(3);
    EXPECT_EQ(Load(rows), c.result);
    EXPECT_EQ(rows.rows().size(), c.rowsDelivered);
    EXPECT_EQ(bitmap_.palette != 0, c.paletteStored);
  }
}

TEST_F(LoadDriverTest, HostFailuresOfOpenAndRead) {
  files_.SetFile("pic.cut", test::CutFileFromRows(3, {Pixels("abc"), Pixels("def")}));
  files_.FailFrom(test::IoOperation::kOpen, 0, 0);  // a host open reporting failure with 0
  test::RowCollector notOpened(3);
  EXPECT_EQ(Load(notOpened), RESULT_OPEN_FAILED);
  // Without this the next load would fail at its open and never reach a read.
  files_.ClearFailures();
  // Reads: header, then the PAL open fails (no companion), then count 0, bytes 0, count 1.
  files_.FailFrom(test::IoOperation::kRead, 3);
  test::RowCollector rows(3);
  EXPECT_EQ(Load(rows), RESULT_READ_FAILED);
  EXPECT_EQ(rows.rows().size(), 1u);
}

TEST_F(LoadDriverTest, PaletteFromTheCompanionFile) {
  files_.SetFile("dir/pic.cut", test::CutFileFromRows(1, {Pixels("a")}));
  // The previous palette of the record is the host's: overwritten, not deleted.
  const std::vector<platform::PaletteEntry> one = {{1, 2, 3, 0}};
  const uintptr_t previous = platform::CreateLogicalPalette(one.data(), 1);
  BitmapRecord source{};
  source.palette = previous;
  ASSERT_EQ(WritePalFile("dir/pic.cut", &source), RESULT_OK);

  test::RowCollector rows(1);
  // The field is set to a live palette and fltLoad is called directly, since the fixture's Load
  // would delete that palette first and leave nothing to check.
  bitmap_.palette = previous;
  LoadRequest request = rows.MakeRequest("dir/pic.cut", &bitmap_, settings_.get());
  ASSERT_EQ(fltLoad(&request), RESULT_OK);
  EXPECT_TRUE(platform::IsDrawingObject(previous));
  ASSERT_NE(bitmap_.palette, previous);
  const std::vector<platform::PaletteEntry> entries = Entries(bitmap_.palette);
  ASSERT_EQ(entries.size(), 256u);
  EXPECT_EQ(entries[0].red, 1);
  EXPECT_EQ(entries[0].green, 2);
  EXPECT_EQ(entries[0].blue, 3);
  // The palette was written with one entry but comes back with 256, and entry 1 is black: the OR
  // is 0 only if all three parts are.
  EXPECT_EQ(entries[1].red | entries[1].green | entries[1].blue, 0);
  platform::DeleteDrawingObject(previous);

  // A companion that is not a PAL file: no palette, the load goes on.
  files_.SetFile("dir/pic.PAL", Bytes(2048, 'x'));
  test::RowCollector again(1);
  EXPECT_EQ(Load(again, "dir/pic.cut"), RESULT_OK);
  // Unlike a missing companion, which gives the grey ramp, a companion that cannot be used leaves
  // the field at 0.
  EXPECT_EQ(bitmap_.palette, 0u);
  EXPECT_EQ(again.rows().size(), 1u);
}

TEST_F(LoadDriverTest, NullSettingsUseTheThreadsCurrentOnes) {
  files_.SetFile("pic.cut", test::CutFileFromRows(2, {Pixels("ab")}));
  test::RowCollector rows(2);
  LoadRequest request = rows.MakeRequest("pic.cut", &bitmap_, nullptr);
  EXPECT_EQ(fltLoad(&request), RESULT_OK);  // the memory files applied by the fixture
  EXPECT_EQ(rows.lines(), std::vector<Bytes>{Pixels("ab")});
}

// Stands outside the fixture and runs on a new thread because settings belong to a thread: with
// the fixture's applied, the load would look in the memory files instead of on disk.
TEST(LoadDriverFreshThread, NullSettingsUseTheDefaultFileOperations) {
  test::TempDirectory directory;
  const std::string cut = directory.File("pic.cut");
  test::WriteWholeFile(cut, test::CutFileFromRows(3, {Pixels("abc"), Pixels("aab")}));
  test::RunOnNewThread([&] {
    test::RowCollector rows(3);
    BitmapRecord bitmap{};
    LoadRequest request = rows.MakeRequest(cut.c_str(), &bitmap, nullptr);
    EXPECT_EQ(fltLoad(&request), RESULT_OK);
    EXPECT_EQ(rows.lines(), (std::vector<Bytes>{Pixels("abc"), Pixels("aab")}));
    EXPECT_TRUE(IsGreyRamp(bitmap.palette));
    platform::DeleteDrawingObject(bitmap.palette);
  });
}

// Random images written as CUT lines (with EncodeCutLine) and a PAL file
// come back row for row with their palette.
TEST_F(LoadDriverTest, SeededRoundTrip) {
  std::mt19937 random(0xC07);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    // The first 30 trials stay at 1 to 70 pixels, within the 127 that a packet's seven count bits
    // can hold; the last ten go up to 700, where a long run or literal has to be split over
    // packets.
    const uint16_t width = static_cast<uint16_t>(1 + random() % (trial < 30 ? 70 : 700));
    const uint16_t height = static_cast<uint16_t>(1 + random() % 12);
    std::vector<Bytes> image(height, Bytes(width));
    for (Bytes& row : image) {
      // Runs and literals alike: each pixel repeats the previous one often.
      for (size_t x = 0; x < row.size(); ++x) {
        row[x] = x > 0 && random() % 3 != 0 ? row[x - 1] : static_cast<uint8_t>(random());
      }
    }
    std::vector<platform::PaletteEntry> colours(256);
    for (auto& colour : colours) {
      colour = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                static_cast<uint8_t>(random()), 0};
    }
    BitmapRecord source{};
    source.palette = platform::CreateLogicalPalette(colours.data(), 256);
    files_.SetFile("r.cut", test::CutFileFromRows(width, image));
    ASSERT_EQ(WritePalFile("r.cut", &source), RESULT_OK);
    // The PAL file now holds the colours, so the source palette can go before the load, and what
    // the load stores has to come from the file.
    platform::DeleteDrawingObject(source.palette);

    test::RowCollector rows(width);
    ASSERT_EQ(Load(rows, "r.cut"), RESULT_OK);
    ASSERT_EQ(rows.rows().size(), height);
    for (int32_t y = 0; y < height; ++y) {
      const test::CollectedRow& row = rows.rows()[y];
      ASSERT_EQ(row.index, y);
      ASSERT_EQ(row.flags, 3 | (y == 0 ? 4 : 0) | (y == height - 1 ? 8 : 0));
      ASSERT_EQ(row.line, image[y]) << "row " << y;
    }
    const std::vector<platform::PaletteEntry> loaded = Entries(bitmap_.palette);
    ASSERT_EQ(loaded.size(), 256u);
    for (uint32_t i = 0; i < 256; ++i) {
      // Only the three colours are compared; the fourth member of an entry is left out.
      ASSERT_EQ(loaded[i].red, colours[i].red) << i;
      ASSERT_EQ(loaded[i].green, colours[i].green) << i;
      ASSERT_EQ(loaded[i].blue, colours[i].blue) << i;
    }
  }
}

}  // namespace
}  // namespace cut

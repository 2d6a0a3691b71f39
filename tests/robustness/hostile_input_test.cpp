// Hostile input through the entry points: a table of crafted CUT and PAL
// files with the result fltInfo and fltLoad must give, and hosts whose file
// operations or row callbacks fail (or fault) at every position in turn.
// Every row also holds the smallest input of any fault the fuzzers found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/storage.h"
#include "filter/entry_points.h"
#include "filter/pal_file.h"
#include "runtime/result.h"
#include "platform/palette.h"
#include "runtime/settings.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Bytes;
using test::CutFileFromRecords;
using test::CutHeaderBytes;
using test::IoOperation;
using test::MemoryFiles;
using test::RowCollector;

// What a load must leave in the bitmap's palette handle. In the table a file refused at its header
// gets none, an accepted file without a companion gets the grey ramp, and a companion that is
// present but rejected gets none rather than the ramp, though the load itself still succeeds.
enum class Palette { kNone, kGrey, kFromFile };

// One row of the table. The info and load results are separate because the two entries examine
// different amounts of the file: a bad terminator passes fltInfo and fails only in fltLoad, once
// the line is decoded.
struct HostileCase {
  const char* name;
  Bytes cut;
  // An empty Bytes is not the same as nullopt: it puts a zero-length PAL file beside the CUT file,
  // which must end in no palette instead of the grey ramp.
  std::optional<Bytes> pal;  // none: no companion file
  int32_t info;              // fltInfo's result
  int32_t load;              // fltLoad's result
  size_t lines;              // lines delivered
  Palette palette;
};

// Joins raw pieces for the cases that spell out their own count bytes or add bytes after the
// records, such as a count of 6 followed by just two bytes of line data.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A bare 40-byte header that is accepted with its default arguments. Each argument spoils one
// field, so a rejected case has a single cause.
Bytes PalHeader(uint8_t second = 'H', uint8_t type = 10) {
  Bytes header(40, 0);
  header[0] = 'A';
  header[1] = second;
  header[6] = type;
  return header;
}

// 39 bytes, one less than the header needs, with the signature and type still right, so that only
// the length can cause the rejection.
Bytes ShortPalHeader() {
  Bytes header = PalHeader();
  header.pop_back();
  return header;
}

// A full-size file whose bytes after the 40-byte header are all 0x33, a value LoadHostile can
// recognise in the loaded palette.
Bytes ValidPal() {
  const Bytes header = PalHeader();
  Bytes pal(PAL_FILE_BYTES, 0x33);
  std::copy(header.begin(), header.end(), pal.begin());
  return pal;
}

// Most rows start from a good 4-pixel-wide file and break one thing. Rows that deliver lines must
// keep the width at 4, because LoadHostile collects rows of that width.
std::vector<HostileCase> Cases() {
  const Bytes line4 = test::EncodeLine(test::Pixels("ABCD"));
  return {
      {"empty file", {}, std::nullopt, RESULT_BAD_FORMAT, RESULT_BAD_FORMAT, 0, Palette::kNone},
      {"header cut off", {4, 0, 1, 0, 0}, std::nullopt, RESULT_BAD_FORMAT, RESULT_BAD_FORMAT, 0,
       Palette::kNone},
      {"width 0", CutFileFromRecords(0, 1, {line4}), std::nullopt, RESULT_BAD_FORMAT,
       RESULT_BAD_FORMAT, 0, Palette::kNone},
      {"height 0", CutFileFromRecords(4, 0, {}), std::nullopt, RESULT_BAD_FORMAT,
       RESULT_BAD_FORMAT, 0, Palette::kNone},
      {"reserved word set", CutFileFromRecords(4, 1, {line4}, 1), std::nullopt,
       RESULT_BAD_FORMAT, RESULT_BAD_FORMAT, 0, Palette::kNone},
      {"largest size, no lines", CutHeaderBytes(65535, 65535), std::nullopt, RESULT_BAD_FORMAT,
       RESULT_READ_FAILED, 0, Palette::kGrey},
      {"count 0 in line 2", CutFileFromRecords(4, 2, {line4, {}}), std::nullopt,
       RESULT_BAD_FORMAT, RESULT_READ_FAILED, 1, Palette::kGrey},
      {"count beyond the file", Concat({CutHeaderBytes(4, 1), {0xFF, 0xFF, 0x84, 0x41}}),
       std::nullopt, RESULT_OK, RESULT_READ_FAILED, 0, Palette::kGrey},
      {"line past the width", CutFileFromRecords(4, 1, {{0x85, 0x41, 0x00}}), std::nullopt,
       RESULT_OK, RESULT_READ_FAILED, 0, Palette::kGrey},
      {"literal into the terminator", CutFileFromRecords(4, 1, {{0x02, 0x41, 0x00}}),
       std::nullopt, RESULT_OK, RESULT_READ_FAILED, 0, Palette::kGrey},
      {"run consuming the terminator", CutFileFromRecords(4, 1, {{0x81, 0x00}}), std::nullopt,
       RESULT_OK, RESULT_READ_FAILED, 0, Palette::kGrey},
      {"empty run consuming the terminator", CutFileFromRecords(4, 1, {{0x80, 0x80}}),
       std::nullopt, RESULT_OK, RESULT_READ_FAILED, 0, Palette::kGrey},
      {"bad terminator", CutFileFromRecords(4, 1, {{0x01, 0x41, 0x01}}), std::nullopt, RESULT_OK,
       RESULT_READ_FAILED, 0, Palette::kGrey},
      {"ends inside a count", Concat({CutFileFromRecords(4, 2, {line4}), {0x05}}), std::nullopt,
       RESULT_BAD_FORMAT, RESULT_READ_FAILED, 1, Palette::kGrey},
      {"ends inside a line", Concat({CutHeaderBytes(4, 1), {0x06, 0x00, 0x01, 0x41}}),
       std::nullopt, RESULT_OK, RESULT_READ_FAILED, 0, Palette::kGrey},
      {"short line, terminator only, 0x80 terminator",
       CutFileFromRecords(4, 3, {{0x01, 0x41, 0x00}, {0x00}, {0x84, 0x42, 0x80}}), std::nullopt,
       RESULT_OK, RESULT_OK, 3, Palette::kGrey},
      {"bytes after the last line", Concat({CutFileFromRecords(4, 1, {line4}), {1, 2, 3}}),
       std::nullopt, RESULT_OK, RESULT_OK, 1, Palette::kGrey},
      {"PAL file", CutFileFromRecords(4, 1, {line4}), ValidPal(), RESULT_OK, RESULT_OK, 1,
       Palette::kFromFile},
      {"PAL without its entries", CutFileFromRecords(4, 1, {line4}), PalHeader(), RESULT_OK,
       RESULT_OK, 1, Palette::kFromFile},
      {"PAL header cut off", CutFileFromRecords(4, 1, {line4}), ShortPalHeader(),
       RESULT_OK, RESULT_OK, 1, Palette::kNone},
      {"PAL signature wrong", CutFileFromRecords(4, 1, {line4}), PalHeader('X'), RESULT_OK,
       RESULT_OK, 1, Palette::kNone},
      {"PAL type wrong", CutFileFromRecords(4, 1, {line4}), PalHeader('H', 11), RESULT_OK,
       RESULT_OK, 1, Palette::kNone},
      {"PAL empty", CutFileFromRecords(4, 1, {line4}), Bytes{}, RESULT_OK, RESULT_OK, 1,
       Palette::kNone},
  };
}

// fltInfo and fltLoad of `cut` (with `pal` beside it) under `path`.
void LoadHostile(const HostileCase& c, const std::string& path) {
  SCOPED_TRACE(c.name);
  MemoryFiles files;
  files.SetFile(path, c.cut);
  // Swaps the last four characters, so "img.cut" gives "img.PAL"; the path must therefore end in a
  // dot and three letters.
  const std::string palPath = path.substr(0, path.size() - 4) + ".PAL";
  if (c.pal) files.SetFile(palPath, *c.pal);
  const test::HostSettingsBlock settings = files.Settings();

  FileInfoRecord info = test::MakeFileInfoRecord();
  // The host opens this handle and keeps ownership: fltInfo only reads through it, and the close
  // comes below.
  InfoRequest infoRequest = test::MakeInfoRequest(files.Open(path), &info, settings.get());
  EXPECT_EQ(fltInfo(&infoRequest), c.info) << ResultName(c.info);
  EXPECT_TRUE(test::HostBytesIntact(infoRequest));
  EXPECT_TRUE(test::HostBytesIntact(info));
  // A refused file must leave the information record as the host prepared it, with no half-filled
  // sizes.
  if (c.info != RESULT_OK) {
    EXPECT_TRUE(test::Untouched(info));
  }
  files.Callbacks().close(infoRequest.fileHandle, files.Callbacks().userData);

  BitmapRecord bitmap{};
  RowCollector rows(4);
  LoadRequest load = rows.MakeRequest(path.c_str(), &bitmap, settings.get());
  EXPECT_EQ(fltLoad(&load), c.load) << ResultName(c.load);
  // Checked whatever the result, so a failing load may neither drop the good lines before the
  // fault nor deliver the bad one.
  EXPECT_EQ(rows.rows().size(), c.lines);
  EXPECT_TRUE(test::HostBytesIntact(load));
  // Covers the load's own files on its failure paths as well; the handle used for fltInfo is
  // already closed by now.
  EXPECT_EQ(files.OpenHandleCount(), 0);

  platform::PaletteEntry entries[256] = {};
  switch (c.palette) {
    case Palette::kNone:
      EXPECT_EQ(bitmap.palette, 0u);
      break;
    case Palette::kGrey:
      ASSERT_EQ(platform::GetLogicalPaletteEntries(bitmap.palette, 0, 256, entries), 256u);
      // In the ramp entry i has the value i. Index 200 is sampled because a palette left at zero
      // would pass at index 0.
      EXPECT_EQ(entries[200].red, 200);
      EXPECT_EQ(entries[200].blue, 200);
      break;
    case Palette::kFromFile:
      ASSERT_EQ(platform::GetLogicalPaletteEntries(bitmap.palette, 0, 256, entries), 256u);
      // 46 is the 40-byte header plus six bytes. The full file gives 0x33, while the header-only
      // file still yields a palette of 256 entries, with entry 0 black in red.
      EXPECT_EQ(entries[0].red, c.pal->size() >= 46 ? 0x33 : 0);
      break;
  }
  // The caller owns the palette even when the load failed: the grey cases that end in
  // RESULT_READ_FAILED have one to delete.
  if (bitmap.palette != 0) platform::DeleteDrawingObject(bitmap.palette);
}

TEST(HostileInput, CraftedFilesGetTheirResults) {
  // One path serves every case because LoadHostile builds a new MemoryFiles each time, so no PAL
  // file carries over to the next row.
  for (const HostileCase& c : Cases()) LoadHostile(c, "img.cut");
}

// CUT paths up to and past the longest companion path: the CUT file still
// loads, and a companion path that does not fit is never built (no
// overflow); the load goes on with the grey ramp.
TEST(HostileInput, PathsLongerThanTheBuffers) {
  const Bytes cut = CutFileFromRecords(4, 1, {test::EncodeLine(test::Pixels("ABCD"))});
  // Lengths count characters without the terminating zero. The last one is written as size_t
  // because a braced list in a range-for needs a single element type.
  for (size_t length : {PAL_PATH_CAPACITY - 5, PAL_PATH_CAPACITY, PAL_PATH_CAPACITY + 1, size_t{4000}}) {
    SCOPED_TRACE(length);
    const std::string path = std::string(length - 4, 'd') + ".cut";
    MemoryFiles files;
    files.SetFile(path, cut);
    const test::HostSettingsBlock settings = files.Settings();
    BitmapRecord bitmap{};
    RowCollector rows(4);
    LoadRequest load = rows.MakeRequest(path.c_str(), &bitmap, settings.get());
    EXPECT_EQ(fltLoad(&load), RESULT_OK);
    EXPECT_EQ(rows.rows().size(), 1u);
    EXPECT_EQ(files.OpenHandleCount(), 0);
    // No companion can be named (or none exists): the grey ramp.
    platform::PaletteEntry entries[256] = {};
    EXPECT_EQ(platform::GetLogicalPaletteEntries(bitmap.palette, 0, 256, entries), 256u);
    EXPECT_EQ(entries[200].green, 200);
    platform::DeleteDrawingObject(bitmap.palette);
  }
}

// The host's file operations fail at every position in turn: each entry
// gives one of its failure codes (or carries on where a failure is not
// examined), leaves no file open and no host byte changed.
TEST(HostileInput, FileOperationsFailingAtEveryPosition) {
  // The three lines differ from each other, so a lost, repeated or swapped line shows when the
  // rows are compared.
  const std::vector<Bytes> rows = {test::Pixels("ABCD"), test::Pixels("AAAA"), test::Pixels("DCBA")};
  const Bytes cut = test::CutFileFromRows(4, rows);
  for (IoOperation operation :
       {IoOperation::kOpen, IoOperation::kRead, IoOperation::kWrite, IoOperation::kSeek}) {
    // 0 fails the first call and 11 lets eleven through. An entry that makes fewer calls than that
    // finishes undisturbed, which is one reason RESULT_OK is accepted below.
    for (int32_t successes = 0; successes < 12; ++successes) {
      for (int32_t failure : {-1, 0}) {
        SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(operation)
                                        << " fails after " << successes << " with " << failure);
        MemoryFiles files;
        files.SetFile("f.cut", cut);
        files.SetFile("f.PAL", ValidPal());
        const test::HostSettingsBlock settings = files.Settings();

        // Opened before the failures are set, so that fltInfo gets a valid handle even when
        // opening is the operation under test.
        const IoHandle handle = files.Open("f.cut");
        files.FailFrom(operation, successes, failure);
        FileInfoRecord info = test::MakeFileInfoRecord();
        InfoRequest infoRequest = test::MakeInfoRequest(handle, &info, settings.get());
        const int32_t infoResult = fltInfo(&infoRequest);
        EXPECT_TRUE(infoResult == RESULT_OK || infoResult == RESULT_BAD_FORMAT) << infoResult;
        EXPECT_TRUE(test::HostBytesIntact(info));
        // Cleared before the host's own close, then set again below so that the position is
        // counted from the start of the load.
        files.ClearFailures();
        files.Callbacks().close(handle, files.Callbacks().userData);

        files.FailFrom(operation, successes, failure);
        BitmapRecord bitmap{};
        RowCollector collector(4);
        LoadRequest load = collector.MakeRequest("f.cut", &bitmap, settings.get());
        const int32_t loadResult = fltLoad(&load);
        EXPECT_TRUE(loadResult == RESULT_OK || loadResult == RESULT_OPEN_FAILED ||
                    loadResult == RESULT_BAD_FORMAT || loadResult == RESULT_READ_FAILED)
            << ResultName(loadResult);
        // Success must mean the whole picture: a failure that cost a line may not be reported as
        // RESULT_OK.
        if (loadResult == RESULT_OK) {
          EXPECT_EQ(collector.lines(), rows);
        }
        EXPECT_TRUE(test::HostBytesIntact(load));
        files.ClearFailures();
        EXPECT_EQ(files.OpenHandleCount(), 0);
        // Some failures end the load before it has made a palette, so the handle can still be 0.
        if (bitmap.palette != 0) platform::DeleteDrawingObject(bitmap.palette);

        BitmapRecord picture{};
        // 4 by 3 matches the three 4-pixel rows that the provider supplies.
        ASSERT_EQ(InitBitmap(&picture, 4, 3, 8), RESULT_OK);
        ASSERT_EQ(AllocateBitmap(&picture, STORAGE_MEMORY), RESULT_OK);
        // The save brings a bitmap to perspective 0, so starting there leaves it nothing to turn.
        picture.viewPerspective = 0;
        test::RowProvider provider(rows);
        SaveRequest save = provider.MakeRequest("out.cut", &picture, settings.get());
        // Set only once the bitmap and the request are ready, so the failure position counts
        // operations of fltSave alone.
        files.FailFrom(operation, successes, failure);
        const int32_t saveResult = fltSave(&save);
        files.ClearFailures();
        // A failed write of the CUT file fails the save, after endRows.
        EXPECT_TRUE(saveResult == RESULT_OK || saveResult == RESULT_OPEN_FAILED ||
                    (saveResult == RESULT_WRITE_FAILED && operation == IoOperation::kWrite))
            << ResultName(saveResult);
        // endRows is skipped only if the CUT file could not be opened. After any other result, a
        // failed write included, the host must get it exactly once to finish its side.
        EXPECT_EQ(provider.log().endCalls, saveResult == RESULT_OPEN_FAILED ? 0 : 1);
        EXPECT_TRUE(test::HostBytesIntact(save));
        EXPECT_EQ(files.OpenHandleCount(), 0);
        EXPECT_EQ(FreeBitmap(&picture, 1), RESULT_OK);
      }
    }
  }
}

// A row callback that stops or faults at every line in turn: the load ends
// there with the callback's value, or RESULT_BAD_FORMAT after a fault, and
// nothing stays open.
int faultAt = -1;
// Address 16 lies in the lowest page, which the platform normally leaves unmapped, so reading it
// faults.
volatile uintptr_t unmappedAddress = 16;  // hidden from the compiler, so the read is real

// Accepts each line until the one numbered faultAt. Lines count from 0, so the initial -1 matches
// none.
int32_t CUT_CDECL FaultingRow(cut::HostWord, BitmapRecord*, uint8_t*, int32_t, int32_t index,
                              int32_t, cut::HostWord) {
  if (index == faultAt) return *reinterpret_cast<volatile int32_t*>(unmappedAddress);
  return RESULT_OK;
}

TEST(HostileInput, RowCallbacksStoppingOrFaultingAtEveryLine) {
  const std::vector<Bytes> rows(5, test::Pixels("ABAB"));
  MemoryFiles files;
  files.SetFile("r.cut", test::CutFileFromRows(4, rows));
  const test::HostSettingsBlock settings = files.Settings();
  for (int32_t index = 0; index < 5; ++index) {
    SCOPED_TRACE(index);
    // Each value must come back from fltLoad unchanged. 0 is among them because it stops the load
    // like any other value that is not RESULT_OK.
    for (int32_t stop : {0, 5, static_cast<int32_t>(RESULT_NO_MEMORY)}) {
      BitmapRecord bitmap{};
      RowCollector collector(4);
      collector.StopAt(index, stop);
      LoadRequest load = collector.MakeRequest("r.cut", &bitmap, settings.get());
      EXPECT_EQ(fltLoad(&load), stop);
      // The line that was refused is counted as well: stopping at index 2 leaves three rows
      // collected.
      EXPECT_EQ(collector.rows().size(), static_cast<size_t>(index + 1));
      EXPECT_EQ(files.OpenHandleCount(), 0);
      // No test for 0 is needed here: the palette is in place before the first line is delivered,
      // so even a stop at index 0 leaves one.
      platform::DeleteDrawingObject(bitmap.palette);
    }
    BitmapRecord bitmap{};
    // Must be set before the load, since the callback reads this global and the two host words in
    // the request are passed as 0.
    faultAt = index;
    LoadRequest load = test::MakeLoadRequest("r.cut", &bitmap, FaultingRow, 0, 0, settings.get());
    EXPECT_EQ(fltLoad(&load), RESULT_BAD_FORMAT);
    // The file must be closed even though the callback never returned to the load.
    EXPECT_EQ(files.OpenHandleCount(), 0);
    platform::DeleteDrawingObject(bitmap.palette);
  }
}

}  // namespace
}  // namespace cut

/*
 * Saves bitmaps through SaveCutFile and takes the resulting CUT and PAL files apart again. A test
 * builds a bitmap record and a source of rows, joins them in a SaveRequest and runs it through the
 * fixture's Save, which first installs host operations that keep files in memory. The written
 * bytes are then compared directly, or parsed into records and decoded back into pixel rows. Tests
 * of failures also look at the result, at what is left of both files and at the calls logged by
 * the row source. The later tests give the record real storage and a view perspective, and check
 * the changed record too.
 */
#include "filter/save_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "filter/cut_codec.h"
#include "runtime/result.h"
#include "platform/global_memory.h"
#include "platform/palette.h"
#include "runtime/file_io.h"
#include "runtime/settings.h"
#include "tests/support/bitmap_rows.h"
#include "tests/support/test_host.h"
#include "transform/view_orientation.h"

namespace cut {
namespace {

using test::Bytes;
using test::IoOperation;
using test::MemoryFiles;
using test::Pixels;
using test::RowProvider;

// The two names belong together: a save is given the first and derives the second from it.
constexpr const char* kCutPath = "pic.cut";
constexpr const char* kPalPath = "pic.PAL";

// A CUT file taken apart: the header words and the line records' bytes.
struct CutFile {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t reserved = 0;
  std::vector<Bytes> records;
  // Stays false until a parse has used up the bytes exactly.
  bool wellFormed = false;
};

// Low byte first: 0x05 0x00 is 5. The shift binds tighter than the |, and the position is not
// checked, so two bytes must be there.
uint32_t Little16(const Bytes& bytes, size_t at) { return bytes[at] | bytes[at + 1] << 8; }

// Accepts damaged files as well, since the failure tests look at what an interrupted save left
// behind. The records completed before the damage are kept, and wellFormed tells whether anything
// was wrong.
CutFile ParseCut(const Bytes& bytes) {
  CutFile file;
  // An empty file or one with part of a header gives zero dimensions, no records and wellFormed
  // false.
  if (bytes.size() < CUT_HEADER_BYTES) return file;
  file.width = Little16(bytes, 0);
  file.height = Little16(bytes, 2);
  file.reserved = Little16(bytes, 4);
  size_t at = CUT_HEADER_BYTES;
  while (at + 2 <= bytes.size()) {
    const uint32_t count = Little16(bytes, at);
    // A record whose bytes run past the end is not stored, so the number of records counts
    // complete lines.
    if (at + 2 + count > bytes.size()) return file;
    file.records.emplace_back(bytes.begin() + at + 2, bytes.begin() + at + 2 + count);
    at += 2 + count;
  }
  // A single byte left over ends the loop too, but then the position falls short of the size.
  file.wellFormed = at == bytes.size();
  return file;
}

// The pixel rows of a saved file, decoded.
std::vector<Bytes> DecodedRows(const Bytes& bytes) {
  const CutFile file = ParseCut(bytes);
  EXPECT_TRUE(file.wellFormed);
  EXPECT_EQ(file.records.size(), file.height);
  std::vector<Bytes> rows;
  for (const Bytes& record : file.records) {
    // The filler lies outside the pixel values that RandomRows makes (0x40 to 0x42), so a pixel
    // left unset by the decoder shows up in the comparison.
    Bytes row(file.width, 0xEE);
    EXPECT_TRUE(DecodeCutLine(static_cast<uint32_t>(record.size()), record.data(), row.data(),
                              file.width));
    rows.push_back(row);
  }
  return rows;
}

// The casts keep the low byte of each level: with seed 7, entry 100 has a red of 307 - 256 = 51.
// The new palette belongs to the caller; the bitmaps below store it in their record.
platform::PaletteHandle MakePalette(uint32_t seed) {
  std::vector<platform::PaletteEntry> entries(256);
  for (uint32_t i = 0; i < 256; ++i) {
    entries[i] = {static_cast<uint8_t>(i * 3 + seed), static_cast<uint8_t>(i ^ seed),
                  static_cast<uint8_t>(255 - i), 0};
  }
  return platform::CreateLogicalPalette(entries.data(), 256);
}

// An 8-bit bitmap with mapped storage, a palette of its own and the given rows.
struct OwnedBitmap {
  BitmapRecord record{};
  // InitBitmap comes first because the allocation needs the dimensions and depth in the record.
  // The pixels are not set here; a test that needs them calls PutRows.
  OwnedBitmap(int32_t width, int32_t height, uint32_t perspective) {
    EXPECT_EQ(InitBitmap(&record, width, height, 8), RESULT_OK);
    EXPECT_EQ(AllocateBitmap(&record, STORAGE_MEMORY), RESULT_OK);
    record.palette = MakePalette(7);
    record.viewPerspective = perspective;
  }
  // A copy would hold the same storage, and both destructors would release it.
  OwnedBitmap(const OwnedBitmap&) = delete;
  ~OwnedBitmap() { (void)FreeBitmap(&record, 1); }
};

// Host operations on the calling thread for one test; the defaults again afterwards,
// so that no later test reaches a MemoryFiles that is gone.
class SaveDriver : public ::testing::Test {
 protected:
  // The settings are made here but installed by Save, just before the driver runs.
  void SetUp() override { settings_ = files_.Settings(); }
  void TearDown() override {
    const IoCallbacks defaults{DefaultOpen, DefaultRead, DefaultWrite, DefaultSeek, DefaultClose,
                               0};
    const test::HostSettingsBlock block = test::MakeHostSettings(defaults);
    ApplyHostSettings(block.get());
    // This runs after each test of the fixture, so a save that stops halfway must have closed its
    // files too.
    EXPECT_EQ(files_.OpenHandleCount(), 0);
  }

  // Installing the settings on each call makes sure that the driver's file operations reach
  // files_, where the tests look for the result.
  int32_t Save(SaveRequest* request) {
    ApplyHostSettings(settings_.get());
    return SaveCutFile(request);
  }

  MemoryFiles files_;
  test::HostSettingsBlock settings_{};
};

TEST_F(SaveDriver, WritesTheWorkedExampleByteForByte) {
  // The pixels written come from the row provider, not from this bitmap's storage, which is left
  // unfilled. The bitmap supplies the dimensions and the palette.
  OwnedBitmap bitmap(4, 2, PERSPECTIVE_TOP_LEFT);
  RowProvider rows({Pixels("AAAB"), Pixels("ABBB")});
  SaveRequest request = rows.MakeRequest(kCutPath, &bitmap.record, settings_.get());

  ASSERT_EQ(Save(&request), RESULT_OK);

  // A control byte with the top bit set is a run, without it a count of literal bytes: 0x83 0x41
  // is three 'A', 0x01 0x41 a single literal one. The word before each line counts its encoded
  // bytes, closing zeros included, which gives 5 for the first line and 6 for the second with its
  // two zeros.
  const Bytes want = {0x04, 0x00, 0x02, 0x00, 0x00, 0x00,                    // header
                      0x05, 0x00, 0x83, 0x41, 0x81, 0x42, 0x00,              // AAAB
                      0x06, 0x00, 0x01, 0x41, 0x83, 0x42, 0x00, 0x00};       // ABBB
  EXPECT_EQ(files_.Contents(kCutPath), want);

  const Bytes pal = files_.Contents(kPalPath);
  ASSERT_EQ(pal.size(), 2048u);
  platform::PaletteEntry entries[256];
  ASSERT_EQ(platform::GetLogicalPaletteEntries(bitmap.record.palette, 0, 256, entries), 256u);
  // Entries 0 and 77 lie in the first 512-byte block, and 78 starts the second. Entry 255 is the
  // eighth of the last block, so it lies 7 * 6 = 42 bytes into it.
  const std::pair<int, size_t> placements[] = {{0, 40}, {77, 502}, {78, 512}, {255, 1536 + 42}};
  for (const auto& [index, offset] : placements) {
    EXPECT_EQ(Little16(pal, offset), entries[index].red) << "entry " << index;
    EXPECT_EQ(Little16(pal, offset + 2), entries[index].green) << "entry " << index;
    EXPECT_EQ(Little16(pal, offset + 4), entries[index].blue) << "entry " << index;
  }

  const test::SaveCallLog& log = rows.log();
  EXPECT_EQ(log.beginCalls, 1);
  EXPECT_EQ(log.endCalls, 1);
  EXPECT_EQ(log.bitsPerPixel, 8);
  EXPECT_EQ(log.one, 1);
  // Rows are asked for one at a time, from the top down.
  EXPECT_EQ(log.rowIndexes, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(log.rowCounts, (std::vector<int32_t>{1, 1}));
  EXPECT_TRUE(rows.argumentsConsistent());
  EXPECT_TRUE(test::HostBytesIntact(request));
  EXPECT_EQ(bitmap.record.viewPerspective, PERSPECTIVE_TOP_LEFT);
}

// What each failure leaves: the result, the CUT file's bytes (or no file),
// whether a PAL file exists and how often endRows ran.
TEST_F(SaveDriver, FailuresLeaveWhatTheyShould) {
  struct Case {
    const char* name;
    int32_t bitsPerPixel;
    int32_t openFailsFrom;  // -1: never
    int32_t openFailure;
    int32_t beginResult;
    int32_t failRow;        // -1: none
    int32_t want;
    bool cutFile;
    size_t records;
    bool palFile;
    int32_t endCalls;
  };
  // The rows follow the order of the driver's steps. The depth is checked before anything is
  // opened, so 24 bits leave no file. The CUT file is created before beginRows, so a refusal there
  // leaves it empty, and the host's own result is returned, -7 as well as 0. endRows runs only if
  // beginRows succeeded. A failing row keeps the lines before it, and a PAL file that cannot be
  // created does not spoil the save.
  const Case cases[] = {
      {"24 bits", 24, -1, -1, 1, -1, RESULT_BAD_BPP, false, 0, false, 0},
      {"open fails with -1", 8, 0, -1, 1, -1, RESULT_OPEN_FAILED, false, 0, false, 0},
      {"open fails with 0", 8, 0, 0, 1, -1, RESULT_OPEN_FAILED, false, 0, false, 0},
      {"beginRows refuses", 8, -1, -1, -7, -1, -7, true, 0, false, 0},
      {"beginRows gives 0", 8, -1, -1, 0, -1, 0, true, 0, false, 0},
      {"getRow fails on row 2", 8, -1, -1, 1, 2, RESULT_BAD_FORMAT, true, 2, false, 1},
      {"getRow fails on row 0", 8, -1, -1, 1, 0, RESULT_BAD_FORMAT, true, 0, false, 1},
      {"PAL cannot be created", 8, 1, -1, 1, -1, RESULT_OK, true, 4, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the case before would otherwise pass for files of this one.
    files_.Remove(kCutPath);
    files_.Remove(kPalPath);
    files_.ClearFailures();
    if (c.openFailsFrom >= 0) files_.FailFrom(IoOperation::kOpen, c.openFailsFrom, c.openFailure);

    BitmapRecord bitmap{};
    // No storage is allocated: the rows come from the provider, and at the top-left perspective
    // nothing has to be turned.
    ASSERT_EQ(InitBitmap(&bitmap, 3, 4, c.bitsPerPixel), RESULT_OK);
    bitmap.viewPerspective = PERSPECTIVE_TOP_LEFT;
    RowProvider rows({Pixels("ABC"), Pixels("AAA"), Pixels("BBC"), Pixels("CAB")});
    rows.SetBeginResult(c.beginResult);
    if (c.failRow >= 0) rows.FailAt(c.failRow, 5);
    SaveRequest request = rows.MakeRequest(kCutPath, &bitmap, settings_.get());

    EXPECT_EQ(Save(&request), c.want);
    EXPECT_EQ(files_.Exists(kCutPath), c.cutFile);
    if (c.cutFile) {
      const CutFile file = ParseCut(files_.Contents(kCutPath));
      EXPECT_EQ(file.records.size(), c.records);
      // The header is written after beginRows has succeeded, so the file is not merely without
      // records here but has no bytes at all.
      if (c.beginResult != 1) {
        EXPECT_TRUE(files_.Contents(kCutPath).empty());
      }
    }
    EXPECT_EQ(files_.Exists(kPalPath), c.palFile);
    // The first open is that of the CUT file. If it fails, beginRows is not reached; a failure
    // from the second open on concerns the PAL file, when the rows are long done.
    EXPECT_EQ(rows.log().beginCalls, c.bitsPerPixel == 8 && c.openFailsFrom != 0 ? 1 : 0);
    EXPECT_EQ(rows.log().endCalls, c.endCalls);
    EXPECT_TRUE(test::HostBytesIntact(request));
  }
}

// A write of the CUT file that fails or falls short, at each write in turn
// (the header, then each line's count and bytes), fails the save with
// RESULT_WRITE_FAILED and leaves the file as the host's operations left it,
// with endRows run once and no PAL file; the PAL's own write, the last,
// does not fail the save.
TEST_F(SaveDriver, AFailedOrShortWriteFailsTheSave) {
  const std::vector<Bytes> pixels = {Pixels("ABC"), Pixels("AAA"), Pixels("BBC"), Pixels("CAB")};
  // Taken from a save without faults, these sizes tell the loop below how much of the file must
  // exist when a given write goes wrong.
  std::vector<int32_t> writes;  // each write's byte count in a save that succeeds
  Bytes whole;
  {
    BitmapRecord bitmap{};
    ASSERT_EQ(InitBitmap(&bitmap, 3, 4, 8), RESULT_OK);
    RowProvider rows(pixels);
    SaveRequest request = rows.MakeRequest(kCutPath, &bitmap, settings_.get());
    ASSERT_EQ(Save(&request), RESULT_OK);
    for (const test::IoCall& call : files_.Calls()) {
      if (call.operation == IoOperation::kWrite) writes.push_back(call.amount);
    }
    whole = files_.Contents(kCutPath);
  }
  // One write for the header and two for each of the four lines make 9. The PAL file adds one
  // more, so index 9 is the PAL's write.
  const size_t cutWrites = 1 + 2 * pixels.size();
  ASSERT_EQ(writes.size(), cutWrites + 1);

  enum class Fault { kFails, kWritesNothing, kFallsShort };
  const std::pair<Fault, const char*> faults[] = {{Fault::kFails, "fails with -1"},
                                                  {Fault::kWritesNothing, "writes 0 bytes"},
                                                  {Fault::kFallsShort, "writes half"}};
  for (const auto& [fault, faultName] : faults) {
    for (size_t at = 0; at < writes.size(); ++at) {
      SCOPED_TRACE(std::string(faultName) + " at write " + std::to_string(at));
      // Each round starts from no files and no faults, so what it finds was made by this save.
      files_.Remove(kCutPath);
      files_.Remove(kPalPath);
      files_.ClearFailures();
      const int32_t before = static_cast<int32_t>(at);
      if (fault == Fault::kFails) files_.FailFrom(IoOperation::kWrite, before, -1);
      if (fault == Fault::kWritesNothing) files_.FailFrom(IoOperation::kWrite, before, 0);
      if (fault == Fault::kFallsShort) files_.ShortenWritesFrom(before);

      BitmapRecord bitmap{};
      ASSERT_EQ(InitBitmap(&bitmap, 3, 4, 8), RESULT_OK);
      RowProvider rows(pixels);
      SaveRequest request = rows.MakeRequest(kCutPath, &bitmap, settings_.get());
      const int32_t result = Save(&request);
      EXPECT_EQ(rows.log().endCalls, 1);
      // By now the CUT file is complete. Losing the palette file does not turn the result into a
      // failure, and the CUT bytes must equal those of the undisturbed save.
      if (at == cutWrites) {  // the PAL's write
        EXPECT_EQ(result, RESULT_OK);
        EXPECT_EQ(files_.Contents(kCutPath), whole);
        continue;
      }
      EXPECT_EQ(result, RESULT_WRITE_FAILED);
      // The writes before the faulty one arrived whole. With a fault at write 2 that is the header
      // and one count, 6 + 2 = 8 bytes. A short write adds half of its own bytes, rounded down: 3
      // of the header's 6.
      size_t left = 0;
      for (size_t i = 0; i < at; ++i) left += writes[i];
      if (fault == Fault::kFallsShort) left += writes[at] / 2;
      // The file must be an exact prefix of the good one: nothing is written after the fault, and
      // the file is neither removed nor repaired.
      EXPECT_EQ(files_.Contents(kCutPath), Bytes(whole.begin(), whole.begin() + left));
      EXPECT_FALSE(files_.Exists(kPalPath));
    }
  }
}

TEST_F(SaveDriver, RefusesIncompleteRequestsAndOutOfRangeDimensions) {
  RowProvider rows({Pixels("A")});
  // The header stores width and height in 16-bit words, so 65535 is the largest value that fits;
  // 65536 would be stored as 0.
  const std::pair<int32_t, int32_t> sizes[] = {{0, 4}, {4, 0}, {65536, 1}, {1, 65536}, {-3, 2}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    BitmapRecord bitmap{};
    // The fields are set directly, so that the bad sizes reach the driver's own check.
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = 8;
    SaveRequest request = rows.MakeRequest(kCutPath, &bitmap, settings_.get());
    EXPECT_EQ(Save(&request), RESULT_BAD_PARAMETER);
  }

  BitmapRecord bitmap{};
  ASSERT_EQ(InitBitmap(&bitmap, 1, 1, 8), RESULT_OK);
  const SaveRequest complete = rows.MakeRequest(kCutPath, &bitmap, settings_.get());
  // Works on a fresh copy each time, so exactly one field is missing per call.
  auto without = [&](auto clear) {
    SaveRequest request = complete;
    clear(request);
    return Save(&request);
  };
  EXPECT_EQ(without([](SaveRequest& r) { r.fileName = nullptr; }), RESULT_BAD_PARAMETER);
  EXPECT_EQ(without([](SaveRequest& r) { r.bitmap = nullptr; }), RESULT_BAD_PARAMETER);
  EXPECT_EQ(without([](SaveRequest& r) { r.beginRows = nullptr; }), RESULT_BAD_PARAMETER);
  EXPECT_EQ(without([](SaveRequest& r) { r.getRow = nullptr; }), RESULT_BAD_PARAMETER);
  EXPECT_EQ(without([](SaveRequest& r) { r.endRows = nullptr; }), RESULT_BAD_PARAMETER);
  EXPECT_EQ(SaveCutFile(nullptr), RESULT_BAD_PARAMETER);

  // Not one of the refused requests got as far as creating a file or calling the host for rows.
  EXPECT_EQ(files_.CallCount(IoOperation::kOpen), 0);
  EXPECT_EQ(rows.log().beginCalls, 0);
}

// A host whose beginRows leaves the row buffer unset: no row can be read.
int endsWithoutBuffer = 0;
// Reports success but never touches the buffer pointer it is given, so that pointer keeps the
// value the driver set before the call.
int32_t CUT_CDECL BeginWithoutBuffer(BitmapRecord*, cut::HostWord*, int32_t, cut::HostWord*, uint8_t**,
                                     int32_t, cut::HostWord, cut::HostWord, cut::HostWord*) {
  return RESULT_OK;
}
// Also reports success, so the failure in the test below must come from the driver noticing the
// missing buffer.
int32_t CUT_CDECL RowIntoNothing(BitmapRecord*, cut::HostWord, uint8_t*, int32_t, int32_t, cut::HostWord,
                                 cut::HostWord, cut::HostWord, cut::HostWord) {
  return RESULT_OK;
}
// The counter is a global because these callbacks are plain functions and are given no state of
// their own.
int32_t CUT_CDECL EndWithoutBuffer(BitmapRecord*, cut::HostWord*, cut::HostWord*, uint8_t**, cut::HostWord*) {
  ++endsWithoutBuffer;
  return RESULT_OK;
}

TEST_F(SaveDriver, ARowBufferLeftUnsetIsAnUndeliveredRow) {
  BitmapRecord bitmap{};
  ASSERT_EQ(InitBitmap(&bitmap, 2, 1, 8), RESULT_OK);
  bitmap.viewPerspective = PERSPECTIVE_TOP_LEFT;
  SaveRequest request = test::MakeSaveRequest(kCutPath, &bitmap, 0, 0, 0, &BeginWithoutBuffer,
                                              &EndWithoutBuffer, &RowIntoNothing,
                                              settings_.get());
  EXPECT_EQ(Save(&request), RESULT_BAD_FORMAT);
  // beginRows succeeded, so endRows is still owed once although no row arrived.
  EXPECT_EQ(endsWithoutBuffer, 1);
  EXPECT_EQ(ParseCut(files_.Contents(kCutPath)).records.size(), 0u);
  EXPECT_FALSE(files_.Exists(kPalPath));
}

TEST_F(SaveDriver, TheLargestDimensionsAreWritten) {
  Bytes wide(65535);
  // Runs of 200 equal pixels keep the encoded line short enough for its 16-bit count; the value
  // wraps to 0 after 255, at pixel 51200.
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint8_t>(i / 200);
  RowProvider rows({wide});
  BitmapRecord bitmap{};
  ASSERT_EQ(InitBitmap(&bitmap, 65535, 1, 8), RESULT_OK);
  bitmap.viewPerspective = PERSPECTIVE_TOP_LEFT;
  SaveRequest request = rows.MakeRequest(kCutPath, &bitmap, settings_.get());
  ASSERT_EQ(Save(&request), RESULT_OK);
  EXPECT_EQ(DecodedRows(files_.Contents(kCutPath)), std::vector<Bytes>{wide});
}

TEST_F(SaveDriver, ALineTooLongForItsRecordStopsTheSave) {
  // Alternating pixels never make a run: 65535 of them take 65535 data
  // bytes, one control byte per 126 pixels and the terminator.
  Bytes alternating(65535);
  for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 0x42 : 0x41;
  // The first line is one long run and is written without trouble, the second is the one that is
  // too long, and the third shows whether the driver goes on after the failure.
  RowProvider rows({Bytes(65535, 0x41), alternating, Bytes(65535, 0x43)});
  BitmapRecord bitmap{};
  ASSERT_EQ(InitBitmap(&bitmap, 65535, 3, 8), RESULT_OK);
  bitmap.viewPerspective = PERSPECTIVE_TOP_LEFT;
  SaveRequest request = rows.MakeRequest(kCutPath, &bitmap, settings_.get());

  // The line needs 65535 + 521 + 1 = 66057 bytes, more than the 65535 that its count word can
  // express.
  EXPECT_EQ(Save(&request), RESULT_WRITE_FAILED);

  const CutFile file = ParseCut(files_.Contents(kCutPath));
  // Not even the count of the long line was written; otherwise the parse would not end exactly at
  // the end of the file.
  EXPECT_TRUE(file.wellFormed);
  EXPECT_EQ(file.width, 65535u);
  EXPECT_EQ(file.records.size(), 1u);  // the line before; nothing of the long one
  EXPECT_EQ(rows.log().endCalls, 1);
  // Row 2 is not asked for once row 1 has failed.
  EXPECT_EQ(rows.log().rowIndexes, (std::vector<int32_t>{0, 1}));
  EXPECT_FALSE(files_.Exists(kPalPath));
}

// --- perspectives --------------------------------------------------------------

// Stored rows of an 8-bit bitmap.
std::vector<Bytes> StoredRows(BitmapRecord* bitmap) {
  // Must stay alive while rows are read, so it is declared outside the loop.
  const BitmapAccess access(bitmap);
  std::vector<Bytes> rows;
  for (int32_t y = 0; y < bitmap->height; ++y) {
    Bytes row(static_cast<size_t>(bitmap->width));
    EXPECT_EQ(GetRow(bitmap, row.data(), y, bitmap->width), bitmap->width);
    rows.push_back(row);
  }
  return rows;
}

// The rows a viewer sees, top first, by the view position of each stored
// pixel under the perspective.
std::vector<Bytes> ViewedRows(const std::vector<Bytes>& stored, uint32_t perspective) {
  // The expected picture is worked out pixel by pixel from the perspective's number, without the
  // module's own turning code, so the two can check each other.
  const int32_t h = static_cast<int32_t>(stored.size());
  const int32_t w = static_cast<int32_t>(stored[0].size());
  // From 4 on the axes are exchanged, so a view of 5 by 3 stored pixels has 5 rows of 3. The
  // caller must not pass 6: it has no case below, and the unexchanged positions would not fit the
  // exchanged view.
  const bool turned = perspective >= 4;
  std::vector<Bytes> view(turned ? w : h, Bytes(turned ? h : w));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      int32_t column = x;
      int32_t row = y;
      // With 5 by 3 stored pixels, the one at x = 4, y = 0 goes to row 4, column 3 - 1 - 0 = 2
      // under perspective 4, but to row 4, column 0 under 5. Perspective 0 keeps the stored
      // position.
      switch (perspective) {
        case 1: column = w - 1 - x; break;
        case 2: row = h - 1 - y; break;
        case 3: column = w - 1 - x; row = h - 1 - y; break;
        case 4: column = h - 1 - y; row = x; break;
        case 5: column = y; row = x; break;
        case 7: column = h - 1 - y; row = w - 1 - x; break;
        case 8: column = y; row = w - 1 - x; break;
      }
      view[row][column] = stored[y][x];
    }
  }
  return view;
}

std::vector<Bytes> RandomRows(int32_t width, int32_t height, std::mt19937& random) {
  std::vector<Bytes> rows(height, Bytes(width));
  // Few distinct values, so that runs and literals both occur.
  for (Bytes& row : rows) {
    // Gives 0x40, 0x41 or 0x42. The callers seed the generator with constants, so a failure comes
    // back on the next run.
    for (uint8_t& pixel : row) pixel = static_cast<uint8_t>(0x40 + random() % 3);
  }
  return rows;
}

void PutRows(BitmapRecord* bitmap, const std::vector<Bytes>& rows) {
  const BitmapAccess access(bitmap);
  for (size_t y = 0; y < rows.size(); ++y) {
    Bytes row(rows[y]);
    // PutRow is handed whole lines, so the row is lengthened to bytesPerLine and the padding is
    // zero.
    row.resize(static_cast<size_t>(bitmap->bytesPerLine));
    EXPECT_EQ(PutRow(bitmap, row.data(), static_cast<int32_t>(y), bitmap->bytesPerLine),
              bitmap->bytesPerLine);
  }
}

TEST_F(SaveDriver, EveryPerspectiveIsWrittenAsViewed) {
  std::mt19937 random(1505);
  // 6 is left out because it names no perspective; the next test covers it.
  for (uint32_t perspective : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u}) {
    SCOPED_TRACE(testing::Message() << "perspective " << perspective);
    constexpr int32_t kWidth = 5;
    constexpr int32_t kHeight = 3;
    OwnedBitmap bitmap(kWidth, kHeight, perspective);
    // Unequal resolutions and unequal sides make an exchange visible: after a quarter turn the
    // record must say 3 by 5 with 96 and 72.
    bitmap.record.xResolution = 72;
    bitmap.record.yResolution = 96;
    const std::vector<Bytes> stored = RandomRows(kWidth, kHeight, random);
    PutRows(&bitmap.record, stored);
    // Unlike RowProvider, this host fetches the rows from the bitmap itself, so the file shows
    // what the driver made of the stored pixels.
    test::BitmapRows host;
    SaveRequest request = host.MakeRequest(kCutPath, &bitmap.record, settings_.get());

    ASSERT_EQ(Save(&request), RESULT_OK);

    EXPECT_EQ(DecodedRows(files_.Contents(kCutPath)), ViewedRows(stored, perspective));
    // The driver turns the caller's bitmap, not a private copy: the record is left at the top-left
    // perspective with its new dimensions.
    EXPECT_EQ(bitmap.record.viewPerspective, PERSPECTIVE_TOP_LEFT);
    const bool turned = perspective >= 4;
    EXPECT_EQ(bitmap.record.width, turned ? kHeight : kWidth);
    EXPECT_EQ(bitmap.record.height, turned ? kWidth : kHeight);
    EXPECT_EQ(bitmap.record.xResolution, turned ? 96 : 72);
    EXPECT_EQ(bitmap.record.yResolution, turned ? 72 : 96);
    EXPECT_EQ(host.ends(), 1);
    EXPECT_EQ(files_.Contents(kPalPath).size(), 2048u);
  }
}

TEST_F(SaveDriver, UndefinedPerspectivesAreWrittenInStoredOrder) {
  std::mt19937 random(77);
  // One value in the gap between the defined perspectives and one beyond the last.
  for (uint32_t perspective : {6u, 9u}) {
    SCOPED_TRACE(testing::Message() << "perspective " << perspective);
    OwnedBitmap bitmap(4, 3, perspective);
    const std::vector<Bytes> stored = RandomRows(4, 3, random);
    PutRows(&bitmap.record, stored);
    test::BitmapRows host;
    SaveRequest request = host.MakeRequest(kCutPath, &bitmap.record, settings_.get());

    ASSERT_EQ(Save(&request), RESULT_OK);

    EXPECT_EQ(DecodedRows(files_.Contents(kCutPath)), stored);
    // With no known way to turn the picture, the bitmap keeps its pixels and its perspective
    // value, and the save still succeeds.
    EXPECT_EQ(bitmap.record.viewPerspective, perspective);
    EXPECT_EQ(StoredRows(&bitmap.record), stored);
  }
}

// --- host bitmaps of every kind ------------------------------------------------

enum class HostKind { kUserData, kGlobalLocked, kGlobalUnlocked, kDiskFile };

// A bitmap whose storage the host made. After a quarter turn the module
// releases that storage and the record holds storage of the module's own.
struct HostBitmap {
  BitmapRecord record{};
  Bytes userData;
  // Kept beside the record because a turn replaces the record's storage, and the test must still
  // be able to ask about this block afterwards.
  platform::GlobalHandle block = 0;
  std::string diskPath;

  HostBitmap(HostKind kind, const std::vector<Bytes>& rows, const test::TempDirectory& directory) {
    const int32_t height = static_cast<int32_t>(rows.size());
    const int32_t width = static_cast<int32_t>(rows[0].size());
    EXPECT_EQ(InitBitmap(&record, width, height, 8), RESULT_OK);
    // Lines are placed bytesPerLine apart, and the bytes between the end of a row and the next
    // line stay zero.
    Bytes image(static_cast<size_t>(record.dataSize), 0);
    for (int32_t y = 0; y < height; ++y) {
      std::copy(rows[y].begin(), rows[y].end(), image.begin() + y * record.bytesPerLine);
    }
    switch (kind) {
      case HostKind::kUserData:
        userData = image;
        // The record borrows the vector's memory and does not own it; BITMAP_USER_DATA marks that,
        // so releasing it must not free it.
        record.data = userData.data();
        record.flags = BITMAP_ALLOCATED | BITMAP_MEMORY | BITMAP_USER_DATA;
        break;
      case HostKind::kGlobalLocked:
      case HostKind::kGlobalUnlocked: {
        constexpr int32_t kOffset = 12;  // row 0 need not start the block
        block = platform::GlobalAllocate(platform::kGlobalMovable,
                                         static_cast<uint32_t>(image.size() + kOffset));
        auto* bytes = static_cast<uint8_t*>(platform::GlobalLockBlock(block));
        std::copy(image.begin(), image.end(), bytes + kOffset);
        record.handle = block;
        // The record names the block and the distance to row 0, so the pixels can be found again
        // after the block is locked anew.
        record.dataOffset = kOffset;
        record.flags = BITMAP_ALLOCATED | BITMAP_MEMORY | BITMAP_GLOBAL_MEMORY;
        if (kind == HostKind::kGlobalLocked) {
          // In the locked case the block stays locked and the record carries the pointer that the
          // lock gave.
          record.data = bytes + kOffset;
          record.flags |= BITMAP_LOCKED;
        } else {
          // After the unlock the pointer must not be used any more, so it is not put into the
          // record; handle and offset have to do.
          platform::GlobalUnlockBlock(block);
        }
        break;
      }
      case HostKind::kDiskFile: {
        diskPath = directory.File("bitmap.dat");
        test::WriteWholeFile(diskPath, image);
        // Opened with the default operation, so this is a real file on disk and not one of the
        // fixture's files in memory.
        record.handle = static_cast<uint32_t>(
            DefaultOpen(diskPath.c_str(), IO_OPEN_READ_WRITE, IO_PERMIT_READ | IO_PERMIT_WRITE, 0));
        // The name lives on the heap: the module frees it with the storage.
        auto* name = static_cast<char*>(std::malloc(diskPath.size() + 1));
        // The extra byte copies the terminator.
        std::memcpy(name, diskPath.c_str(), diskPath.size() + 1);
        record.data = name;
        record.flags = BITMAP_ALLOCATED | BITMAP_DISK;
        break;
      }
    }
    record.palette = MakePalette(3);
    record.viewPerspective = PERSPECTIVE_LEFT_BOTTOM;  // to 0: a counter-clockwise turn
  }
  // A copy would share the palette and the storage named in the record, and both destructors would
  // release them.
  HostBitmap(const HostBitmap&) = delete;
  ~HostBitmap() { (void)FreeBitmap(&record, 1); }
};

TEST_F(SaveDriver, HostBitmapsOfEveryKindAreTurnedAndWritten) {
  std::mt19937 random(4242);
  const HostKind kinds[] = {HostKind::kUserData, HostKind::kGlobalLocked,
                            HostKind::kGlobalUnlocked, HostKind::kDiskFile};
  for (HostKind kind : kinds) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind));
    // Declared before the bitmap, so the bitmap is released first, while the directory that holds
    // its file still exists.
    test::TempDirectory directory;
    const std::vector<Bytes> stored = RandomRows(6, 3, random);
    HostBitmap bitmap(kind, stored, directory);
    // Copied before the save, to show later that the host's own buffer was not written to.
    const Bytes userData = bitmap.userData;
    test::BitmapRows host;
    SaveRequest request = host.MakeRequest(kCutPath, &bitmap.record, settings_.get());

    ASSERT_EQ(Save(&request), RESULT_OK);

    EXPECT_EQ(DecodedRows(files_.Contents(kCutPath)), ViewedRows(stored, PERSPECTIVE_LEFT_BOTTOM));
    EXPECT_EQ(bitmap.record.viewPerspective, PERSPECTIVE_TOP_LEFT);
    // Stored as 6 by 3, so the quarter turn exchanges the sides.
    EXPECT_EQ(bitmap.record.width, 3);
    EXPECT_EQ(bitmap.record.height, 6);
    // The record now holds the turned copy; the host's storage was released.
    EXPECT_EQ(bitmap.record.flags & (BITMAP_USER_DATA | BITMAP_GLOBAL_MEMORY | BITMAP_DISK), 0u);
    EXPECT_EQ(bitmap.record.flags & BITMAP_ALLOCATED, BITMAP_ALLOCATED);
    switch (kind) {
      case HostKind::kUserData:
        EXPECT_EQ(bitmap.userData, userData);  // released without being freed
        break;
      case HostKind::kGlobalLocked:
      case HostKind::kGlobalUnlocked:
        // A size of 0 shows that the block no longer exists.
        EXPECT_EQ(platform::GlobalBlockSize(bitmap.block), 0u);
        break;
      case HostKind::kDiskFile:
        // For a disk bitmap, releasing the storage includes deleting its file.
        EXPECT_FALSE(test::FileExists(bitmap.diskPath));
        break;
    }
    EXPECT_EQ(files_.Contents(kPalPath).size(), 2048u);
  }
}

}  // namespace
}  // namespace cut

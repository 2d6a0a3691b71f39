// The PAL companion file: path derivation, the 2048-byte layout of the
// writer, the reader's header checks, and files that end early.
#include "filter/pal_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bitmap/colour.h"
#include "runtime/result.h"
#include "platform/palette.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Bytes;
using test::ReadPalFile;

// The '#' fill shows that PalPathFor wrote the result itself: on a refusal the empty string must
// come from its own terminator, not from a buffer that happened to start with zero. A refusal
// becomes the text "<refused>", so that one string comparison covers both outcomes in the tests
// below.
std::string PalPath(const std::string& cutPath) {
  char out[PAL_PATH_CAPACITY];
  std::fill(std::begin(out), std::end(out), '#');
  if (!PalPathFor(cutPath.c_str(), out)) {
    EXPECT_EQ(out[0], '\0') << "a refused path leaves an empty string";
    return "<refused>";
  }
  return out;
}

TEST(PalPathFor, ReplacesTheExtension) {
  struct Case {
    const char* cut;
    const char* pal;
  };
  // The extension is sought after the last separator, of either kind, so the dot in "a.b\c.cut" or
  // "/tmp/a.b/pic" stays where it is. Within the name the last dot counts: "x.y.cut" loses ".cut"
  // alone. A path without an extension gains one, even when the name is empty, as "dir\" and ""
  // show.
  for (const Case& c : {Case{"C:\\IMG\\PIC.CUT", "C:\\IMG\\PIC.PAL"},
                        Case{"pic", "pic.PAL"},
                        Case{"a.b\\c.cut", "a.b\\c.PAL"},
                        Case{"dir/x.y.cut", "dir/x.y.PAL"},
                        Case{"/tmp/a.b/pic", "/tmp/a.b/pic.PAL"},
                        Case{"c:pic.Cut", "c:pic.PAL"},
                        Case{"1:pic.cut", "1:pic.PAL"},
                        Case{"dir\\", "dir\\.PAL"},
                        Case{"", ".PAL"}}) {
    EXPECT_EQ(PalPath(c.cut), c.pal) << c.cut;
  }
}

TEST(PalPathFor, PathsThatDoNotFitAreRefused) {
  // With ".PAL" added, 255 characters make 259, and the terminator brings them to 260.
  const std::string name255(255, 'n');
  EXPECT_EQ(PalPath(name255 + ".cut"), name255 + ".PAL");  // 259 characters
  EXPECT_EQ(PalPath(std::string(256, 'n') + ".cut"), "<refused>");  // base name too long
  EXPECT_EQ(PalPath(std::string(255, 'd') + "\\" + "p"), "<refused>");  // directory too long
  // Each part fits, the whole does not: 2 + 200 + 54 + 4 = 260 characters.
  const std::string dir = std::string(199, 'd') + "\\";
  // Here 2 + 200 + 53 + 4 = 259 characters fit; one more 'b' below reaches the 260 that are
  // refused.
  EXPECT_EQ(PalPath("C:" + dir + std::string(53, 'b') + ".cut"),
            "C:" + dir + std::string(53, 'b') + ".PAL");
  EXPECT_EQ(PalPath("C:" + dir + std::string(54, 'b') + ".cut"), "<refused>");
  // A very long extension is dropped, not copied.
  EXPECT_EQ(PalPath("p." + std::string(1000, 'e')), "p.PAL");
  // With no separator and no dot, the 5000 characters are one base name; a copy made before the
  // length check would run past the end of the output buffer.
  EXPECT_EQ(PalPath(std::string(5000, 'x')), "<refused>");
  char out[PAL_PATH_CAPACITY];
  // A null path counts as a refusal, like one that is too long.
  EXPECT_FALSE(PalPathFor(nullptr, out));
}

// Entry i of the test palette: every level differs, no entry is grey.
platform::PaletteEntry TestEntry(uint32_t i) {
  // Red and green add up to 255, an odd sum, so they are never equal and the entry cannot be grey.
  // Entry 77 is 77, 178 and 23 (77 ^ 0x5A). No level repeats within a channel, so an entry taken
  // from a wrong offset shows up in the comparison.
  return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
          static_cast<uint8_t>(i ^ 0x5A), 0};
}

// Words are stored low byte first: 0x40 0x01 reads as 0x0140. The offset is not checked, so offset
// + 1 must lie inside the bytes.
uint16_t Word(const Bytes& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::vector<platform::PaletteEntry> Entries(uintptr_t palette) {
  // The size is asked first and sets the vector's length, so that the copy below has room for each
  // entry. An empty vector skips the call, as its data() may be null.
  std::vector<platform::PaletteEntry> entries(platform::GetLogicalPaletteSize(palette));
  if (!entries.empty()) {
    platform::GetLogicalPaletteEntries(palette, 0, static_cast<uint32_t>(entries.size()),
                                       entries.data());
  }
  return entries;
}

// A well-formed header for the reader tests.
Bytes PalHeader() {
  // The bytes left at zero matter as well: byte 7 is the subtype, and bytes 13, 15, 17 and 19 are
  // the high halves of the words whose low halves are set to 255 below.
  Bytes header(40, 0);
  header[0] = 'A';
  header[1] = 'H';
  header[2] = 227;
  header[6] = 10;
  for (size_t offset : {12, 14, 16, 18}) header[offset] = 255;
  return header;
}

// Runs each test against files held in memory. The constructor builds the settings from files_ and
// installs them for the life of the fixture. The destructor deletes the palettes that went through
// Keep, so a test that stops at a failed ASSERT still releases them.
class PalFileTest : public testing::Test {
 protected:
  PalFileTest() : settings_(files_.Settings()), scoped_(settings_.get()) {}

  ~PalFileTest() override {
    for (uintptr_t palette : palettes_) platform::DeleteDrawingObject(palette);
  }

  // Handing the palette back lets a test wrap the very call that makes it. Zero means that no
  // palette was made, so there is nothing to delete later.
  uintptr_t Keep(uintptr_t palette) {
    if (palette != 0) palettes_.push_back(palette);
    return palette;
  }

  // A bitmap whose palette is the test palette of `count` entries.
  BitmapRecord TestBitmap(uint32_t count) {
    std::vector<platform::PaletteEntry> entries;
    for (uint32_t i = 0; i < count; ++i) entries.push_back(TestEntry(i));
    // The record gets no dimensions and no storage: the PAL writer is tested on the palette alone.
    BitmapRecord bitmap{};
    bitmap.bitsPerPixel = 8;
    bitmap.palette = Keep(platform::CreateLogicalPalette(entries.data(), count));
    return bitmap;
  }

  // The order of these members counts. settings_ is built from files_ and scoped_ from settings_;
  // destruction runs the other way, so the installed settings are given up before the files they
  // lead to.
  test::MemoryFiles files_;
  test::HostSettingsBlock settings_;
  test::ScopedHostSettings scoped_;
  std::vector<uint32_t> palettes_;
};

TEST_F(PalFileTest, WriterLayout) {
  const BitmapRecord bitmap = TestBitmap(256);
  ASSERT_EQ(WritePalFile("IMG\\PIC.CUT", &bitmap), RESULT_OK);
  const Bytes file = files_.Contents("IMG\\PIC.PAL");
  ASSERT_EQ(file.size(), PAL_FILE_BYTES);
  EXPECT_EQ(files_.OpenHandleCount(), 0);

  // The comparison also ties the writer to the reader tests, which start from the same 40 bytes.
  const Bytes header(file.begin(), file.begin() + 40);
  EXPECT_EQ(header, PalHeader());

  struct Placed {
    uint32_t entry;
    size_t offset;
  };
  // An entry is three words, 6 bytes, and none crosses a 512-byte boundary. After the header,
  // block 0 has room for 78 entries (40 + 78 * 6 = 508), blocks 1 and 2 hold 85 each (510 bytes),
  // and block 3 takes the last 8. Entry 162 therefore lies at 512 + 84 * 6 = 1016. The entries
  // picked are the first and the last of each block.
  for (const Placed& p : {Placed{0, 40}, Placed{77, 502}, Placed{78, 512}, Placed{162, 1016},
                          Placed{163, 1024}, Placed{247, 1528}, Placed{248, 1536},
                          Placed{255, 1578}}) {
    SCOPED_TRACE(p.entry);
    EXPECT_EQ(Word(file, p.offset), TestEntry(p.entry).red);
    EXPECT_EQ(Word(file, p.offset + 2), TestEntry(p.entry).green);
    EXPECT_EQ(Word(file, p.offset + 4), TestEntry(p.entry).blue);
  }
  // Both ends are inclusive. Four bytes are left over in block 0, two each in blocks 1 and 2, and
  // 464 after the last entry, which ends at byte 1583.
  for (auto [first, last] : {std::pair{508, 511}, std::pair{1022, 1023}, std::pair{1534, 1535},
                             std::pair{1584, 2047}}) {
    for (int offset = first; offset <= last; ++offset) {
      EXPECT_EQ(file[offset], 0) << "filler at " << offset;
    }
  }
}

TEST_F(PalFileTest, ReadsBackWhatItWrote) {
  const BitmapRecord bitmap = TestBitmap(256);
  ASSERT_EQ(WritePalFile("pic.cut", &bitmap), RESULT_OK);
  // The reader takes the CUT path as the writer does, so both have to derive the same PAL name for
  // this to succeed.
  const uintptr_t palette = Keep(ReadPalFile("pic.cut"));
  ASSERT_NE(palette, 0u);
  const std::vector<platform::PaletteEntry> entries = Entries(palette);
  ASSERT_EQ(entries.size(), 256u);
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(entries[i].red, TestEntry(i).red) << i;
    EXPECT_EQ(entries[i].green, TestEntry(i).green) << i;
    EXPECT_EQ(entries[i].blue, TestEntry(i).blue) << i;
    EXPECT_EQ(entries[i].flags, 0) << i;
  }
  EXPECT_EQ(files_.OpenHandleCount(), 0);
}

TEST_F(PalFileTest, EntriesThePaletteLacksAreWrittenAsZero) {
  const BitmapRecord small = TestBitmap(4);
  ASSERT_EQ(WritePalFile("small.cut", &small), RESULT_OK);
  Bytes file = files_.Contents("small.PAL");
  ASSERT_EQ(file.size(), PAL_FILE_BYTES);
  EXPECT_EQ(Word(file, 40 + 3 * 6), TestEntry(3).red);
  EXPECT_EQ(Word(file, 40 + 3 * 6 + 2), TestEntry(3).green);
  // Entry 3 ends at 40 + 4 * 6 = 64. From there to the end of the file, lacking entries and filler
  // alike are zero.
  for (size_t offset = 40 + 4 * 6; offset < file.size(); ++offset) {
    ASSERT_EQ(file[offset], 0) << offset;
  }

  // A zeroed record has palette 0, which is no palette. The writer still succeeds and makes a file
  // of full size.
  BitmapRecord none{};
  ASSERT_EQ(WritePalFile("none.cut", &none), RESULT_OK);
  file = files_.Contents("none.PAL");
  ASSERT_EQ(file.size(), PAL_FILE_BYTES);
  for (size_t offset = 40; offset < file.size(); ++offset) ASSERT_EQ(file[offset], 0) << offset;
}

TEST_F(PalFileTest, WriterReplacesAnExistingFile) {
  // The old file is longer than the new one, so a writer that opened it without truncating it
  // would leave 5000 bytes.
  files_.SetFile("pic.PAL", Bytes(5000, 0xEE));
  const BitmapRecord bitmap = TestBitmap(256);
  ASSERT_EQ(WritePalFile("pic.cut", &bitmap), RESULT_OK);
  EXPECT_EQ(files_.Contents("pic.PAL").size(), PAL_FILE_BYTES);
}

TEST_F(PalFileTest, WriterThatCannotCreateTheFile) {
  const BitmapRecord bitmap = TestBitmap(256);
  files_.FailFrom(test::IoOperation::kOpen, 0, 0);  // a host open reporting failure with 0
  EXPECT_EQ(WritePalFile("pic.cut", &bitmap), RESULT_OPEN_FAILED);
  // -1 has to give the same result as the 0 above; a test for -1 alone would take 0 for an open
  // file.
  files_.FailFrom(test::IoOperation::kOpen, 0, -1);
  EXPECT_EQ(WritePalFile("pic.cut", &bitmap), RESULT_OPEN_FAILED);
  // With opens working again, the failure below can come from the path alone.
  files_.ClearFailures();
  // A companion path that does not fit cannot be created either.
  EXPECT_EQ(WritePalFile((std::string(300, 'p') + ".cut").c_str(), &bitmap), RESULT_OPEN_FAILED);
  EXPECT_EQ(files_.CallCount(test::IoOperation::kWrite), 0);
  EXPECT_EQ(files_.OpenHandleCount(), 0);
}

TEST_F(PalFileTest, MissingCompanionGivesTheGreyRamp) {
  // The first name has no file, and from the second, with its 304 characters, no companion name
  // can be made. In both cases the reader falls back to a ramp in which entry i is i, i, i. A file
  // that exists but has a bad header gives 0 instead, as HeaderChecks shows.
  for (const std::string& cut : {std::string("absent.cut"), std::string(300, 'p') + ".cut"}) {
    const uintptr_t palette = Keep(ReadPalFile(cut.c_str()));
    ASSERT_NE(palette, 0u);
    const std::vector<platform::PaletteEntry> entries = Entries(palette);
    ASSERT_EQ(entries.size(), 256u);
    for (uint32_t i = 0; i < 256; ++i) {
      ASSERT_EQ(entries[i].red, i);
      ASSERT_EQ(entries[i].green, i);
      ASSERT_EQ(entries[i].blue, i);
    }
  }
}

TEST_F(PalFileTest, HeaderChecks) {
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    bool accepted;
  };
  // Each case changes one byte of a good header. Signature, type and subtype decide; the other
  // fields tried here do not, even when byte 19 turns the word at 18 from 255 into 0x01FF.
  for (const Case& c : {Case{"word at 2 not 227", 2, 7, true},
                        Case{"largest index not 255", 12, 15, true},
                        Case{"largest red not 255", 14, 63, true},
                        Case{"largest blue not 255", 19, 1, true},
                        Case{"word at 4", 4, 9, true},
                        Case{"reserved bytes", 30, 9, true},
                        Case{"first signature byte", 0, 'B', false},
                        Case{"second signature byte 0x58", 1, 0x58, false},
                        Case{"type 11", 6, 11, false},
                        Case{"subtype 1", 7, 1, false}}) {
    SCOPED_TRACE(c.what);
    Bytes file = PalHeader();
    file[c.offset] = c.value;
    // The file has its full size and entries that are not zero, so a refusal can come from the
    // changed header byte alone.
    file.resize(PAL_FILE_BYTES, 0x11);
    files_.SetFile("pic.PAL", file);
    const uintptr_t palette = Keep(ReadPalFile("pic.cut"));
    EXPECT_EQ(palette != 0, c.accepted);
    // Asking IsPalHeader directly tells a wrong check apart from a reader that ignores its answer.
    EXPECT_EQ(IsPalHeader(std::span(file.data(), PAL_HEADER_BYTES)), c.accepted);
    EXPECT_EQ(files_.OpenHandleCount(), 0);
  }
  Bytes cutShort = PalHeader();
  // The 39 bytes that remain are correct, so the length alone causes the refusal.
  cutShort.resize(39);
  EXPECT_FALSE(IsPalHeader(cutShort)) << "header cut short";
  files_.SetFile("pic.PAL", cutShort);
  EXPECT_EQ(ReadPalFile("pic.cut"), 0u) << "header cut short";
  EXPECT_EQ(files_.OpenHandleCount(), 0);
}

// A host read that hands over at most 7 bytes per call, as a pipe or a
// network file may: short reads before the end of the file.
int32_t CUT_CDECL TrickleRead(IoHandle handle, void* buffer, int32_t count, cut::HostWord userData) {
  // The count alone is cut down. The rest is passed on unchanged, so contents and position stay
  // those of the file in memory.
  return test::MemoryFiles::ReadCallback(handle, buffer, std::min(count, 7), userData);
}

// The reader asks again until the header and the entries have arrived, so
// such a host reads the same palette as any other.
TEST_F(PalFileTest, ShortReadsBeforeTheEndAreReadOn) {
  const BitmapRecord bitmap = TestBitmap(256);
  ASSERT_EQ(WritePalFile("pic.cut", &bitmap), RESULT_OK);
  // The file was written through the fixture's settings; this copy differs from them in its read
  // callback alone. The new settings must outlive the scope that installs them, hence the order of
  // the declarations.
  IoCallbacks io = settings_.settings.io;
  io.read = &TrickleRead;
  const test::HostSettingsBlock trickle = test::MakeHostSettings(io);
  test::ScopedHostSettings scoped(trickle.get());
  const std::vector<platform::PaletteEntry> entries = Entries(Keep(ReadPalFile("pic.cut")));
  ASSERT_EQ(entries.size(), 256u);
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(entries[i].red, TestEntry(i).red) << i;
    ASSERT_EQ(entries[i].green, TestEntry(i).green) << i;
    ASSERT_EQ(entries[i].blue, TestEntry(i).blue) << i;
  }
  // 2048 / 7 is 292, and 293 reads of at most 7 bytes are the fewest that fetch 2048 bytes, so the
  // count shows that the file really arrived in small pieces.
  EXPECT_GT(files_.CallCount(test::IoOperation::kRead), 2048 / 7);
  EXPECT_EQ(files_.OpenHandleCount(), 0);
}

TEST_F(PalFileTest, LevelsAreTheLowBytesOfTheWords) {
  Bytes file = PalHeader();
  // 0x0140 gives 0x40 and 0xFF07 gives 0x07: the high byte is dropped, with no scaling and no
  // clamping to 255.
  test::AppendLittle16(file, 0x0140);
  test::AppendLittle16(file, 0xFF07);
  test::AppendLittle16(file, 0x00FE);
  file.resize(PAL_FILE_BYTES, 0);
  files_.SetFile("pic.PAL", file);
  const uintptr_t palette = Keep(ReadPalFile("pic.cut"));
  ASSERT_NE(palette, 0u);
  const std::vector<platform::PaletteEntry> entries = Entries(palette);
  ASSERT_EQ(entries.size(), 256u);
  EXPECT_EQ(entries[0].red, 0x40);
  EXPECT_EQ(entries[0].green, 0x07);
  EXPECT_EQ(entries[0].blue, 0xFE);
}

TEST_F(PalFileTest, AFileThatEndsEarlyGivesZeroForTheMissingEntries) {
  // Entries 0 to 79 present (block 0 and two entries of block 1), then the end.
  const BitmapRecord bitmap = TestBitmap(256);
  ASSERT_EQ(WritePalFile("full.cut", &bitmap), RESULT_OK);
  Bytes file = files_.Contents("full.PAL");
  // The cut falls between two entries: 78 of them lie in the first 512 bytes and two in the 12
  // bytes after, hence the limit of 80 below.
  file.resize(512 + 2 * 6);
  files_.SetFile("short.PAL", file);
  const uintptr_t palette = Keep(ReadPalFile("short.cut"));
  ASSERT_NE(palette, 0u);
  const std::vector<platform::PaletteEntry> entries = Entries(palette);
  ASSERT_EQ(entries.size(), 256u);
  for (uint32_t i = 0; i < 256; ++i) {
    const platform::PaletteEntry want = i < 80 ? TestEntry(i) : platform::PaletteEntry{0, 0, 0, 0};
    ASSERT_EQ(entries[i].red, want.red) << i;
    ASSERT_EQ(entries[i].green, want.green) << i;
    ASSERT_EQ(entries[i].blue, want.blue) << i;
  }
  // Only the header: all 256 entries black.
  files_.SetFile("bare.PAL", PalHeader());
  // A good header with no entries behind it is not treated as a missing file: the palette is
  // black, not the grey ramp.
  const std::vector<platform::PaletteEntry> bare = Entries(Keep(ReadPalFile("bare.cut")));
  ASSERT_EQ(bare.size(), 256u);
  for (const auto& entry : bare) ASSERT_EQ(entry.red | entry.green | entry.blue, 0);
}

TEST_F(PalFileTest, ReadFailureAfterTheHeaderGivesZeroLevels) {
  const BitmapRecord bitmap = TestBitmap(256);
  ASSERT_EQ(WritePalFile("pic.cut", &bitmap), RESULT_OK);
  // Unlike the short file above, the read now reports an error instead of the end. The outcome is
  // the same: a palette is made and its levels are zero.
  files_.FailFrom(test::IoOperation::kRead, 1);  // the header arrives, nothing after it
  const std::vector<platform::PaletteEntry> entries = Entries(Keep(ReadPalFile("pic.cut")));
  ASSERT_EQ(entries.size(), 256u);
  for (const auto& entry : entries) ASSERT_EQ(entry.red | entry.green | entry.blue, 0);
  EXPECT_EQ(files_.OpenHandleCount(), 0);
}

}  // namespace
}  // namespace cut

namespace cut {
namespace {

// The split the companion rule makes, which cutconv's temporaries use too.
TEST(SplitCutPath, DriveDirectoryBaseAndExtension) {
  // The four parts joined give the path back, since the directory keeps its last separator and the
  // extension its dot. A colon ends a drive only after a letter: "1:x" is a base name, which the
  // PalPathFor test cannot show, as its result is the same either way. In ".hidden" the whole name
  // is the extension and the base is empty.
  const struct {
    const char* path;
    const char* drive;
    const char* directory;
    const char* base;
    const char* extension;
  } cases[] = {
      {"pic.cut", "", "", "pic", ".cut"},
      {"C:pic", "C:", "", "pic", ""},
      {"c:\\a.b/x.y.cut", "c:", "\\a.b/", "x.y", ".cut"},
      {"dir.d/noext", "", "dir.d/", "noext", ""},
      {"/a/.hidden", "", "/a/", "", ".hidden"},
      {"1:x", "", "", "1:x", ""},
  };
  for (const auto& c : cases) {
    const CutPathParts parts = SplitCutPath(c.path);
    EXPECT_EQ(parts.drive, c.drive) << c.path;
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.base, c.base) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

}  // namespace
}  // namespace cut

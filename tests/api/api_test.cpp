// The public C library through its header only: round trips in both forms,
// the worked bytes, hostile files with their codes and messages, the
// companion palette's rule, the three kinds of I/O, and threads.
#include "api/cutfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Holds copies of a writer's two memory outputs, the picture and its palette, so that they outlive
// the writer they came from.
struct Encoded {
  Bytes cut;
  Bytes pal;
};

// Takes one image through a writer's whole life: create, settings, open, rows, finish, fetch,
// destroy. The form and the palette are set before the open call. Checks are EXPECT because ASSERT
// needs a function returning void, so a failed step is recorded and the later ones still run.
Encoded EncodeToMemory(uint32_t width, uint32_t height, const Bytes& pixels, int form,
                       const uint8_t* rgb = nullptr) {
  cutfilter_writer* writer = nullptr;
  EXPECT_EQ(cutfilter_writer_create(&writer), CUTFILTER_OK);
  EXPECT_EQ(cutfilter_writer_set_form(writer, form), CUTFILTER_OK);
  if (rgb != nullptr) {
    EXPECT_EQ(cutfilter_writer_set_palette(writer, rgb), CUTFILTER_OK);
  }
  EXPECT_EQ(cutfilter_writer_open_memory(writer, width, height), CUTFILTER_OK);
  EXPECT_EQ(cutfilter_writer_write_rows(writer, pixels.data(), width, height), CUTFILTER_OK)
      << cutfilter_writer_message(writer);
  EXPECT_EQ(cutfilter_writer_finish(writer), CUTFILTER_OK) << cutfilter_writer_message(writer);
  const void* cut = nullptr;
  const void* pal = nullptr;
  size_t cutSize = 0, palSize = 0;
  EXPECT_EQ(cutfilter_writer_memory(writer, &cut, &cutSize, &pal, &palSize), CUTFILTER_OK);
  // Both buffers are copied while the writer still exists; the raw pointers are not used after the
  // destroy call below.
  Encoded out{Bytes(static_cast<const uint8_t*>(cut), static_cast<const uint8_t*>(cut) + cutSize),
              Bytes(static_cast<const uint8_t*>(pal), static_cast<const uint8_t*>(pal) + palSize)};
  cutfilter_writer_destroy(writer);
  return out;
}

// Decodes a whole file from memory: its status, and the pixels on success.
int DecodeMemory(const Bytes& cut, Bytes* pixels, std::string* message = nullptr) {
  cutfilter_reader* reader = nullptr;
  EXPECT_EQ(cutfilter_reader_create(&reader), CUTFILTER_OK);
  int status = cutfilter_reader_open_memory(reader, cut.data(), cut.size());
  if (status == CUTFILTER_OK) {
    const uint32_t width = cutfilter_reader_width(reader);
    const uint32_t height = cutfilter_reader_height(reader);
    // 0xEE is a marker for bytes the reader fails to write: Pattern's values stop at 6, so an
    // untouched pixel cannot pass for a decoded one. When opening fails, the caller's vector stays
    // as it was.
    pixels->assign(size_t{width} * height, 0xEE);
    status = cutfilter_reader_read_rows(reader, pixels->data(), width, height);
  }
  // The text is copied into the caller's string before the reader goes away.
  if (message != nullptr) *message = cutfilter_reader_message(reader);
  // The reader's stored status must agree with the last call that ran: the open call if it failed,
  // otherwise the row read.
  EXPECT_EQ(cutfilter_reader_status(reader), status);
  cutfilter_reader_destroy(reader);
  return status;
}

// Rows with runs and literals mixed, from a seed.
Bytes Pattern(uint32_t width, uint32_t height, uint32_t seed) {
  // The standard fixes this generator's sequence, so a seed gives the same pixels on every
  // platform and a failure can be repeated.
  std::mt19937 random(seed);
  Bytes pixels(size_t{width} * height);
  // The index advances only in the inner loop. A draw of length 0 writes nothing and the next turn
  // simply draws again.
  for (size_t i = 0; i < pixels.size();) {
    const uint8_t value = static_cast<uint8_t>(random() % 7);
    // About one draw in three is a run of 0 to 299 pixels and the rest are single pixels. Runs
    // take no notice of row ends, so in a narrow image one run can fill many rows.
    const size_t run = random() % 3 == 0 ? random() % 300 : 1;
    // The second condition cuts the last run off at the end of the buffer.
    for (size_t k = 0; k < run && i < pixels.size(); ++k) pixels[i++] = value;
  }
  return pixels;
}

// Binary mode keeps line-ending bytes unchanged. A file that cannot be opened gives an empty
// vector, which then fails the caller's comparison.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, so it is closed, and its bytes
// handed over, before the function returns and a reader opens the path.
void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A directory for one test, removed with its contents when the object goes out of scope. The name
// joins a random number, which separates test processes running at once, with a counter, which
// separates objects within one process.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("cutfilter_api_" + std::to_string(std::random_device{}()) + "_" +
             std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  // Shared by all objects of the class and atomic, so that two made at the same moment still get
  // different numbers.
  static inline std::atomic<int> counter_{0};
  fs::path path_;
};

// The macro is compiled in from the header and the function answers from the linked library, so a
// header paired with another build of the library shows here.
TEST(Api, VersionMacroMatchesTheLibrary) {
  EXPECT_EQ(cutfilter_version(), uint32_t{CUTFILTER_VERSION});
}

// Relies on the codes being consecutive, with CUTFILTER_ERR_CALLBACK the last. A named code added
// after it makes the null check below the loop fail, which is the sign to raise the loop's upper
// bound.
TEST(Api, EveryStatusHasANameAndWords) {
  for (int status = CUTFILTER_OK; status <= CUTFILTER_ERR_CALLBACK; ++status) {
    ASSERT_NE(cutfilter_status_name(status), nullptr) << status;
    EXPECT_STRNE(cutfilter_status_text(status), "an unknown status") << status;
  }
  EXPECT_EQ(cutfilter_status_name(CUTFILTER_ERR_CALLBACK + 1), nullptr);
  EXPECT_STREQ(cutfilter_status_name(CUTFILTER_ERR_BAD_LINE), "CUTFILTER_ERR_BAD_LINE");
}

// The module's bytes for rows AAAB and ABBB, and the portable form, which
// drops the empty packet before the last line's terminator.
TEST(Api, WorkedBytesInBothForms) {
  const Bytes pixels = {'A', 'A', 'A', 'B', 'A', 'B', 'B', 'B'};
  // The header is 4, 2 and a reserved 0, two bytes each, low byte first. Row 1 has byte count 5:
  // 83 41 is a run of three A (high bit for a run, low seven bits for its length), 81 42 one B, 00
  // the end. Row 2 has byte count 6: 01 41 is one literal A, 83 42 three B, then two zeros.
  const Bytes module = {0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x83, 0x41, 0x81,
                        0x42, 0x00, 0x06, 0x00, 0x01, 0x41, 0x83, 0x42, 0x00, 0x00};
  // Dropping one byte also lowers the last line's count from 6 to 5, so the file is 20 bytes
  // instead of 21.
  const Bytes portable = {0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x83, 0x41,
                          0x81, 0x42, 0x00, 0x05, 0x00, 0x01, 0x41, 0x83, 0x42, 0x00};
  EXPECT_EQ(EncodeToMemory(4, 2, pixels, CUTFILTER_FORM_MODULE).cut, module);
  const Encoded out = EncodeToMemory(4, 2, pixels, CUTFILTER_FORM_PORTABLE);
  EXPECT_EQ(out.cut, portable);
  // No palette was set, yet the writer still delivers a PAL of full size.
  EXPECT_EQ(out.pal.size(), size_t{CUTFILTER_PAL_BYTES});
}

TEST(Api, RoundTripsAcrossSizesAndForms) {
  struct Size {
    uint32_t width, height;
  };
  // A packet's length has seven bits, so widths 127 and 128 lie on either side of what one packet
  // can hold; 300 and 4000 need several, and 65535 is the largest width the header's two bytes can
  // express.
  for (const Size size : {Size{1, 1}, Size{2, 3}, Size{127, 2}, Size{128, 4}, Size{300, 7},
                          Size{4000, 3}, Size{65535, 2}}) {
    for (const int form : {CUTFILTER_FORM_PORTABLE, CUTFILTER_FORM_MODULE}) {
      SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                   (form == CUTFILTER_FORM_MODULE ? " module" : " portable"));
      // The seed depends on the size alone, so both forms encode the same pixels: 127 x 2 uses
      // seed 3939.
      const Bytes pixels = Pattern(size.width, size.height, size.width * 31 + size.height);
      const Encoded out = EncodeToMemory(size.width, size.height, pixels, form);
      Bytes decoded;
      ASSERT_EQ(DecodeMemory(out.cut, &decoded), CUTFILTER_OK);
      EXPECT_EQ(decoded, pixels);
    }
  }
}

// A file read by path, whose bytes come in large pieces read ahead, gives
// what the same bytes give from memory: whole, restarted halfway, and cut
// short at places before, on and after the pieces' edges.
TEST(Api, PathReadsMatchTheSameBytesInMemory) {
  struct Size {
    uint32_t width, height;
  };
  TempDir dir;
  const std::string path = (dir / "pic.cut").string();
  // The 1 x 40000 image has a record of at least five bytes for each row, about 200,000 bytes in
  // all, which reaches past every fixed cut below. The 65535 x 3 image has few but long records
  // instead.
  for (const Size size : {Size{1, 40000}, Size{64, 300}, Size{300, 700}, Size{65535, 3}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const Bytes pixels = Pattern(size.width, size.height, size.width + size.height);
    const Bytes cut = EncodeToMemory(size.width, size.height, pixels, CUTFILTER_FORM_MODULE).cut;
    WriteFile(dir / "pic.cut", cut);
    cutfilter_reader* reader = nullptr;
    ASSERT_EQ(cutfilter_reader_create(&reader), CUTFILTER_OK);
    ASSERT_EQ(cutfilter_reader_open_path(reader, path.c_str()), CUTFILTER_OK);
    Bytes decoded(pixels.size());
    // Stopping halfway leaves the reader in mid-file with bytes already read ahead. The restart
    // has to drop that state, or the full read after it would begin at the wrong row.
    ASSERT_EQ(cutfilter_reader_read_rows(reader, decoded.data(), size.width, size.height / 2), CUTFILTER_OK);
    ASSERT_EQ(cutfilter_reader_restart(reader), CUTFILTER_OK);
    ASSERT_EQ(cutfilter_reader_read_rows(reader, decoded.data(), size.width, size.height), CUTFILTER_OK)
        << cutfilter_reader_message(reader);
    EXPECT_EQ(decoded, pixels);
    cutfilter_reader_destroy(reader);

    std::mt19937 random(size.width);
    // 7 splits the first line's byte count just after the 6-byte header, and size - 1 loses only
    // the last byte. The others lie around 65536 and its double.
    std::vector<size_t> ends = {7, cut.size() - 1, 65535, 65536, 65537, 131072, 131075};
    // These ends run from 6 to size - 1, so the header stays whole; an end of 6 leaves the header
    // alone.
    for (int i = 0; i < 6; ++i) ends.push_back(6 + random() % (cut.size() - 6));
    for (const size_t end : ends) {
      // Fixed positions beyond a smaller file would not shorten it, so they are skipped.
      if (end >= cut.size()) continue;
      SCOPED_TRACE("cut short at " + std::to_string(end));
      const Bytes shortened(cut.begin(), cut.begin() + static_cast<ptrdiff_t>(end));
      WriteFile(dir / "pic.cut", shortened);
      Bytes expected, got;
      std::string expectedMessage;
      // The memory reader supplies the expected code and text, so the test need not work out what
      // each cut position should report.
      const int expectedStatus = DecodeMemory(shortened, &expected, &expectedMessage);
      ASSERT_EQ(cutfilter_reader_create(&reader), CUTFILTER_OK);
      int status = cutfilter_reader_open_path(reader, path.c_str());
      // Same steps as DecodeMemory: rows are read only after a successful open, so status keeps
      // the first failure.
      if (status == CUTFILTER_OK) {
        got.assign(pixels.size(), 0xEE);
        status = cutfilter_reader_read_rows(reader, got.data(), size.width, size.height);
      }
      EXPECT_EQ(status, expectedStatus);
      // The texts must be equal in full, so a message about the file's content cannot include the
      // path.
      EXPECT_EQ(std::string(cutfilter_reader_message(reader)), expectedMessage);
      cutfilter_reader_destroy(reader);
    }
  }
}

// Hostile files: each gets its code and a message that says where.
TEST(Api, HostileFilesGetTheirCodeAndMessage) {
  struct Case {
    const char* name;
    Bytes cut;
    int status;
    // A fragment to be found within the message, so the wording around it may change without
    // breaking the case.
    const char* message;
  };
  // Each file breaks one rule. "Ends in a count" has one of the count's two bytes. "No terminator"
  // has a packet length of 1 with nothing left in the record. "Wider than the width" has 0x85, a
  // run of 5 in a row of 4. "Literal into the terminator" asks for 2 pixels when only 0x41 and the
  // final 0 remain, so the terminator is used up as a pixel.
  const Case cases[] = {
      {"empty", {}, CUTFILTER_ERR_EMPTY_FILE, "the file is empty"},
      {"short header", {1, 0, 1}, CUTFILTER_ERR_SHORT_HEADER, "the file is 3 bytes"},
      {"zero width", {0, 0, 5, 0, 0, 0}, CUTFILTER_ERR_ZERO_WIDTH, "width of 0 (0 x 5)"},
      {"zero height", {5, 0, 0, 0, 0, 0}, CUTFILTER_ERR_ZERO_HEIGHT, "height of 0 (5 x 0)"},
      {"reserved", {1, 0, 1, 0, 1, 0}, CUTFILTER_ERR_RESERVED, "reserved word is 1"},
      {"header alone", {1, 0, 2, 0, 0, 0}, CUTFILTER_ERR_HEADER_ALONE, "without its 2 lines"},
      {"ends between lines", {1, 0, 2, 0, 0, 0, 3, 0, 1, 7, 0}, CUTFILTER_ERR_ENDS_BETWEEN_LINES,
       "ends after 1 of its 2 lines"},
      {"ends in a count", {1, 0, 2, 0, 0, 0, 3, 0, 1, 7, 0, 3}, CUTFILTER_ERR_ENDS_IN_LINE,
       "ends in line 2 of 2"},
      {"ends in a record", {1, 0, 1, 0, 0, 0, 3, 0, 1}, CUTFILTER_ERR_ENDS_IN_LINE,
       "ends in line 1 of 1"},
      {"zero byte count", {1, 0, 2, 0, 0, 0, 3, 0, 1, 7, 0, 0, 0}, CUTFILTER_ERR_ZERO_BYTE_COUNT,
       "line 2 of 2 has a byte count of 0"},
      {"no terminator", {1, 0, 1, 0, 0, 0, 3, 0, 1, 7, 1}, CUTFILTER_ERR_BAD_LINE,
       "line 1 of 1 does not decode"},
      {"wider than the width", {4, 0, 1, 0, 0, 0, 3, 0, 0x85, 0x41, 0}, CUTFILTER_ERR_BAD_LINE,
       "line 1 of 1 does not decode"},
      {"literal into the terminator", {2, 0, 1, 0, 0, 0, 3, 0, 2, 0x41, 0}, CUTFILTER_ERR_BAD_LINE,
       "line 1 of 1 does not decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes pixels;
    std::string message;
    EXPECT_EQ(DecodeMemory(c.cut, &pixels, &message), c.status);
    EXPECT_NE(message.find(c.message), std::string::npos) << "have \"" << message << "\"";
  }
}

// A short line keeps the previous line's pixels beyond its own, 0 on the
// first line, as the module delivers it; the caller's row is written whole.
TEST(Api, ShortLinesKeepThePreviousLine) {
  // Three rows of width 3. The first gives one 9 and leaves 0, 0; the second gives 1, 2, 3 in
  // full; the third gives one 7 and keeps the 2, 3 above it. As DecodeMemory fills the buffer with
  // 0xEE, the zeros in row 1 show that the reader wrote them.
  const Bytes cut = {3, 0, 3, 0, 0, 0, 3, 0, 0x81, 9, 0, 5, 0, 0x03, 1, 2, 3, 0, 3, 0, 0x81, 7, 0};
  Bytes pixels;
  ASSERT_EQ(DecodeMemory(cut, &pixels), CUTFILTER_OK);
  EXPECT_EQ(pixels, (Bytes{9, 0, 0, 1, 2, 3, 7, 2, 3}));
}

TEST(Api, CompanionPaletteByTheModulesRule) {
  TempDir dir;
  uint8_t rgb[CUTFILTER_PALETTE_BYTES];
  // The values differ from the grey fallback checked below from the first byte on (1 against 0),
  // so the two palettes cannot be confused.
  for (int i = 0; i < CUTFILTER_PALETTE_BYTES; ++i) rgb[i] = static_cast<uint8_t>(i * 7 + 1);
  const Bytes pixels = Pattern(5, 4, 9);

  cutfilter_writer* writer = nullptr;
  ASSERT_EQ(cutfilter_writer_create(&writer), CUTFILTER_OK);
  ASSERT_EQ(cutfilter_writer_set_palette(writer, rgb), CUTFILTER_OK);
  ASSERT_EQ(cutfilter_writer_open_path(writer, (dir / "pic.cut").string().c_str(), 5, 4), CUTFILTER_OK);
  ASSERT_EQ(cutfilter_writer_write_rows(writer, pixels.data(), 5, 4), CUTFILTER_OK);
  ASSERT_EQ(cutfilter_writer_finish(writer), CUTFILTER_OK);
  cutfilter_writer_destroy(writer);
  ASSERT_TRUE(fs::exists(dir / "pic.PAL"));  // upper case, whatever the CUT's extension
  uint8_t pal[CUTFILTER_PAL_BYTES];
  cutfilter_pal_encode(rgb, pal);
  EXPECT_EQ(ReadFile(dir / "pic.PAL"), Bytes(pal, pal + sizeof pal));

  // Read back: the companion found; then missing, then not a PAL, then given.
  struct Case {
    const char* name;
    int source;
  };
  // The order matters, because each case works on the files the one before left. "Missing" renames
  // the companion to given.pal, "not a PAL" puts 2048 bytes of text in its place, and "given"
  // loads the renamed file while that bad companion is still there, which shows that a given
  // palette wins.
  for (const Case c : {Case{"companion", CUTFILTER_PALETTE_COMPANION}, Case{"missing", CUTFILTER_PALETTE_MISSING},
                       Case{"not a PAL", CUTFILTER_PALETTE_NOT_PAL}, Case{"given", CUTFILTER_PALETTE_GIVEN}}) {
    SCOPED_TRACE(c.name);
    if (c.source == CUTFILTER_PALETTE_MISSING) fs::rename(dir / "pic.PAL", dir / "given.pal");
    if (c.source == CUTFILTER_PALETTE_NOT_PAL) WriteFile(dir / "pic.PAL", Bytes(2048, 'x'));
    cutfilter_reader* reader = nullptr;
    ASSERT_EQ(cutfilter_reader_create(&reader), CUTFILTER_OK);
    // The palette is given before the open call, which is where the source is settled.
    if (c.source == CUTFILTER_PALETTE_GIVEN) {
      ASSERT_EQ(cutfilter_reader_set_palette_path(reader, (dir / "given.pal").string().c_str()), CUTFILTER_OK);
    }
    // A missing or unusable companion does not stop the picture from opening; only the palette's
    // source tells the caller about it.
    ASSERT_EQ(cutfilter_reader_open_path(reader, (dir / "pic.cut").string().c_str()), CUTFILTER_OK)
        << cutfilter_reader_message(reader);
    EXPECT_EQ(cutfilter_reader_palette_source(reader), c.source);
    uint8_t have[CUTFILTER_PALETTE_BYTES];
    ASSERT_EQ(cutfilter_reader_palette(reader, have), CUTFILTER_OK);
    // Without a usable palette the reader supplies a grey ramp in which all three bytes of an
    // entry equal its index: bytes 6, 7 and 8 are 2.
    const bool colours = c.source == CUTFILTER_PALETTE_COMPANION || c.source == CUTFILTER_PALETTE_GIVEN;
    for (int i = 0; i < CUTFILTER_PALETTE_BYTES; ++i) {
      ASSERT_EQ(have[i], colours ? rgb[i] : i / 3) << "level " << i;
    }
    Bytes decoded(20);
    ASSERT_EQ(cutfilter_reader_read_rows(reader, decoded.data(), 5, 4), CUTFILTER_OK);
    // The pixels are palette indexes, so they come out the same in all four cases.
    EXPECT_EQ(decoded, pixels);
    cutfilter_reader_destroy(reader);
  }
}

TEST(Api, CompanionPathsAsTheModuleDerivesThem) {
  struct Case {
    const char* cut;
    const char* pal;
  };
  // The last name's extension is replaced, or .PAL is added where there is none. Earlier dots
  // stay, both in a directory (a.b) and in the name (x.y), and the new extension is upper case
  // even after a lower-case .cut.
  for (const Case c : {Case{"C:\\IMG\\PIC.CUT", "C:\\IMG\\PIC.PAL"}, Case{"pic", "pic.PAL"},
                       Case{"a.b/c.cut", "a.b/c.PAL"}, Case{"dir/x.y.cut", "dir/x.y.PAL"}}) {
    char out[CUTFILTER_PAL_BYTES];
    ASSERT_EQ(cutfilter_pal_path(c.cut, out, sizeof out), CUTFILTER_OK);
    EXPECT_STREQ(out, c.pal);
  }
  char small[6];
  // "abc.PAL" with its closing null needs 8 bytes and the buffer has 6. In the next check the path
  // alone is already longer than the buffer.
  EXPECT_EQ(cutfilter_pal_path("abc.cut", small, sizeof small), CUTFILTER_ERR_TOO_LARGE);
  EXPECT_EQ(cutfilter_pal_path(std::string(300, 'a').c_str(), small, sizeof small), CUTFILTER_ERR_TOO_LARGE);
}

// A palette given by the caller is checked when it is set, before any picture is open, and a bad
// one is an error. This is stricter than for a companion, where the reader falls back to grey. The
// same reader accepts the second call after the first has failed.
TEST(Api, GivenPalettesThatAreNotPalFilesAreRefused) {
  cutfilter_reader* reader = nullptr;
  ASSERT_EQ(cutfilter_reader_create(&reader), CUTFILTER_OK);
  const Bytes notPal(100, 'A');
  EXPECT_EQ(cutfilter_reader_set_palette_memory(reader, notPal.data(), notPal.size()), CUTFILTER_ERR_NOT_PAL);
  EXPECT_NE(std::string(cutfilter_reader_message(reader)).find("not a PAL file"), std::string::npos);
  EXPECT_EQ(cutfilter_reader_set_palette_path(reader, "/nonexistent/x.pal"), CUTFILTER_ERR_OPEN);
  EXPECT_NE(std::string(cutfilter_reader_message(reader)).find("/nonexistent/x.pal"), std::string::npos);
  cutfilter_reader_destroy(reader);
}

// The caller's I/O, reading one byte a call (short reads are not the end),
// restarting through its seek; a write that falls short fails the writer.
struct MemoryStream {
  Bytes bytes;
  // The reading position, moved by reads and seeks only. Writes append to the end, so a stream
  // just written can be read from its start without a seek.
  size_t at = 0;
  size_t failAfter = SIZE_MAX;  // bytes the stream accepts before it fails
};

ptrdiff_t ReadOneByte(void* user, void* bytes, size_t size) {
  auto* stream = static_cast<MemoryStream*>(user);
  // 0 tells the library that the stream has ended.
  if (stream->at >= stream->bytes.size() || size == 0) return 0;
  *static_cast<uint8_t*>(bytes) = stream->bytes[stream->at++];
  return 1;
}

ptrdiff_t WriteAll(void* user, const void* bytes, size_t size) {
  auto* stream = static_cast<MemoryStream*>(user);
  // Takes what still fits and reports that number. With failAfter 40 and 38 bytes held, a write of
  // 5 takes 2. The inner min keeps the unsigned subtraction from wrapping below zero.
  const size_t take = std::min(size, stream->failAfter - std::min(stream->failAfter, stream->bytes.size()));
  const auto* at = static_cast<const uint8_t*>(bytes);
  stream->bytes.insert(stream->bytes.end(), at, at + take);
  return static_cast<ptrdiff_t>(take);
}

int SeekTo(void* user, uint64_t offset) {
  auto* stream = static_cast<MemoryStream*>(user);
  // Offsets count from the start. The end itself is allowed, where the next read returns 0;
  // anything beyond is refused with a nonzero result.
  if (offset > stream->bytes.size()) return -1;
  stream->at = static_cast<size_t>(offset);
  return 0;
}

TEST(Api, CallerIoReadsWritesAndRestarts) {
  const Bytes pixels = Pattern(200, 6, 3);
  MemoryStream cut, pal;
  // The members are the user pointer, read, write and seek. A writer gets by with write alone, so
  // the other two are null.
  const cutfilter_io cutIo{&cut, nullptr, WriteAll, nullptr};
  const cutfilter_io palIo{&pal, nullptr, WriteAll, nullptr};
  cutfilter_writer* writer = nullptr;
  ASSERT_EQ(cutfilter_writer_create(&writer), CUTFILTER_OK);
  ASSERT_EQ(cutfilter_writer_open_io(writer, &cutIo, &palIo, 200, 6), CUTFILTER_OK);
  // One row a call must give the same bytes as all rows in one call, which the comparison with
  // EncodeToMemory checks. That comparison also fixes the portable form as the default, since no
  // form is set here.
  for (uint32_t row = 0; row < 6; ++row) {
    ASSERT_EQ(cutfilter_writer_write_rows(writer, pixels.data() + row * 200, 200, 1), CUTFILTER_OK);
  }
  ASSERT_EQ(cutfilter_writer_finish(writer), CUTFILTER_OK);
  cutfilter_writer_destroy(writer);
  EXPECT_EQ(cut.bytes, EncodeToMemory(200, 6, pixels, CUTFILTER_FORM_PORTABLE).cut);
  EXPECT_EQ(pal.bytes.size(), size_t{CUTFILTER_PAL_BYTES});

  const cutfilter_io readIo{&cut, ReadOneByte, nullptr, SeekTo};
  cutfilter_reader* reader = nullptr;
  ASSERT_EQ(cutfilter_reader_create(&reader), CUTFILTER_OK);
  ASSERT_EQ(cutfilter_reader_open_io(reader, &readIo), CUTFILTER_OK);
  // Caller I/O has no path from which a companion's name could be derived, so the palette counts
  // as missing.
  EXPECT_EQ(cutfilter_reader_palette_source(reader), CUTFILTER_PALETTE_MISSING);
  Bytes first(200);
  ASSERT_EQ(cutfilter_reader_read_rows(reader, first.data(), 200, 1), CUTFILTER_OK);
  ASSERT_EQ(cutfilter_reader_restart(reader), CUTFILTER_OK);
  EXPECT_EQ(cutfilter_reader_next_row(reader), 0u);
  Bytes decoded(1200);
  ASSERT_EQ(cutfilter_reader_read_rows(reader, decoded.data(), 200, 6), CUTFILTER_OK);
  EXPECT_EQ(decoded, pixels);
  // All 6 rows have been delivered, so asking for one more is an error and not an empty success.
  EXPECT_EQ(cutfilter_reader_read_rows(reader, decoded.data(), 200, 1), CUTFILTER_ERR_ROWS);
  cutfilter_reader_destroy(reader);

  // The limits fall before the first byte, inside the 6-byte header, right after it, and among the
  // rows.
  for (const size_t failAfter : {size_t{0}, size_t{3}, size_t{6}, size_t{40}}) {
    SCOPED_TRACE("the disk fills after " + std::to_string(failAfter) + " bytes");
    MemoryStream full;
    full.failAfter = failAfter;
    const cutfilter_io fullIo{&full, nullptr, WriteAll, nullptr};
    ASSERT_EQ(cutfilter_writer_create(&writer), CUTFILTER_OK);
    // The failure may surface at open, while writing rows or only at finish, so each step runs
    // only if the one before succeeded and status keeps the first error. The palette's I/O may be
    // null.
    int status = cutfilter_writer_open_io(writer, &fullIo, nullptr, 200, 6);
    if (status == CUTFILTER_OK) status = cutfilter_writer_write_rows(writer, pixels.data(), 200, 6);
    if (status == CUTFILTER_OK) status = cutfilter_writer_finish(writer);
    EXPECT_EQ(status, CUTFILTER_ERR_WRITE) << cutfilter_writer_message(writer);
    cutfilter_writer_destroy(writer);
  }
}

// The refused opens and settings leave the writer usable: the same object opens a 3 x 2 image
// afterwards.
TEST(Api, WriterRefusalsNameTheLimit) {
  cutfilter_writer* writer = nullptr;
  ASSERT_EQ(cutfilter_writer_create(&writer), CUTFILTER_OK);
  EXPECT_EQ(cutfilter_writer_open_memory(writer, 70000, 2), CUTFILTER_ERR_TOO_LARGE);
  EXPECT_NE(std::string(cutfilter_writer_message(writer)).find("65535"), std::string::npos);
  EXPECT_EQ(cutfilter_writer_open_memory(writer, 0, 2), CUTFILTER_ERR_ARGUMENT);
  EXPECT_EQ(cutfilter_writer_set_form(writer, 7), CUTFILTER_ERR_ARGUMENT);
  ASSERT_EQ(cutfilter_writer_open_memory(writer, 3, 2), CUTFILTER_OK);
  const Bytes rows(9, 1);
  // The buffer really holds three rows of 3, so the refusal comes from the image's height of 2 and
  // not from short input. The next call fails because rows of 2 bytes cannot hold a width of 3.
  EXPECT_EQ(cutfilter_writer_write_rows(writer, rows.data(), 3, 3), CUTFILTER_ERR_ROWS);
  EXPECT_EQ(cutfilter_writer_write_rows(writer, rows.data(), 2, 1), CUTFILTER_ERR_ARGUMENT);
  // The refused calls above counted no rows, so this is the first one, and finish reports 1 of 2.
  ASSERT_EQ(cutfilter_writer_write_rows(writer, rows.data(), 3, 1), CUTFILTER_OK);
  EXPECT_EQ(cutfilter_writer_finish(writer), CUTFILTER_ERR_ROWS);
  EXPECT_STREQ(cutfilter_writer_message(writer), "1 of the image's 2 rows were written");
  cutfilter_writer_destroy(writer);

  // Literal lines of the widest image encode past a record's 65535 bytes.
  std::vector<uint8_t> widest(CUTFILTER_MAX_DIMENSION);
  // Alternating 0 and 1 leaves no runs. In literals of at most 127 pixels, 65535 pixels need 517
  // length bytes besides the pixels, which takes the row past 66,000 bytes.
  for (size_t i = 0; i < widest.size(); ++i) widest[i] = static_cast<uint8_t>(i % 2);
  ASSERT_EQ(cutfilter_writer_create(&writer), CUTFILTER_OK);
  ASSERT_EQ(cutfilter_writer_open_memory(writer, CUTFILTER_MAX_DIMENSION, 1), CUTFILTER_OK);
  EXPECT_EQ(cutfilter_writer_write_rows(writer, widest.data(), widest.size(), 1), CUTFILTER_ERR_TOO_LARGE);
  EXPECT_NE(std::string(cutfilter_writer_message(writer)).find("row 1 encodes to"), std::string::npos);
  cutfilter_writer_destroy(writer);
}

TEST(Api, AnUnfinishedPathWriterLeavesNoFiles) {
  TempDir dir;
  WriteFile(dir / "old.txt", {1});
  cutfilter_writer* writer = nullptr;
  ASSERT_EQ(cutfilter_writer_create(&writer), CUTFILTER_OK);
  ASSERT_EQ(cutfilter_writer_open_path(writer, (dir / "x.cut").string().c_str(), 4, 4), CUTFILTER_OK);
  const Bytes row(4, 2);
  ASSERT_EQ(cutfilter_writer_write_rows(writer, row.data(), 4, 1), CUTFILTER_OK);
  // The file is already there while the writer is open, so its absence after the destroy call
  // means it was removed, not that it was never created.
  EXPECT_TRUE(fs::exists(dir / "x.cut"));
  cutfilter_writer_destroy(writer);
  EXPECT_FALSE(fs::exists(dir / "x.cut"));
  EXPECT_FALSE(fs::exists(dir / "x.PAL"));
  EXPECT_EQ(cutfilter_writer_open_path(nullptr, "y.cut", 1, 1), CUTFILTER_ERR_ARGUMENT);
}

// Threads each with their own objects, at once: every image round-trips.
TEST(Api, ThreadsWithTheirOwnObjects) {
  // The threads only count failures here; the one check is made after they have all joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      for (uint32_t round = 0; round < 20; ++round) {
        // Widths run from 50 to 328 and heights from 3 to 7, with a different seed for each image,
        // so data leaking from one thread to another would show as wrong pixels.
        const uint32_t width = 50 + 37 * t + round, height = 3 + round % 5;
        const Bytes pixels = Pattern(width, height, t * 1000 + round);
        cutfilter_writer* writer = nullptr;
        cutfilter_reader* reader = nullptr;
        const void* cut = nullptr;
        size_t size = 0;
        Bytes decoded(pixels.size());
        // The chain stops at the first call that fails. The reader works directly on the writer's
        // memory without a copy, so the writer has to stay alive until the rows are read, and it
        // is destroyed after the reader.
        const bool ok = cutfilter_writer_create(&writer) == CUTFILTER_OK &&
                        cutfilter_writer_open_memory(writer, width, height) == CUTFILTER_OK &&
                        cutfilter_writer_write_rows(writer, pixels.data(), width, height) == CUTFILTER_OK &&
                        cutfilter_writer_finish(writer) == CUTFILTER_OK &&
                        cutfilter_writer_memory(writer, &cut, &size, nullptr, nullptr) == CUTFILTER_OK &&
                        cutfilter_reader_create(&reader) == CUTFILTER_OK &&
                        cutfilter_reader_open_memory(reader, cut, size) == CUTFILTER_OK &&
                        cutfilter_reader_read_rows(reader, decoded.data(), width, height) == CUTFILTER_OK;
        if (!ok || decoded != pixels) ++wrong;
        cutfilter_reader_destroy(reader);
        cutfilter_writer_destroy(writer);
      }
    });
  }
  // Joining comes first because the threads hold a reference to the counter, and its total is
  // final only once they have ended.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

// cutconv in bounded memory: decode and encode hold a line at a time (an
// encode in another orientation keeps its rows in a scratch file), so they convert under an
// address-space limit far below the image's size;
// hostile PNG chunks cost nothing; the width of each line is the one the
// module's load read.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tests/cutconv/cutconv_run.h"
#include "tools/cutconv/png/png_reader.h"
#include "tools/cutconv/png/png_write.h"

namespace cutconv_test {
namespace {

// A sanitizer reserves more address space than any limit below allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class StreamingTest : public CutconvTest {
 protected:
  // Why cutconv's address space cannot be limited here, or null: the tests
  // that measure memory that way skip with it rather than run unlimited.
  static const char* NoMemoryLimit() {
    if (UnderWindowsShell()) return "the Windows shell has no ulimit to limit cutconv's memory";
    if (kSanitized) return "a sanitizer reserves more address space than the limit allows";
    return nullptr;
  }

  // Runs cutconv with its address space limited to `mebibytes` (a test
  // calls it only where NoMemoryLimit() is null).
  CommandRun Limited(const std::string& arguments, uint32_t mebibytes,
                     const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    const std::string out = Path("stdout.txt"), err = Path("stderr.txt");
    std::string command = "ulimit -v " + std::to_string(uint64_t{mebibytes} * 1024) + " && ";
    for (const auto& [name, value] : environment) command += name + "='" + value + "' ";
    command += std::string("\"") + CUTCONV_PATH + "\" " + arguments + " >\"" + out + "\" 2>\"" + err + "\"";
    CommandRun run{cut::test::RunShellCommand(command.c_str()), Text(out), Text(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
  }
};

// A 1 x 1 grey PNG cut off inside an ancillary chunk that declares
// 0x7ffffff0 bytes: a reader that allocates what chunks declare asks for 2 GiB.
std::string DeclaredHugeChunk(const char* type) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  const std::string ihdr("\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\0\0\0\0", 21);
  bytes += ihdr;
  const std::string body = ihdr.substr(4);
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(crc >> shift);
  bytes += std::string("\x7f\xff\xff\xf0", 4) + type + std::string("a\0", 2);
  return bytes;
}

TEST_F(StreamingTest, AncillaryChunksOfAnyDeclaredSizeAreNotAllocated) {
  if (const char* why = NoMemoryLimit()) GTEST_SKIP() << why;
  // In one batch on several threads: each refusal is the file's own, and
  // the good file beside them converts.
  std::string files;
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "iCCP"}) {
    WriteBytes(Path(std::string(type) + ".png"), DeclaredHugeChunk(type));
    files += " \"" + Path(std::string(type) + ".png") + "\"";
  }
  Save(Path("good.png"), Abbb());
  const CommandRun run = Limited("encode -j 6 -d \"" + Path("out") + "\"" + files + " \"" + Path("good.png") + "\"", 256);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_FALSE(SanitizerReported(run.err)) << run.err;
  size_t refusals = 0;
  for (size_t at = run.err.find("not a readable PNG file"); at != std::string::npos;
       at = run.err.find("not a readable PNG file", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 5u) << run.err;
  EXPECT_NE(run.err.find("tEXt.png: not a readable PNG file"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(Path("out/good.cut")));
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(StreamingTest, LinesHaveTheWidthOfTheFileTheModuleLoads) {
  // The input is replaced by a narrower file just before the module's load
  // opens it: every line is taken at the width the module decodes.
  WriteBytes(Path("wide.cut"), CutBytes(64, 2, {std::string("\xc0\x03\x00", 3), std::string("\xc0\x04\x00", 3)}));
  WriteBytes(Path("narrow.cut"), CutBytes(2, 2, {std::string("\x02\x05\x06\x00", 4), std::string("\x02\x07\x08\x00", 4)}));
  const CommandRun run = Cutconv("decode -o \"" + Path("out.png") + "\" \"" + Path("wide.cut") + "\"",
                                 {{"CUTCONV_TEST_SWAP_BEFORE_LOAD", Path("narrow.cut")}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(SanitizerReported(run.err)) << run.err;
  const PngImage png = Load(Path("out.png"));
  EXPECT_EQ(png.width, 2u);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(png.pixels, (std::vector<uint8_t>{5, 6, 7, 8}));
}

// Reads a decoded PNG back row by row (it is too large to hold in the test's
// own memory limit) and counts the pixels whose colour is not `want(x, y)`;
// the PNG must be `width` x `height` of 8 bits and of `kind` (with
// `paletteSize` entries, where that is not 0). The reader is
// gone on return, so the file can be removed (Windows removes no open file).
void CountWrongPixels(const std::string& png, uint32_t width, uint32_t height, PngKind kind, size_t paletteSize,
                      const std::function<Rgb(uint32_t x, uint32_t y)>& want, uint64_t* wrong) {
  cutconv::PngReader reader;
  std::string why;
  ASSERT_TRUE(reader.Open(png, {}, &why)) << why;
  const PngImage& back = reader.header();
  ASSERT_EQ(back.width, width);
  ASSERT_EQ(back.height, height);
  ASSERT_EQ(back.bitDepth, 8);
  ASSERT_EQ(back.kind, kind);
  if (paletteSize != 0) {
    ASSERT_EQ(back.palette.size(), paletteSize);
  }
  std::vector<uint8_t> row(back.rowBytes);
  *wrong = 0;
  for (uint32_t y = 0; y < height; ++y) {
    ASSERT_TRUE(reader.Row(row.data(), &why)) << why;
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb got = back.kind == PngKind::Grey ? Rgb{row[x], row[x], row[x]}
                      : row[x] < back.palette.size() ? back.palette[row[x]]
                                                     : Rgb{1, 2, 3};
      *wrong += got != want(x, y);
    }
  }
}

// A tall image's pixel, as an index into the case's colours.
uint32_t TallIndex(uint32_t x, uint32_t y, uint32_t colours) { return ((x / 127) * 7 + y) % colours; }

TEST_F(StreamingTest, TallImagesConvertBothWaysWithinAFewMebibytes) {
  if (const char* why = NoMemoryLimit()) GTEST_SKIP() << why;
  // 2048 x 8704: 17 Mi pixels, more than cutconv holds whole anywhere in
  // 20 MiB of address space; each kind by its own path (a palette, the grey
  // ramp, colours that take a first pass).
  constexpr uint32_t kWidth = 2048, kHeight = 8704;
  struct Case {
    const char* name;
    PngKind kind;
    uint32_t colours;
  };
  for (const Case& c : {Case{"palette", PngKind::Palette, 256}, Case{"grey", PngKind::Grey, 256},
                        Case{"rgb", PngKind::Rgb, 200}}) {
    SCOPED_TRACE(c.name);
    auto colour = [&](uint32_t i) {
      return c.kind == PngKind::Grey ? Rgb{uint8_t(i), uint8_t(i), uint8_t(i)}
                                     : Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
    };
    PngImage header;
    header.width = kWidth;
    header.height = kHeight;
    header.kind = c.kind;
    for (uint32_t i = 0; c.kind == PngKind::Palette && i < c.colours; ++i) header.palette.push_back(colour(i));
    const std::string in = Path(std::string(c.name) + ".png");
    {
      cutconv::PngWriter writer;
      ASSERT_TRUE(writer.Begin(in, header)) << writer.error();
      std::vector<uint8_t> row(kWidth * header.Channels());
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          const uint32_t i = TallIndex(x, y, c.colours);
          if (c.kind == PngKind::Rgb) {
            const Rgb v = colour(i);
            row[3 * x] = v.red, row[3 * x + 1] = v.green, row[3 * x + 2] = v.blue;
          } else {
            row[x] = static_cast<uint8_t>(i);
          }
        }
        ASSERT_TRUE(writer.Row(row.data())) << writer.error();
      }
      ASSERT_TRUE(writer.Finish()) << writer.error();
    }
    const std::string cut = Path(std::string(c.name) + ".cut"), out = Path(std::string(c.name) + "-back.png");
    const CommandRun encode = Limited("encode -o \"" + cut + "\" \"" + in + "\"", 20);
    ASSERT_EQ(encode.exitCode, 0) << encode.err;
    const CommandRun decode = Limited("decode -o \"" + out + "\" \"" + cut + "\"", 20);
    ASSERT_EQ(decode.exitCode, 0) << decode.err;

    uint64_t wrong = 0;
    CountWrongPixels(out, kWidth, kHeight, c.kind == PngKind::Grey ? PngKind::Grey : PngKind::Palette, 0,
                     [&](uint32_t x, uint32_t y) { return colour(TallIndex(x, y, c.colours)); }, &wrong);
    EXPECT_EQ(wrong, 0u);
    fs::remove(in);
    fs::remove(out);
  }
}

TEST_F(StreamingTest, EveryOrientationEncodesWithinAFewMebibytes) {
  if (const char* why = NoMemoryLimit()) GTEST_SKIP() << why;
  // A 2048 x 8704 palette image stored in each orientation comes back
  // upright under the same 20 MiB as the upright encode, with no pixel
  // limit: its rows wait in a scratch file, several bands of stored rows
  // and several groups of upright ones. Each case says which stored pixel
  // upright pixel (x, y) shows.
  constexpr uint32_t kWidth = 2048, kHeight = 8704, kColours = 256;
  struct Case {
    const char* orientation;
    bool exchanged;   // upright x runs down the stored columns
    bool mirrored;    // stored columns taken from the right
    bool upsideDown;  // stored rows taken from the bottom
  };
  PngImage header;
  header.width = kWidth;
  header.height = kHeight;
  header.kind = PngKind::Palette;
  for (uint32_t i = 0; i < kColours; ++i) header.palette.push_back(Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
  const std::string in = Path("stored.png");
  // Columns differ too, so that a mirror shows.
  auto storedIndex = [](uint32_t x, uint32_t y) { return TallIndex(x, y, kColours) ^ (x & 3); };
  {
    cutconv::PngWriter writer;
    ASSERT_TRUE(writer.Begin(in, header)) << writer.error();
    std::vector<uint8_t> row(kWidth);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) row[x] = static_cast<uint8_t>(storedIndex(x, y));
      ASSERT_TRUE(writer.Row(row.data())) << writer.error();
    }
    ASSERT_TRUE(writer.Finish()) << writer.error();
  }
  for (const Case& c : {Case{"top-right", false, true, false}, Case{"bottom-left", false, false, true},
                        Case{"bottom-right", false, true, true}, Case{"right-top", true, false, true},
                        Case{"left-top", true, false, false}, Case{"right-bottom", true, true, true},
                        Case{"left-bottom", true, true, false}}) {
    SCOPED_TRACE(c.orientation);
    const std::string cut = Path("turned.cut"), out = Path("upright.png");
    const CommandRun encode = Limited(std::string("encode --force --max-pixels 1 --orientation ") + c.orientation +
                                          " -o \"" + cut + "\" \"" + in + "\"",
                                      20);
    ASSERT_EQ(encode.exitCode, 0) << encode.err;
    EXPECT_TRUE(Temporaries().empty());
    const CommandRun decode = Limited("decode --force -o \"" + out + "\" \"" + cut + "\"", 20);
    ASSERT_EQ(decode.exitCode, 0) << decode.err;

    // The decoded palette is the input's, so colours compare as indices would.
    const uint32_t width = c.exchanged ? kHeight : kWidth, height = c.exchanged ? kWidth : kHeight;
    uint64_t wrong = 0;
    CountWrongPixels(out, width, height, PngKind::Palette, header.palette.size(),
                     [&](uint32_t x, uint32_t y) {
                       uint32_t storedX = c.exchanged ? y : x, storedY = c.exchanged ? x : y;
                       if (c.mirrored) storedX = kWidth - 1 - storedX;
                       if (c.upsideDown) storedY = kHeight - 1 - storedY;
                       return header.palette[storedIndex(storedX, storedY)];
                     },
                     &wrong);
    EXPECT_EQ(wrong, 0u);
    fs::remove(out);
  }
}

TEST_F(StreamingTest, KeepPartialWritesTheLinesBeforeTheFailingOne) {
  // Line 3 of 4 is cut off: refused whole by default; with --keep-partial
  // lines 1 and 2 stand, the rest are index 0, and the warning names line 3.
  WriteBytes(Path("x.cut"), CutBytes(3, 4, {std::string("\x83\x05\x00", 3), std::string("\x03\x01\x02\x03\x00", 5),
                                            std::string("\x83", 1)}));
  const CommandRun refused = Cutconv("decode -o \"" + Path("x.png") + "\" \"" + Path("x.cut") + "\"");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("line 3 of 4"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(Path("x.png")));
  EXPECT_TRUE(Temporaries().empty());

  const CommandRun kept = Cutconv("decode --keep-partial -o \"" + Path("x.png") + "\" \"" + Path("x.cut") + "\"");
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_NE(kept.err.find("x.cut: line 3 of 4 is short or does not decode"), std::string::npos) << kept.err;
  const PngImage png = Load(Path("x.png"));
  ASSERT_EQ(png.kind, PngKind::Grey);
  EXPECT_EQ(png.pixels, (std::vector<uint8_t>{5, 5, 5, 1, 2, 3, 0, 0, 0, 0, 0, 0}));

  // A file whose very first line fails keeps no line, but its size and palette.
  WriteBytes(Path("y.cut"), CutBytes(2, 2, {}));
  const CommandRun none = Cutconv("decode --keep-partial -o \"" + Path("y.png") + "\" \"" + Path("y.cut") + "\"");
  ASSERT_EQ(none.exitCode, 0) << none.err;
  EXPECT_NE(none.err.find("line 1 of 2"), std::string::npos) << none.err;
  EXPECT_EQ(Load(Path("y.png")).pixels, (std::vector<uint8_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace cutconv_test

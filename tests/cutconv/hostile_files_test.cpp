// Hostile PNG and CUT files through the built cutconv: sizes whose byte
// counts wrap 32 bits, truncated bodies, valid but huge images, turned
// frames too large to hold. Each must end in exit 1 with one message, no
// sanitizer report and no temporary left, and in a batch the other files
// must still be converted.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/cutconv/cutconv_run.h"

namespace {

using namespace cutconv_test;

// One row of the table below: a maker writes the file, the command runs on it, and its single
// error line must contain the message.
struct HostileCase {
  const char* name;
  // OUT stands for the output path without its extension, which the command text adds itself.
  const char* command;  // with IN for the hostile file
  const char* message;  // part of the one line on standard error
  // Writes the hostile file at `path`.
  bool (*make)(const std::string& path);
};

// The width is one past 65535, so encode refuses the size. At 4295032832 pixels the image still
// passes a limit raised to 9000000000, and rotate has to face its real size.
bool WrappingGrey(const std::string& path) {
  // 65536 x 65537 one-byte pixels: 65536 * 65537 wraps to 65536 in 32 bits.
  return WriteDeclaredPng(path, 65536, 65537, 8, PNG_COLOR_TYPE_GRAY, 3, 0x41);
}
// Its 536936448 pixels stay below the raised limit of 900000000, so there it is the byte count and
// not the pixel count that must be handled.
bool WrappingRgba16(const std::string& path) {
  // 65536 x 8193 pixels of 8 bytes: 524288 * 8193 wraps to 524288.
  return WriteDeclaredPng(path, 65536, 8193, 16, PNG_COLOR_TYPE_RGB_ALPHA, 2, 0x41);
}
// 2.7 billion bytes of pixels are declared, past 2^31 but below 2^32, and only one row is present.
bool HugeRgbTruncated(const std::string& path) {
  return WriteDeclaredPng(path, 30000, 30000, 8, PNG_COLOR_TYPE_RGB, 1, 7);
}
// At 60000 pixels no size limit is involved. The file ends after 20 of its 200 rows, so the
// failure has to come from reading them.
bool SmallRgbTruncated(const std::string& path) {
  return WriteDeclaredPng(path, 300, 200, 8, PNG_COLOR_TYPE_RGB, 20, 7);
}
// Packed, the picture takes only 50 MB, but rotate's limit counts pixels, and here there are 400
// million.
bool HugeValid(const std::string& path) {
  // Complete and valid: 20000 x 20000 pixels, one bit each.
  return WriteDeclaredPng(path, 20000, 20000, 1, PNG_COLOR_TYPE_GRAY, 20000, 0);
}
bool WideLine(const std::string& path) {
  return WriteDeclaredPng(path, 65536, 1, 8, PNG_COLOR_TYPE_GRAY, 1, 9);
}
// Both sides are within 65535, so encode accepts the size and, with a turning orientation, meets
// the missing rows.
bool HugeGreyTruncated(const std::string& path) {
  // 65535 x 40000 grey, cut off after its first row.
  return WriteDeclaredPng(path, 65535, 40000, 8, PNG_COLOR_TYPE_GRAY, 1, 7);
}
// The signature is right, so a check of the first eight bytes passes and the error must come from
// what follows.
bool NotAPng(const std::string& path) {
  WriteBytes(path, std::string("\x89PNG\r\n\x1a\n", 8) + "garbage after the signature");
  return true;
}
// The first line is complete: a run of four and a terminator. The second announces three literal
// pixels but holds one byte.
bool CutWithShortLine(const std::string& path) {
  WriteBytes(path, CutBytes(4, 2, {std::string("\x84\x07\x00", 3), std::string("\x03\x41", 2)}));
  return true;
}
// Declares the largest size that two 16-bit words can state, with no line record behind it.
bool CutHeaderOnly(const std::string& path) {
  WriteBytes(path, CutBytes(65535, 65535, {}));
  return true;
}

// An image of more than 4 GiB: a 32-bit process cannot address it; a 64-bit
// one can, and finds that the file holds only its first rows.
constexpr const char* kBeyondAddressSpace = sizeof(void*) == 4 ? "more memory than this process can address"
                                                                : "not a readable PNG file";

// Several files appear under more than one command, because encode and rotate check sizes
// differently: the same truncated RGB file is unreadable to encode but over the limit for rotate.
const HostileCase kHostile[] = {
    {"wrapping grey, encode", "encode -o OUT.cut IN", "larger than 65535 x 65535", WrappingGrey},
    {"wrapping grey, rotate", "rotate IN OUT.png --angle 90", "above the limit", WrappingGrey},
    {"wrapping grey, rotate with the limit raised", "rotate --max-pixels 9000000000 IN OUT.png --angle 90",
     kBeyondAddressSpace, WrappingGrey},
    {"wrapping RGBA16, encode", "encode -o OUT.cut IN", "larger than 65535 x 65535", WrappingRgba16},
    {"wrapping RGBA16, rotate with the limit raised", "rotate --max-pixels 900000000 IN OUT.png --angle 90",
     kBeyondAddressSpace, WrappingRgba16},
    {"30000 x 30000 RGB, truncated, encode", "encode -o OUT.cut IN", "not a readable PNG file", HugeRgbTruncated},
    {"30000 x 30000 RGB, truncated, rotate", "rotate IN OUT.png --angle 10", "above the limit",
     HugeRgbTruncated},
    {"300 x 200 RGB, truncated, encode", "encode -o OUT.cut IN", "not a readable PNG file", SmallRgbTruncated},
    {"300 x 200 RGB, truncated, rotate", "rotate IN OUT.png --angle 10", "not a readable PNG file",
     SmallRgbTruncated},
    {"65535 x 40000, truncated, encode turned", "encode --orientation right-top -o OUT.cut IN",
     "not a readable PNG file", HugeGreyTruncated},
    {"20000 x 20000, valid, rotate", "rotate IN OUT.png --angle 180", "above the limit", HugeValid},
    {"65536 x 1 turned by 30 degrees", "rotate IN OUT.png --angle 30", "the turned frame", WideLine},
    {"65536 x 1 turned by 90 degrees, limit 65535", "rotate --max-pixels 65535 IN OUT.png --angle 90",
     "above the limit", WideLine},
    {"not a PNG", "encode -o OUT.cut IN", "not a readable PNG file", NotAPng},
    {"CUT with a short line, decode", "decode -o OUT.png IN", "a line record is short", CutWithShortLine},
    {"CUT header only, decode", "decode -o OUT.png IN", "not a well-formed CUT file", CutHeaderOnly},
    {"CUT header only, info", "info IN", "not a well-formed CUT file", CutHeaderOnly},
};

std::string Substitute(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the placeholder is
  // not expanded again. The placeholder must not be empty, as an empty one would match without
  // end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(CutconvTest, HostileInputsFailWithOneMessageAndLeaveNothing) {
  for (const HostileCase& c : kHostile) {
    SCOPED_TRACE(c.name);
    const std::string input = Path("hostile");
    ASSERT_TRUE(c.make(input));
    // The quotes close before the extension, as in "dir/out".cut, and the shell joins the two
    // parts into one argument.
    const std::string command =
        Substitute(Substitute(c.command, "IN", "\"" + input + "\""), "OUT", "\"" + Path("out") + "\"");
    const CommandRun run = Cutconv(command);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(CountLines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(SanitizerReported(run.err)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    // All three names are checked whatever the command, so an output of the wrong kind is noticed
    // too.
    for (const char* output : {"out.cut", "out.PAL", "out.png"}) EXPECT_FALSE(fs::exists(Path(output))) << output;
    fs::remove(input);
  }
}

TEST_F(CutconvTest, AHostileFileInABatchFailsAloneAndTheOthersAreConverted) {
  PngImage good;
  good.kind = PngKind::Palette;
  good.width = 9;
  good.height = 4;
  good.palette = {{1, 2, 3}, {200, 100, 50}, {9, 9, 9}};
  good.Allocate();
  for (size_t i = 0; i < good.pixels.size(); ++i) good.pixels[i] = static_cast<uint8_t>(i % 3);
  Save(Path("good0.png"), good);
  Save(Path("good1.png"), good);
  ASSERT_TRUE(WrappingGrey(Path("wrap.png")));
  ASSERT_TRUE(HugeRgbTruncated(Path("huge.png")));
  // The two bad files stand between the good ones, so good1.png is converted only if the batch
  // goes on after a failure.
  const std::string inputs = " " + Path("good0.png") + " " + Path("wrap.png") + " " + Path("huge.png") +
                             " " + Path("good1.png");
  // hardware_concurrency may return 0, so max keeps the second round at two workers or more.
  for (unsigned jobs : {1u, std::max(2u, std::thread::hardware_concurrency())}) {
    SCOPED_TRACE(jobs);
    // The second round runs without --force, so the outputs of the first have to go.
    fs::remove_all(Path("out"));
    const CommandRun run = Cutconv("encode --jobs " + std::to_string(jobs) + " -d " + Path("out") + inputs);
    EXPECT_EQ(run.exitCode, 1);
    // One line for each failed file and one for the summary.
    EXPECT_EQ(CountLines(run.err), 3u) << run.err;
    EXPECT_NE(run.err.find("cutconv: 2 converted, 2 failed, 0 skipped\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("wrap.png: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("huge.png: "), std::string::npos) << run.err;
    EXPECT_FALSE(SanitizerReported(run.err)) << run.err;
    EXPECT_EQ(CountLines(run.out), 2u) << run.out;
    for (const char* output : {"out/good0.cut", "out/good0.PAL", "out/good1.cut", "out/good1.PAL"})
      EXPECT_TRUE(fs::exists(Path(output))) << output;
    for (const char* output : {"out/wrap.cut", "out/wrap.PAL", "out/huge.cut", "out/huge.PAL"})
      EXPECT_FALSE(fs::exists(Path(output))) << output;
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
}

TEST_F(CutconvTest, MaxPixelsIsAUsageErrorWhenNotAPositiveNumber) {
  // The last value has twenty digits and exceeds 2^64 - 1, so it must be refused and not wrapped
  // into some smaller limit.
  for (const char* value : {"0", "-5", "12x", "", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    // This test never creates a.png, so exit code 2 instead of 1 shows that the option is judged
    // before the input is opened.
    EXPECT_EQ(Cutconv(std::string("encode --max-pixels \"") + value + "\" " + Path("a.png")).exitCode, 2);
  }
}

}  // namespace

// What cutconv says, through the built binary: which CUT problem a file
// has, what a file given where a PNG is read really is, the companion
// palette's missing entries and declared levels, the turned frame before a
// rotation, outputs named for another format, and the option errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cutconv/cutconv_run.h"

namespace {

using namespace cutconv_test;

// Runs the cutconv binary on small files written by the tests and looks for exact wording in what
// it prints, so a change to a quoted message must be made here too. Rows of SaidCase share one
// parameterised test, which writes the bytes, runs a command on them and searches the error
// output; the tests after it need several files or runs and set these up themselves. Those on
// PaletteNotesTest first encode an image, because they alter the PAL file that encode leaves
// beside the CUT file. Exit codes are checked with the text: 1 where a file or limit is refused, 2
// where the command line is wrong, 0 where a note is enough.
struct SaidCase {
  // Becomes part of the test's name, so it must be unique within the table and hold only
  // characters googletest accepts there, such as letters and digits.
  const char* name;
  std::string bytes;  // the input file
  const char* command;  // "info", "decode -o OUT", ...: the input follows
  int exitCode;
  // Parts that must each occur somewhere in the error output; their order is not checked, and text
  // around them may change freely.
  std::vector<std::string> errHas;
};

class SaidTest : public CutconvTest, public testing::WithParamInterface<SaidCase> {};

TEST_P(SaidTest, NamesTheProblem) {
  const SaidCase& c = GetParam();
  // The name is in.cut whatever the bytes are, so a row such as APngGivenAsCut passes only if the
  // kind is told from the content and not from the extension.
  WriteBytes(Path("in.cut"), c.bytes);
  std::string command = c.command;
  // The output path is known only at run time, so rows write OUT for it: "decode -o OUT" becomes
  // "decode -o " and the path of out.png. The info rows have no OUT, find gives npos, and the
  // command stays as it is.
  if (const size_t out = command.find("OUT"); out != std::string::npos) command.replace(out, 3, Path("out.png"));
  const CommandRun run = Cutconv(command + " " + Path("in.cut"));
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  for (const std::string& part : c.errHas)
    EXPECT_NE(run.err.find(part), std::string::npos) << "want: " << part << "\nhave: " << run.err;
  EXPECT_FALSE(SanitizerReported(run.err)) << run.err;
}

// The lengths are given because the bytes hold zeros, at which a plain C string would end. The PNG
// start is 16 bytes: 8 of signature, 4 of chunk length and 4 of chunk type. The JPEG start is 11.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kJpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
std::string PalHeader() {
  // The 40 header bytes and 2008 more make 2048, the full size of a PAL file, so the file is
  // recognised as a palette and not as a damaged one. Entries are all zero, since the refusal does
  // not depend on colours.
  std::string pal(40, '\0');
  pal[0] = 'A', pal[1] = 'H', pal[6] = 10;
  return pal + std::string(2008, '\0');
}
// Three lines of 2 pixels: runs of 2.
const std::string kRun("\x82\x05\x00", 3);

// Each CUT problem by its kind, through info and decode.
INSTANTIATE_TEST_SUITE_P(
    CutProblems, SaidTest,
    testing::Values(
        SaidCase{"Empty", "", "info", 1, {"in.cut: not a well-formed CUT file: the file is empty"}},
        SaidCase{"ShorterThanAHeader", std::string("\x02\x00\x03", 3), "info", 1, {"the file is 3 bytes, shorter than the 6-byte"}},
        SaidCase{"HeaderAlone", CutBytes(2, 3, {}), "decode -o OUT", 1,
                 {"the file is a header alone (2 x 3), without its 3 lines"}},
        SaidCase{"WidthZero", CutBytes(0, 3, {kRun, kRun, kRun}), "decode -o OUT", 1,
                 {"its header gives a width of 0 (0 x 3)"}},
        SaidCase{"ReservedWordNotZero", std::string("\x02\x00\x03\x00\x07\x00", 6) + CutBytes(2, 3, {kRun, kRun, kRun}).substr(6),
                 "info", 1, {"in.cut: not a well-formed CUT file: its header's reserved word is 7, not 0 (2 x 3)"}},
        SaidCase{"EndsAfterALine", CutBytes(2, 3, {kRun}), "decode -o OUT", 1,
                 {"the file ends after 1 of its 3 lines"}},
        SaidCase{"EndsInALine", CutBytes(2, 3, {kRun, kRun}).substr(0, 6 + 5 + 3), "decode -o OUT", 1,
                 {"the file ends in line 2 of 3"}},
        SaidCase{"LineDoesNotDecode", CutBytes(2, 3, {kRun, std::string("\x05\x01\x00", 3), kRun}), "decode -o OUT",
                 1, {"line 2 of 3 does not decode"}},
        SaidCase{"APngGivenAsCut", kPng, "info", 1, {"it is a PNG image, not a CUT file"}},
        SaidCase{"APalGivenAsCut", PalHeader(), "decode -o OUT", 1, {"it is a PAL palette file, not a CUT file"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file given where a PNG is read is named by its first bytes, with a
// command that converts it.
TEST_F(CutconvTest, AFileThatIsNotAPngIsNamedWithAConversion) {
  struct Kind {
    const char* file;
    std::string bytes;
    const char* kind;
  };
  // After "BM" and 12 more bytes, 14 in all, comes the info header, which starts with its own size
  // as a little-endian number: 0x28 is 40.
  std::string bmp = std::string("BM") + std::string(12, '\0') + std::string("\x28\0\0\0", 4) + std::string(40, '\0');
  const Kind kinds[] = {{"photo.jpg", kJpeg, "a JPEG image"},
                        {"anim.gif", "GIF89a\x01\x00\x01\x00", "a GIF image"},
                        {"scan.bmp", bmp, "a BMP image"},
                        {"scan.tif", std::string("II*\0\x08\0\0\0", 8), "a TIFF image"},
                        {"web.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "a WebP image"}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.file);
    WriteBytes(Path(k.file), k.bytes);
    const CommandRun encode = Cutconv("encode -o " + Path("x.cut") + " " + Path(k.file));
    EXPECT_EQ(encode.exitCode, 1);
    // Cuts at the last dot, so photo.jpg gives the stem photo with its directory kept. The
    // suggested command names its result from this stem.
    const std::string stem = Path(k.file).substr(0, Path(k.file).rfind('.'));
    // The newline at the end of the expected text shows that nothing follows the suggested
    // command. Encode's suggestion also reduces the colours to 256 and asks for PNG8, a palette
    // image.
    EXPECT_NE(encode.err.find(Path(k.file) + ": not a PNG file: it is " + k.kind +
                              "; convert it first, for example with ImageMagick: convert " + Path(k.file) +
                              " -colors 256 PNG8:" + stem + ".png\n"),
              std::string::npos)
        << encode.err;
    // Rotate gets the same file but must suggest a plain conversion, without the colour reduction:
    // the expected text has the stem straight after the input path.
    const CommandRun rotate = Cutconv("rotate -a 10 " + Path(k.file) + " " + Path("x.png"));
    EXPECT_EQ(rotate.exitCode, 1);
    EXPECT_NE(rotate.err.find(std::string("it is ") + k.kind + "; convert it first, for example with ImageMagick: "
                              "convert " + Path(k.file) + " " + stem + ".png\n"),
              std::string::npos)
        << rotate.err;
  }
}

// A palette file made by encode, and the same file cut short or with
// other declared maxima.
class PaletteNotesTest : public CutconvTest {
 protected:
  // x.cut of 3 pixels with the colours of entries 0, 100 and 200; x.PAL.
  void MakeImage() {
    PngImage image;
    image.kind = PngKind::Palette;
    image.width = 3;
    image.height = 1;
    // 201 entries are the fewest that make index 200 valid. The filler colour differs from the two
    // set below, so a lookup that lands on a wrong entry shows up.
    image.palette.assign(201, Rgb{1, 1, 1});
    image.palette[100] = {63, 31, 0};
    image.palette[200] = {10, 20, 30};
    image.Allocate();
    image.pixels = {0, 100, 200};
    Save(Path("x.png"), image);
    // This run also writes x.PAL, which the tests then change. An ASSERT can stand only in a
    // function returning void, and a failure leaves this helper alone, not the test that called
    // it.
    ASSERT_EQ(Cutconv("encode -o " + Path("x.cut") + " " + Path("x.png")).exitCode, 0);
  }
};

TEST_F(PaletteNotesTest, AShortPalSaysHowManyEntriesItHolds) {
  MakeImage();
  // Entries take 6 bytes and do not cross a 512-byte block. The first block holds the 40-byte
  // header and 78 entries; the 488 bytes left of the second hold 81 whole ones, so 78 + 81 = 159.
  // Counting straight on from the header would give 160.
  fs::resize_file(Path("x.PAL"), 1000);  // entries 0 to 158 whole
  const CommandRun info = Cutconv("info " + Path("x.cut"));
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("x.PAL exists but holds 159 of its 256 entries; the rest are black"), std::string::npos)
      << info.out;
  // The note for a complete palette must not appear beside the one for a short palette.
  EXPECT_EQ(info.out.find("its colours are used"), std::string::npos) << info.out;
  const CommandRun json = Cutconv("info --json " + Path("x.cut"));
  EXPECT_NE(json.out.find("\"paletteEntries\":159"), std::string::npos) << json.out;
  const CommandRun decode = Cutconv("decode -o " + Path("y.png") + " " + Path("x.cut"));
  EXPECT_EQ(decode.exitCode, 0) << decode.err;
  EXPECT_NE(decode.err.find("x.PAL is 1000 bytes, not 2048: it holds 159 of the 256 entries, and the other 97 are "
                            "black"),
            std::string::npos)
      << decode.err;
  const PngImage back = Load(Path("y.png"));
  // Looks the colour up through the pixel's index, so the check does not depend on where decode
  // places it in the PNG palette. Entry 100 lies below 159 and so survives the cut.
  EXPECT_EQ(back.palette.at(back.pixels.at(1)), (Rgb{63, 31, 0}));
}

TEST_F(PaletteNotesTest, ADeclaredMaximumOtherThan255IsWarnedAndScaledOnRequest) {
  MakeImage();
  {
    // Opening for both reading and writing keeps the rest of the file; writing alone would empty
    // it. The enclosing block closes the stream, so the new bytes are on disk before cutconv reads
    // them.
    std::fstream pal(Path("x.PAL"), std::ios::in | std::ios::out | std::ios::binary);
    pal.seekp(14);
    // Three 16-bit little-endian numbers from byte 14, one for each of red, green and blue: 3F 00
    // is 63.
    pal.write("\x3F\0\x3F\0\x3F\0", 6);  // levels up to 63
  }
  const CommandRun info = Cutconv("info " + Path("x.cut"));
  EXPECT_NE(info.err.find("x.PAL declares its largest levels as 63, 63, 63, not 255"), std::string::npos)
      << info.err;
  const CommandRun plain = Cutconv("decode -o " + Path("plain.png") + " " + Path("x.cut"));
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(plain.err.find("(--scale-pal-levels scales them"), std::string::npos) << plain.err;
  const PngImage asStored = Load(Path("plain.png"));
  // Without the option a declared maximum changes nothing but the messages: the stored levels come
  // through as they are.
  EXPECT_EQ(asStored.palette.at(asStored.pixels.at(1)), (Rgb{63, 31, 0}));
  const CommandRun scaled = Cutconv("decode --scale-pal-levels -o " + Path("scaled.png") + " " + Path("x.cut"));
  EXPECT_EQ(scaled.exitCode, 0) << scaled.err;
  EXPECT_NE(scaled.err.find("its levels were scaled to 255 (--scale-pal-levels)"), std::string::npos) << scaled.err;
  const PngImage back = Load(Path("scaled.png"));
  // 63 * 255 / 63 = 255; 31 * 255 / 63 = 125.48, rounded 125; 10 -> 40.48, 20 -> 80.95, 30 -> 121.43.
  EXPECT_EQ(back.palette.at(back.pixels.at(1)), (Rgb{255, 125, 0}));
  // The green level tells rounding from truncation: 80.95 must give 81, where cutting off the
  // fraction would give 80.
  EXPECT_EQ(back.palette.at(back.pixels.at(2)), (Rgb{40, 81, 121}));
}

TEST_F(CutconvTest, ADecodeWithoutItsPalSaysSo) {
  WriteBytes(Path("x.cut"), CutBytes(2, 1, {kRun}));
  const CommandRun decode = Cutconv("decode -o " + Path("x.png") + " " + Path("x.cut"));
  // A missing palette is a note, not a failure: the image is still written.
  EXPECT_EQ(decode.exitCode, 0) << decode.err;
  EXPECT_NE(decode.err.find(Path("x.cut") + ": the companion palette " + Path("x.PAL") +
                            " does not exist; written with the grey ramp"),
            std::string::npos)
      << decode.err;
}

// The frame is checked as the kernel will make it: 100 x 100 by 45 degrees
// is 141 x 140 (19740 pixels), before anything is turned.
TEST_F(CutconvTest, TheTurnedFrameIsCheckedExactlyBeforeTheRotation) {
  PngImage image;
  image.width = image.height = 100;
  image.Allocate();
  Save(Path("in.png"), image);
  // The input has 10000 pixels, well under the limit, so only the size of the turned frame can
  // cause this refusal.
  const CommandRun refused = Cutconv("rotate -a 45 --max-pixels 19739 " + Path("in.png") + " " + Path("out.png"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("the turned frame: an image of 141 x 140 pixels is above the limit of 19739"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("RESULT_"), std::string::npos) << refused.err;
  // One pixel more is exactly 141 * 140 = 19740, which shows that the limit itself is still
  // allowed.
  const CommandRun fits = Cutconv("rotate -a 45 --max-pixels 19740 " + Path("in.png") + " " + Path("out.png"));
  EXPECT_EQ(fits.exitCode, 0) << fits.err;
  EXPECT_NE(fits.out.find("(141 x 140)"), std::string::npos) << fits.out;
}

// cutconv's own refusals are words alone; the module's carry its code.
TEST_F(CutconvTest, OwnRefusalsCarryNoModuleCode) {
  // What is held whole is bounded, such as an image to rotate.
  Save(Path("x.png"), Abbb());
  const CommandRun limit = Cutconv("rotate --angle 90 --max-pixels 1 " + Path("x.png") + " " + Path("y.png"));
  EXPECT_EQ(limit.exitCode, 1);
  EXPECT_NE(limit.err.find("above the limit of 1 pixels (raise it with --max-pixels)\n"), std::string::npos)
      << limit.err;
  EXPECT_EQ(limit.err.find("RESULT_"), std::string::npos) << limit.err;
}

// An output whose name says another format, and option errors that name
// what was typed.
TEST_F(CutconvTest, UsageErrorsSayWhatWasTyped) {
  WriteBytes(Path("x.cut"), CutBytes(2, 1, {kRun}));
  struct Case {
    std::string arguments;
    std::string message;
  };
  // The directory must exist, so that --files-from meets a directory and not a missing file.
  fs::create_directories(Path("names"));
  const Case cases[] = {
      {"decode -o " + Path("y.jpg") + " " + Path("x.cut"),
       "decode would write a PNG file under the name " + Path("y.jpg") + ", which says a JPEG file"},
      {"encode -o " + Path("y.png") + " " + Path("x.png"), "which says a PNG file; give a name ending in .cut"},
      {"decode -o png:- " + Path("x.cut"), "a prefix such as 'png:' means nothing here; for standard output give -o -"},
      {"info -format " + Path("x.cut"), "unknown option '-format' (long options start with --)"},
      {"info -fq " + Path("x.cut"), "option -f does not apply to info"},
      {"encode --orientation up " + Path("x.png"), "give one of top-left, top-right,"},
      {"info --files-from " + Path("names"), "it is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandRun run = Cutconv(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(Path("y.jpg")));
  // The bundle reads as -q, -f and -o with the next argument as its value; -q is what leaves the
  // standard output empty.
  const CommandRun bundled = Cutconv("decode -qfo " + Path("y.png") + " " + Path("x.cut"));
  EXPECT_EQ(bundled.exitCode, 0) << bundled.err;
  EXPECT_EQ(bundled.out, "");
}

// The general help names as common only what every command takes; encode's
// help says what --exact files do to other readers and how to reduce colours.
TEST_F(CutconvTest, HelpSaysWhatEachCommandTakes) {
  const CommandRun help = Cutconv("help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.find("--max-pixels"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("--module"), std::string::npos) << help.out;
  const CommandRun encode = Cutconv("help encode");
  EXPECT_NE(encode.out.find("FreeImage crashed on 7"), std::string::npos) << encode.out;
  EXPECT_NE(encode.out.find("convert in.png -colors 256 PNG8:out.png"), std::string::npos) << encode.out;
  EXPECT_NE(encode.out.find("the CUT file of the one input"), std::string::npos) << encode.out;
}

}  // namespace

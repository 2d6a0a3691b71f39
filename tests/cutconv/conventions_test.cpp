// The command-line habits cutconv keeps, through the built binary: one row
// per convention (help and version, unknown commands before any file, both
// ways of giving a value, whole numbers, options that do not apply, - for
// standard input and output, --files-from, -q and -v, error lines that name
// the path and the system's reason, info's labels and JSON Lines, the hint
// for a lowercase .pal), and one row per colour rule of encode and rotate.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/cutconv/cutconv_run.h"

namespace {

using namespace cutconv_test;

// Rows fill this aggregate by position, so the order of the fields is part of the table's format.
// The fields with defaults stand last and let a short row stop early; a row that gives `check` has
// to spell out the lists and the flag before it.
struct ConventionCase {
  // It ends the generated test name, so it must be unique in the table and hold nothing but
  // letters, digits and underscores, as GoogleTest demands. The fixture also puts it into the path
  // of the test's folder.
  const char* name;
  // Arguments after the program; {NAME} stands for the quoted path of NAME
  // in the test's folder, {CUTCONV} for the program (after a pipe).
  const char* arguments;
  // Rows expect 0 for success, 1 when an input or output file fails, and 2 when the command line
  // or the list of names is refused. In a row with a pipe this is the status of the last program,
  // which is how the shell reports a pipeline.
  int exitCode;
  // The parts are looked for one by one as substrings, so their order in the output does not
  // matter, and an empty list checks nothing.
  std::vector<std::string> outHas;  // parts of standard output; {NAME} as above, unquoted
  std::vector<std::string> errHas;
  std::vector<std::string> outLacks = {};
  std::vector<std::string> errLacks = {};
  // Set on the row whose file name holds the byte FF, and on the one that needs lower.pal and
  // lower.PAL to be different files.
  bool posixShellOnly = false;  // names or files the Windows command line cannot pass
  // Runs after the text checks, for what substrings cannot show, such as the bytes of a written
  // file or the number of lines. `folder` ends in a separator, so a file name can be appended to
  // it directly.
  std::function<void(const std::string& folder, const CommandRun& run)> check = {};
};

// WithParamInterface is added beside the fixture because CutconvTest already derives from
// testing::Test; testing::TestWithParam would bring in a second Test base.
class ConventionTest : public CutconvTest, public testing::WithParamInterface<ConventionCase> {
 protected:
  // {NAME} -> the path of NAME, quoted when `quote`.
  std::string Expand(const std::string& text, bool quote) const {
    // Copies the text and swaps each {NAME} on the way: with `quote`, info {p.cut} becomes info
    // "FOLDER/p.cut". Nothing is escaped, so an expected part cannot contain a literal pair of
    // braces; it would be taken for a file name.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      // An opening brace without a closing one after it gives npos, as an ordinary character does,
      // and is copied unchanged.
      const size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
      if (close == std::string::npos) {
        out += text[i];
        continue;
      }
      const std::string name = text.substr(i + 1, close - i - 1);
      // CUTCONV is reserved for the program, so a row cannot use it as a file name. Other names
      // need not exist: {nothing.cut} is merely a path in the folder.
      const std::string path = name == "CUTCONV" ? std::string(CUTCONV_PATH) : Path(name);
      // The quotes keep a path with spaces one argument of the shell. Expected output is expanded
      // without them, since messages print the bare path.
      out += quote ? "\"" + path + "\"" : path;
      // Moves to the closing brace; the loop's own step then passes it, so the name is not copied
      // a second time.
      i = close;
    }
    return out;
  }
};

TEST_P(ConventionTest, HoldsThroughTheBinary) {
  const ConventionCase& c = GetParam();
  // Skipping comes before any file is made, as such a row has nothing to test there.
  if (c.posixShellOnly && UnderWindowsShell()) GTEST_SKIP() << "not on the Windows command line";
  // Every row finds the same files: a palette PNG, its CUT pair, a list.
  Save(Path("p.png"), Abbb());
  // Writes p.cut and its companion p.PAL, which the copies below and many rows read. It is an
  // ASSERT because a failure here would make the rows fail for reasons that have nothing to do
  // with their convention.
  ASSERT_EQ(Cutconv("encode -q -o " + Path("p.cut") + " " + Path("p.png")).exitCode, 0);
  // The same path stands in the list twice on purpose: info prints two lines for p.cut, one of
  // sizes and one about the palette, so the rows that read the list expect 4 lines. One entry lost
  // or read twice changes that count.
  WriteBytes(Path("list.txt"), Path("p.cut") + "\n" + Path("p.cut") + "\n");
  // The NUL is built with a length because the literal "\0", appended as a C string, adds nothing.
  // The last name is ended by a NUL too, and the expected 4 lines show that no empty name follows
  // it.
  WriteBytes(Path("list0.txt"), Path("p.cut") + std::string(1, '\0') + Path("p.cut") + std::string(1, '\0'));
  // A valid pair under lowercase extensions: the CUT file is readable, but its palette is not at
  // lower.PAL, which is the case the hint is for.
  WriteBytes(Path("lower.cut"), Slurp(Path("p.cut")));
  WriteBytes(Path("lower.pal"), Slurp(Path("p.PAL")));
  // The JSON row quotes numbers that come from this text, read as little-endian words: "no" is
  // 28526, "t " is 8308 and "a " is 8289. They fall on width, height and the reserved word, so
  // changing the text changes the expected message.
  WriteBytes(Path("junk.cut"), "not a CUT file");

  const CommandRun run = Cutconv(Expand(c.arguments, true));
  // This and the checks below are EXPECTs, so one run of a failing row reports all the differences
  // at once.
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  for (const std::string& part : c.outHas)
    EXPECT_NE(run.out.find(Expand(part, false)), std::string::npos) << "want in stdout: " << part << "\nhave: " << run.out;
  for (const std::string& part : c.errHas)
    EXPECT_NE(run.err.find(Expand(part, false)), std::string::npos) << "want in stderr: " << part << "\nhave: " << run.err;
  // Absent parts are expanded the same way, so a row can demand that a particular path is not
  // mentioned. Keeping {nothing.cut} out of the messages is how the rows show that a command was
  // settled before its files were looked at.
  for (const std::string& part : c.outLacks)
    EXPECT_EQ(run.out.find(Expand(part, false)), std::string::npos) << "not in stdout: " << part << "\nhave: " << run.out;
  for (const std::string& part : c.errLacks)
    EXPECT_EQ(run.err.find(Expand(part, false)), std::string::npos) << "not in stderr: " << part << "\nhave: " << run.err;
  // A default std::function is empty and calling it would throw, hence the test. Path("") yields
  // the folder with a trailing separator, on which the checks rely.
  if (c.check) c.check(Path(""), run);
}

// Every line of standard output is one JSON object.
void JsonLines(const std::string&, const CommandRun& run) {
  // Without this, empty output would skip the loop and pass.
  ASSERT_FALSE(run.out.empty());
  size_t start = 0;
  while (start < run.out.size()) {
    const size_t end = run.out.find('\n', start);
    // Has to stop the helper: with npos as the end, the arithmetic below would no longer describe
    // a line.
    ASSERT_NE(end, std::string::npos) << "the last line has no newline";
    const std::string line = run.out.substr(start, end - start);
    // An object spread over several lines would lack a brace at one end of some line, so both ends
    // are looked at.
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
    // Steps over the newline; after the last line `start` equals the size and the loop ends.
    start = end + 1;
  }
}

// Columns are name, arguments, exit code, parts wanted in standard output and in standard error,
// parts unwanted in each, the POSIX flag and the extra check. Several figures follow from Abbb():
// 4 x 1 pixels make a padded size of 4, and the file has 13 bytes, which are 6 of header, 2 of
// line count and 5 of packets once the portable form has dropped the empty packet. Changing that
// picture or its encoding means changing these rows.
INSTANTIATE_TEST_SUITE_P(
    Conventions, ConventionTest,
    testing::Values(
        ConventionCase{"ShortHelp", "-h", 0, {"usage: cutconv COMMAND"}, {}},
        ConventionCase{"LongHelp", "--help", 0, {"usage: cutconv COMMAND"}, {}},
        ConventionCase{"HelpCommand", "help rotate", 0, {"usage: cutconv rotate", "--fill COLOUR"}, {}},
        ConventionCase{"CommandHelpBeforeFileChecks", "decode {nothing.cut} --help", 0, {"usage: cutconv decode"},
                       {}, {}, {"nothing.cut"}},
        ConventionCase{"ShortVersion", "-V", 0, {"cutconv "}, {}},
        ConventionCase{"LongVersion", "--version", 0, {"cutconv "}, {}},
        ConventionCase{"UnknownCommandBeforeFileChecks", "frobnicate {nothing.cut}", 2, {},
                       {"unknown command 'frobnicate'"}, {}, {"nothing.cut"}},
        // A bare file name first is no command, not an encode of it.
        ConventionCase{"BareFileNameIsNoCommand", "{p.png} -f", 2, {}, {"unknown command '{p.png}'"}},
        ConventionCase{"ValueWithEquals", "info --jobs=2 {p.cut}", 0, {"4 x 1"}, {}},
        ConventionCase{"ValueApart", "info --jobs 2 {p.cut}", 0, {"4 x 1"}, {}},
        ConventionCase{"NumbersWhole", "info --jobs 2x {p.cut}", 2, {}, {"--jobs takes a whole number"}},
        ConventionCase{"OptionNotForTheCommand", "decode --exact {p.cut}", 2, {},
                       {"option --exact does not apply to decode"}},
        // Standard output is compared as text by the fixture (line ends
        // folded), so the images are checked by piping them on.
        ConventionCase{"DecodeToStandardOutput", "decode -o - {p.cut}", 0, {"\x89PNG"}, {"-> standard output"},
                       {"->"}},
        ConventionCase{"DecodeToAPipeIntoEncode",
                       "decode -q -o - {p.cut} | {CUTCONV} encode - -o {piped.cut}", 0,
                       {"standard input -> {piped.cut}"}, {}, {}, {}, false,
                       [](const std::string& folder, const CommandRun&) {
                         // The PNG in the pipe has to carry the indices unchanged for the second
                         // CUT file to equal the first byte for byte.
                         EXPECT_EQ(Slurp(folder + "piped.cut"), Slurp(folder + "p.cut"));
                         // The palette is a file of its own, so equal CUT bytes say nothing about
                         // the colours; it is compared separately.
                         EXPECT_EQ(Slurp(folder + "piped.PAL"), Slurp(folder + "p.PAL"));
                       }},
        ConventionCase{"EncodeFromStandardInput", "encode - -o {in.cut} < {p.png}", 0,
                       {"standard input -> {in.cut} + {in.PAL}"}, {}, {}, {}, false,
                       [](const std::string& folder, const CommandRun&) {
                         EXPECT_EQ(Slurp(folder + "in.cut"), Slurp(folder + "p.cut"));
                       }},
        ConventionCase{"RotateThroughStandardStreams",
                       "rotate - - --angle 90 < {p.png} | {CUTCONV} encode - -o {turned.cut}", 0,
                       {"standard input -> {turned.cut}"}, {}, {}, {}, false,
                       [](const std::string& folder, const CommandRun&) {
                         // ABBB turned a quarter: four lines of one pixel.
                         EXPECT_EQ(Slurp(folder + "turned.cut").substr(0, 6), std::string("\x01\x00\x04\x00\x00\x00", 6));
                       }},
        ConventionCase{"InfoOfStandardInput", "info - < {p.cut}", 0,
                       {"standard input: 4 x 1", "companion palette: none for standard input"}, {}},
        ConventionCase{"DecodeFromStandardInputHasNoPalette", "decode - -o {grey.png} < {p.cut}", 0,
                       {"standard input -> {grey.png}"},
                       {"standard input: no companion palette comes with standard input; the grey ramp is used"}},
        ConventionCase{"StandardInputNeedsAnOutput", "encode - < {p.png}", 2, {}, {"needs -o OUT"}},
        ConventionCase{"FilesFromAFile", "info --files-from {list.txt}", 0, {"{p.cut}: 4 x 1"}, {}, {}, {},
                       false,
                       [](const std::string&, const CommandRun& run) { EXPECT_EQ(CountLines(run.out), 4u); }},
        ConventionCase{"FilesFromStandardInputNulSeparated", "info -0 --files-from - < {list0.txt}", 0,
                       {"{p.cut}: 4 x 1"}, {}, {}, {}, false,
                       [](const std::string&, const CommandRun& run) { EXPECT_EQ(CountLines(run.out), 4u); }},
        ConventionCase{"FilesFromAMissingList", "info --files-from {nolist.txt}", 2, {},
                       {"{nolist.txt}: cannot open: No such file or directory"}},
        ConventionCase{"QuietSilencesSuccessLines", "decode -q -o {q.png} {p.cut}", 0, {}, {}, {"->"}},
        ConventionCase{"QuietKeepsFailures", "decode -q -d {q} {p.cut} {nothing.cut}", 1, {},
                       {"{nothing.cut}: cannot open"}, {"->"}},
        ConventionCase{"VerboseAddsTheModulesWordsAndTimes", "encode -v -o {v.cut} {p.png}", 0, {"->"},
                       {"fltSave returned RESULT_OK", "portable form: 1 of 1 line shortened", " ms"}},
        ConventionCase{"ErrorNamesTheOutputAndTheReason", "decode -o {missing/x.png} {p.cut}", 1, {},
                       {"{missing/x.png}: cannot create: No such file or directory"}},
        ConventionCase{"ErrorNamesTheInputAndTheReason", "decode -d {out} {nothing.cut}", 1, {},
                       {"{nothing.cut}: cannot open: No such file or directory"}},
        ConventionCase{"ErrorForAMissingPng", "encode -o {d.cut} {missing}", 1, {},
                       {"{missing}: cannot open: No such file or directory"}},
        ConventionCase{"ErrorNeverALibrarysTextAlone", "encode -o {j.cut} {junk.cut}", 1, {},
                       {"{junk.cut}: not a readable PNG file"}},
        ConventionCase{"InfoLabelsItsNumbers", "info {p.cut}", 0,
                       {"{p.cut}: 4 x 1, 8 bits per pixel, 4 pixels, padded image size 4 bytes, file size 13 bytes",
                        "{p.cut}: companion palette {p.PAL} exists; its colours are used"},
                       {}},
        ConventionCase{"InfoJsonLinesWithFailures", "info --json {p.cut} {nothing.cut} {junk.cut}", 1,
                       {"\"pixels\":4", "\"fileSize\":13", "\"paletteExists\":true",
                        "\"error\":\"cannot open: No such file or directory\"",
                        "\"error\":\"not a well-formed CUT file: its header's reserved word is 8289, not 0 (28526 x 8308) (RESULT_BAD_FORMAT)\""},
                       {}, {}, {}, false, JsonLines},
        ConventionCase{"InfoJsonOfANameThatIsNotUtf8", "info --json {bad\xff.cut}", 1, {"bad\\ufffd.cut"}, {},
                       {}, {}, true, JsonLines},
        ConventionCase{"HintForALowercasePal", "info {lower.cut}", 0, {"does not exist"},
                       {"hint: {lower.pal} is there, but the module looks for lower.PAL"}, {}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Wildcards on the Windows command line are cutconv's to expand; elsewhere
// the shell expands them before cutconv runs, and a pattern that reaches
// cutconv (quoted) is a file name like any other.
#ifdef _WIN32
TEST_F(CutconvTest, WildcardsAreExpandedOnWindows) {
  Save(Path("a.png"), Abbb());
  Save(Path("b.png"), Abbb());
  // The pattern goes in unexpanded. The test does not create `out`, so finding files there also
  // shows that -d makes its folder.
  const CommandRun run = Cutconv("encode -q -d " + Path("out") + " " + Path("*.png"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::exists(Path("out/a.cut")));
  EXPECT_TRUE(fs::exists(Path("out/b.cut")));
}
#else
TEST_F(CutconvTest, QuotedWildcardsAreNamesElsewhere) {
  Save(Path("a.png"), Abbb());
  Save(Path("b.png"), Abbb());
  // The single quotes stop the shell from expanding the star, so cutconv receives the pattern
  // itself as one name.
  const CommandRun run = Cutconv("encode -q -d " + Path("out") + " '" + Path("*.png") + "'");
  // A status of 1, not 2: the pattern is an input that cannot be opened, not a mistake in the
  // command line.
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find(Path("*.png")), std::string::npos) << run.err;
  // Had the pattern been expanded after all, a.png and b.png would have been encoded and these
  // files would exist.
  EXPECT_FALSE(fs::exists(Path("out/a.cut")));
  EXPECT_FALSE(fs::exists(Path("out/b.cut")));
}
#endif

// The colour rules of encode and rotate: one row each.
struct ColourCase {
  const char* name;
  // Saved as in.png before the command runs, so each row carries its whole input.
  PngImage image;
  const char* arguments;  // after "IN OUT": encode -o OUT IN, or rotate IN -o OUT
  bool rotate;
  int exitCode;
  // Unlike the convention rows, these parts are compared as written, without {NAME}. A part that
  // starts with in.png: matches the end of the full path in the message.
  std::vector<std::string> errHas;
  std::vector<std::string> errLacks = {};
  // Receives the picture read back from the output, not the CUT bytes, and is left out when the
  // command is expected to fail.
  std::function<void(const PngImage& out)> check = {};
};

// `bytes` are packed PNG rows: 16-bit samples have the high byte first, and low depths fill a byte
// from its high bits, so 0x1B at depth 2 is the four grey pixels 0, 1, 2, 3.
PngImage Image(PngKind kind, int depth, uint32_t width, uint32_t height, std::vector<uint8_t> bytes) {
  PngImage image;
  image.kind = kind;
  image.bitDepth = depth;
  image.width = width;
  image.height = height;
  // Comes after kind, depth and size are set, since the storage depends on them.
  image.Allocate();
  // Replaces the allocated pixels without checking the length, so the caller must pass exactly the
  // bytes of all rows: 6 x 6 pixels need 108 for RGB, 144 for RGBA and 72 for grey with alpha.
  image.pixels = std::move(bytes);
  return image;
}

// The image with a tRNS chunk: palette entries and their alphas, or the
// transparent colour of a grey or RGB image.
PngImage WithTransparency(PngImage image, std::vector<Rgb> palette, std::vector<uint8_t> alphas,
                          std::vector<uint16_t> key = {}) {
  // The palette is replaced in every case, so callers with a grey or RGB image pass an empty one.
  image.palette = std::move(palette);
  image.paletteAlpha = std::move(alphas);
  // Takes at most three samples, red, green and blue; a grey image uses the first, which is why
  // its row passes {9, 0, 0}.
  for (size_t i = 0; i < key.size() && i < 3; ++i) image.transparentKey[i] = key[i];
  // Either kind of transparency sets the flag. An alpha list may be shorter than the palette: PNG
  // treats the entries beyond it as opaque.
  image.transparency = !image.paletteAlpha.empty() || !key.empty();
  return image;
}

// An RGB image of 300 colours in a row.
PngImage ManyColours() {
  std::vector<uint8_t> bytes;
  // Red holds the low byte of i and green the high one, so no colour repeats when red wraps: 255
  // gives (255, 0, 7), 256 gives (0, 1, 7) and the last, 299, gives (43, 1, 7).
  for (int i = 0; i < 300; ++i) bytes.insert(bytes.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7});
  return Image(PngKind::Rgb, 8, 300, 1, bytes);
}

// The first pixel's samples of an 8-bit image.
std::vector<uint8_t> FirstPixel(const PngImage& image) {
  // The first pixel is the top left corner, which a turn by 45 degrees leaves outside the picture,
  // so the fill rows read their colour there.
  return std::vector<uint8_t>(image.pixels.begin(), image.pixels.begin() + image.Channels());
}

// A palette image of red (left half) and white, at `depth` bits, `size` pixels a side.
PngImage RedWhite(int depth, uint32_t size) {
  PngImage image;
  image.kind = PngKind::Palette;
  image.bitDepth = depth;
  image.width = size;
  image.height = size;
  // Two entries fill the palette at depth 1 but leave room at depth 8; the fill rows depend on
  // that difference.
  image.palette = {{255, 0, 0}, {255, 255, 255}};
  image.Allocate();
  // Only the right half is written; the left stays at index 0, red, as allocated. The shift sets
  // the lowest bit of pixel x, counted from the high end of its byte. At depth 1 and size 6, x =
  // 3, 4, 5 set 0x10, 0x08 and 0x04, so a row is 0x1C; at depth 8 the shift is 0 and the byte
  // becomes 1.
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = size / 2; x < size; ++x)
      image.Row(y)[x * depth / 8] |= static_cast<uint8_t>(1u << (8 - depth - x * depth % 8));
  return image;
}

// rotate --threads shares the one rotation among threads; the picture is
// the same for every count.
TEST_F(CutconvTest, RotateThreadsGiveTheSamePicture) {
  std::vector<uint8_t> bytes(3 * 301 * 203);
  // The pattern makes neighbouring rows differ: a row is 903 bytes, and 903 * 7 plus the 9 or 10
  // from i / 97 shifts each byte by 186 or 187 modulo 256. A row that a thread puts in the wrong
  // place therefore shows in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 97);
  Save(Path("in.png"), Image(PngKind::Rgb, 8, 301, 203, bytes));
  // The angle is no multiple of 90, so each method really has to resample. From the second method
  // on, both output names already exist.
  for (const char* method : {"--nearest", "--linear", "--cubic"}) {
    SCOPED_TRACE(method);
    ASSERT_EQ(Cutconv("rotate -f " + Path("in.png") + " -o " + Path("one.png") + " --angle 33.3 --threads 1 " +
                      method).exitCode, 0);
    ASSERT_EQ(Cutconv("rotate -f " + Path("in.png") + " -o " + Path("five.png") + " --angle 33.3 --threads=5 " +
                      method).exitCode, 0);
    // Compares decoded samples, so the check is about the picture and not about how the PNG was
    // compressed.
    EXPECT_EQ(Load(Path("five.png")).pixels, Load(Path("one.png")).pixels);
  }
}

// Adds no members; it ties the fixture to ColourCase, as a parameterized suite has one parameter
// type.
class ColourRuleTest : public CutconvTest, public testing::WithParamInterface<ColourCase> {};

TEST_P(ColourRuleTest, IsSaid) {
  const ColourCase& c = GetParam();
  Save(Path("in.png"), c.image);
  // The row's arguments go last for rotate but straight after the command for encode. The paths
  // are fixed here, so rows supply options only.
  const std::string command = c.rotate ? "rotate " + Path("in.png") + " -o " + Path("out.png") + " " + c.arguments
                                       : "encode " + std::string(c.arguments) + " -o " + Path("out.cut") + " " +
                                             Path("in.png");
  const CommandRun run = Cutconv(command);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  for (const std::string& part : c.errHas)
    EXPECT_NE(run.err.find(part), std::string::npos) << "want: " << part << "\nhave: " << run.err;
  for (const std::string& part : c.errLacks)
    EXPECT_EQ(run.err.find(part), std::string::npos) << "not: " << part << "\nhave: " << run.err;
  // A refused command leaves no picture to load, and a wrong exit code has already been reported
  // above.
  if (!c.check || run.exitCode != 0) return;
  if (c.rotate) {
    c.check(Load(Path("out.png")));
  } else {
    // A CUT file cannot be loaded as a PNG, so it is decoded first. The checks of the encode rows
    // thus see the colours after a full round trip, palette file included.
    ASSERT_EQ(Cutconv("decode -o " + Path("back.png") + " " + Path("out.cut")).exitCode, 0);
    c.check(Load(Path("back.png")));
  }
}

// Columns are name, image, arguments, rotate or encode, exit code, parts wanted and unwanted in
// standard error, and the check. In HiddenColourIsNotKept the transparent pixel has the same
// colour values as the opaque one before it, so it must come out navy and not share that entry. In
// the full palette row, blue differs from red and from white by 255 in two channels each, so the
// row also fixes that entry 0 is the one taken.
INSTANTIATE_TEST_SUITE_P(
    Colours, ColourRuleTest,
    testing::Values(
        ColourCase{"MoreThan256ColoursRefusedWithTheWayOut", ManyColours(), "", false, 1,
                   {"in.png: 300 colours; a CUT image holds at most 256", "--colors 256 reduces them"},
                   {"RESULT_"}},
        // 128 of 255 of (4, 5, 6) over white: (129, 130, 130).
        ColourCase{"AlphaCompositedOverWhite", Image(PngKind::Rgba, 8, 2, 1, {1, 2, 3, 255, 4, 5, 6, 128}), "", false,
                   0, {"in.png: transparent and partly transparent pixels composited over #FFFFFF: a CUT image has "
                       "no transparency (--background COLOUR sets the colour)"}, {},
                   [](const PngImage& out) {
                     // Colours are looked up through the palette because the order in which encode
                     // numbers them is not what the row tests.
                     EXPECT_EQ(out.palette[out.pixels[0]], (Rgb{1, 2, 3}));
                     // With the white share added, the channels are 32897, 33025 and 33153 over
                     // 255, that is 129.01, 129.51 and 130.01; the middle one shows that the
                     // result is rounded, not cut off.
                     EXPECT_EQ(out.palette[out.pixels[1]], (Rgb{129, 130, 130}));
                   }},
        ColourCase{"OpaqueAlphaSaysNothing", Image(PngKind::Rgba, 8, 2, 1, {1, 2, 3, 255, 4, 5, 6, 255}), "", false,
                   0, {}, {"composited"}},
        ColourCase{"HiddenColourIsNotKept",
                   Image(PngKind::Rgba, 8, 3, 1, {1, 2, 3, 255, 1, 2, 3, 0, 9, 9, 9, 255}), "--background navy",
                   false, 0, {"composited over #000080"}, {},
                   [](const PngImage& out) { EXPECT_EQ(out.palette[out.pixels[1]], (Rgb{0, 0, 128})); }},
        // 10 of 255 of 60 over white: 247.
        ColourCase{"GreyAlphaOverAGreyStaysGrey", Image(PngKind::GreyAlpha, 8, 2, 1, {50, 255, 60, 10}), "", false, 0,
                   {"composited over #FFFFFF"}, {},
                   [](const PngImage& out) {
                     // Grey over white has equal channels throughout, so the picture has to come
                     // back as grey, without a palette.
                     EXPECT_EQ(out.kind, PngKind::Grey);
                     // (10 * 60 + 245 * 255) / 255 is 247.35. The opaque 50 is untouched.
                     EXPECT_EQ(out.pixels, (std::vector<uint8_t>{50, 247}));
                   }},
        ColourCase{"GreyAlphaOverAColourHasColours", Image(PngKind::GreyAlpha, 8, 2, 1, {50, 255, 60, 0}),
                   "--background red", false, 0, {"composited over #FF0000"}, {},
                   [](const PngImage& out) {
                     EXPECT_EQ(out.palette[out.pixels[0]], (Rgb{50, 50, 50}));
                     // Alpha 0 leaves nothing of the grey 60. A red pixel cannot be held by a grey
                     // picture, which is why this row reads a palette.
                     EXPECT_EQ(out.palette[out.pixels[1]], (Rgb{255, 0, 0}));
                   }},
        ColourCase{"PaletteTransparency", WithTransparency(Image(PngKind::Palette, 8, 2, 1, {0, 1}), {{10, 20, 30}, {200, 100, 0}}, {0}),
                   "", false, 0, {"in.png: the pixels the transparency (tRNS) makes transparent composited over #FFFFFF"}, {},
                   [](const PngImage& out) {
                     EXPECT_EQ(out.palette[out.pixels[0]], (Rgb{255, 255, 255}));
                     // The alpha list has one value, for entry 0 alone, so this entry stays opaque
                     // and keeps its colour.
                     EXPECT_EQ(out.palette[out.pixels[1]], (Rgb{200, 100, 0}));
                   }},
        ColourCase{"GreyTransparentColour", WithTransparency(Image(PngKind::Grey, 8, 2, 1, {7, 9}), {}, {}, {9, 0, 0}),
                   "--background \"#102030\"", false, 0, {"composited over #102030"}, {},
                   [](const PngImage& out) {
                     EXPECT_EQ(out.palette[out.pixels[0]], (Rgb{7, 7, 7}));
                     // The sample 9 equals the transparent colour and takes the background, 0x10,
                     // 0x20, 0x30; the 7 beside it does not match and stays.
                     EXPECT_EQ(out.palette[out.pixels[1]], (Rgb{16, 32, 48}));
                   }},
        ColourCase{"RgbTransparentColour",
                   WithTransparency(Image(PngKind::Rgb, 8, 2, 1, {1, 2, 3, 4, 5, 6}), {}, {}, {4, 5, 6}), "", false, 0,
                   {"composited over #FFFFFF"}, {},
                   [](const PngImage& out) { EXPECT_EQ(out.palette[out.pixels[1]], (Rgb{255, 255, 255})); }},
        ColourCase{"TransparencyUnusedSaysNothing",
                   WithTransparency(Image(PngKind::Rgb, 8, 2, 1, {1, 2, 3, 4, 5, 6}), {}, {}, {7, 7, 7}), "", false, 0,
                   {}, {"composited"}},
        ColourCase{"BackgroundWithAlphaRefused", Image(PngKind::Rgb, 8, 1, 1, {1, 2, 3}), "--background \"#11223344\"",
                   false, 2, {"--background takes an opaque colour (#RGB, #RRGGBB or a CSS colour name), not '#11223344'"}},
        ColourCase{"BackgroundIndexRefused", Image(PngKind::Rgb, 8, 1, 1, {1, 2, 3}), "--background index:3", false, 2,
                   {"--background takes an opaque colour"}},
        // 0x1234 is 4660 of 65535: 18.13 of 255. 0x8080 is exactly 128.
        ColourCase{"Grey16ScaledWithAWarning", Image(PngKind::Grey, 16, 2, 1, {0x12, 0x34, 0x80, 0x80}), "", false, 0,
                   {"in.png: 16-bit samples scaled to 8 bits"}, {},
                   [](const PngImage& out) {
                     EXPECT_EQ(out.kind, PngKind::Grey);
                     EXPECT_EQ(out.pixels, (std::vector<uint8_t>{18, 128}));
                   }},
        ColourCase{"Grey16That8BitsHoldSaysNothing", Image(PngKind::Grey, 16, 2, 1, {0x12, 0x12, 0xFF, 0xFF}), "",
                   false, 0, {}, {"scaled"},
                   [](const PngImage& out) { EXPECT_EQ(out.pixels, (std::vector<uint8_t>{0x12, 0xFF})); }},
        ColourCase{"LinearOnAPaletteImageIsNearest", Abbb(), "--angle 30 --linear", true, 0,
                   {"in.png: --linear resolves to nearest"}},
        ColourCase{"CubicOnLowDepthGreyIsNearest", Image(PngKind::Grey, 2, 4, 1, {0x1B}), "--angle 30 --cubic", true,
                   0, {"in.png: --cubic resolves to nearest"}},
        ColourCase{"LinearOnGreyIsLinear", Image(PngKind::Grey, 8, 2, 2, {0, 80, 160, 240}), "--angle 30 --linear",
                   true, 0, {}, {"nearest"}},
        ColourCase{"FillByCssName", Image(PngKind::Rgb, 8, 6, 6, std::vector<uint8_t>(108, 200)),
                   "--angle 45 --fill RebeccaPurple", true, 0, {}, {},
                   [](const PngImage& out) { EXPECT_EQ(FirstPixel(out), (std::vector<uint8_t>{0x66, 0x33, 0x99})); }},
        ColourCase{"FillShortHex", Image(PngKind::Rgb, 8, 6, 6, std::vector<uint8_t>(108, 200)),
                   "--angle 45 --fill \"#0F0\"", true, 0, {}, {},
                   [](const PngImage& out) { EXPECT_EQ(FirstPixel(out), (std::vector<uint8_t>{0, 255, 0})); }},
        ColourCase{"FillOnRgbaIsOpaqueByDefault", Image(PngKind::Rgba, 8, 6, 6, std::vector<uint8_t>(144, 200)),
                   "--angle 45 --fill \"#102030\"", true, 0, {}, {},
                   [](const PngImage& out) {
                     // A fill of six digits names no alpha, and 255 is what it gets on an image
                     // that has the channel.
                     EXPECT_EQ(FirstPixel(out), (std::vector<uint8_t>{0x10, 0x20, 0x30, 255}));
                   }},
        ColourCase{"FillAlphaGiven", Image(PngKind::Rgba, 8, 6, 6, std::vector<uint8_t>(144, 200)),
                   "--angle 45 --fill \"#10203080\"", true, 0, {}, {},
                   [](const PngImage& out) {
                     EXPECT_EQ(FirstPixel(out), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x80}));
                   }},
        ColourCase{"FillTransparent", Image(PngKind::GreyAlpha, 8, 6, 6, std::vector<uint8_t>(72, 200)),
                   "--angle 45 --fill transparent", true, 0, {}, {},
                   [](const PngImage& out) { EXPECT_EQ(FirstPixel(out), (std::vector<uint8_t>{0, 0})); }},
        ColourCase{"FillIndexOnAPaletteImage", Abbb(), "--angle 45 --fill index:1", true, 0, {}, {},
                   [](const PngImage& out) { EXPECT_EQ(out.pixels[0], 1); }},
        // An RGB fill on a palette image: its own entry when there is room
        // for one, the existing entry of that colour, else the nearest named.
        ColourCase{"FillOnAPaletteImageAddsTheColour", RedWhite(8, 6), "--angle 45 --fill blue", true, 0, {},
                   {"no free entry"},
                   [](const PngImage& out) {
                     // at() throws for an index outside the palette, so a corner pixel without an
                     // entry fails the test instead of reading past the end.
                     EXPECT_EQ(out.palette.at(out.pixels[0]), (Rgb{0, 0, 255}));
                     // The two entries of RedWhite and the added blue; a larger palette would mean
                     // that the colour was added more than once.
                     EXPECT_EQ(out.palette.size(), 3u);
                   }},
        ColourCase{"FillOnAPaletteImageTakesItsEntry", RedWhite(8, 6), "--angle 45 --fill white", true, 0, {},
                   {"no free entry"},
                   [](const PngImage& out) {
                     EXPECT_EQ(out.palette.at(out.pixels[0]), (Rgb{255, 255, 255}));
                     // White is already entry 1, so the palette must not grow.
                     EXPECT_EQ(out.palette.size(), 2u);
                   }},
        ColourCase{"FillOnAFullPaletteIsTheNearestNamed", RedWhite(1, 6), "--angle 45 --fill blue", true, 0,
                   {"in.png: the palette has no free entry for the fill #0000ff; the corners take entry 0, #ff0000, "
                    "the nearest"},
                   {},
                   [](const PngImage& out) { EXPECT_EQ(out.palette.size(), 2u); }},
        ColourCase{"FillIndexWithoutAPaletteIsAUsageError", Image(PngKind::Rgb, 8, 1, 1, {1, 2, 3}),
                   "--angle 45 --fill index:1", true, 2, {"--fill index:N needs a palette image; this is an RGB image"}},
        ColourCase{"FillAlphaOnAnImageWithoutAlpha", Image(PngKind::Rgb, 8, 1, 1, {1, 2, 3}),
                   "--angle 45 --fill \"#00000080\"", true, 0, {"the fill's alpha is dropped"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// cutconv's command-line parser on its own: one row per way of writing an
// option, per usage error, and per answer given before any file is looked
// at; the colours --fill takes; the name lists of --files-from.
#include "tests/support/case_name.h"
#include "tools/cutconv/options/options.h"
#include "tools/cutconv/options/values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cutconv {
namespace {

using Action = Parsed::Action;

// Feeds argument lists to ParseArguments and checks the Parsed it returns: an action, a text for
// help or errors, and the options of a run. Most behaviour is in one table of ParseCase rows,
// where a function in the row looks at the options it cares about. Later tests compare the help
// texts, the colour names and the shell completion with what the parser accepts, so that a change
// to one without the others fails. The last ones cover name lists and CheckFileCount, which apply
// once parsing is over, when the names from a list are known.
struct ParseCase {
  const char* name;
  // Starts with the command; the program's own name is not part of it.
  std::vector<std::string> arguments;
  Action action;
  // Left empty where nothing is asked of the text, since an empty string is found in any other.
  std::string text;                                 // a part of the help or error text
  // The default is an empty function, which tests as false, so rows for help, version and errors
  // can leave it out.
  std::function<void(const Options&)> check = {};   // on the options of a run
};

class ParseArgumentsTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseArgumentsTest, GivesTheActionAndOptions) {
  const ParseCase& c = GetParam();
  const Parsed parsed = ParseArguments(c.arguments);
  EXPECT_EQ(parsed.action, c.action) << parsed.text;
  EXPECT_NE(parsed.text.find(c.text), std::string::npos) << "have: " << parsed.text << "\nwant: " << c.text;
  // The options are looked at only if the parser really gave a run. A row that wrongly ends in an
  // error then fails on its action and text alone, without further failures from options that were
  // not meant for use.
  if (c.check && parsed.action == Action::Run) c.check(parsed.options);
}

// Shared by the four ways of writing a count, so that they are held to the same result. One row
// puts the file before -j3, and the file list shows that options may follow files and that the 3
// was not taken for a file.
void Jobs3(const Options& o) {
  EXPECT_EQ(o.jobs, 3u);
  EXPECT_EQ(o.files, std::vector<std::string>{"a.cut"});
}

// Row names become test names and must be unique. Some rows hold two mistakes or requests on
// purpose, to fix which one is answered: "frobnicate --jobs 2x" must complain of the command and
// not of the number, and "info --jobs 2x --frob --help" must give the help although two errors
// stand before it. Keep such pairs together when changing a row, or the order of the checks is no
// longer tested.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseArgumentsTest,
    testing::Values(
        // --opt=value and --opt value, and short names with the value apart or attached.
        ParseCase{"LongWithEquals", {"info", "--jobs=3", "a.cut"}, Action::Run, "", Jobs3},
        ParseCase{"LongWithSpace", {"info", "--jobs", "3", "a.cut"}, Action::Run, "", Jobs3},
        ParseCase{"ShortWithSpace", {"info", "-j", "3", "a.cut"}, Action::Run, "", Jobs3},
        ParseCase{"ShortAttached", {"info", "a.cut", "-j3"}, Action::Run, "", Jobs3},
        // Short names bundle as with getopt; a value-taking name ends the bundle.
        ParseCase{"BundledFlags", {"decode", "-fq", "a.cut"}, Action::Run, "",
                  [](const Options& o) {
                    // Both letters of -fq must take effect; the row fails if the bundle stops
                    // after its first flag.
                    EXPECT_TRUE(o.force);
                    EXPECT_TRUE(o.quiet);
                  }},
        ParseCase{"BundleEndingInACount", {"decode", "-qfj3", "a.cut"}, Action::Run, "",
                  [](const Options& o) {
                    // In -qfj3 the letters q and f are flags, and j takes a value, so what follows
                    // it in the same argument, here 3, is its count and not another option letter.
                    EXPECT_TRUE(o.force);
                    EXPECT_EQ(o.jobs, 3u);
                  }},
        ParseCase{"BundleEndingInAValueApart", {"decode", "-fo", "x.png", "a.cut"}, Action::Run, "",
                  [](const Options& o) {
                    // In -fo the value-taking letter comes last with nothing attached, so it takes
                    // the next argument, x.png, and leaves a.cut as the input.
                    EXPECT_TRUE(o.force);
                    EXPECT_EQ(o.output, "x.png");
                  }},
        ParseCase{"SingleDashWord", {"info", "-format", "a.cut"}, Action::UsageError,
                  "unknown option '-format' (long options start with --)"},
        ParseCase{"SingleDashLongName", {"decode", "-verbose", "a.cut"}, Action::UsageError,
                  "unknown option '-verbose' (long options start with --; did you mean --verbose?)"},
        ParseCase{"BundleNamesTheOptionTyped", {"info", "-fq", "a.cut"}, Action::UsageError,
                  "option -f does not apply to info"},
        ParseCase{"ShortFlagWithValue", {"decode", "-f=yes", "a.cut"}, Action::UsageError, "-f takes no value"},
        ParseCase{"ShortValueMissing", {"decode", "a.cut", "-qj"}, Action::UsageError, "-j needs a value"},
        ParseCase{"ForceAndSkip", {"decode", "-f", "-n", "a.cut"}, Action::UsageError, "-f (replace outputs) or -n"},
        ParseCase{"SkipExisting", {"encode", "--skip-existing", "a.png"}, Action::Run, "",
                  [](const Options& o) { EXPECT_TRUE(o.skipExisting); }},
        ParseCase{"JsonOnRotate", {"rotate", "a.png", "b.png", "-a3", "--json"}, Action::Run, "",
                  [](const Options& o) { EXPECT_TRUE(o.json); }},
        ParseCase{"ProgressLastWins", {"decode", "--progress", "--no-progress", "a.cut"}, Action::Run, "",
                  [](const Options& o) { EXPECT_EQ(o.progress, Options::Progress::Off); }},
        // An output whose name says another kind of file than the one written.
        ParseCase{"DecodeToJpegName", {"decode", "-o", "y.jpg", "a.cut"}, Action::UsageError,
                  "decode would write a PNG file under the name y.jpg, which says a JPEG file; give a name "
                  "ending in .png"},
        ParseCase{"EncodeToPngName", {"encode", "-o", "x.png", "a.png"}, Action::UsageError,
                  "encode would write a CUT file (and its PAL beside it) under the name x.png, which says a PNG"},
        ParseCase{"EncodeToPalName", {"encode", "-o", "x.PAL", "a.png"}, Action::UsageError, "which says a PAL"},
        ParseCase{"DecodeToFormatPrefix", {"decode", "-o", "png:-", "a.cut"}, Action::UsageError,
                  "'png:' means nothing here; for standard output give -o -"},
        ParseCase{"RotateToGifName", {"rotate", "a.png", "b.GIF", "-a3"}, Action::UsageError, "which says a GIF"},
        ParseCase{"EncodeToUpperCaseCut", {"encode", "-o", "dir.x/X.CUT", "a.png"}, Action::Run, "",
                  [](const Options& o) { EXPECT_EQ(o.output, "dir.x/X.CUT"); }},
        ParseCase{"DecodeToOtherName", {"decode", "-o", "y.data", "a.cut"}, Action::Run, "",
                  [](const Options& o) { EXPECT_EQ(o.output, "y.data"); }},
        // Numbers are read whole.
        ParseCase{"NumberWithSuffix", {"info", "--jobs", "2x", "a.cut"}, Action::UsageError,
                  "--jobs takes a whole number from 1, not '2x'"},
        ParseCase{"NumberZero", {"info", "--jobs=0", "a.cut"}, Action::UsageError, "not '0'"},
        ParseCase{"NumberNegative", {"info", "--jobs=-1", "a.cut"}, Action::UsageError, "not '-1'"},
        ParseCase{"NumberHex", {"info", "--jobs=0x10", "a.cut"}, Action::UsageError, "not '0x10'"},
        ParseCase{"NumberEmpty", {"info", "--jobs=", "a.cut"}, Action::UsageError, "not ''"},
        ParseCase{"NumberExponent", {"decode", "--max-pixels", "1e6", "a.cut"}, Action::UsageError, "not '1e6'"},
        ParseCase{"NumberTooManyJobs", {"info", "--jobs", "1025", "a.cut"}, Action::UsageError, "1 to 1024"},
        ParseCase{"MaxPixelsWhole", {"decode", "--max-pixels", "640000", "a.cut"}, Action::Run, "",
                  [](const Options& o) { EXPECT_EQ(o.maxPixels, 640000u); }},
        ParseCase{"AngleWithSuffix", {"rotate", "a.png", "b.png", "--angle", "30x"}, Action::UsageError,
                  "--angle takes a number of degrees, not '30x'"},
        ParseCase{"AngleNotANumber", {"rotate", "a.png", "b.png", "--angle=nan"}, Action::UsageError, "'nan'"},
        ParseCase{"AngleHex", {"rotate", "a.png", "b.png", "--angle=0x10"}, Action::UsageError, "'0x10'"},
        ParseCase{"AngleNegativeFraction", {"rotate", "a.png", "b.png", "-a", "-12.25"}, Action::Run, "",
                  [](const Options& o) { EXPECT_EQ(o.angle, -12.25); }},
        // Options that do not apply to the command.
        ParseCase{"OrientationOnDecode", {"decode", "--orientation=top-left", "a.cut"}, Action::UsageError,
                  "option --orientation does not apply to decode"},
        ParseCase{"AngleOnInfo", {"info", "--angle", "3", "a.cut"}, Action::UsageError,
                  "option --angle does not apply to info"},
        ParseCase{"JobsOnRotate", {"rotate", "a.png", "b.png", "--angle=3", "-j2"}, Action::UsageError,
                  "option -j does not apply to rotate"},
        ParseCase{"FillOnEncode", {"encode", "--fill", "red", "a.png"}, Action::UsageError,
                  "option --fill does not apply to encode"},
        ParseCase{"ExactOnDecode", {"decode", "--exact", "a.cut"}, Action::UsageError,
                  "option --exact does not apply to decode"},
        // Unknown options and values where none belong.
        ParseCase{"UnknownOption", {"info", "--frob", "a.cut"}, Action::UsageError, "unknown option '--frob'"},
        ParseCase{"UnknownOptionWithValue", {"info", "--frob=3", "a.cut"}, Action::UsageError,
                  "unknown option '--frob'"},
        ParseCase{"UnknownShortOption", {"info", "-x", "a.cut"}, Action::UsageError, "unknown option '-x'"},
        ParseCase{"FlagWithValue", {"info", "--json=yes", "a.cut"}, Action::UsageError, "--json takes no value"},
        ParseCase{"ValueMissing", {"info", "a.cut", "--jobs"}, Action::UsageError, "--jobs needs a value"},
        // Help, version and the command, before anything else.
        ParseCase{"Nothing", {}, Action::UsageError, "no command given"},
        ParseCase{"UnknownCommand", {"frobnicate", "--jobs", "2x", "nothing.cut"}, Action::UsageError,
                  "unknown command 'frobnicate'"},
        ParseCase{"OptionBeforeCommand", {"--json", "info"}, Action::UsageError, "give the command first"},
        ParseCase{"ShortHelp", {"-h"}, Action::Help, "usage: cutconv COMMAND"},
        ParseCase{"LongHelp", {"--help"}, Action::Help, "usage: cutconv COMMAND"},
        ParseCase{"HelpAlone", {"help"}, Action::Help, "usage: cutconv COMMAND"},
        ParseCase{"HelpCommand", {"help", "encode"}, Action::Help, "usage: cutconv encode"},
        ParseCase{"HelpUnknownCommand", {"help", "frob"}, Action::UsageError, "unknown command 'frob'"},
        ParseCase{"CommandHelp", {"decode", "-h"}, Action::Help, "usage: cutconv decode"},
        ParseCase{"HelpWinsOverErrors", {"info", "--jobs", "2x", "--frob", "--help"}, Action::Help,
                  "usage: cutconv info"},
        ParseCase{"ShortVersion", {"-V"}, Action::Version, "cutconv "},
        ParseCase{"LongVersion", {"--version"}, Action::Version, "cutconv "},
        ParseCase{"VersionAfterCommand", {"rotate", "-V"}, Action::Version, "cutconv "},
        // Files: "-" is one, "--" ends the options.
        ParseCase{"DashIsAFile", {"encode", "-", "-o", "y.cut"}, Action::Run, "",
                  [](const Options& o) {
                    // A lone dash is kept as a file name in the list, not read as an option
                    // without a letter.
                    EXPECT_EQ(o.files, std::vector<std::string>{"-"});
                    EXPECT_EQ(o.output, "y.cut");
                  }},
        ParseCase{"DoubleDashEndsOptions", {"info", "--", "-j3", "--json"}, Action::Run, "",
                  [](const Options& o) {
                    // After the double dash even -j3 and --json are names. The parentheses around
                    // the vector are needed because the preprocessor would otherwise split the
                    // macro's arguments at the comma inside the braces.
                    EXPECT_EQ(o.files, (std::vector<std::string>{"-j3", "--json"}));
                    // Shows that --json was not both listed as a file and obeyed as an option.
                    EXPECT_FALSE(o.json);
                  }},
        ParseCase{"StandardInputTwice", {"info", "-", "-"}, Action::UsageError, "standard input can be read once"},
        ParseCase{"CutToStandardOutput", {"encode", "a.png", "-o", "-"}, Action::UsageError,
                  "cannot go to standard output"},
        ParseCase{"DecodeToStandardOutput", {"decode", "-o", "-", "a.cut"}, Action::Run, "",
                  [](const Options& o) { EXPECT_EQ(o.output, "-"); }},
        ParseCase{"NoFiles", {"info"}, Action::UsageError, "no input files"},
        ParseCase{"OutputForTwo", {"decode", "-o", "x.png", "a.cut", "b.cut"}, Action::UsageError,
                  "-o takes one input file"},
        ParseCase{"OutputAndDirectory", {"decode", "-o", "x.png", "-d", "out", "a.cut"}, Action::UsageError,
                  "give -o or -d, not both"},
        ParseCase{"FilesFromLeavesTheCountForLater", {"info", "--files-from", "list.txt"}, Action::Run, "",
                  [](const Options& o) {
                    // The parser only notes the list's name. No files are known yet, so an empty
                    // file list is accepted here, though "info" without --files-from is refused
                    // for the same emptiness; CheckFileCount can judge the count once the list is
                    // read.
                    EXPECT_EQ(o.filesFrom, "list.txt");
                    EXPECT_TRUE(o.files.empty());
                  }},
        ParseCase{"NulWithFilesFrom", {"info", "-0", "--files-from=-"}, Action::Run, "",
                  [](const Options& o) { EXPECT_TRUE(o.nulSeparated); }},
        ParseCase{"NulAlone", {"info", "-0", "a.cut"}, Action::UsageError, "-0 goes with --files-from"},
        ParseCase{"ListAndImageBothStandardInput", {"encode", "--files-from", "-", "-", "-o", "y.cut"},
                  Action::UsageError, "standard input cannot be both"},
        // Flags.
        ParseCase{"QuietAndVerbose", {"encode", "-q", "--verbose", "a.png"}, Action::Run, "",
                  [](const Options& o) {
                    // The two flags are independent: giving one does not clear the other. This
                    // differs from --exact and --portable, which share one setting where the later
                    // one holds.
                    EXPECT_TRUE(o.quiet);
                    EXPECT_TRUE(o.verbose);
                  }},
        ParseCase{"PortableIsTheDefault", {"encode", "a.png"}, Action::Run, "",
                  [](const Options& o) { EXPECT_FALSE(o.exact); }},
        ParseCase{"ExactKeepsTheModulesBytes", {"encode", "--exact", "a.png"}, Action::Run, "",
                  [](const Options& o) { EXPECT_TRUE(o.exact); }},
        ParseCase{"PortableAfterExact", {"encode", "--exact", "--portable", "a.png"}, Action::Run, "",
                  [](const Options& o) { EXPECT_FALSE(o.exact); }},
        ParseCase{"UnknownOrientation", {"encode", "--orientation=sideways", "a.png"}, Action::UsageError,
                  "unknown orientation 'sideways'; give one of top-left, top-right, bottom-left, bottom-right, "
                  "right-top, left-top, right-bottom, left-bottom"},
        // rotate's two files, the second also as -o.
        ParseCase{"RotateWithOutputOption", {"rotate", "a.png", "-o", "b.png", "--angle", "30"}, Action::Run, "",
                  [](const Options& o) {
                    // The value of -o is added as the second file, so rotate's files are the input
                    // and then the output, whichever way the output was given.
                    EXPECT_EQ(o.files, (std::vector<std::string>{"a.png", "b.png"}));
                    EXPECT_EQ(o.angle, 30.0);
                  }},
        ParseCase{"RotateWithoutAngle", {"rotate", "a.png", "b.png"}, Action::UsageError,
                  "rotate needs --angle DEGREES"},
        ParseCase{"RotateOneFile", {"rotate", "a.png", "--angle=3"}, Action::UsageError,
                  "rotate takes IN.png and OUT.png"},
        ParseCase{"RotateThreads", {"rotate", "a.png", "b.png", "--angle=3", "--threads", "4"}, Action::Run, "",
                  [](const Options& o) { EXPECT_EQ(o.threads, 4u); }},
        ParseCase{"RotateThreadsShortAttached", {"rotate", "a.png", "b.png", "--angle=3", "-t64"}, Action::Run, "",
                  [](const Options& o) { EXPECT_EQ(o.threads, 64u); }},
        ParseCase{"RotateThreadsAboveTheKernelsLimit", {"rotate", "a.png", "b.png", "--angle=3", "--threads=65"},
                  Action::UsageError, "--threads takes a number from 1 to 64"},
        ParseCase{"ThreadsOnInfo", {"info", "--threads", "2", "a.cut"}, Action::UsageError,
                  "option --threads does not apply to info"},
        ParseCase{"FillNotAColour", {"rotate", "a.png", "b.png", "--angle=3", "--fill=blurple"},
                  Action::UsageError, "not 'blurple'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Five spellings of one option must give the same output name. The last has -o at the end of a
// bundle.
TEST(ParseArguments, OutputBothWays) {
  for (const std::vector<std::string>& way : std::vector<std::vector<std::string>>{
           {"--output=x.png"}, {"--output", "x.png"}, {"-o", "x.png"}, {"-ox.png"}, {"-qo", "x.png"}}) {
    std::vector<std::string> arguments{"decode"};
    arguments.insert(arguments.end(), way.begin(), way.end());
    // The input comes last so that a spelling whose value is not consumed shows itself: x.png
    // would then appear among the files beside a.cut.
    arguments.push_back("a.cut");
    const Parsed parsed = ParseArguments(arguments);
    SCOPED_TRACE(way[0]);
    // An ASSERT, because the options below mean nothing unless parsing gave a run.
    ASSERT_EQ(parsed.action, Action::Run) << parsed.text;
    EXPECT_EQ(parsed.options.output, "x.png");
    EXPECT_EQ(parsed.options.files, std::vector<std::string>{"a.cut"});
  }
}

// The long names a help text lists in its option lines ("  -x, --name ...").
std::vector<std::string> ListedOptions(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("--");
    // Keeps a line only if it begins with two spaces and has its first double dash at column 8 or
    // before. In "  -x, --name" that dash is at column 6, so the line counts; an option mentioned
    // further along in a description does not. A change to the indentation of the help can
    // therefore hide options from the tests.
    if (line.rfind("  ", 0) != 0 || at == std::string::npos || at > 8) continue;
    // Cuts at the first space. When the name ends the line there is none, the computed length is
    // then far too large, and substr stops at the end of the line.
    names.push_back(line.substr(at, line.find_first_of(" \n", at) - at));
  }
  return names;
}

// Each command's help lists exactly the options the command takes: every
// listed one is accepted, every other one of the table is refused as not
// applying. The union over the commands is the whole table.
TEST(CommandHelp, ListsExactlyTheOptionsTheCommandTakes) {
  // Listed by hand: a new command must be added here, or its help is not compared with the parser.
  const Command commands[] = {Command::Info, Command::Decode, Command::Encode, Command::Rotate};
  std::vector<std::string> all;
  // Collects the options of the four helps, each name once, in the order first met. This union
  // stands in for the parser's table in the loops below.
  for (Command command : commands)
    for (const std::string& name : ListedOptions(CommandHelp(command)))
      if (std::find(all.begin(), all.end(), name) == all.end()) all.push_back(name);
  // Guards against an empty success: if the help layout changed and ListedOptions found nothing,
  // the loops below would have nothing to compare and would pass.
  EXPECT_GE(all.size(), 20u);
  for (Command command : commands) {
    const std::vector<std::string> listed = ListedOptions(CommandHelp(command));
    for (const std::string& name : all) {
      SCOPED_TRACE(std::string(CommandName(command)) + " " + name);
      // One argument list serves flags and options with values: after an option with a value the 1
      // is that value, after a flag it is just another file. The list need not be valid otherwise.
      std::vector<std::string> arguments{CommandName(command), name, "1", "a", "b"};
      const Parsed parsed = ParseArguments(arguments);
      // Only the refusal for a wrong command counts. Another usage error, such as 1 not being a
      // known orientation, still shows that the command takes the option.
      const bool refused = parsed.text.find("does not apply") != std::string::npos;
      const bool isListed = std::find(listed.begin(), listed.end(), name) != listed.end();
      // Works both ways: an option that is listed but refused fails, and so does one that is
      // accepted but missing from the help.
      EXPECT_EQ(refused, !isListed) << parsed.text;
    }
  }
  // The general usage names as common only what every command takes.
  const std::string usage = UsageText();
  const size_t common = usage.find("options of every command:");
  // Must stop the test here, since substr throws when its start is npos.
  ASSERT_NE(common, std::string::npos);
  const std::string line = usage.substr(common, usage.find('\n', common) - common);
  for (const char* everywhere : {"-q", "-v", "--json", "--progress", "--no-progress"})
    EXPECT_NE(line.find(everywhere), std::string::npos) << everywhere;
  // The comma keeps short names from matching inside long ones: a bare -j would be found in --json
  // and a bare -n in --no-progress, which do belong on this line.
  for (const char* notEverywhere : {"-j", "-f", "--files-from", "--max-pixels", "--module", "-n"})
    EXPECT_EQ(line.find(std::string(notEverywhere) + ","), std::string::npos) << notEverywhere;
  // encode's -o line speaks of encode's output.
  const std::string encode = CommandHelp(Command::Encode);
  // Takes the text from --output to the end of its line, so that mentions of standard output
  // elsewhere in the help do not count.
  const std::string output = encode.substr(encode.find("--output"), encode.find('\n', encode.find("--output")) -
                                                                         encode.find("--output"));
  // Encode refuses "-o -", as the row CutToStandardOutput shows, so its help must not offer it.
  EXPECT_EQ(output.find("standard output"), std::string::npos) << output;
  EXPECT_NE(output.find("CUT"), std::string::npos) << output;
}

struct ColourCase {
  // Also the source of the test's name, through CaseName, because texts such as #F00 hold
  // characters that a test name cannot.
  const char* text;
  bool valid;
  // Ignored when valid is false; those rows leave it at its defaults.
  FillColour want;
};

class ParseColourTest : public testing::TestWithParam<ColourCase> {};

TEST_P(ParseColourTest, ReadsTheColour) {
  const ColourCase& c = GetParam();
  FillColour have;
  ASSERT_EQ(ParseColour(c.text, &have), c.valid) << c.text;
  // For a refused text only the refusal is checked, and nothing is asked of what the colour then
  // holds.
  if (!c.valid) return;
  // The parts that a form does not use are compared too: index:255 must leave red, green and blue
  // 0 and alpha 255, and a named colour must leave the index 0. In the short form each digit is
  // doubled, so #a1B gives AA, 11 and BB.
  EXPECT_EQ(have.isIndex, c.want.isIndex);
  EXPECT_EQ(have.index, c.want.index);
  EXPECT_EQ(have.red, c.want.red);
  EXPECT_EQ(have.green, c.want.green);
  EXPECT_EQ(have.blue, c.want.blue);
  EXPECT_EQ(have.alpha, c.want.alpha);
  // Tells an alpha that was written from one filled in: #102030 has alpha 255 but not given, while
  // #10203080 and transparent count as giving one.
  EXPECT_EQ(have.alphaGiven, c.want.alphaGiven);
}

// {isIndex, index, red, green, blue, alpha, alphaGiven}
INSTANTIATE_TEST_SUITE_P(
    Colours, ParseColourTest,
    testing::Values(ColourCase{"#F00", true, {false, 0, 255, 0, 0, 255, false}},
                    ColourCase{"#a1B", true, {false, 0, 0xAA, 0x11, 0xBB, 255, false}},
                    ColourCase{"#102030", true, {false, 0, 0x10, 0x20, 0x30, 255, false}},
                    ColourCase{"#10203080", true, {false, 0, 0x10, 0x20, 0x30, 0x80, true}},
                    ColourCase{"#00000000", true, {false, 0, 0, 0, 0, 0, true}},
                    ColourCase{"rebeccapurple", true, {false, 0, 0x66, 0x33, 0x99, 255, false}},
                    ColourCase{"RebeccaPurple", true, {false, 0, 0x66, 0x33, 0x99, 255, false}},
                    ColourCase{"aliceblue", true, {false, 0, 0xF0, 0xF8, 0xFF, 255, false}},
                    ColourCase{"navy", true, {false, 0, 0, 0, 0x80, 255, false}},
                    ColourCase{"lightgoldenrodyellow", true, {false, 0, 0xFA, 0xFA, 0xD2, 255, false}},
                    ColourCase{"grey", true, {false, 0, 0x80, 0x80, 0x80, 255, false}},
                    ColourCase{"gray", true, {false, 0, 0x80, 0x80, 0x80, 255, false}},
                    ColourCase{"yellowgreen", true, {false, 0, 0x9A, 0xCD, 0x32, 255, false}},
                    ColourCase{"transparent", true, {false, 0, 0, 0, 0, 0, true}},
                    ColourCase{"index:0", true, {true, 0, 0, 0, 0, 255, false}},
                    ColourCase{"index:255", true, {true, 255, 0, 0, 0, 255, false}},
                    ColourCase{"index:256", false, {}}, ColourCase{"index:", false, {}},
                    ColourCase{"index:-1", false, {}}, ColourCase{"index:2x", false, {}},
                    ColourCase{"#12345", false, {}}, ColourCase{"#1234567", false, {}},
                    ColourCase{"#GG0000", false, {}}, ColourCase{"#", false, {}},
                    ColourCase{"blurple", false, {}}, ColourCase{"", false, {}}),
    [](const auto& info) { return cut::test::CaseName(info.param.text); });

TEST(ColourNames, HoldEveryCssNameOnce) {
  const std::vector<std::string> names = ColourNames();
  // The 148 names of CSS colours (grey and gray both spelled), and transparent.
  EXPECT_EQ(names.size(), 149u);
  // Ties the list to the parser: a name that is offered must also be accepted by ParseColour.
  for (const std::string& name : names) {
    FillColour colour;
    EXPECT_TRUE(ParseColour(name, &colour)) << name;
  }
}

// The words of the shell assignment NAME="..." in the completion file, or
// of the compgen list after `after`.
std::vector<std::string> CompletionWords(const std::string& start, const std::string& end) {
  // Read from the source tree, whose root the build must supply in CUT_TEST_SOURCE_DIR.
  std::ifstream in(std::string(CUT_TEST_SOURCE_DIR) + "/tools/cutconv/cutconv.bash-completion");
  // The extra parentheses around the first iterator keep this from being read as the declaration
  // of a function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t from = text.find(start);
  // Gives an empty list when the marker is missing, and also when the file could not be opened, as
  // the text is then empty. The comparison with the tables fails in both cases instead of reading
  // from a wrong place.
  if (from == std::string::npos) return {};
  // The search begins after the start marker, which itself ends in a quote; starting at the marker
  // would find that quote and not the closing one.
  const size_t to = text.find(end, from + start.size());
  std::istringstream words(text.substr(from + start.size(), to - from - start.size()));
  std::vector<std::string> list;
  // Splits at any white space, so the words may run over several lines of the script.
  for (std::string word; words >> word;) list.push_back(word);
  return list;
}

// The completion offers what the tables hold, in their order.
TEST(Completion, OffersTheTablesColoursAndOrientations) {
  // Compares whole vectors, so a word that is missing, repeated or out of order fails, as well as
  // a wrong one.
  EXPECT_EQ(CompletionWords("_cutconv_colours=\"", "\""), ColourNames());
  // The marker includes a line break and six spaces, so reindenting that part of the completion
  // script makes the search fail even when the words are right.
  EXPECT_EQ(CompletionWords("--orientation)\n      COMPREPLY=($(compgen -W \"", "\""), OrientationNames());
}

struct ListCase {
  const char* name;
  // A std::string and not a C string, because the lists separated by NUL hold zero bytes.
  std::string text;
  bool nulSeparated;
  std::vector<std::string> names;
};

class ReadNameListTest : public testing::TestWithParam<ListCase> {};

TEST_P(ReadNameListTest, SplitsTheNames) {
  // ReadNameList takes a stream, so a string can serve here and no file is needed.
  std::istringstream in(GetParam().text);
  EXPECT_EQ(ReadNameList(in, GetParam().nulSeparated), GetParam().names);
}

// The texts with NUL carry their length, or they would end at the first zero byte: "a", a newline,
// "b.cut", NUL, "c.cut" and NUL are 14 bytes. In that mode a newline is an ordinary part of a
// name, so the first name spans two lines. In both modes the last name counts even without a
// separator after it.
INSTANTIATE_TEST_SUITE_P(
    Lists, ReadNameListTest,
    testing::Values(ListCase{"Lines", "a.cut\nb c.cut\n", false, {"a.cut", "b c.cut"}},
                    ListCase{"LastLineWithoutNewline", "a.cut\nb.cut", false, {"a.cut", "b.cut"}},
                    ListCase{"CarriageReturns", "a.cut\r\nb.cut\r\n", false, {"a.cut", "b.cut"}},
                    ListCase{"EmptyLinesSkipped", "\na.cut\n\n\nb.cut\n", false, {"a.cut", "b.cut"}},
                    ListCase{"Nothing", "", false, {}},
                    ListCase{"NulSeparated", std::string("a\nb.cut\0c.cut\0", 14), true, {"a\nb.cut", "c.cut"}},
                    ListCase{"NulLastWithoutNul", std::string("a.cut\0b.cut", 11), true, {"a.cut", "b.cut"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The result is the message itself, and an empty string means that the count is fine. The options
// are changed step by step, so each check builds on the settings before it.
TEST(CheckFileCount, ListsThatLeaveNothingToDo) {
  Options o;
  o.command = Command::Info;
  EXPECT_EQ(CheckFileCount(o), "no input files");
  o.files = {"a.cut"};
  EXPECT_EQ(CheckFileCount(o), "");
  o.command = Command::Decode;
  o.output = "x.png";
  // With two inputs both would go to x.png, so the count is refused. The parser gives the same
  // complaint for files typed on the command line; this covers names that come from a list.
  o.files = {"a.cut", "b.cut"};
  EXPECT_EQ(CheckFileCount(o), "-o takes one input file; use -d DIR");
}

}  // namespace
}  // namespace cutconv

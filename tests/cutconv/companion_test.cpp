// The companion PAL file as info and decode see it: never read when it is
// not a file (a pipe must not hang them), warned about when the load will
// use the grey ramp in its stead, and reported in full for any path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cutconv/cutconv_run.h"

namespace {

using namespace cutconv_test;

// A 2 x 1 CUT image: one run of two pixels of 7.
const std::string kTinyCut = CutBytes(2, 1, {std::string("\x82\x07\x00", 3)});

TEST_F(CutconvTest, APalThatIsNotAFileIsWarnedAboutAndNeverRead) {
  struct Case {
    const char* name;
    const char* make;  // shell command making PAL, or null for a directory
  };
  const Case cases[] = {{"a directory", nullptr}, {"a pipe", "mkfifo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("x.cut"), kTinyCut);
    if (c.make == nullptr) {
      fs::create_directories(Path("x.PAL"));
    } else if (UnderWindowsShell() ||
               cut::test::RunShellCommand((std::string(c.make) + " \"" + Path("x.PAL") + "\"").c_str()) != 0) {
      continue;  // no pipes here
    }
    const CommandRun info = Cutconv("info " + Path("x.cut"));
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("2 x 1, 8 bits per pixel, 2 pixels, padded image size 4 bytes"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("x.PAL exists but is not a file; the grey ramp is used"), std::string::npos)
        << info.out;
    EXPECT_NE(info.err.find("is not a file"), std::string::npos) << info.err;
    const CommandRun json = Cutconv("info --json " + Path("x.cut"));
    EXPECT_NE(json.out.find("\"palette\":\"not-a-file\""), std::string::npos) << json.out;
    const CommandRun decode = Cutconv("decode -o " + Path("x.png") + " " + Path("x.cut"));
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
    EXPECT_NE(decode.err.find("x.PAL is not a file; the grey ramp is used"), std::string::npos) << decode.err;
    const PngImage back = Load(Path("x.png"));
    EXPECT_EQ(back.kind, PngKind::Grey);
    EXPECT_EQ(back.pixels, (std::vector<uint8_t>{7, 7}));
    fs::remove_all(Path("x.PAL"));
    fs::remove(Path("x.png"));
  }
}

TEST_F(CutconvTest, ACompanionPathTooLongForTheModuleIsWarnedAbout) {
  if (UnderWindowsShell()) GTEST_SKIP() << "Windows paths stop at 260 bytes before the module does";
  // A CUT path of 262 bytes: its companion path has as many, 260 or more.
  const size_t folder = Path("").size();
  std::string sub = Path(std::string(200 - folder, 'd'));
  fs::create_directories(sub);
  const std::string cut = sub + "/" + std::string(262 - sub.size() - 5, 'x') + ".cut";
  ASSERT_EQ(cut.size(), 262u);
  WriteBytes(cut, kTinyCut);
  const CommandRun info = Cutconv("info --json " + cut);
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("\"palette\":\"path-too-long\""), std::string::npos) << info.out;
  EXPECT_NE(info.err.find("too long for the module"), std::string::npos) << info.err;
  const CommandRun decode = Cutconv("decode -o " + Path("x.png") + " " + cut);
  EXPECT_EQ(decode.exitCode, 0) << decode.err;
  EXPECT_NE(decode.err.find("too long for the module (260 bytes or more); the grey ramp is used"),
            std::string::npos)
      << decode.err;
}

TEST_F(CutconvTest, InfoLinesHoldLongPathsWhole) {
  // A path of about 240 bytes appears twice in a line (the file and its
  // companion), far beyond any small buffer.
  const size_t folder = Path("").size();
  const std::string stem = std::string(236 - folder, 'i');
  const std::string cut = Path(stem + ".cut");
  WriteBytes(cut, kTinyCut);
  WriteBytes(Path(stem + ".PAL"), "");
  const CommandRun text = Cutconv("info " + cut);
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out, cut + ": 2 x 1, 8 bits per pixel, 2 pixels, padded image size 4 bytes, file size " +
                          std::to_string(kTinyCut.size()) + " bytes\n" + cut + ": companion palette " +
                          Path(stem + ".PAL") + " exists but is not a PAL file; the grey ramp is used\n");
  const CommandRun json = Cutconv("info --json " + cut);
  EXPECT_EQ(json.exitCode, 0) << json.err;
  std::string escaped;  // backslashes of Windows paths are escaped in JSON
  for (char c : cut) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  std::string escapedPal = escaped.substr(0, escaped.size() - 4) + ".PAL";
  EXPECT_EQ(json.out, "{\"file\":\"" + escaped +
                          "\",\"width\":2,\"height\":1,\"bitsPerPixel\":8,\"imageSize\":4,\"palette\":\"invalid\","
                          "\"paletteFile\":\"" + escapedPal + "\",\"pixels\":2,\"fileSize\":" +
                          std::to_string(kTinyCut.size()) +
                          ",\"paletteExists\":true,\"paletteEntries\":null,\"paletteLevelMaximum\":null}\n");
}

TEST_F(CutconvTest, InfoJsonEscapesNamesThatAreNotPlainText) {
  if (UnderWindowsShell()) GTEST_SKIP() << "such names do not pass the Windows command line";
  struct Case {
    const char* name;  // the file's stem
    const char* json;  // how the stem appears in JSON
  };
  const Case cases[] = {
      {"back\\slash", "back\\\\slash"},
      {"tab\there", "tab\\u0009here"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},              // UTF-8 kept
      {"bad\xff\xfe", "bad\\ufffd\\ufffd"},        // not UTF-8
      {"cut\xe2\x82", "cut\\ufffd\\ufffd"},        // a sequence cut short
      {"surrogate\xed\xa0\x80", "surrogate\\ufffd\\ufffd\\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string cut = Path(std::string(c.name) + ".cut");
    WriteBytes(cut, kTinyCut);
    const CommandRun json = Cutconv("info --json '" + cut + "'");
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find(std::string(c.json) + ".cut\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(std::string(c.json) + ".PAL\""), std::string::npos) << json.out;
    fs::remove(cut);
  }
}

}  // namespace

namespace {

using namespace cutconv_test;

// ROSE.CUT and ROSE.cut take the one ROSE.PAL where case is told apart:
// encode refuses to write it for the one, with or without --force, unless
// asked for with the option made for it.
TEST_F(CutconvTest, APalSharedWithAnotherCutFileIsNotReplaced) {
  if (UnderWindowsShell()) GTEST_SKIP() << "names differing in case are one file here";
  WriteBytes(Path("ROSE.CUT"), kTinyCut);
  const std::string theirs(2048, '\x11');
  WriteBytes(Path("ROSE.PAL"), theirs);
  if (fs::exists(Path("rose.cut"))) GTEST_SKIP() << "this file system does not tell case apart";
  Save(Path("in.png"), Abbb());
  for (const char* force : {"", "--force "}) {
    SCOPED_TRACE(force);
    const CommandRun run = Cutconv(std::string("encode ") + force + "-o " + Path("ROSE.cut") + " " + Path("in.png"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(Path("ROSE.PAL") + " is the companion palette of " + Path("ROSE.CUT") +
                           " too: writing it would change that picture's colours"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Slurp(Path("ROSE.PAL")), theirs);
    EXPECT_FALSE(fs::exists(Path("ROSE.cut")));
  }
  // Replacing ROSE.CUT itself is no sharing.
  EXPECT_EQ(Cutconv("encode --force -o " + Path("ROSE.CUT") + " " + Path("in.png")).exitCode, 0);
  WriteBytes(Path("ROSE.PAL"), theirs);
  const CommandRun asked =
      Cutconv("encode --force --replace-shared-palette -o " + Path("ROSE.cut") + " " + Path("in.png"));
  EXPECT_EQ(asked.exitCode, 0) << asked.err;
  EXPECT_NE(Slurp(Path("ROSE.PAL")), theirs);
}

}  // namespace

// Names outside ASCII, in several scripts, through every command: each
// output takes the input's name as the file system holds it (on Windows,
// its wide characters), and messages and JSON records give it unchanged.
// The names reach cutconv in a UTF-8 list (--files-from), so no shell's
// own code page stands between the test and cutconv.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cutconv/cutconv_run.h"

namespace {

using namespace cutconv_test;

// A UTF-8 name as the file system's own (wide on Windows) path.
fs::path Native(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TEST_F(CutconvTest, NamesInEveryScriptKeepTheirCharacters) {
  const std::vector<std::string> names = {"caf\xC3\xA9", "na\xC3\xAFve", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
                                          "\xE6\x97\xA5\xE6\x9C\xAC", "ok\xC3\xA9\xE2\x82\xAC"};
  PngImage image = Abbb();
  std::string pngList, cutList;
  for (const std::string& name : names) {
    // Written under an ASCII name, then renamed through the wide path.
    Save(Path("picture.png"), image);
    std::error_code held;
    fs::rename(Path("picture.png"), dir_ / Native(name + ".png"), held);
    // Wine without a UTF-8 locale maps Windows names to the Unix ones in
    // ASCII, and holds none of these.
    if (held) GTEST_SKIP() << "the file system here holds no name " << name << ": " << held.message();
    pngList += Utf8(dir_ / Native(name + ".png")) + "\n";
    cutList += Utf8(dir_ / Native(name + ".cut")) + "\n";
  }
  WriteBytes(Path("png.list"), pngList);
  WriteBytes(Path("cut.list"), cutList);

  const CommandRun encode = Cutconv("encode --files-from " + Path("png.list"));
  EXPECT_EQ(encode.exitCode, 0) << encode.err;
  const CommandRun decode = Cutconv("decode -d " + Path("out") + " --files-from " + Path("cut.list"));
  EXPECT_EQ(decode.exitCode, 0) << decode.err;
  const CommandRun info = Cutconv("info --json --files-from " + Path("cut.list"));
  EXPECT_EQ(info.exitCode, 0) << info.err;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::exists(dir_ / Native(name + ".cut")));
    EXPECT_TRUE(fs::exists(dir_ / Native(name + ".PAL")));
    EXPECT_TRUE(fs::exists(dir_ / "out" / Native(name + ".png")));
    EXPECT_NE(encode.out.find(Utf8(dir_ / Native(name + ".cut"))), std::string::npos) << encode.out;
    const std::string record = "\"file\":\"" + Utf8(dir_ / Native(name + ".cut")) + "\"";
    if (!UnderWindowsShell()) {  // the JSON escapes the backslashes of a Windows path
      EXPECT_NE(info.out.find(record), std::string::npos) << info.out;
    } else {
      EXPECT_NE(info.out.find(name + ".cut\""), std::string::npos) << info.out;
    }
    EXPECT_NE(info.out.find("\"palette\":\"found\""), std::string::npos) << info.out;
  }
  // Nothing else was made: the inputs, the lists, and the files above.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) files += entry.is_regular_file();
  EXPECT_EQ(files, 3 * names.size() + 2);
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(CutconvTest, DevicesAndOverlongPathsAreRefusedWithAReason) {
  Save(Path("a.png"), Abbb());
  ASSERT_EQ(Cutconv("encode -o " + Path("a.cut") + " " + Path("a.png")).exitCode, 0);
  // The null device is not replaced, and no temporary is made beside it.
  for (const std::string device : {UnderWindowsShell() ? "NUL" : "/dev/null", "/dev/null"}) {
    SCOPED_TRACE(device);
    const CommandRun run = Cutconv("decode --force -o " + device + " " + Path("a.cut"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(device + " is not a regular file; it is not replaced"), std::string::npos) << run.err;
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev", ec))
    EXPECT_EQ(entry.path().filename().string().rfind("null~", 0), std::string::npos) << entry.path();
  // A path of about 4000 bytes: Windows file calls refuse it, and the
  // message says why; elsewhere it is an ordinary path.
  fs::path deep = dir_;
  for (int i = 0; i < 19; ++i) deep /= std::string(200, 'd');
  fs::create_directories(deep);
  const std::string out = (deep / "x.png").string();
  const CommandRun run = Cutconv("decode -o " + out + " " + Path("a.cut"));
  if (UnderWindowsShell()) {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("bytes long, and Windows file calls take at most 259"), std::string::npos) << run.err;
  } else {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(deep / "x.png"));
  }
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

}  // namespace

// Batches through the built binary: re-runs that skip what exists, results
// as JSON Lines, the summary line, progress on request, and lines printed
// as soon as a file and every file before it are done.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/cutconv/cutconv_run.h"

namespace {

using namespace cutconv_test;

const std::string kTinyCut = CutBytes(2, 1, {std::string("\x82\x07\x00", 3)});

class BatchTest : public CutconvTest {
 protected:
  // a.cut, b.cut and c.cut, and the names of all three for a command line.
  std::string ThreeCuts() {
    std::string names;
    for (const char* name : {"a.cut", "b.cut", "c.cut"}) {
      WriteBytes(Path(name), kTinyCut);
      names += " " + Path(name);
    }
    return names;
  }
  // The text between dashes and slashes of a JSON string as cutconv writes it.
  static std::string Json(const std::string& path) {
    std::string escaped;
    for (char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "\"" + escaped + "\"";
  }
};

TEST_F(BatchTest, ARerunWithSkipExistingSkipsWhatExists) {
  const std::string cuts = ThreeCuts();
  ASSERT_EQ(Cutconv("decode -d " + Path("out") + cuts).exitCode, 0);
  const CommandRun again = Cutconv("decode -d " + Path("out") + cuts);
  EXPECT_EQ(again.exitCode, 1);
  fs::remove(Path("out/b.png"));
  const CommandRun skipping = Cutconv("decode -n -d " + Path("out") + cuts);
  EXPECT_EQ(skipping.exitCode, 0) << skipping.err;
  EXPECT_NE(skipping.out.find(Path("a.cut") + ": skipped: " + (fs::path(Path("out")) / "a.png").string() + " exists"),
            std::string::npos)
      << skipping.out;
  EXPECT_NE(skipping.out.find(Path("b.cut") + " -> "), std::string::npos) << skipping.out;
  EXPECT_NE(skipping.err.find("cutconv: 1 converted, 0 failed, 2 skipped\n"), std::string::npos) << skipping.err;
  EXPECT_TRUE(fs::exists(Path("out/b.png")));

  // encode skips an input whose CUT and PAL both exist; one without the
  // other is refused, so that no pair is left half made.
  Save(Path("p.png"), Abbb());
  ASSERT_EQ(Cutconv("encode -o " + Path("p.cut") + " " + Path("p.png")).exitCode, 0);
  EXPECT_EQ(Cutconv("encode -n -o " + Path("p.cut") + " " + Path("p.png")).exitCode, 0);
  fs::remove(Path("p.PAL"));
  const CommandRun half = Cutconv("encode -n -o " + Path("p.cut") + " " + Path("p.png"));
  EXPECT_EQ(half.exitCode, 1);
  EXPECT_NE(half.err.find("exists (use --force)"), std::string::npos) << half.err;

  Save(Path("in.png"), Abbb());
  ASSERT_EQ(Cutconv("rotate -a 90 " + Path("in.png") + " " + Path("turned.png")).exitCode, 0);
  const CommandRun rotate = Cutconv("rotate -n -a 90 " + Path("in.png") + " " + Path("turned.png"));
  EXPECT_EQ(rotate.exitCode, 0) << rotate.err;
  EXPECT_NE(rotate.out.find("skipped"), std::string::npos) << rotate.out;
}

TEST_F(BatchTest, JsonLinesAccountForEveryFile) {
  const std::string cuts = ThreeCuts();
  WriteBytes(Path("b.cut"), "");
  const CommandRun run = Cutconv("decode --json -d " + Path("out") + cuts);
  EXPECT_EQ(run.exitCode, 1);
  const std::string a = (fs::path(Path("out")) / "a.png").string(), c = (fs::path(Path("out")) / "c.png").string();
  EXPECT_EQ(run.out, "{\"input\":" + Json(Path("a.cut")) + ",\"outputs\":[" + Json(a) +
                         "],\"status\":\"converted\",\"reason\":null}\n"
                         "{\"input\":" + Json(Path("b.cut")) +
                         ",\"outputs\":[],\"status\":\"failed\",\"reason\":\"not a well-formed CUT file: the file is "
                         "empty (RESULT_BAD_FORMAT)\"}\n"
                         "{\"input\":" + Json(Path("c.cut")) + ",\"outputs\":[" + Json(c) +
                         "],\"status\":\"converted\",\"reason\":null}\n");
  const CommandRun again = Cutconv("decode --json -n -d " + Path("out") + " " + Path("a.cut"));
  EXPECT_EQ(again.out, "{\"input\":" + Json(Path("a.cut")) + ",\"outputs\":[" + Json(a) +
                           "],\"status\":\"skipped\",\"reason\":" + Json(a + " exists") + "}\n");
  Save(Path("p.png"), Abbb());
  const CommandRun encode = Cutconv("encode --json -o " + Path("p.cut") + " " + Path("p.png"));
  EXPECT_EQ(encode.out, "{\"input\":" + Json(Path("p.png")) + ",\"outputs\":[" + Json(Path("p.cut")) + "," +
                            Json(Path("p.PAL")) + "],\"status\":\"converted\",\"reason\":null}\n");
  const CommandRun rotate = Cutconv("rotate --json -a 90 " + Path("p.png") + " " + Path("q.png"));
  EXPECT_EQ(rotate.out, "{\"input\":" + Json(Path("p.png")) + ",\"outputs\":[" + Json(Path("q.png")) +
                            "],\"status\":\"converted\",\"reason\":null}\n");
}

TEST_F(BatchTest, ABatchEndsWithOneSummaryLine) {
  const std::string cuts = ThreeCuts();
  WriteBytes(Path("b.cut"), "");
  const CommandRun run = Cutconv("decode -d " + Path("out") + cuts);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cutconv: 2 converted, 1 failed, 0 skipped\n"), std::string::npos) << run.err;
  const CommandRun info = Cutconv("info" + cuts);
  EXPECT_NE(info.err.find("cutconv: 2 read, 1 failed, 0 skipped\n"), std::string::npos) << info.err;
  const CommandRun one = Cutconv("decode -d " + Path("out") + " -f " + Path("a.cut"));
  EXPECT_EQ(one.err.find("converted"), std::string::npos) << one.err;
}

// On a pipe there is no progress unless asked; --progress shows it at once.
TEST_F(BatchTest, ProgressOnRequest) {
  const std::string cuts = ThreeCuts();
  const CommandRun quiet = Cutconv("decode -d " + Path("out") + cuts);
  EXPECT_EQ(quiet.err.find("files done"), std::string::npos) << quiet.err;
  const CommandRun shown = Cutconv("decode --progress -f -d " + Path("out") + cuts);
  EXPECT_NE(shown.err.find("cutconv: 3 of 3 files done, 0 failed"), std::string::npos) << shown.err;
  const CommandRun none = Cutconv("decode --no-progress -f -d " + Path("out") + cuts);
  EXPECT_EQ(none.err.find("files done"), std::string::npos) << none.err;

  PngImage image;
  image.width = image.height = 64;
  image.Allocate();
  Save(Path("in.png"), image);
  const CommandRun plain = Cutconv("rotate -a 30 " + Path("in.png") + " " + Path("t.png"));
  EXPECT_EQ(plain.err.find("%"), std::string::npos) << plain.err;
  const CommandRun turned = Cutconv("rotate --progress -f -a 30 " + Path("in.png") + " " + Path("t.png"));
  EXPECT_EQ(turned.exitCode, 0) << turned.err;
  EXPECT_NE(turned.err.find("100%\n"), std::string::npos) << turned.err;
}

// A file's line is out as soon as it and every file before it are done:
// the test build holds the third input back until the lines of the first
// two are seen, which a batch that holds its results never prints.
TEST_F(BatchTest, LinesArePrintedAsTheFilesAreDone) {
  if (UnderWindowsShell()) GTEST_SKIP() << "no background commands here";
  WriteBytes(Path("a.cut"), kTinyCut);
  WriteBytes(Path("b.cut"), kTinyCut);
  WriteBytes(Path("c.cut"), kTinyCut);
  // The test build holds c.cut back until c.cut.release exists.
  const std::string out = Path("lines.txt"), status = Path("status.txt");
  const std::string command = "( CUTCONV_TEST_HOLD='" + Path("c.cut") + "' \"" + std::string(CUTCONV_TESTHOOKS_PATH) +
                              "\" info -j1 \"" + Path("a.cut") + "\" \"" + Path("b.cut") + "\" \"" + Path("c.cut") +
                              "\" >\"" + out + "\" 2>/dev/null; echo $? >\"" + status + "\" ) &";
  ASSERT_EQ(cut::test::RunShellCommand(command.c_str()), 0);
  bool seen = false;
  for (int tries = 0; tries < 600 && !seen; ++tries) {  // up to a minute
    seen = CountLines(Slurp(out)) >= 4;                // two lines for each of a and b
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const bool heldBack = Slurp(status).empty();  // c.cut is still waiting
  WriteBytes(Path("c.cut.release"), "");
  for (int tries = 0; tries < 600 && Slurp(status).empty(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(seen) << "the first files' lines waited for the last file: " << Slurp(out);
  EXPECT_TRUE(heldBack) << "the held file did not wait";
  EXPECT_EQ(Slurp(status), "0\n");
  EXPECT_EQ(CountLines(Slurp(out)), 6u) << Slurp(out);
}

}  // namespace

// How cutconv puts its outputs in place: a full disk fails the file and
// keeps the old output; outputs two inputs would share are refused before
// a batch starts; a CUT file and its PAL companion are published so that
// an interruption at any step leaves a reader the old pair or the new one;
// temporaries stay temporaries (no extension, long names) and are removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/cutconv/cutconv_run.h"

namespace {

using namespace cutconv_test;

// The colour a viewer sees at each pixel of an 8-bit palette or grey image.
std::vector<Rgb> Colours(const PngImage& image) {
  // Pixels are compared as colours rather than indices, so two palettes that order the same
  // colours differently still count as one picture. A grey sample of 7 becomes {7, 7, 7}; a
  // palette index past the end of the palette makes at() throw, which fails the test instead of
  // reading past the end.
  std::vector<Rgb> colours;
  for (uint8_t p : image.pixels)
    colours.push_back(image.kind == PngKind::Grey ? Rgb{p, p, p} : image.palette.at(p));
  return colours;
}

// hardware_concurrency() may return 0 when the count is unknown, so the floor of 2 keeps the
// parallel pass of each loop different from its --jobs 1 pass.
unsigned ManyJobs() { return std::max(2u, std::thread::hardware_concurrency()); }

// The jobs of a batch that the test build stops at a step. Under Wine, a
// process that ends itself at once while several of its threads are inside
// file calls sometimes never finishes ending (it hangs in Wine's own process
// exit: seen in about one stop in ten with 4 or more threads, never with one),
// so there the stopped batches run one job; elsewhere many.
unsigned StoppedBatchJobs() { return UnderWindowsShell() ? 1u : ManyJobs(); }

// The tests judge an output through the program's own decode, because a CUT file shown with
// another picture's PAL file has valid bytes in both files and gives itself away only by its
// colours.
class PublicationTest : public CutconvTest {
 protected:
  // What a reader sees at `cut` (decoded with its PAL companion), or an
  // empty list when there is no CUT file there.
  std::vector<Rgb> Seen(const std::string& cut) {
    // This early return records no failure, so a caller that expects a picture has to compare the
    // result; an empty list never equals the colours of a picture that has pixels.
    if (!fs::exists(cut)) return {};
    const std::string png = Path("seen.png");
    // The decode below runs without --force, and a PNG left from an earlier call could otherwise
    // stand in its way or be loaded as if it were the new result.
    fs::remove(png);
    const CommandRun run = Cutconv("decode -o \"" + png + "\" \"" + cut + "\"");
    EXPECT_EQ(run.exitCode, 0) << cut << ": " << run.err;
    // A CUT file that is there but cannot be decoded also gives an empty list, but the expectation
    // above has already failed the test by then.
    if (run.exitCode != 0) return {};
    std::vector<Rgb> colours = Colours(Load(png));
    // The scratch PNG is taken away again so that it is not there when a test goes on to look at
    // its folder.
    fs::remove(png);
    return colours;
  }
};

TEST_F(PublicationTest, AFullDiskFailsTheFileAndKeepsTheOldOutput) {
  Save(Path("old.png"), SeededPicture(1));
  Save(Path("new.png"), SeededPicture(2));
  ASSERT_EQ(Cutconv("encode -o " + Path("pic.cut") + " " + Path("old.png")).exitCode, 0);
  ASSERT_EQ(Cutconv("decode -o " + Path("pic.png") + " " + Path("pic.cut")).exitCode, 0);
  // The three old outputs are held as bytes, since a failed command must leave the files untouched
  // and not just leave them showing the same picture.
  const std::string oldCut = Slurp(Path("pic.cut")), oldPal = Slurp(Path("pic.PAL"));
  const std::string oldPng = Slurp(Path("pic.png"));
  const size_t cutBytes = oldCut.size();  // about the new one's size too

  struct Case {
    const char* name;
    std::string command;
    // The number of bytes the program may write before the test hook reports a full disk, counted
    // over the files of one command.
    uint64_t limit;
  };
  const std::string encode = "encode --force -o " + Path("pic.cut") + " " + Path("new.png");
  // The limits are placed by file layout. The CUT header is six bytes, so 3 stops inside it and 10
  // inside the lines. The PAL file follows with 2048 bytes, so cutBytes + 100 stops early in it
  // and cutBytes + 2047 leaves it one byte short when both CUT files have the same size. The
  // portable rewrite comes after both files, hence cutBytes + 2048 + 4.
  const std::vector<Case> cases = {
      {"nothing fits", encode, 0},
      {"the CUT header is cut off", encode, 3},
      {"the CUT lines are cut off", encode, 10},
      {"the PAL file is cut off", encode, cutBytes + 100},
      {"the PAL file's last bytes", encode, cutBytes + 2047},
      {"the portable rewrite is cut off", "encode --portable --force -o " + Path("pic.cut") + " " + Path("new.png"),
       cutBytes + 2048 + 4},
      {"the scratch file of a turned encode",
       "encode --orientation right-top --force -o " + Path("pic.cut") + " " + Path("new.png"), 100},
      {"the PNG of a decode", "decode --force -o " + Path("pic.png") + " " + Path("pic.cut"), 60},
      {"the PNG of a rotation", "rotate --force " + Path("new.png") + " " + Path("pic.png") + " --angle 90", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandRun run = Cutconv(c.command, {{"CUTCONV_TEST_WRITE_LIMIT", std::to_string(c.limit)}});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    // A failure is reported in exactly one line, so a second message about the same file, for
    // example from the cleanup, would fail here.
    EXPECT_EQ(CountLines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("disk full"), std::string::npos) << run.err;
    // All three old outputs are checked in every case, although a single command writes either the
    // pair or the PNG.
    EXPECT_EQ(Slurp(Path("pic.cut")), oldCut);
    EXPECT_EQ(Slurp(Path("pic.PAL")), oldPal);
    EXPECT_EQ(Slurp(Path("pic.png")), oldPng);
    // The partly written temporary has to be removed as well, even though the disk is full at that
    // moment.
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
  // With room enough, the same commands succeed.
  EXPECT_EQ(Cutconv(encode, {{"CUTCONV_TEST_WRITE_LIMIT", "100000"}}).exitCode, 0);
  // This shows that the hook alone does no harm and that the failures above came from the limits.
  EXPECT_EQ(Seen(Path("pic.cut")), Colours(SeededPicture(2)));
}

TEST_F(PublicationTest, OutputsTwoInputsWouldShareAreRefusedBeforeTheBatch) {
  fs::create_directories(Path("r1"));
  fs::create_directories(Path("r2"));
  Save(Path("r1/x.png"), SeededPicture(3));
  // The two names differ only in case. They would be separate files on some file systems and one
  // file on others, and the batch is refused either way.
  Save(Path("r2/X.png"), SeededPicture(4));
  ASSERT_EQ(Cutconv("encode -o " + Path("r1/x.CUT") + " " + Path("r1/x.png")).exitCode, 0);
  ASSERT_EQ(Cutconv("encode -o " + Path("r2/x.cut") + " " + Path("r2/X.png")).exitCode, 0);
  struct Case {
    const char* name;
    std::string command;
    // The two inputs in command-line order and spelled as the user typed them, because the message
    // is searched for exactly that text.
    std::string first, second;
  };
  std::vector<Case> cases = {
      {"decode of two x.cut", "decode -d " + Path("out") + " " + Path("r1/x.CUT") + " " + Path("r2/x.cut"),
       Path("r1/x.CUT"), Path("r2/x.cut")},
      {"encode of x.png and X.png", "encode -d " + Path("out") + " " + Path("r1/x.png") + " " + Path("r2/X.png"),
       Path("r1/x.png"), Path("r2/X.png")},
      {"one input named twice", "encode -d " + Path("out") + " " + Path("r1/x.png") + " " + Path("r1/x.png"),
       Path("r1/x.png"), Path("r1/x.png")},
      {"beside the inputs, through two spellings of one folder",
       "decode " + Path("r1/x.CUT") + " " + Path("r2/../r1/x.CUT"), Path("r1/x.CUT"), Path("r2/../r1/x.CUT")},
  };
  // Where the file system has links to folders.
  std::error_code linked;
  // The error_code overload reports a refused link without throwing, so the test still runs its
  // other cases where links cannot be made.
  fs::create_directory_symlink(Path("r1"), Path("link"), linked);
  if (!linked) {
    cases.push_back({"beside the inputs, through a linked folder",
                     "decode --force " + Path("r1/x.CUT") + " " + Path("link/x.CUT"), Path("r1/x.CUT"),
                     Path("link/x.CUT")});
  }
  for (const Case& c : cases) {
    // Both job counts must give the same refusal, so the check cannot depend on which worker
    // reaches an output first.
    for (unsigned jobs : {1u, ManyJobs()}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      const CommandRun run = Cutconv(c.command + " --jobs " + std::to_string(jobs));
      // Exit code 2 marks a command refused as a whole, in contrast to the 1 of a file that failed
      // while being processed.
      EXPECT_EQ(run.exitCode, 2) << run.out;
      EXPECT_EQ(CountLines(run.err), 1u) << run.err;
      EXPECT_NE(run.err.find(c.first + " and " + c.second + " would both write"), std::string::npos) << run.err;
      // Empty standard output shows that no input was reported as done before the refusal.
      EXPECT_EQ(run.out, "");
      // The output folder may have been created, but nothing may stand in it.
      EXPECT_FALSE(fs::exists(Path("out")) && !fs::is_empty(Path("out")));
      EXPECT_FALSE(fs::exists(Path("r1/x.png.png")));
    }
  }
}

TEST_F(PublicationTest, EveryPairOfABatchHoldsItsOwnPicture) {
  const int kFiles = 8;
  // Each input lies in a folder of its own while the file names p0 to p7 differ, so the outputs
  // meet in one folder without clashing.
  std::string inputs;
  for (int i = 0; i < kFiles; ++i) {
    fs::create_directories(Path("in" + std::to_string(i)));
    inputs += " " + Path("in" + std::to_string(i) + "/p" + std::to_string(i) + ".png");
  }
  for (unsigned jobs : {1u, ManyJobs()}) {
    SCOPED_TRACE(jobs);
    // The folder is cleared once per job count and not per round, so rounds 1 and 2 replace the
    // pairs of the round before.
    fs::remove_all(Path("out"));
    // The seed is 100 * round + i, so file 5 of round 2 has seed 205 and no seed occurs twice. A
    // CUT file joined with a neighbour's PAL file, or with the one from the previous round,
    // therefore does not pass for the expected picture.
    for (uint32_t round = 0; round < 3; ++round) {
      for (int i = 0; i < kFiles; ++i)
        Save(Path("in" + std::to_string(i) + "/p" + std::to_string(i) + ".png"), SeededPicture(100 * round + i));
      const CommandRun run = Cutconv("encode --force --jobs " + std::to_string(jobs) + " -d " + Path("out") + inputs);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(Seen(Path("out/p" + std::to_string(i) + ".cut")), Colours(SeededPicture(100 * round + i))) << i;
      EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    }
  }
}

TEST_F(PublicationTest, TwoWritersOfOneOutputNeverBothSucceed) {
  if (UnderWindowsShell()) GTEST_SKIP() << "needs a shell that starts commands side by side";
  Save(Path("a.png"), SeededPicture(13));
  Save(Path("b.png"), SeededPicture(14));
  auto writer = [&](const char* input, const char* name) {
    return "(\"" + std::string(CUTCONV_PATH) + "\" encode -o " + Path("out.cut") + " " + Path(input) +
           " >/dev/null 2>&1; echo $? >" + Path(name) + ")";
  };
  const std::string both = writer("a.png", "a.status") + " & " + writer("b.png", "b.status") + " & wait";
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(cut::test::RunShellCommand(both.c_str()), 0);
    const std::string a = Text(Path("a.status")), b = Text(Path("b.status"));
    // One wins; the other finds the output there, whenever it looks.
    EXPECT_TRUE((a == "0\n" && b == "1\n") || (a == "1\n" && b == "0\n")) << a << b;
    const std::vector<Rgb> seen = Seen(Path("out.cut"));
    EXPECT_EQ(seen, Colours(SeededPicture(a == "0\n" ? 13 : 14)));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    for (const char* name : {"out.cut", "out.PAL", "a.status", "b.status"}) fs::remove(Path(name));
  }
}

TEST_F(PublicationTest, ConcurrentWritersOfOneOutputLeaveOnePictureWhole) {
  if (UnderWindowsShell()) GTEST_SKIP() << "needs a shell that starts commands side by side";
  const int kWriters = 6;
  std::string all;
  for (int i = 0; i < kWriters; ++i) {
    Save(Path("w" + std::to_string(i) + ".png"), SeededPicture(50 + i));
    all += "(\"" + std::string(CUTCONV_PATH) + "\" encode FORCE -o " + Path("out.cut") + " " +
           Path("w" + std::to_string(i) + ".png") + " >/dev/null 2>&1; echo $? >" +
           Path("w" + std::to_string(i) + ".status") + ") & ";
  }
  all += "wait";
  for (const bool force : {true, false}) {
    std::string command = all;
    for (size_t at; (at = command.find("FORCE")) != std::string::npos;) command.replace(at, 5, force ? "--force" : "");
    for (int round = 0; round < 30; ++round) {
      SCOPED_TRACE(std::string(force ? "--force" : "without --force") + ", round " + std::to_string(round));
      if (!force) {
        fs::remove(Path("out.cut"));
        fs::remove(Path("out.PAL"));
      }
      ASSERT_EQ(cut::test::RunShellCommand(command.c_str()), 0);
      int winners = 0, winner = -1;
      for (int i = 0; i < kWriters; ++i) {
        const std::string status = Text(Path("w" + std::to_string(i) + ".status"));
        EXPECT_TRUE(status == "0\n" || (!force && status == "1\n")) << i << ": " << status;
        if (status == "0\n") ++winners, winner = i;
      }
      // With --force every writer succeeds and the pair of one of them
      // stands whole; without, one writer succeeds and its pair stands.
      const std::vector<Rgb> seen = Seen(Path("out.cut"));
      bool whole = false;
      for (int i = 0; i < kWriters; ++i) whole = whole || seen == Colours(SeededPicture(50 + i));
      EXPECT_TRUE(whole) << "the CUT file and its PAL file come from different pictures";
      if (force) {
        EXPECT_EQ(winners, kWriters);
      } else {
        EXPECT_EQ(winners, 1);
        EXPECT_EQ(seen, Colours(SeededPicture(50 + winner)));
      }
      EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    }
  }
}

// A reader of a pair (decode) holds the CUT file open while a --force
// writer publishes another picture over it: the reader's PNG is the one
// picture or the other, never the old CUT file's lines with the new PAL.
TEST_F(PublicationTest, AReaderSeesOnePairWhileAWriterPublishesOverIt) {
  Save(Path("a.png"), SeededPicture(60));
  Save(Path("b.png"), SeededPicture(61));
  const std::vector<Rgb> a = Colours(SeededPicture(60)), b = Colours(SeededPicture(61));
  ASSERT_EQ(Cutconv("encode -o " + Path("out.cut") + " " + Path("a.png")).exitCode, 0);
  CommandRun reader{}, writer{};
  std::thread reading([&] {
    reader = Run(CUTCONV_TESTHOOKS_PATH, "decode --force -o " + Path("seen.png") + " " + Path("out.cut"),
                 {{"CUTCONV_TEST_HOLD_READ", Path("out.cut")}}, "reader-");
  });
  // Until the reader has the CUT file open.
  for (int i = 0; i < 3000 && Slurp(Path("reader-err.txt")).find("holding") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::atomic<bool> written{false};
  std::thread writing([&] {
    writer = Run(CUTCONV_PATH, "encode --force -o " + Path("out.cut") + " " + Path("b.png"), {}, "writer-");
    written = true;
  });
  // The writer has time to publish, unless it waits for the reader.
  for (int i = 0; i < 100 && !written; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteBytes(Path("out.cut.release"), "");
  reading.join();
  writing.join();
  EXPECT_EQ(reader.exitCode, 0) << reader.err;
  EXPECT_EQ(writer.exitCode, 0) << writer.err;
  const std::vector<Rgb> seen = Colours(Load(Path("seen.png")));
  EXPECT_TRUE(seen == a || seen == b) << "the CUT file of one picture was read with the PAL file of the other";
  EXPECT_EQ(Seen(Path("out.cut")), b);
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// Two --force batches onto the same outputs at once, started side by side
// from threads (so on Windows too, where a case-folding file system shows
// an output under other spellings, and a file open elsewhere resists a
// rename): every file of both succeeds and every pair stands whole.
TEST_F(PublicationTest, TwoForceBatchesOntoTheSameOutputsBothSucceed) {
  const int kFiles = 48, kRounds = 4;
  for (const char* writer : {"a", "b"}) {
    fs::create_directories(Path(writer));
    for (int i = 0; i < kFiles; ++i)
      Save(Path(std::string(writer) + "/p" + std::to_string(i) + ".png"), SeededPicture((*writer == 'a' ? 200 : 300) + i));
  }
  auto batch = [&](const char* writer) {
    std::string command = "encode --force -q --jobs 4 -d " + Path("t");
    for (int i = 0; i < kFiles; ++i) command += " " + Path(std::string(writer) + "/p" + std::to_string(i) + ".png");
    return command;
  };
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    CommandRun a{}, b{};
    std::thread first([&] { a = Run(CUTCONV_PATH, batch("a"), {}, "a-"); });
    std::thread second([&] { b = Run(CUTCONV_PATH, batch("b"), {}, "b-"); });
    first.join();
    second.join();
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(b.exitCode, 0) << b.err;
    for (int i = 0; i < kFiles; ++i) {
      const std::vector<Rgb> seen = Seen(Path("t/p" + std::to_string(i) + ".cut"));
      EXPECT_TRUE(seen == Colours(SeededPicture(200 + i)) || seen == Colours(SeededPicture(300 + i))) << i;
    }
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
}

// What stands at a final name after a failed step.
enum class Holds { Old, New, Nothing };

TEST_F(PublicationTest, EveryFailingStepKeepsTheOldPairOrNamesWhereItIs) {
  Save(Path("old.png"), SeededPicture(30));
  Save(Path("new.png"), SeededPicture(31));
  ASSERT_EQ(Cutconv("encode -o " + Path("old.cut") + " " + Path("old.png")).exitCode, 0);
  ASSERT_EQ(Cutconv("encode -o " + Path("new.cut") + " " + Path("new.png")).exitCode, 0);
  const std::string oldCut = Slurp(Path("old.cut")), oldPal = Slurp(Path("old.PAL"));
  const std::string newCut = Slurp(Path("new.cut")), newPal = Slurp(Path("new.PAL"));
  fs::create_directories(Path("out"));
  const std::string cut = Path("out/pic.cut"), pal = Path("out/pic.PAL");
  struct Case {
    const char* fail;  // the operations that fail
    bool force, oldCutThere, oldPalThere;
    int exitCode;
    Holds cutHolds, palHolds;
    const char* words;  // in the message; and the set-aside files it names, when they are kept
    size_t kept;        // how many set-aside files are kept
  };
  const Case cases[] = {
      // --force over an old pair: each step, then each restore step after it.
      {"copy-old-pal", true, true, true, 1, Holds::Old, Holds::Old, "cannot set the old", 0},
      {"move-old-cut", true, true, true, 1, Holds::Old, Holds::Old, "cannot set the old", 0},
      {"move-new-pal", true, true, true, 1, Holds::Old, Holds::Old, "cannot move", 0},
      {"move-new-cut", true, true, true, 1, Holds::Old, Holds::Old, "cannot move", 0},
      {"move-new-pal,restore-cut", true, true, true, 1, Holds::Nothing, Holds::Old, "could not be put back; it is kept as", 1},
      {"move-new-cut,restore-cut", true, true, true, 1, Holds::Nothing, Holds::Old, "could not be put back; it is kept as", 1},
      {"move-new-cut,restore-pal", true, true, true, 1, Holds::Nothing, Holds::New, "the old pair could not be put back; it is kept as", 2},
      // --force over a CUT file without PAL file, and over nothing.
      {"move-new-cut", true, true, false, 1, Holds::Old, Holds::Nothing, "cannot move", 0},
      // The old CUT file stays aside beside an empty PAL file: it had none.
      {"move-new-cut,remove-new-pal", true, true, false, 1, Holds::Nothing, Holds::New, "could not be put back; it is kept as", 2},
      {"move-new-cut", true, false, false, 1, Holds::Nothing, Holds::Nothing, "cannot move", 0},
      {"move-new-cut,remove-new-pal", true, false, false, 1, Holds::Nothing, Holds::New, "could not be removed", 0},
      // Without --force: a link refused falls back to a rename.
      {"link-pal,link-cut", false, false, false, 0, Holds::New, Holds::New, "", 0},
      {"link-pal,move-new-pal", false, false, false, 1, Holds::Nothing, Holds::Nothing, "cannot move", 0},
      {"link-cut,move-new-cut", false, false, false, 1, Holds::Nothing, Holds::Nothing, "cannot move", 0},
      {"link-cut,move-new-cut,remove-new-pal", false, false, false, 1, Holds::Nothing, Holds::New, "could not be removed", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fail) + (c.force ? ", --force" : "") + (c.oldCutThere ? ", old CUT" : "") +
                 (c.oldPalThere ? ", old PAL" : ""));
    fs::remove_all(Path("out"));
    fs::create_directories(Path("out"));
    if (c.oldCutThere) WriteBytes(cut, oldCut);
    if (c.oldPalThere) WriteBytes(pal, oldPal);
    const CommandRun run = Cutconv(std::string("encode ") + (c.force ? "--force " : "") + "-o " + cut + " " +
                                       Path("new.png"),
                                   {{"CUTCONV_TEST_FAIL", c.fail}});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    auto holds = [](const std::string& path, const std::string& old, const std::string& fresh) {
      if (!fs::exists(path)) return Holds::Nothing;
      const std::string bytes = Slurp(path);
      return bytes == old ? Holds::Old : bytes == fresh ? Holds::New : Holds::Nothing;
    };
    EXPECT_EQ(holds(cut, oldCut, newCut), c.cutHolds);
    EXPECT_TRUE(c.cutHolds != Holds::Nothing || !fs::exists(cut));
    EXPECT_EQ(holds(pal, oldPal, newPal), c.palHolds);
    EXPECT_TRUE(c.palHolds != Holds::Nothing || !fs::exists(pal));
    // Whatever is left aside is named in the message and holds the old bytes.
    const std::vector<std::string> left = Temporaries();
    EXPECT_EQ(left.size(), c.kept) << run.err;
    for (const std::string& path : left) {
      EXPECT_NE(run.err.find(fs::path(path).filename().string()), std::string::npos)
          << path << " is not named in: " << run.err;
      EXPECT_EQ(Slurp(path), fs::path(path).extension() == ".cut" ? oldCut : c.oldPalThere ? oldPal : "") << path;
    }
    if (c.kept == 2 && c.oldPalThere) {
      for (const std::string& path : left) {
        if (fs::path(path).extension() == ".cut") {
          EXPECT_EQ(Seen(path), Colours(SeededPicture(30)));
        }
      }
    }
  }
  // A decode's PNG: the old one stays when the move fails; a refused link
  // falls back to a rename.
  ASSERT_EQ(Cutconv("decode -o " + Path("old-decoded.png") + " " + Path("old.cut")).exitCode, 0);
  const std::string oldPng = Slurp(Path("old-decoded.png"));
  fs::remove_all(Path("out"));
  fs::create_directories(Path("out"));
  WriteBytes(Path("out/pic.png"), oldPng);
  const CommandRun failed = Cutconv("decode --force -o " + Path("out/pic.png") + " " + Path("new.cut"),
                                    {{"CUTCONV_TEST_FAIL", "move-file"}});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("cannot move"), std::string::npos) << failed.err;
  EXPECT_EQ(Slurp(Path("out/pic.png")), oldPng);
  fs::remove(Path("out/pic.png"));
  EXPECT_EQ(Cutconv("decode -o " + Path("out/pic.png") + " " + Path("new.cut"), {{"CUTCONV_TEST_FAIL", "link-file"}})
                .exitCode, 0);
  EXPECT_EQ(Colours(Load(Path("out/pic.png"))), Colours(SeededPicture(31)));
  fs::remove(Path("out/pic.png"));
  EXPECT_EQ(Cutconv("decode -o " + Path("out/pic.png") + " " + Path("new.cut"),
                    {{"CUTCONV_TEST_FAIL", "link-file,move-file"}}).exitCode, 1);
  EXPECT_FALSE(fs::exists(Path("out/pic.png")));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(PublicationTest, TheShippedCutconvReadsNoTestHook) {
  // Not even the names of the hooks are in it.
  const std::string program = Slurp(UnderWindowsShell() ? std::string(CUTCONV_PATH).substr(2) : CUTCONV_PATH);
  // An empty read would make the search below succeed without having looked at anything.
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.find("CUTCONV_TEST_"), std::string::npos);
  Save(Path("new.png"), SeededPicture(32));
  // Every variable is set to a value that would end or disturb an encode in a program that reads
  // it, so a normal exit and the right picture show that it is ignored. From the second pass on a
  // pair already stands, hence --force.
  for (const auto& hook : std::vector<std::pair<std::string, std::string>>{{"CUTCONV_TEST_STOP", "written"},
                                                                           {"CUTCONV_TEST_PAUSE", "written"},
                                                                           {"CUTCONV_TEST_WRITE_LIMIT", "0"},
                                                                           {"CUTCONV_TEST_FAIL", "move-new-cut"}}) {
    SCOPED_TRACE(hook.first);
    const CommandRun run = Run(CUTCONV_PATH, "encode --force -o " + Path("pic.cut") + " " + Path("new.png"), {hook});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Seen(Path("pic.cut")), Colours(SeededPicture(32)));
  }
}

TEST_F(PublicationTest, AnOutputThatIsAnInputIsRefusedBeforeTheBatch) {
  fs::create_directories(Path("a"));
  Save(Path("z.png"), SeededPicture(33));
  ASSERT_EQ(Cutconv("encode -o " + Path("a/y.cut") + " " + Path("z.png")).exitCode, 0);
  // Files whose names say the output's format: a PNG named .cut, a CUT
  // file named .png.
  WriteBytes(Path("p.cut"), Slurp(Path("z.png")));
  // The content is a CUT file, so the decode onto a/q.png would be a valid command if its output
  // were not also its input.
  WriteBytes(Path("a/q.png"), Slurp(Path("a/y.cut")));
  struct Case {
    const char* name;
    // output is the file that would be overwritten, which need not be the one after -o: encoding
    // to a/y.cut also writes a/y.PAL, and that is the input in the third case.
    std::string command, output, input;
  };
  std::vector<Case> cases = {
      {"encode onto its PNG", "encode -f -o " + Path("p.cut") + " " + Path("p.cut"), Path("p.cut"), Path("p.cut")},
      {"decode onto its CUT", "decode -f -o " + Path("a/q.png") + " " + Path("a/q.png"), Path("a/q.png"),
       Path("a/q.png")},
      {"encode whose PAL is the input", "encode -f -o " + Path("a/y.cut") + " " + Path("a/y.PAL"),
       Path("a/y.PAL"), Path("a/y.PAL")},
  };
  std::error_code linked;
  // A hard link is the same file under an unrelated name, so comparing path texts, even resolved
  // ones, cannot detect this case.
  fs::create_hard_link(Path("p.cut"), Path("hard.cut"), linked);
  if (!linked)
    cases.push_back({"encode onto a hard link of its PNG", "encode -f -o " + Path("hard.cut") + " " + Path("p.cut"),
                     Path("hard.cut"), Path("p.cut")});
  fs::create_directory_symlink(Path("a"), Path("link"), linked);
  if (!linked)
    cases.push_back({"decode onto its CUT through a linked folder",
                     "decode -f -o " + Path("link/q.png") + " " + Path("a/q.png"), Path("link/q.png"), Path("a/q.png")});
  // The inputs and the pair beside them are compared byte by byte after each refusal. hard.cut
  // needs no entry, because it shares its content with p.cut.
  const std::vector<std::string> kept = {Path("p.cut"), Path("a/q.png"), Path("a/y.cut"), Path("a/y.PAL")};
  std::vector<std::string> before;
  for (const std::string& path : kept) before.push_back(Slurp(path));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandRun run = Cutconv(c.command);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(CountLines(run.err), 1u) << run.err;
    // The message gives each path in the spelling of the command, so a linked path is shown as
    // typed and not resolved.
    EXPECT_NE(run.err.find(c.output + " is the input " + c.input), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(Slurp(kept[i]), before[i]) << kept[i];
  }
}

// Where the stop hook ends an encode, and what a reader finds then at the
// final name: the old picture, the new one, or no CUT file.
enum class Finds { Old, New, Nothing };
struct StopCase {
  const char* step;
  bool force;
  Finds finds;
};
// The new PAL goes into place before the new CUT, so a stop between them leaves no CUT file and a
// reader finds nothing instead of a mixed pair. With --force the old PAL is only copied aside, so
// after old-pal-aside the old pair is still complete; once the old CUT is moved away, the name
// stays empty until published.
const StopCase kStops[] = {
    {"written", false, Finds::Nothing},      {"pal-published", false, Finds::Nothing},
    {"published", false, Finds::New},        {"written", true, Finds::Old},
    {"old-pal-aside", true, Finds::Old},     {"old-cut-aside", true, Finds::Nothing},
    {"pal-published", true, Finds::Nothing}, {"published", true, Finds::New},
};

TEST_F(PublicationTest, AnInterruptedEncodeLeavesTheOldPairOrTheNewOne) {
  Save(Path("old.png"), SeededPicture(5));
  Save(Path("new.png"), SeededPicture(6));
  const std::vector<Rgb> oldColours = Colours(SeededPicture(5)), newColours = Colours(SeededPicture(6));
  for (const StopCase& stop : kStops) {
    SCOPED_TRACE(std::string(stop.step) + (stop.force ? ", --force" : ""));
    fs::remove_all(Path("out"));
    fs::create_directories(Path("out"));
    if (stop.force) {
      ASSERT_EQ(Cutconv("encode -o " + Path("out/pic.cut") + " " + Path("old.png")).exitCode, 0);
    }
    const CommandRun run = Cutconv(std::string("encode ") + (stop.force ? "--force " : "") + "-o " +
                                       Path("out/pic.cut") + " " + Path("new.png"),
                                   {{"CUTCONV_TEST_STOP", stop.step}});
    // kStopped proves that the hook was reached; a step name the program does not know would let
    // the encode finish with 0.
    EXPECT_EQ(run.exitCode, kStopped) << run.err;
    const std::vector<Rgb> seen = Seen(Path("out/pic.cut"));
    switch (stop.finds) {
      case Finds::Old: EXPECT_EQ(seen, oldColours); break;
      case Finds::New: EXPECT_EQ(seen, newColours); break;
      // Seen gives an empty list when there is no CUT file, which is how the absence shows here.
      case Finds::Nothing: EXPECT_EQ(seen, std::vector<Rgb>{}); break;
    }
    // The old picture is never lost: at its name, or set aside whole under
    // a temporary pair of names.
    if (stop.force && stop.finds != Finds::Old) {
      bool kept = false;
      // Decoding the set-aside CUT under its temporary name also needs its PAL under the matching
      // name, so this checks the saved pair and not just one file.
      for (const std::string& path : Temporaries())
        if (fs::path(path).extension() == ".cut" && Seen(path) == oldColours) kept = true;
      // Once the new pair is published the old one may already be gone, so only the stops before
      // that point require a kept copy.
      EXPECT_TRUE(kept || stop.finds == Finds::New);
    }
    // A run after the interruption completes the work.
    EXPECT_EQ(Cutconv("encode --force -o " + Path("out/pic.cut") + " " + Path("new.png")).exitCode, 0);
    EXPECT_EQ(Seen(Path("out/pic.cut")), newColours);
  }
}

// A run killed at each step (the stop hook ends it there, as kill -9
// would) leaves temporaries, the old pair set aside, or a turned encode's
// scratch file. A later run into the folder, whatever it writes there,
// removes them and puts the old pair back, as the interrupted run would
// have.
TEST_F(PublicationTest, ALaterRunClearsWhatAKilledRunLeft) {
  Save(Path("old.png"), SeededPicture(5));
  Save(Path("new.png"), SeededPicture(6));
  Save(Path("other.png"), SeededPicture(7));
  ASSERT_EQ(Cutconv("encode -o " + Path("other.cut") + " " + Path("other.png")).exitCode, 0);
  const std::vector<Rgb> oldColours = Colours(SeededPicture(5)), newColours = Colours(SeededPicture(6));
  struct Case {
    const char* step;
    bool force;
    const char* options;
    Finds finds;  // once the later run is done
  };
  const Case cases[] = {
      {"written", false, "", Finds::Nothing},    {"published", false, "", Finds::New},
      {"written", true, "", Finds::Old},         {"old-pal-aside", true, "", Finds::Old},
      {"old-cut-aside", true, "", Finds::Old},   {"pal-published", true, "", Finds::Old},
      {"published", true, "", Finds::New},       {"written", true, "--orientation right-top ", Finds::Old},
      {"old-cut-aside", true, "--orientation left-bottom ", Finds::Old},
  };
  const std::vector<std::string> laterRuns = {
      "encode --force -o " + Path("out/other.cut") + " " + Path("other.png"),
      "decode --force -o " + Path("out/other.png") + " " + Path("other.cut"),
  };
  for (const Case& c : cases) {
    for (const std::string& later : laterRuns) {
      SCOPED_TRACE(std::string(c.step) + (c.force ? ", --force " : ", ") + c.options + "then " + later);
      fs::remove_all(Path("out"));
      fs::create_directories(Path("out"));
      if (c.force) {
        ASSERT_EQ(Cutconv("encode -o " + Path("out/pic.cut") + " " + Path("old.png")).exitCode, 0);
      }
      const CommandRun run = Cutconv(std::string("encode ") + c.options + (c.force ? "--force " : "") + "-o " +
                                         Path("out/pic.cut") + " " + Path("new.png"),
                                     {{"CUTCONV_TEST_STOP", c.step}});
      ASSERT_EQ(run.exitCode, kStopped) << run.err;
      if (std::string(c.step) != "published" || c.force) {
        EXPECT_NE(Temporaries(), std::vector<std::string>{});
      }
      const CommandRun next = Cutconv(later);
      EXPECT_EQ(next.exitCode, 0) << next.err;
      EXPECT_EQ(Temporaries(), std::vector<std::string>{});
      const std::vector<Rgb> seen = Seen(Path("out/pic.cut"));
      switch (c.finds) {
        case Finds::Old: EXPECT_EQ(seen, oldColours); break;
        case Finds::New: EXPECT_EQ(seen, newColours); break;
        case Finds::Nothing:
          EXPECT_EQ(seen, std::vector<Rgb>{});
          EXPECT_FALSE(fs::exists(Path("out/pic.PAL")));
          break;
      }
    }
  }
}

TEST_F(PublicationTest, AnInterruptedBatchNeverCrossesPictures) {
  const int kFiles = 6;
  std::string inputs;
  for (int i = 0; i < kFiles; ++i) inputs += " " + Path("p" + std::to_string(i) + ".png");
  for (const char* step : {"written", "old-pal-aside", "old-cut-aside", "pal-published", "published"}) {
    for (unsigned jobs : {1u, StoppedBatchJobs()}) {
      SCOPED_TRACE(std::string(step) + ", jobs " + std::to_string(jobs));
      fs::remove_all(Path("out"));
      for (int i = 0; i < kFiles; ++i) Save(Path("p" + std::to_string(i) + ".png"), SeededPicture(10 + i));
      ASSERT_EQ(Cutconv("encode -d " + Path("out") + inputs).exitCode, 0);
      for (int i = 0; i < kFiles; ++i) Save(Path("p" + std::to_string(i) + ".png"), SeededPicture(20 + i));
      const CommandRun run = Cutconv("encode --force --jobs " + std::to_string(jobs) + " -d " + Path("out") + inputs,
                                     {{"CUTCONV_TEST_STOP", step}});
      EXPECT_EQ(run.exitCode, kStopped);
      for (int i = 0; i < kFiles; ++i) {
        const std::vector<Rgb> seen = Seen(Path("out/p" + std::to_string(i) + ".cut"));
        EXPECT_TRUE(seen.empty() || seen == Colours(SeededPicture(10 + i)) || seen == Colours(SeededPicture(20 + i))) << i;
      }
    }
  }
}

TEST_F(PublicationTest, AnInterruptedDecodeLeavesTheOldPngOrTheNewOne) {
  Save(Path("a.png"), SeededPicture(7));
  ASSERT_EQ(Cutconv("encode -o " + Path("a.cut") + " " + Path("a.png")).exitCode, 0);
  Save(Path("old.png"), SeededPicture(8));
  const std::string old = Slurp(Path("old.png"));
  // A PNG has no companion file, so there are no steps between these two at which a reader could
  // find half of a result.
  for (const char* step : {"written", "published"}) {
    SCOPED_TRACE(step);
    // The old PNG is written anew on each pass, so that the second step also starts from it and
    // not from what the first one left.
    Save(Path("out.png"), SeededPicture(8));
    const CommandRun run = Cutconv("decode --force -o " + Path("out.png") + " " + Path("a.cut"),
                                   {{"CUTCONV_TEST_STOP", step}});
    EXPECT_EQ(run.exitCode, kStopped);
    if (std::string(step) == "written") {
      // The old file must be untouched and is compared by bytes. The new one is compared by
      // colours, since a decoded PNG need not have the same bytes as the one the test saved.
      EXPECT_EQ(Slurp(Path("out.png")), old);
    } else {
      EXPECT_EQ(Colours(Load(Path("out.png"))), Colours(SeededPicture(7)));
    }
  }
}

TEST_F(PublicationTest, OutputsThatAreNotFilesAreNeverReplaced) {
  Save(Path("new.png"), SeededPicture(9));
  fs::create_directories(Path("d.cut"));
  // This file stands exactly where the companion of d.cut would go. The refusal because of the
  // directory has to come before the PAL file is replaced, even with --force.
  WriteBytes(Path("d.PAL"), "the user's own PAL file");
  const CommandRun run = Cutconv("encode --force -o " + Path("d.cut") + " " + Path("new.png"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("is a directory"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_directory(Path("d.cut")));
  EXPECT_EQ(Slurp(Path("d.PAL")), "the user's own PAL file");
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});

  fs::create_directories(Path("e.png"));
  ASSERT_EQ(Cutconv("encode -o " + Path("e.cut") + " " + Path("new.png")).exitCode, 0);
  const CommandRun decode = Cutconv("decode --force -o " + Path("e.png") + " " + Path("e.cut"));
  EXPECT_EQ(decode.exitCode, 1);
  // The directory is empty, so a replacement that removes the target first could succeed; it must
  // still be there.
  EXPECT_TRUE(fs::is_directory(Path("e.png")));
}

TEST_F(PublicationTest, AnOutputWithoutExtensionKeepsItsPalTemporary) {
  Save(Path("new.png"), SeededPicture(11));
  WriteBytes(Path("keep.PAL"), "the user's own PAL file");
  // The output has no extension, so its companion is keep.PAL, where the user's file already
  // stands. A PAL temporary whose name also came out as keep.PAL would destroy that file before
  // anything is published.
  const std::string encode = "encode --force -o " + Path("keep") + " " + Path("new.png");
  struct Case {
    const char* name;
    std::pair<std::string, std::string> hook;
    int exitCode;
  };
  const Case cases[] = {
      {"a full disk", {"CUTCONV_TEST_WRITE_LIMIT", "40"}, 1},
      {"interrupted when written", {"CUTCONV_TEST_STOP", "written"}, kStopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cutconv(encode, {c.hook}).exitCode, c.exitCode);
    EXPECT_EQ(Slurp(Path("keep.PAL")), "the user's own PAL file");
    EXPECT_FALSE(fs::exists(Path("keep")));
    // The interrupted run leaves its temporaries behind. They are cleared so that the later check
    // for none looks at the successful runs alone.
    for (const std::string& path : Temporaries()) fs::remove(path);
  }
  for (unsigned jobs : {1u, ManyJobs()}) {
    SCOPED_TRACE(jobs);
    const CommandRun run = Cutconv(encode + " --jobs " + std::to_string(jobs));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Seen(Path("keep")), Colours(SeededPicture(11)));
    // On success --force does replace the user's file; the size shows that a complete PAL file now
    // stands there.
    EXPECT_EQ(fs::file_size(Path("keep.PAL")), 2048u);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
}

TEST_F(PublicationTest, LongOutputNamesThatFitKeepTemporariesThatFit) {
  Save(Path("new.png"), SeededPicture(12));
  ASSERT_EQ(Cutconv("encode -o " + Path("short.cut") + " " + Path("new.png")).exitCode, 0);
  // The length of the test folder's path with its separator. It is subtracted from 259 below, so
  // longestPath is the room left for a file name: with a folder of 40 it is 219, which gives 215
  // letters plus .cut. The values are unsigned, so the folder has to be shorter than that limit.
  const size_t folder = Path("").size();
  // The longest name a file system allows, for a PNG; the longest path
  // Windows and the module's companion buffer allow, for a CUT and its PAL.
  const size_t longestName = 255, longestPath = 259 - folder;
  for (unsigned jobs : {1u, ManyJobs()}) {
    SCOPED_TRACE(jobs);
    // Under the Windows shell the whole path counts as well, so the PNG of 255 characters is tried
    // only where folder and name together stay below 260.
    if (!UnderWindowsShell() || folder + longestName < 260) {
      // 251 letters and .png make 255 characters. A temporary named by adding something to this
      // name would be too long to create, so it has to be shortened.
      const std::string png = Path(std::string(longestName - 4, 'p') + ".png");
      const CommandRun decode = Cutconv("decode --force --jobs " + std::to_string(jobs) + " -o " + png + " " +
                                        Path("short.cut"));
      EXPECT_EQ(decode.exitCode, 0) << decode.err;
      EXPECT_EQ(Colours(Load(png)), Colours(SeededPicture(12)));
    }
    // The companion .PAL path has the same length, so both outputs of the pair sit exactly at the
    // limit.
    const std::string cut = Path(std::string(longestPath - 4, 'c') + ".cut");
    const CommandRun encode = Cutconv("encode --force --jobs " + std::to_string(jobs) + " -o " + cut + " " +
                                      Path("new.png"));
    EXPECT_EQ(encode.exitCode, 0) << encode.err;
    // The decode must find the PAL file through the long name too, so a companion name cut short
    // on either side would show here.
    EXPECT_EQ(Seen(cut), Colours(SeededPicture(12)));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
}

}  // namespace

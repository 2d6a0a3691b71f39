// cutconv interrupted by SIGINT, SIGTERM and SIGHUP at each step of a
// publication (the test build pauses there, so the moment is certain): the
// old pair is put back or the new one stands, no temporary stays, and the
// exit status is 128 + the signal. Also what POSIX systems alone can show:
// a pipe given as an input, and standard output that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/cutconv/cutconv_run.h"

// Runs cutconv as a separate process and judges it by what is left behind: the bytes of its files,
// its messages and its exit status. The interruption tests record the expected bytes with
// uninterrupted runs, then go through Interrupt, which forks the test build, watches its error
// output for pause messages, sends the signal and reaps the child. The later tests need no pause,
// and use shell redirections, a named pipe or a path through a plain file to bring about the
// failure. State passes between a test and Interrupt through files in the fixture's folder, so
// what one run leaves can affect the next.
extern char** environ;

namespace {

using namespace cutconv_test;

class InterruptionTest : public CutconvTest {
 protected:
  // Starts the test build with `arguments`, paused at `step`; sends `signal`
  // once `pauses` of its outputs are there. Returns the exit status (-1 when
  // it did not exit).
  // `whilePaused` runs before the signal is sent.
  int Interrupt(const std::vector<std::string>& arguments, const char* step, int signal, size_t pauses = 1,
                const std::function<void()>& whilePaused = {}) {
    const std::string err = Path("stderr.txt");
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) environment.push_back(*e);
    environment.push_back(std::string("CUTCONV_TEST_PAUSE=") + step);
    environment.push_back("TMPDIR=" + dir_.string());  // where a copy of standard input goes
    std::vector<char*> argv{const_cast<char*>(CUTCONV_TESTHOOKS_PATH)}, envp;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string input = Path("stdin.png");
    const pid_t child = fork();
    if (child == 0) {
      const int in = open(fs::exists(input) ? input.c_str() : "/dev/null", O_RDONLY);
      const int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int out = open("/dev/null", O_WRONLY);
      if (in < 0 || errors < 0 || out < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(errors, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (child < 0) return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto paused = [&] {
      const std::string text = Slurp(err);
      size_t count = 0;
      for (size_t at = text.find("paused at"); at != std::string::npos; at = text.find("paused at", at + 1)) ++count;
      return count;
    };
    while (paused() < pauses && std::chrono::steady_clock::now() < until) {
      int status;
      if (waitpid(child, &status, WNOHANG) == child) {
        ADD_FAILURE() << "ended before pausing: " << Slurp(err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(paused(), pauses) << Slurp(err);
    if (whilePaused) whilePaused();
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    last_err_ = Slurp(err);
    fs::remove(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string last_err_;
};

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

TEST_F(InterruptionTest, AnInterruptedEncodePutsTheOldPairBackAndRemovesItsTemporaries) {
  Save(Path("old.png"), SeededPicture(1));
  Save(Path("new.png"), SeededPicture(2));
  ASSERT_EQ(Cutconv("encode -o " + Path("old.cut") + " " + Path("old.png")).exitCode, 0);
  ASSERT_EQ(Cutconv("encode -o " + Path("new.cut") + " " + Path("new.png")).exitCode, 0);
  const std::string oldCut = Slurp(Path("old.cut")), oldPal = Slurp(Path("old.PAL"));
  const std::string newCut = Slurp(Path("new.cut")), newPal = Slurp(Path("new.PAL"));
  struct Case {
    const char* step;
    // Decides both whether --force is passed and whether an old pair is there to begin with.
    bool force;
    bool standsNew;  // the new pair stands (else the old one, or nothing without --force)
  };
  // Only "published" leaves the new pair standing. The two "aside" steps appear with --force
  // alone, since without it there is no old pair to move. Eight cases with three signals make 24
  // runs.
  const Case cases[] = {
      {"written", true, false},       {"old-pal-aside", true, false}, {"old-cut-aside", true, false},
      {"pal-published", true, false}, {"published", true, true},      {"written", false, false},
      {"pal-published", false, false}, {"published", false, true},
  };
  const std::string cut = Path("out/pic.cut"), pal = Path("out/pic.PAL");
  for (const Case& c : cases) {
    for (const int signal : kSignals) {
      SCOPED_TRACE(std::string(c.step) + (c.force ? ", --force, " : ", ") + strsignal(signal));
      // Starting from an empty folder keeps a new pair left by a "published" run from deciding the
      // next result.
      fs::remove_all(Path("out"));
      fs::create_directories(Path("out"));
      if (c.force) {
        WriteBytes(cut, oldCut);
        WriteBytes(pal, oldPal);
      }
      std::vector<std::string> arguments{"encode", "-o", cut, Path("new.png")};
      if (c.force) arguments.insert(arguments.begin() + 1, "--force");
      EXPECT_EQ(Interrupt(arguments, c.step, signal), 128 + signal) << last_err_;
      if (c.standsNew) {
        EXPECT_EQ(Slurp(cut), newCut);
        EXPECT_EQ(Slurp(pal), newPal);
      } else if (c.force) {
        EXPECT_EQ(Slurp(cut), oldCut);
        EXPECT_EQ(Slurp(pal), oldPal);
      } else {
        EXPECT_FALSE(fs::exists(cut));
        EXPECT_FALSE(fs::exists(pal));
      }
      EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    }
  }
}

TEST_F(InterruptionTest, AnInterruptedDecodeOrBatchLeavesNoTemporary) {
  Save(Path("a.png"), SeededPicture(3));
  ASSERT_EQ(Cutconv("encode -o " + Path("a.cut") + " " + Path("a.png")).exitCode, 0);
  Save(Path("old.png"), SeededPicture(4));
  const std::string old = Slurp(Path("old.png"));
  for (const int signal : kSignals) {
    SCOPED_TRACE(strsignal(signal));
    // The old bytes come from seed 4 and a.cut from seed 3, so a decode that had replaced out.png
    // would show in the comparison.
    WriteBytes(Path("out.png"), old);
    EXPECT_EQ(Interrupt({"decode", "--force", "-o", Path("out.png"), Path("a.cut")}, "written", signal), 128 + signal);
    EXPECT_EQ(Slurp(Path("out.png")), old);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    // A batch on several threads, each paused with its files half done,
    // and the copy of standard input.
    fs::remove_all(Path("out"));
    std::vector<std::string> batch{"encode", "--force", "--jobs", "4", "-d", Path("out")};
    for (int i = 0; i < 4; ++i) {
      Save(Path("p" + std::to_string(i) + ".png"), SeededPicture(10 + i));
      batch.push_back(Path("p" + std::to_string(i) + ".png"));
    }
    // Only one pause is awaited here, so the other jobs may be at any point when the signal
    // arrives.
    EXPECT_EQ(Interrupt(batch, "old-cut-aside", signal), 128 + signal);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    Save(Path("stdin.png"), SeededPicture(5));
    EXPECT_EQ(Interrupt({"encode", "-o", Path("in.cut"), "-"}, "written", signal), 128 + signal);
    // Left in place, the picture would become the standard input of the next signal's decode and
    // batch runs.
    fs::remove(Path("stdin.png"));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
}

// The threads of a batch into one folder share its lock: each is half way
// through publishing its own pair at once, and the interruption then puts
// every old pair back.
TEST_F(InterruptionTest, ABatchPublishesSideBySideAndAnInterruptionPutsEveryOldPairBack) {
  // One number serves as file count, job count and pauses awaited: the signal goes out once four
  // pause messages are there, one for each file.
  const int kFiles = 4;
  std::vector<std::string> batch{"encode", "--force", "--jobs", std::to_string(kFiles), "-d", Path("out")};
  for (int i = 0; i < kFiles; ++i) batch.push_back(Path("p" + std::to_string(i) + ".png"));
  for (const char* step : {"old-cut-aside", "pal-published"}) {
    SCOPED_TRACE(step);
    fs::remove_all(Path("out"));
    std::vector<std::string> old;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = Path("p" + std::to_string(i));
      Save(name + ".png", SeededPicture(40 + i));
      ASSERT_EQ(Cutconv("encode -d " + Path("out") + " " + name + ".png").exitCode, 0);
      old.push_back(Slurp(Path("out/p" + std::to_string(i) + ".cut")) + Slurp(Path("out/p" + std::to_string(i) + ".PAL")));
      // The source changes after its old pair is recorded: p0 is encoded from seed 40, then
      // overwritten with seed 50. Without this the new pair would equal the old one and the final
      // comparison would prove nothing.
      Save(name + ".png", SeededPicture(50 + i));
    }
    EXPECT_EQ(Interrupt(batch, step, SIGINT, kFiles), 128 + SIGINT) << last_err_;
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(Slurp(Path("out/p" + std::to_string(i) + ".cut")) + Slurp(Path("out/p" + std::to_string(i) + ".PAL")),
                old[i])
          << i;
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
}

// The temporaries of a cutconv that still runs are its own: a later run
// into the folder leaves them (and an old pair it set aside) alone, and
// clears them once that cutconv has been killed.
TEST_F(InterruptionTest, ALaterRunLeavesARunningWritersFilesAloneAndClearsAKilledOnes) {
  Save(Path("a.png"), SeededPicture(20));
  Save(Path("b.png"), SeededPicture(21));
  ASSERT_EQ(Cutconv("encode -o " + Path("a.cut") + " " + Path("a.png")).exitCode, 0);
  struct Case {
    std::vector<std::string> arguments;
    const char* step;
    bool holdsLock;  // another pair's publication in the folder waits for it
  };
  const Case cases[] = {
      // Paused outside the folder's lock, and inside it with the old pair aside.
      {{"decode", "--force", "-o", Path("out/x.png"), Path("a.cut")}, "written", false},
      {{"encode", "--force", "-o", Path("out/pic.cut"), Path("b.png")}, "old-cut-aside", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    fs::remove_all(Path("out"));
    fs::create_directories(Path("out"));
    ASSERT_EQ(Cutconv("encode -o " + Path("out/pic.cut") + " " + Path("a.png")).exitCode, 0);
    const std::string oldPair = Slurp(Path("out/pic.cut")) + Slurp(Path("out/pic.PAL"));
    std::vector<std::string> left;
    Interrupt(c.arguments, c.step, SIGKILL, 1, [&] {
      left = Temporaries();
      EXPECT_NE(left, std::vector<std::string>{});
      EXPECT_EQ(Cutconv("decode --force -o " + Path("out/other.png") + " " + Path("a.cut")).exitCode, 0);
      if (!c.holdsLock) {
        EXPECT_EQ(Cutconv("encode --force -o " + Path("out/other.cut") + " " + Path("a.png")).exitCode, 0);
      }
      EXPECT_EQ(Temporaries(), left);
    });
    EXPECT_EQ(Temporaries(), left);
    EXPECT_EQ(Cutconv("decode --force -o " + Path("out/other.png") + " " + Path("a.cut")).exitCode, 0);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    EXPECT_EQ(Slurp(Path("out/pic.cut")) + Slurp(Path("out/pic.PAL")), oldPair);
  }
}

// Whose a temporary is, by its name: an id no process has, or one that a
// process started at another time has now (the id given again), is an
// ended owner's, and its temporaries go; a running owner's stay, and so do
// a name that only looks like a temporary and one made on another machine.
TEST_F(InterruptionTest, ATemporaryIsClearedOnlyWhenItsNameSaysItsOwnerHasEnded) {
  Save(Path("a.png"), SeededPicture(22));
  // This machine's mark, from the name of a temporary a stopped run leaves.
  fs::create_directories(Path("left"));
  ASSERT_EQ(Cutconv("encode -o " + Path("left/a.cut") + " " + Path("a.png"), {{"CUTCONV_TEST_STOP", "written"}}).exitCode,
            kStopped);
  const std::vector<std::string> left = Temporaries();
  ASSERT_FALSE(left.empty());
  const std::string stem = fs::path(left[0]).stem().string();
  const std::string machine = stem.substr(stem.size() - 4);  // "-HHH"
  const std::string other = machine == "-zzz" ? "-zzy" : "-zzz";
  fs::remove_all(Path("left"));
  std::string self;  // this test's process id in base 36
  for (unsigned id = static_cast<unsigned>(getpid()); id != 0; id /= 36)
    self.insert(self.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[id % 36]);
  struct Case {
    std::string name;
    bool cleared;
  };
  const Case cases[] = {
      {"pic~abcdef-tzzzzzz-0001" + machine + ".cut", true},         // no process has that id
      {"pic~abcdef-t" + self + "-zzzz" + machine + ".cut", true},   // this id, but another start: given again
      {"pic~abcdef-t" + self + "-0000" + machine + ".cut", false},  // this id, start not known: taken as running
      {"pic~abcdef-tzzzzzz-0001" + other + ".cut", false},          // made on another machine
      {"pic~draft.cut", false},                                      // not a temporary's name
      {"pic~abcdef-x" + self + "-zzzz" + machine + ".cut", false},  // no such kind
  };
  fs::create_directories(Path("out"));
  for (const Case& c : cases) WriteBytes(Path("out/" + c.name), "bytes");
  ASSERT_EQ(Cutconv("encode -o " + Path("out/a.cut") + " " + Path("a.png")).exitCode, 0);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(Path("out/" + c.name)), !c.cleared) << c.name;
}

TEST_F(InterruptionTest, APipeGivenAsACutFileIsRefusedWithoutWaiting) {
  Save(Path("a.png"), SeededPicture(6));
  ASSERT_EQ(Cutconv("encode -o " + Path("a.cut") + " " + Path("a.png")).exitCode, 0);
  ASSERT_EQ(mkfifo(Path("pipe.cut").c_str(), 0600), 0);
  // `timeout` ends a cutconv that would wait for a writer for good.
  for (const std::string& command : std::vector<std::string>{"info", "info --json", "decode -d " + Path("out")}) {
    SCOPED_TRACE(command);
    const std::string out = Path("out.txt"), err = Path("err.txt");
    const CommandRun run{cut::test::RunShellCommand(("timeout 20 \"" + std::string(CUTCONV_PATH) + "\" " + command +
                                                    " " + Path("pipe.cut") + " " + Path("a.cut") + " >" + out +
                                                    " 2>" + err).c_str()),
                         Text(out), Text(err)};
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(Path("pipe.cut") + ": cannot open: not a regular file"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(Path("a.cut")), std::string::npos) << run.out;
  }
}

TEST_F(InterruptionTest, EveryCommandFailsWhenStandardOutputCannotBeWritten) {
  Save(Path("a.png"), SeededPicture(7));
  ASSERT_EQ(Cutconv("encode -o " + Path("a.cut") + " " + Path("a.png")).exitCode, 0);
  const std::string program = std::string("\"") + CUTCONV_PATH + "\" ";
  const std::vector<std::string> commands = {
      "info " + Path("a.cut"),
      "info --json " + Path("a.cut"),
      "decode --force " + Path("a.cut"),
      "encode --force " + Path("a.png"),
      "rotate --force " + Path("a.png") + " " + Path("b.png") + " --angle 90",
      "--help",
      "--version",
  };
  for (const std::string& command : commands) {
    for (const char* sink : {">/dev/full", ">&-"}) {
      SCOPED_TRACE(command + " " + sink);
      const std::string err = Path("err.txt");
      const int status = cut::test::RunShellCommand((program + command + " " + sink + " 2>" + err).c_str());
      EXPECT_EQ(status, 1);
      EXPECT_NE(Text(err).find("standard output: cannot write"), std::string::npos) << Text(err);
      EXPECT_EQ(CountLines(Text(err)), 1u) << Text(err);
    }
  }
}

// A batch over existing pairs whose standard output closes early (`| head
// -n 1`), or that meets a file-size limit (`ulimit -f`): neither ends the
// process by a signal. The closed stream fails the run with a message, the
// file too large for the limit fails alone, every old pair it would have
// replaced stands, and no temporary is left.
TEST_F(InterruptionTest, AClosedPipeOrAFileSizeLimitFailsTheRunAndKeepsEveryPair) {
  const int kFiles = 24;
  fs::create_directories(Path("B"));
  auto picture = [](int i, int round) {
    if (i != 0) return SeededPicture(100 * round + i);
    // Larger than the file-size limit below as a CUT file: noise of 16 colours.
    std::mt19937 random(round);
    PngImage image = SeededPicture(round);
    image.width = image.height = 400;
    image.Allocate();
    for (uint8_t& p : image.pixels) p = static_cast<uint8_t>(random() % 16);
    return image;
  };
  auto pair = [&](int i) {
    const std::string name = Path("t/p" + std::to_string(i));
    return Slurp(name + ".cut") + Slurp(name + ".PAL");
  };
  std::vector<std::string> old(kFiles), fresh(kFiles);
  for (int round : {1, 2}) {
    for (int i = 0; i < kFiles; ++i) Save(Path("B/p" + std::to_string(i) + ".png"), picture(i, round));
    ASSERT_EQ(Cutconv("encode --force -q -d " + Path("t") + " " + Path("B") + "/*.png").exitCode, 0);
    for (int i = 0; i < kFiles; ++i) (round == 1 ? old : fresh)[i] = pair(i);
  }
  const std::string program = std::string("\"") + CUTCONV_PATH + "\" ";
  const std::string batch = "encode -j 8 --force -d " + Path("t") + " " + Path("B") + "/*.png";
  struct Case {
    const char* name;
    std::string command;  // writes the exit status to `status`
    std::string words;    // on standard error
    bool limited;         // p0 is over the file-size limit
  };
  const std::string status = Path("status"), err = Path("err.txt");
  const Case cases[] = {
      // The second file waits until the reader has taken the first line
      // and closed the pipe, so that the lines after it meet a closed stream.
      {"standard output closed",
       "(CUTCONV_TEST_HOLD='" + Path("B/p1.png") + "' \"" + CUTCONV_TESTHOOKS_PATH + "\" " + batch + " 2>" + err +
           "; echo $? >" + status + ") | (head -n 1 >/dev/null; exec 0<&-; touch '" + Path("B/p1.png.release") + "')",
       "cutconv: error: standard output: cannot write: Broken pipe", false},
      // 200 blocks of 512 bytes (the unit of sh's ulimit).
      {"a file-size limit", "(ulimit -f 200; " + program + batch + " >/dev/null 2>" + err + "; echo $? >" + status + ")",
       Path("t/p0.cut") + ": ", true},
  };
  auto write = [&](int round) {
    for (int i = 0; i < kFiles; ++i) Save(Path("B/p" + std::to_string(i) + ".png"), picture(i, round));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(1);
    ASSERT_EQ(Cutconv("encode --force -q -d " + Path("t") + " " + Path("B") + "/*.png").exitCode, 0);
    write(2);
    cut::test::RunShellCommand(c.command.c_str());
    EXPECT_EQ(Text(status), "1\n") << Text(err);
    EXPECT_NE(Text(err).find(c.words), std::string::npos) << Text(err);
    for (int i = 0; i < kFiles; ++i) {
      const bool kept = c.limited && i == 0;
      EXPECT_TRUE(pair(i) == (kept ? old[i] : fresh[i])) << "p" << i << (kept ? " (over the limit)" : "");
    }
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
}

TEST_F(InterruptionTest, StreamsAndFoldersThatFailAreNamedOnce) {
  Save(Path("a.png"), SeededPicture(8));
  ASSERT_EQ(Cutconv("encode -o " + Path("a.cut") + " " + Path("a.png")).exitCode, 0);
  WriteBytes(Path("file"), "a file, not a folder");
  struct Case {
    std::string arguments;
    int exitCode;
    std::string words;
  };
  const Case cases[] = {
      {"encode -o " + Path("in.cut") + " - <&-", 1, "cutconv: error: standard input: cannot read: Bad file descriptor"},
      {"info --files-from - <&-", 2, "cutconv: error: standard input: cannot read the list of names"},
      {"decode -d " + Path("file/out") + " " + Path("a.cut"), 1,
       "cutconv: error: " + Path("file/out") + ": cannot create the folder: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandRun run = Cutconv(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, c.words + "\n");
  }
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

}  // namespace

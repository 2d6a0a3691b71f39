// Every line cutconv writes on standard error for a failure or a warning
// is in the form of GNU tools: "cutconv: error: ..." or "cutconv: warning:
// ...", naming the file next; the batch's summary, the pointer to the help
// and --verbose details keep their own form.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/cutconv/cutconv_run.h"

namespace {

using namespace cutconv_test;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(CutconvTest, FailuresAndWarningsSayWhichTheyAre) {
  PngImage alpha;
  alpha.kind = PngKind::Rgba;
  alpha.width = 2;
  alpha.height = 1;
  alpha.Allocate();
  alpha.pixels = {1, 2, 3, 255, 4, 5, 6, 0};
  Save(Path("alpha.png"), alpha);
  Save(Path("ok.png"), SeededPicture(1));
  WriteBytes(Path("bad.cut"), "");
  struct Case {
    std::string arguments;
    int exitCode;
    std::vector<std::string> lines;  // the lines of standard error, each its start
  };
  const Case cases[] = {
      {"encode -o " + Path("a.cut") + " " + Path("alpha.png"), 0,
       {"cutconv: warning: " + Path("alpha.png") + ": transparent and partly transparent pixels composited"}},
      {"encode -o " + Path("m.cut") + " " + Path("missing.png"), 1,
       {"cutconv: error: " + Path("missing.png") + ": cannot open: "}},
      {"info " + Path("bad.cut"), 1, {"cutconv: error: " + Path("bad.cut") + ": not a well-formed CUT file"}},
      {"decode -o " + Path("x.png") + " " + Path("a.cut"), 0,
       {"cutconv: warning: " + Path("a.cut") + ": the companion palette "}},
      {"encode --colours 3 " + Path("ok.png"), 2, {"cutconv: error: unknown option '--colours'", "run 'cutconv --help'"}},
      {"info " + Path("bad.cut") + " " + Path("a.cut"), 1,
       {"cutconv: error: " + Path("bad.cut") + ": ", "cutconv: 1 read, 1 failed, 0 skipped"}},
      {"encode -v -f -o " + Path("o.cut") + " " + Path("ok.png"), 0,
       {"cutconv: module ", Path("ok.png") + ": fltSave returned RESULT_OK", Path("ok.png") + ": "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    if (c.arguments.rfind("decode", 0) == 0) fs::remove(Path("a.PAL"));
    const CommandRun run = Cutconv(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), c.lines.size()) << run.err;
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << "want: " << c.lines[i] << "...\nhave: " << lines[i];
  }
}

}  // namespace

// What decode says of an input that would be its own output: a PNG image
// or an empty file is named for what it is, as info names it; a CUT file
// named .png is still refused as its own output. An empty PNG given to
// encode is said to be empty. A list of no names is a batch of none.
#include <gtest/gtest.h>

#include <string>

#include "tests/cutconv/cutconv_run.h"

namespace {

using namespace cutconv_test;

TEST_F(CutconvTest, AnInputThatWouldBeItsOwnOutputIsNamedForWhatItIs) {
  PngImage grey;
  grey.kind = PngKind::Grey;
  grey.width = 3;
  grey.height = 2;
  grey.Allocate();
  Save(Path("grey8.png"), grey);
  WriteBytes(Path("empty.png"), "");
  WriteBytes(Path("cut.png"), CutBytes(2, 1, {std::string("\x82\x05\x00", 3)}));
  struct Case {
    const char* file;
    std::string says;
  };
  for (const Case& c : {Case{"grey8.png", ": not a well-formed CUT file: it is a PNG image, not a CUT file; nothing was written"},
                        Case{"empty.png", ": not a well-formed CUT file: the file is empty; nothing was written"},
                        Case{"cut.png", " is the input " + Path("cut.png") + " itself; nothing was written"}}) {
    SCOPED_TRACE(c.file);
    const std::string before = Slurp(Path(c.file));
    const CommandRun run = Cutconv("decode " + Path(c.file));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(Path(c.file) + c.says), std::string::npos) << "want: " << c.says << "\nhave: " << run.err;
    EXPECT_EQ(Slurp(Path(c.file)), before);
  }
}

TEST_F(CutconvTest, AnEmptyPngIsSaidToBeEmpty) {
  WriteBytes(Path("empty.png"), "");
  const CommandRun run = Cutconv("encode -o " + Path("out.cut") + " " + Path("empty.png"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(Path("empty.png") + ": not a PNG file: the file is empty"), std::string::npos) << run.err;
}

TEST_F(CutconvTest, AListOfNoNamesIsABatchOfNone) {
  WriteBytes(Path("none.txt"), "");
  for (const std::string& arguments : {"decode --files-from - < \"" + Path("none.txt") + "\"",
                                       "encode --files-from \"" + Path("none.txt") + "\"",
                                       "info --json --files-from \"" + Path("none.txt") + "\""}) {
    SCOPED_TRACE(arguments);
    const CommandRun run = Cutconv(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace

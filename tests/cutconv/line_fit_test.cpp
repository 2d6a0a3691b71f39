// A line too long for a CUT line record is told before anything is
// written, naming the line and the widest line without runs that fits,
// whichever orientation makes it a line; the widest such line is written.
#include <gtest/gtest.h>

#include <string>

#include "tests/cutconv/cutconv_run.h"

namespace {

using namespace cutconv_test;

// A grey image whose pixels never repeat their neighbours: no runs.
PngImage RunFree(uint32_t width, uint32_t height) {
  PngImage image;
  image.kind = PngKind::Grey;
  image.width = width;
  image.height = height;
  image.Allocate();
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i % 251);
  return image;
}

struct LineCase {
  const char* name;
  uint32_t width, height;
  const char* arguments;
  std::string says;  // empty: written
};

class LineFitTest : public CutconvTest, public testing::WithParamInterface<LineCase> {};

TEST_P(LineFitTest, ALineTooLongIsToldBeforeAnythingIsWritten) {
  const LineCase& c = GetParam();
  Save(Path("in.png"), RunFree(c.width, c.height));
  const CommandRun run =
      Cutconv(std::string("encode ") + c.arguments + " -o " + Path("out.cut") + " " + Path("in.png"));
  EXPECT_FALSE(SanitizerReported(run.err)) << run.err;
  if (c.says.empty()) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(Path("out.cut")));
    return;
  }
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(c.says), std::string::npos) << "want: " << c.says << "\nhave: " << run.err;
  EXPECT_NE(run.err.find("(a line without runs fits up to 65017 pixels); nothing was written"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("RESULT_"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("out.cut")));
  EXPECT_FALSE(fs::exists(Path("out.PAL")));
  EXPECT_TRUE(Temporaries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineFitTest,
    testing::Values(
        LineCase{"TooWide", 65100, 1, "", "in.png: line 1 of 1 encodes to 65618 bytes, more than the 65535 a CUT line holds"},
        LineCase{"TooWideMirrored", 65100, 2, "--orientation top-right", "line 1 of 2 encodes to 65618 bytes"},
        LineCase{"TooTallTurned", 2, 65100, "--orientation right-top", "line 1 of 2 encodes to 65618 bytes"},
        LineCase{"TooWideThroughTheQuantiser", 65100, 1, "--colors 251", "line 1 of 1 encodes to 65618 bytes"},
        LineCase{"TheWidestThatFits", 65017, 1, "", ""}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

}  // namespace

// encode --colors through the built binary: an image of more colours is
// reduced, each pixel to a nearest colour of the written palette; an image
// of at most N colours keeps them exactly; the same input gives the same
// bytes; the refusal of more than 256 colours names --colors.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <string>

#include "tests/cutconv/cutconv_run.h"

namespace {

using namespace cutconv_test;

// A seeded gradient with noise: thousands of colours.
PngImage Photo(uint32_t seed, PngKind kind = PngKind::Rgb) {
  // The noise comes straight from mt19937, whose sequence the C++ standard fixes, so a seed gives
  // the same picture on each platform.
  std::mt19937 random(seed);
  PngImage image;
  image.kind = kind;
  image.width = 96;
  image.height = 64;
  image.Allocate();
  const int channels = image.Channels();
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      uint8_t* p = image.Row(y) + size_t(x) * channels;
      // No channel wraps past 255: the largest values are 95 * 2 + 8 = 198 here, 63 * 3 + 8 = 197
      // for green and 95 + 63 + 8 = 166 for blue.
      p[0] = uint8_t(x * 2 + random() % 9);
      p[1] = uint8_t(y * 3 + random() % 9);
      p[2] = uint8_t((x + y) + random() % 9);
      if (channels == 4) p[3] = 255;
    }
  return image;
}

// Squared distance over the first three bytes of a pixel; an alpha byte is ignored. Leaving out
// the root keeps the order of distances, and the largest value, 3 * 255 * 255 = 195075, fits an
// int.
int Distance(const uint8_t* a, const Rgb& b) {
  const int dr = a[0] - b.red, dg = a[1] - b.green, db = a[2] - b.blue;
  return dr * dr + dg * dg + db * db;
}

class ColoursTest : public CutconvTest {
 protected:
  // Encodes in.png with `arguments` and decodes the result.
  PngImage RoundTrip(const PngImage& image, const std::string& arguments) {
    Save(Path("in.png"), image);
    // The tests call this in loops within one folder, so -f is needed from the second round on,
    // when out.cut already exists.
    const CommandRun encode = Cutconv("encode -f " + arguments + " -o " + Path("out.cut") + " " + Path("in.png"));
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning an
    // image can't do.
    EXPECT_EQ(encode.exitCode, 0) << encode.err;
    EXPECT_FALSE(SanitizerReported(encode.err)) << encode.err;
    EXPECT_EQ(Cutconv("decode -f -o " + Path("back.png") + " " + Path("out.cut")).exitCode, 0);
    return Load(Path("back.png"));
  }
};

TEST_F(ColoursTest, MoreColoursAreReducedEachPixelToANearestColour) {
  for (const uint32_t colours : {256u, 16u, 2u}) {
    SCOPED_TRACE(colours);
    // The colour count doubles as the seed, so each round reduces a different picture.
    const PngImage image = Photo(colours);
    const PngImage back = RoundTrip(image, "--colors " + std::to_string(colours));
    ASSERT_EQ(back.kind, PngKind::Palette);
    ASSERT_LE(back.palette.size(), colours);
    for (uint32_t y = 0; y < image.height; ++y)
      for (uint32_t x = 0; x < image.width; ++x) {
        const uint8_t* p = image.Row(y) + 3 * size_t(x);
        int nearest = INT_MAX;
        for (const Rgb& c : back.palette) nearest = std::min(nearest, Distance(p, c));
        // Distances are compared, not indices, so any of several equally near entries passes. at()
        // throws on an index beyond the palette instead of reading past its end.
        ASSERT_EQ(Distance(p, back.palette.at(back.Row(y)[x])), nearest) << x << ", " << y;
      }
  }
}

TEST_F(ColoursTest, AnImageOfAtMostNColoursKeepsThem) {
  // 40 colours of a palette image, and of an RGBA image, reduced to at most 40.
  PngImage palette = SeededPicture(3);
  std::mt19937 random(5);
  palette.palette.resize(40);
  for (Rgb& c : palette.palette) c = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
  // Indices run 0 to 39 and start over, so each stays within the 40 entries.
  for (size_t i = 0; i < palette.pixels.size(); ++i) palette.pixels[i] = uint8_t(i % 40);
  for (const char* arguments : {"--colors 40", "--colors 40 --dither", "--colors 256"}) {
    SCOPED_TRACE(arguments);
    const PngImage back = RoundTrip(palette, arguments);
    // Colours are compared through both palettes, since encode may order its entries differently.
    for (uint32_t y = 0; y < palette.height; ++y)
      for (uint32_t x = 0; x < palette.width; ++x)
        ASSERT_EQ(back.palette.at(back.Row(y)[x]), palette.palette.at(palette.Row(y)[x])) << x << ", " << y;
  }
}

TEST_F(ColoursTest, TheSameImageGivesTheSameFiles) {
  Save(Path("in.png"), Photo(9, PngKind::Rgba));
  // Equal results collapse into one element, so a difference in either the CUT or the PAL of the
  // second run makes the size 2.
  std::set<std::string> results;
  for (int run = 0; run < 2; ++run) {
    const CommandRun encode =
        Cutconv("encode -f --colors 64 --dither -o " + Path("out.cut") + " " + Path("in.png"));
    ASSERT_EQ(encode.exitCode, 0) << encode.err;
    results.insert(Slurp(Path("out.cut")) + Slurp(Path("out.PAL")));
  }
  EXPECT_EQ(results.size(), 1u);
}

TEST_F(ColoursTest, TheRefusalOfMoreThan256ColoursNamesTheOption) {
  Save(Path("in.png"), Photo(1));
  const CommandRun encode = Cutconv("encode -o " + Path("out.cut") + " " + Path("in.png"));
  EXPECT_EQ(encode.exitCode, 1);
  EXPECT_NE(encode.err.find("colours; a CUT image holds at most 256; --colors 256 reduces them"), std::string::npos)
      << encode.err;
  struct Usage {
    const char* arguments;
    const char* says;
  };
  // 1 and 257 lie just outside the accepted range.
  for (const Usage u : {Usage{"--colors 1", "--colors takes a number from 2 to 256"},
                        Usage{"--colors 257", "--colors takes a number from 2 to 256"},
                        Usage{"--dither", "--dither goes with --colors N"}}) {
    const CommandRun run = Cutconv(std::string("encode ") + u.arguments + " -o " + Path("out.cut") + " " + Path("in.png"));
    // Exit code 2 marks a usage error; the refusal of the image itself above gives 1, so the two
    // can't be confused although in.png still has too many colours.
    EXPECT_EQ(run.exitCode, 2) << u.arguments;
    EXPECT_NE(run.err.find(u.says), std::string::npos) << run.err;
  }
}

}  // namespace

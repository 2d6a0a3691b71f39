// The quantiser against simple models: an image of at most N colours comes
// back exactly; each undithered pixel gets a nearest palette colour (a
// brute-force search); the palette holds at most N colours, all of them
// used for colours that fill few cells; a smooth gradient comes out better
// than a fixed 3-3-2 reduction; the same input
// gives the same output; error diffusion keeps a flat colour's mean.
#include "tools/cutconv/image/quantise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using cutconv::ColourHistogram;
using cutconv::Rgb;
using cutconv::RowMapper;

struct Image {
  uint32_t width, height;
  std::vector<uint8_t> rgb;  // rows of width x 3
  const uint8_t* Row(uint32_t y) const { return rgb.data() + size_t(y) * width * 3; }
};

struct Reduced {
  std::vector<Rgb> palette;
  std::vector<uint8_t> indices;
};

Reduced Reduce(const Image& image, uint32_t colours, bool dither) {
  ColourHistogram histogram;
  for (uint32_t y = 0; y < image.height; ++y) histogram.Add(image.Row(y), image.width);
  Reduced out;
  out.palette = histogram.TakePalette(colours);
  RowMapper mapper(out.palette, image.width, dither);
  out.indices.resize(size_t(image.width) * image.height);
  for (uint32_t y = 0; y < image.height; ++y) mapper.Map(image.Row(y), out.indices.data() + size_t(y) * image.width);
  return out;
}

int Distance(const uint8_t* a, const Rgb& b) {
  const int dr = a[0] - b.red, dg = a[1] - b.green, db = a[2] - b.blue;
  return dr * dr + dg * dg + db * db;
}

double Psnr(const Image& image, const std::vector<Rgb>& palette, const std::vector<uint8_t>& indices) {
  double sum = 0;
  for (size_t i = 0; i < indices.size(); ++i) sum += Distance(&image.rgb[3 * i], palette.at(indices[i]));
  const double mse = sum / (3.0 * double(indices.size()));
  return 10 * std::log10(255.0 * 255.0 / mse);
}

// Pixels drawn from `count` random colours.
Image FewColours(uint32_t seed, uint32_t count, uint32_t width, uint32_t height) {
  std::mt19937 random(seed);
  std::vector<Rgb> colours;
  for (uint32_t i = 0; i < count; ++i) colours.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
  Image image{width, height, {}};
  for (uint32_t i = 0; i < width * height; ++i) {
    const Rgb c = colours[i < count ? i : random() % count];  // every colour at least once
    image.rgb.insert(image.rgb.end(), {c.red, c.green, c.blue});
  }
  return image;
}

// Noise: more colours than any palette.
Image Noise(uint32_t seed, uint32_t width, uint32_t height) {
  std::mt19937 random(seed);
  Image image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (uint8_t& v : image.rgb) v = uint8_t(random());
  return image;
}

// A smooth gradient of about 65000 colours.
Image Gradient() {
  Image image{256, 256, {}};
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) image.rgb.insert(image.rgb.end(), {uint8_t(x), uint8_t(y), uint8_t((x + y) / 2)});
  return image;
}

TEST(QuantiseTest, AnImageOfAtMostNColoursComesBackExactly) {
  struct Case {
    uint32_t colours, limit;
  };
  for (const Case c : {Case{2, 2}, Case{17, 64}, Case{200, 200}, Case{256, 256}}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      for (const bool dither : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.colours << " colours, --colors " << c.limit << ", seed " << seed
                                        << (dither ? ", dithered" : ""));
        const Image image = FewColours(seed, c.colours, 37, 29);
        const Reduced out = Reduce(image, c.limit, dither);
        EXPECT_EQ(out.palette.size(), c.colours);
        for (size_t i = 0; i < out.indices.size(); ++i)
          ASSERT_EQ(Distance(&image.rgb[3 * i], out.palette.at(out.indices[i])), 0) << "pixel " << i;
      }
    }
  }
}

TEST(QuantiseTest, EachPixelGetsANearestColourOfAtMostN) {
  for (const uint32_t limit : {2u, 7u, 64u, 256u}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(testing::Message() << "--colors " << limit << ", seed " << seed);
      const Image image = seed == 3 ? Gradient() : Noise(seed, 61, 47);
      const Reduced out = Reduce(image, limit, false);
      EXPECT_LE(out.palette.size(), limit);
      EXPECT_GE(out.palette.size(), 2u);
      for (size_t i = 0; i < out.indices.size(); ++i) {
        int nearest = INT32_MAX;
        for (const Rgb& c : out.palette) nearest = std::min(nearest, Distance(&image.rgb[3 * i], c));
        ASSERT_EQ(Distance(&image.rgb[3 * i], out.palette.at(out.indices[i])), nearest) << "pixel " << i;
      }
    }
  }
}

TEST(QuantiseTest, AGradientComesOutBetterThanAFixedReduction) {
  const Image image = Gradient();
  // 3 bits of red and green, 2 of blue, each level at its range's middle.
  std::vector<Rgb> fixed;
  for (uint32_t i = 0; i < 256; ++i)
    fixed.push_back({uint8_t((i >> 5) * 32 + 16), uint8_t((i >> 2 & 7) * 32 + 16), uint8_t((i & 3) * 64 + 32)});
  std::vector<uint8_t> fixedIndices;
  for (size_t i = 0; i < image.rgb.size(); i += 3)
    fixedIndices.push_back(uint8_t((image.rgb[i] >> 5) << 5 | (image.rgb[i + 1] >> 5) << 2 | image.rgb[i + 2] >> 6));
  const double naive = Psnr(image, fixed, fixedIndices);
  const Reduced out = Reduce(image, 256, false);
  const double quantised = Psnr(image, out.palette, out.indices);
  EXPECT_GT(quantised, naive + 6) << "quantised " << quantised << " dB, fixed 3-3-2 " << naive << " dB";
}

// 320 colours within five cells of the histogram's grid: every entry of
// the palette is still used, so that most colours come back exactly.
TEST(QuantiseTest, ColoursInFewCellsStillGetEveryEntry) {
  Image image{320, 2, {}};
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t i = 0; i < 320; ++i)
      image.rgb.insert(image.rgb.end(), {uint8_t(100 + i % 4), uint8_t(100 + i / 4 % 4), uint8_t(100 + i / 16)});
  const Reduced out = Reduce(image, 256, false);
  EXPECT_EQ(out.palette.size(), 256u);
  size_t exact = 0;
  for (size_t i = 0; i < out.indices.size(); ++i) exact += Distance(&image.rgb[3 * i], out.palette.at(out.indices[i])) == 0;
  EXPECT_GE(exact, out.indices.size() / 2);
}

TEST(QuantiseTest, TheSameImageGivesTheSameResult) {
  for (const bool dither : {false, true}) {
    const Image image = Noise(7, 83, 31);
    const Reduced first = Reduce(image, 100, dither);
    const Reduced second = Reduce(image, 100, dither);
    EXPECT_EQ(first.palette, second.palette);
    EXPECT_EQ(first.indices, second.indices);
  }
}

TEST(QuantiseTest, ErrorDiffusionKeepsAFlatColoursMean) {
  // Grey 96 between a black and a white entry: mapped to the nearest, all
  // black; diffused, a mix whose mean comes near 96.
  Image image{64, 64, std::vector<uint8_t>(64 * 64 * 3, 96)};
  const std::vector<Rgb> palette = {{0, 0, 0}, {255, 255, 255}};
  for (const bool dither : {false, true}) {
    RowMapper mapper(palette, image.width, dither);
    std::vector<uint8_t> indices(image.width);
    double sum = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
      mapper.Map(image.Row(y), indices.data());
      for (uint8_t i : indices) sum += palette[i].red;
    }
    const double mean = sum / (image.width * image.height);
    if (dither) {
      EXPECT_NEAR(mean, 96, 12);
    } else {
      EXPECT_EQ(mean, 0);
    }
  }
}

}  // namespace

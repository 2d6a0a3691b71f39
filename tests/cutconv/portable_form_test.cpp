// The portable form against a model: on seeded random images whose lines
// end in runs, literals and single pixels, the default encode is the
// --exact file with every line's empty packet before the terminator taken
// out, and both decode to the same pixels.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/cutconv/cutconv_run.h"

namespace {

using namespace cutconv_test;

// The model: walks each line's packets from the start, and drops the byte
// before the terminator when the walk meets an empty packet (0x00) there.
std::string PortableModel(const std::string& exact) {
  auto word = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(exact[at]) | (static_cast<uint8_t>(exact[at + 1]) << 8));
  };
  const uint32_t height = word(2);
  std::string out = exact.substr(0, 6);
  size_t at = 6;
  for (uint32_t line = 0; line < height; ++line) {
    const uint32_t count = word(at);
    const std::string encoded = exact.substr(at + 2, count);
    uint32_t position = 0;
    bool emptyLast = false;
    while (position + 1 < count) {
      const auto c = static_cast<uint8_t>(encoded[position]);
      emptyLast = c == 0 && position + 2 == count;
      position += c == 0 ? 1 : (c & 0x80) ? 2 : 1 + c;
    }
    const std::string kept = emptyLast ? encoded.substr(0, count - 2) + encoded.substr(count - 1) : encoded;
    out += static_cast<char>(kept.size() & 0xFF);
    out += static_cast<char>(kept.size() >> 8);
    out += kept;
    at += 2 + count;
  }
  return out;
}

TEST_F(CutconvTest, PortableFormIsTheExactFileWithoutTheEmptyPackets) {
  std::mt19937 random(20261224);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PngImage image;
    image.kind = PngKind::Palette;
    image.width = 1 + random() % 300;
    image.height = 1 + random() % 6;
    image.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    image.Allocate();
    // Stretches of one index (runs) and of mixed ones (literals).
    for (uint8_t& pixel : image.pixels) pixel = static_cast<uint8_t>(random() % 4);
    for (uint32_t y = 0; y < image.height; ++y) {
      uint8_t* row = image.Row(y);
      uint32_t x = random() % image.width;
      const uint32_t length = random() % (image.width - x + 1);
      for (uint32_t k = 0; k < length; ++k) row[x + k] = row[x];
    }
    Save(Path("r.png"), image);
    ASSERT_EQ(Cutconv("encode -q -f --exact -o " + Path("exact.cut") + " " + Path("r.png")).exitCode, 0);
    ASSERT_EQ(Cutconv("encode -q -f -o " + Path("portable.cut") + " " + Path("r.png")).exitCode, 0);
    const std::string exact = Slurp(Path("exact.cut"));
    EXPECT_EQ(Slurp(Path("portable.cut")), PortableModel(exact));
    ASSERT_EQ(Cutconv("decode -q -f -o " + Path("exact.png") + " " + Path("exact.cut")).exitCode, 0);
    ASSERT_EQ(Cutconv("decode -q -f -o " + Path("portable.png") + " " + Path("portable.cut")).exitCode, 0);
    EXPECT_EQ(Load(Path("portable.png")).pixels, Load(Path("exact.png")).pixels);
    EXPECT_EQ(Load(Path("portable.png")).pixels, image.pixels);
  }
}

}  // namespace

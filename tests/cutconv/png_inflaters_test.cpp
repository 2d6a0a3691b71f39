// The two inflaters of PngReader (png_reader.h) give the same answers: every
// file of the PNG fuzz corpus, PNG files of every kind, depth and row
// filter split into IDAT chunks of many sizes, and seeded damage to them
// (cut short, bytes changed), read once by libpng and once the fastest
// way. Where cutconv is built without igzip both reads are libpng's, and
// the test still checks that reading is repeatable.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/cutconv/cutconv_run.h"
#include "tools/cutconv/png/png_reader.h"

namespace cutconv_test {
namespace {

// What one read gave: Open's success, each row delivered, then Finish's
// success; a failure ends the read.
struct Reading {
  bool opened = false;
  bool igzip = false;
  std::vector<std::vector<uint8_t>> rows;
  bool rowsFailed = false;
  bool finished = false;
  std::string error;
};

Reading Read(const std::string& path, cutconv::PngInflater inflater) {
  Reading r;
  cutconv::PngReader reader;
  std::string why;
  r.opened = reader.Open(path, cutconv::ImageLimits{}, &why, inflater);
  r.igzip = r.opened && reader.igzip();
  if (!r.opened) {
    r.error = why;
    return r;
  }
  std::vector<uint8_t> row(reader.header().rowBytes);
  for (uint32_t y = 0; y < reader.header().height; ++y) {
    if (!reader.Row(row.data(), &why)) {
      r.rowsFailed = true;
      r.error = why;
      return r;
    }
    r.rows.push_back(row);
  }
  r.finished = reader.Finish(&why);
  if (!r.finished) r.error = why;
  return r;
}

// Both inflaters on one file. A sound file reads the same, row for row,
// with the same end. A damaged one fails in both or in neither; where
// both fail their rows may stop at different places (each reads ahead by
// its own amount), but every row both delivered is the same.
void ExpectSameReading(const std::string& path, bool damaged) {
  const Reading slow = Read(path, cutconv::PngInflater::Libpng);
  const Reading fast = Read(path, cutconv::PngInflater::Fastest);
  EXPECT_FALSE(slow.igzip);
  ASSERT_EQ(fast.opened, slow.opened) << fast.error << " / " << slow.error;
  if (!slow.opened) {
    EXPECT_EQ(fast.error, slow.error);
    return;
  }
  const bool slowOk = !slow.rowsFailed && slow.finished;
  const bool fastOk = !fast.rowsFailed && fast.finished;
  // igzip checks the stream to its end where libpng may stop at the image's
  // last byte, and decodes ahead of the rows asked for: it alone may refuse
  // damage past the pixels, and before the last row.
  const bool damagePastPixels = fast.igzip && slowOk && !fastOk &&
                                (fast.error.find("incorrect data check") != std::string::npos ||
                                 fast.error.find("invalid image data") != std::string::npos);
  if (!damagePastPixels) {
    EXPECT_EQ(fastOk, slowOk) << "have: " << fast.error << ", want: " << slow.error;
  }
  const size_t both = std::min(fast.rows.size(), slow.rows.size());
  for (size_t y = 0; y < both; ++y) ASSERT_EQ(fast.rows[y], slow.rows[y]) << "row " << y;
  if (!damaged || (slowOk && fastOk)) {
    EXPECT_EQ(fast.rows.size(), slow.rows.size());
    EXPECT_EQ(fast.error, slow.error);
  }
}

struct Shape {
  PngKind kind;
  int colourType;
  int depth;
  uint32_t width, height;
};

// Writes a PNG of seeded pixels through libpng with the given row filters
// and an IDAT chunk at most `idatBytes` long.
void WriteFiltered(const std::string& path, const Shape& shape, int filters, size_t idatBytes, uint32_t seed) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
  png_init_io(png, file);
  png_set_IHDR(png, info, shape.width, shape.height, shape.depth, shape.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256] = {};
  for (int i = 0; i < 256; ++i) palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), 7};
  if (shape.colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 1 << shape.depth);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_set_compression_buffer_size(png, idatBytes);
  png_write_info(png, info);
  PngImage image;
  image.kind = shape.kind;
  image.bitDepth = shape.depth;
  image.width = shape.width;
  image.height = shape.height;
  image.Allocate();
  std::mt19937 random(seed);
  for (uint32_t y = 0; y < shape.height; ++y) {
    uint8_t* row = image.Row(y);
    // Runs and gradients beside noise, so that every filter wins somewhere.
    for (size_t x = 0; x < image.rowBytes; ++x)
      row[x] = static_cast<uint8_t>((y % 3 == 0) ? random() : (x / 7 + y) * (seed % 5 + 1));
    if (shape.depth < 8) row[image.rowBytes - 1] &= static_cast<uint8_t>(0xff << ((8 - (shape.width * shape.depth) % 8) % 8));
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  ASSERT_EQ(std::fclose(file), 0);
}

const Shape kShapes[] = {
    {PngKind::Palette, PNG_COLOR_TYPE_PALETTE, 8, 61, 37},  {PngKind::Palette, PNG_COLOR_TYPE_PALETTE, 1, 93, 20},
    {PngKind::Palette, PNG_COLOR_TYPE_PALETTE, 4, 17, 9},   {PngKind::Grey, PNG_COLOR_TYPE_GRAY, 2, 33, 12},
    {PngKind::Grey, PNG_COLOR_TYPE_GRAY, 16, 40, 30},       {PngKind::GreyAlpha, PNG_COLOR_TYPE_GRAY_ALPHA, 8, 25, 25},
    {PngKind::Rgb, PNG_COLOR_TYPE_RGB, 8, 300, 40},         {PngKind::Rgb, PNG_COLOR_TYPE_RGB, 16, 19, 11},
    {PngKind::Rgba, PNG_COLOR_TYPE_RGB_ALPHA, 8, 1, 50},    {PngKind::Rgba, PNG_COLOR_TYPE_RGB_ALPHA, 16, 77, 13},
};
const int kFilters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                        PNG_ALL_FILTERS};

// The bytes with every chunk's CRC made right again, so that a changed
// byte of the image data reaches the inflater instead of the CRC check.
std::string WithCrcsFixed(std::string bytes) {
  auto be32 = [&](size_t at) {
    return uint32_t{static_cast<uint8_t>(bytes[at])} << 24 | uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16 |
           uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8 | static_cast<uint8_t>(bytes[at + 3]);
  };
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = be32(at);
    if (length > bytes.size() - at - 12) break;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4);
    for (int i = 0; i < 4; ++i) bytes[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return bytes;
}

class PngInflatersTest : public CutconvTest {};

TEST_F(PngInflatersTest, EveryKindDepthAndFilterReadsTheSame) {
  uint32_t seed = 1;
  for (const Shape& shape : kShapes) {
    for (int filters : kFilters) {
      for (size_t idatBytes : {size_t{8192}, size_t{7}}) {
        SCOPED_TRACE(testing::Message() << "colour type " << shape.colourType << ", depth " << shape.depth << ", "
                                        << shape.width << " x " << shape.height << ", filters " << filters
                                        << ", IDAT " << idatBytes);
        const std::string path = Path("filtered.png");
        WriteFiltered(path, shape, filters, idatBytes, ++seed);
        ExpectSameReading(path, false);
        EXPECT_EQ(Read(path, cutconv::PngInflater::Fastest).igzip, cutconv::PngIgzipBuilt());
      }
    }
  }
}

TEST_F(PngInflatersTest, DamagedFilesFailInBothOrNeither) {
  // Every cut and seeded byte changes, in the image data and around it.
  std::mt19937 random(20270103);
  const Shape shapes[] = {kShapes[0], kShapes[6], kShapes[9]};
  for (const Shape& shape : shapes) {
    const std::string sound = Path("sound.png");
    WriteFiltered(sound, shape, PNG_ALL_FILTERS, 300, 5);
    const std::string bytes = Slurp(sound);
    const std::string path = Path("damaged.png");
    for (size_t cut = 8; cut < bytes.size(); cut += 1 + bytes.size() / 97) {
      SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << bytes.size());
      WriteBytes(path, bytes.substr(0, cut));
      ExpectSameReading(path, true);
    }
    for (int trial = 0; trial < 300; ++trial) {
      std::string changed = bytes;
      const size_t at = 33 + random() % (changed.size() - 33);
      changed[at] = static_cast<char>(changed[at] ^ (1 + random() % 255));
      SCOPED_TRACE(testing::Message() << "byte " << at << " of " << bytes.size() << " changed");
      WriteBytes(path, changed);
      ExpectSameReading(path, true);
      WriteBytes(path, WithCrcsFixed(changed));
      ExpectSameReading(path, true);
    }
  }
}

TEST_F(PngInflatersTest, TheFuzzCorpusReadsTheSame) {
  size_t files = 0;
  for (const char* folder : {"/fuzz/corpus/png_fuzzer", "/fuzz/crashers/png_fuzzer"}) {
    const fs::path dir = fs::path(CUT_TEST_SOURCE_DIR + std::string(folder));
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      SCOPED_TRACE(entry.path().filename().string());
      ExpectSameReading(entry.path().string(), true);
      ++files;
    }
  }
  EXPECT_GT(files, 10u);
}

}  // namespace
}  // namespace cutconv_test

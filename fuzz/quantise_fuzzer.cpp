// The colour quantiser on arbitrary pixels: the first byte gives the count
// of colours (2 to 256), the second whether to diffuse and the row width
// (1 to 64), the rest the pixels. Never a crash; the palette holds 1 to N
// colours and every index is one of them; an image of at most N colours
// comes back exactly; undithered, every pixel gets a nearest colour (a
// brute-force search is the model).
#include <climits>
#include <cstdint>
#include <set>
#include <vector>

#include "tools/cutconv/image/quantise.h"

using namespace cutconv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t colours = kQuantiseColoursMin + data[0] % (kQuantiseColoursMax - kQuantiseColoursMin + 1);
  const bool dither = (data[1] & 0x80) != 0;
  const uint32_t width = 1 + data[1] % 64;
  data += 2, size -= 2;
  const uint32_t height = static_cast<uint32_t>(size / (3 * size_t{width}));
  if (height == 0) return 0;
  ColourHistogram histogram;
  std::set<uint32_t> distinct;
  for (uint32_t y = 0; y < height; ++y) histogram.Add(data + size_t{y} * width * 3, width);
  for (size_t i = 0; i < size_t{width} * height; ++i)
    distinct.insert(data[3 * i] | uint32_t{data[3 * i + 1]} << 8 | uint32_t{data[3 * i + 2]} << 16);
  const std::vector<Rgb> palette = histogram.TakePalette(colours);
  if (palette.empty() || palette.size() > colours) __builtin_trap();
  const bool exact = distinct.size() <= colours;
  RowMapper mapper(palette, width, dither);
  std::vector<uint8_t> indices(width);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = data + size_t{y} * width * 3;
    mapper.Map(row, indices.data());
    for (uint32_t x = 0; x < width; ++x) {
      if (indices[x] >= palette.size()) __builtin_trap();
      auto distance = [&](const Rgb& c) {
        const int dr = row[3 * x] - c.red, dg = row[3 * x + 1] - c.green, db = row[3 * x + 2] - c.blue;
        return dr * dr + dg * dg + db * db;
      };
      const int got = distance(palette[indices[x]]);
      if (exact && got != 0) __builtin_trap();
      if (!dither) {
        int nearest = INT_MAX;
        for (const Rgb& c : palette) nearest = std::min(nearest, distance(c));
        if (got != nearest) __builtin_trap();
      }
    }
  }
  return 0;
}

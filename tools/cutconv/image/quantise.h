// The colour quantiser of encode --colors: a palette of at most N colours
// for an image of more, and each pixel's index in it.
//
// Method: Wu's colour quantiser (Xiaolin Wu, "Efficient Statistical
// Computations for Optimal Color Quantization", Graphics Gems II, 1991)
// cuts the colour cube into N boxes, each cut the one that most lowers the
// summed squared error, from cumulative moments of a colour histogram; the
// box means then seed a weighted k-means (Lloyd's iteration) over the
// histogram's cells, or, where the image's colours fill fewer cells than
// the palette has entries, over those colours, the ones that add most
// error seeding the rest; finally every pixel goes to its nearest palette colour
// (Euclidean in RGB, the measure of PSNR), with Floyd-Steinberg error
// diffusion on request.
//
// Memory is bounded whatever the image's size: the histogram is a fixed
// grid of 64 levels a channel (65^3 cells of five 64-bit moments, about
// 11 MB) with the image's distinct colours while they are at most 65536
// (1.25 MB), the palette is made from them alone, and the mapping holds two
// rows of diffusion errors. So an image streams: one pass of rows into
// ColourHistogram, TakePalette, a second pass of rows through RowMapper.
//
// Results are deterministic: no randomness, and the same arithmetic on
// every build (SSE2 single precision, double sums).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/cutconv/png/png_image.h"

namespace cutconv {

// The counts of palette colours --colors takes.
inline constexpr uint32_t kQuantiseColoursMin = 2;
inline constexpr uint32_t kQuantiseColoursMax = 256;

// The colours of an image, shown its rows one at a time.
class ColourHistogram {
 public:
  ColourHistogram();
  // `count` pixels of three bytes each: red, green, blue. An image holds
  // at most 65535 x 65535 pixels, a CUT image's largest, so that every sum
  // and count fits.
  void Add(const uint8_t* rgb, size_t count);
  // Whether the image has at most 256 colours, and those colours in their
  // order of first appearance.
  bool exact() const { return distinct_ && order_.size() <= kQuantiseColoursMax; }
  std::vector<Rgb> exactColours() const;
  // A palette of at most `colours` entries (kQuantiseColoursMin to
  // kQuantiseColoursMax): the exact colours when they are no more, else
  // Wu's boxes refined by k-means. The histogram is used up by it.
  std::vector<Rgb> TakePalette(uint32_t colours);

  // One cell's pixel count and sums of samples and of squared samples.
  struct Moments {
    int64_t weight, red, green, blue, squares;
  };

 private:
  uint32_t Slot(uint32_t code);  // of the colour, adding it when new

  std::vector<Moments> cells_;  // 65^3, index 0 of each axis a zero border
  // The distinct colours while there are at most kDistinctMax of them (an
  // image of few colours, whose cells may be fewer than the palette's
  // entries): code + 1 by open addressing (0 a free slot) with each one's
  // pixel count, and the codes in their order of first appearance.
  std::vector<uint32_t> codes_, counts_, order_;
  bool distinct_ = true;
  uint32_t last_ = UINT32_MAX, lastSlot_ = 0;
};

// Maps rows of RGB pixels to indices of `palette` (1 to 256 entries), top
// row first: each pixel to its nearest colour, or with `dither` by
// Floyd-Steinberg error diffusion in alternating directions.
class RowMapper {
 public:
  RowMapper(const std::vector<Rgb>& palette, uint32_t width, bool dither);
  // `rgb`: width pixels of three bytes; `indices`: width bytes.
  void Map(const uint8_t* rgb, uint8_t* indices);

 private:
  struct Entry {
    int32_t green, red, blue;
    uint8_t index;
  };
  // The position in sorted_ of the entry nearest the colour.
  size_t Nearest(int32_t red, int32_t green, int32_t blue);
  // The same, searched outward from position `from`.
  size_t Search(size_t from, int32_t red, int32_t green, int32_t blue) const;

  std::vector<Entry> sorted_;     // by green, then index
  std::vector<uint16_t> start_;   // per 64-level cell: where its search starts in sorted_
  uint32_t width_;
  bool dither_;
  bool rightToLeft_ = false;
  std::vector<float> errors_, nextErrors_;  // (width + 2) x 3 each
};

}  // namespace cutconv

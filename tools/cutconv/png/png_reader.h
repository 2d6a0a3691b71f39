// A PNG read row by row, holding one row (an interlaced file whole), its
// image data inflated by libpng or by igzip.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/cutconv/common/limits.h"
#include "tools/cutconv/png/png_image.h"

namespace cutconv {

// Who inflates a PNG's image data for PngReader: libpng (with zlib), or,
// where cutconv is built with ISA-L (x86-64), igzip's streaming inflate
// with cutconv's own chunk walk and unfiltering after libpng has read
// everything before the pixels. Fastest is igzip where built, else libpng;
// an interlaced file is always libpng's. Both give the same rows.
enum class PngInflater { Fastest, Libpng };
// True where cutconv is built with igzip.
bool PngIgzipBuilt();

// A PNG file read row by row. Open reads everything before the pixels;
// then Row delivers each row top first, holding one row at a time. An
// interlaced file, which libpng delivers only whole, is held whole: its
// size is checked against `wholeLimits` first. Only regular files are read.
class PngReader {
 public:
  PngReader();
  ~PngReader();
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool Open(const std::string& path, const ImageLimits& wholeLimits, std::string* error,
            PngInflater inflater = PngInflater::Fastest);
  // The image without its pixels (pixels stays empty; rowBytes is set).
  const PngImage& header() const;
  bool interlaced() const;
  // True when igzip inflates this file's image data.
  bool igzip() const;
  // The next row, rowBytes bytes; false with a message when it cannot be read.
  bool Row(uint8_t* row, std::string* error);
  // After the last row: the rest of the file (its chunks after the image).
  bool Finish(std::string* error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cutconv

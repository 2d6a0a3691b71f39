// PNG files as cutconv sees them: an image of packed rows in PNG order
// (palette, grey, grey+alpha, RGB, RGBA at 1-16 bits), read row by row
// (an interlaced file whole) and written without interlacing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/cutconv/common/limits.h"

namespace cutconv {

enum class PngKind { Palette, Grey, GreyAlpha, Rgb, Rgba };

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

struct PngImage {
  uint32_t width = 0;
  uint32_t height = 0;
  PngKind kind = PngKind::Grey;
  int bitDepth = 8;                  // bits per sample: 1, 2, 4, 8 or 16
  std::vector<Rgb> palette;          // Palette images only
  std::vector<uint8_t> pixels;       // height rows of rowBytes, PNG byte order
  size_t rowBytes = 0;
  bool transparency = false;         // a tRNS chunk was read
  // The tRNS chunk's values: an alpha per palette entry (entries past its
  // end are opaque), or for grey and RGB images the one transparent
  // colour, as samples of the image's depth (grey in transparentKey[0]).
  std::vector<uint8_t> paletteAlpha;
  uint16_t transparentKey[3] = {0, 0, 0};

  int Channels() const;
  int BitsPerPixel() const { return Channels() * bitDepth; }
  // Sets rowBytes for the kind, depth and width and sizes pixels; throws
  // std::length_error when they cannot be held in one block.
  void Allocate();
  const uint8_t* Row(uint32_t y) const { return pixels.data() + static_cast<size_t>(y) * rowBytes; }
  uint8_t* Row(uint32_t y) { return pixels.data() + static_cast<size_t>(y) * rowBytes; }
};

// False with a message in `error` when the file cannot be read as a PNG or
// its declared size is beyond `limits` (checked right after the header,
// before the pixels are allocated). Only regular files are read.
bool ReadPng(const std::string& path, PngImage* image, std::string* error,
             const ImageLimits& limits = {});
// The same over PNG bytes in memory.
bool ReadPngMemory(const uint8_t* data, size_t size, PngImage* image, std::string* error,
                   const ImageLimits& limits = {});
// Where a PNG file is written: a new file, or an output's temporary, which
// Temporaries::Reserve made (empty) beforehand and which is then opened
// without being created again, so that a temporary an interruption removed
// stays removed.
enum class PngTarget { New, Reserved };

// False with a message when the file cannot be created or written in full
// (a full disk included); the caller removes what is left.
bool WritePng(const std::string& path, const PngImage& image, std::string* error,
              PngTarget target = PngTarget::New);

// Writes a whole 8-bit palette or grey image at once from `data`: height
// rows of 1 + width bytes, each led by its filter type byte (0). Compressed
// in one piece, with libdeflate where cutconv is built with it (faster than
// zlib for the same size), else with zlib. Errors as WritePng's.
bool WritePngWhole(const std::string& path, const PngImage& header, const uint8_t* data, std::string* error,
                   PngTarget target = PngTarget::New);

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

// A PNG file written row by row: Begin writes everything before the
// pixels, Row compresses one row, Finish ends the file and closes it. Any
// failure (a full disk included) makes that and every later call false,
// with the words in error(); the caller removes what is left.
class PngWriter {
 public:
  PngWriter();
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // `header` gives the size, kind, depth, palette and transparency (the
  // palette's alphas, or the transparent colour when `transparency` is
  // set); its pixels are not used.
  bool Begin(const std::string& path, const PngImage& header, PngTarget target = PngTarget::New);
  bool Row(const uint8_t* row);
  bool Finish();
  const std::string& error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cutconv

// A PNG written row by row, or from a whole image, without interlacing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/cutconv/png/png_image.h"

namespace cutconv {

// Where a PNG file is written: a new file, or an output's temporary, which
// Temporaries::Reserve made (empty) beforehand and which is then opened
// without being created again, so that a temporary an interruption removed
// stays removed.
enum class PngTarget { New, Reserved };

// False with a message when the file cannot be created or written in full
// (a full disk included); the caller removes what is left.
bool WritePng(const std::string& path, const PngImage& image, std::string* error,
              PngTarget target = PngTarget::New);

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

/*
 * Encodes an image to a PNG file through libpng one row at a time; WritePng is a loop over
 * PngWriter for an image already in memory. The calls must come in order: Begin, then Row once for
 * each row of the height, then Finish. They share one State, whose failed flag turns Row and
 * Finish away before they touch libpng, which matters when Begin failed before creating its write
 * struct. libpng's errors come back by longjmp, so each of the three sets its own jump target.
 */
#include "tools/cutconv/png/png_write.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <system_error>

#include "tools/cutconv/common/reasons.h"
#include "tools/cutconv/png/png_common.h"

namespace cutconv {

bool WritePng(const std::string& path, const PngImage& image, std::string* error, PngTarget target) {
  PngWriter writer;
  bool ok = writer.Begin(path, image, target);
  // The first failure stops everything after it: if the second of three rows fails, the loop ends
  // at y = 2 without a third call, and Finish is skipped.
  for (uint32_t y = 0; ok && y < image.height; ++y) ok = writer.Row(image.Row(y));
  ok = ok && writer.Finish();
  *error = ok ? std::string() : writer.error();
  return ok;
}

struct PngWriter::State {
  File file;
  FileSink sink{nullptr, {}};
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string error;
  bool failed = false;
  ~State() { png_destroy_write_struct(&png, info ? &info : nullptr); }
  // Keeps the first reason only. why is taken by value, so Fail(s.error) moves from a copy and not
  // from error itself.
  bool Fail(std::string why) {
    if (!failed) error = why.empty() ? "cannot write the PNG file" : std::move(why);
    failed = true;
    return false;
  }
};

PngWriter::PngWriter() : state_(std::make_unique<State>()) {}
PngWriter::~PngWriter() = default;
const std::string& PngWriter::error() const { return state_->error; }

bool PngWriter::Begin(const std::string& path, const PngImage& image, PngTarget target) {
  State& s = *state_;
  // Cleared so that a value left by an earlier call is not reported as this open's reason.
  errno = 0;
  s.file.reset(OpenForWriting(path, target));
  if (!s.file) {
    // The system's own reason for this open; the folder is probed only when it gave none.
    const int reason = errno;
    return s.Fail("cannot create: " + (reason != 0 ? std::generic_category().message(reason) : CreateReason(path)));
  }
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.error, OnPngError, OnPngWarning);
  s.info = s.png ? png_create_info_struct(s.png) : nullptr;
  if (!s.info) return s.Fail("not enough memory to write a PNG file");
  png_color entries[256] = {};
  const size_t count = std::min<size_t>(image.palette.size(), 256);
  for (size_t i = 0; i < count; ++i) entries[i] = {image.palette[i].red, image.palette[i].green, image.palette[i].blue};
  s.sink.file = s.file.get();
  if (setjmp(png_jmpbuf(s.png))) return s.Fail(s.error);
  png_set_write_fn(s.png, &s.sink, WriteToFile, FlushFile);
  int colourType = PNG_COLOR_TYPE_GRAY;
  switch (image.kind) {
    case PngKind::Palette: colourType = PNG_COLOR_TYPE_PALETTE; break;
    case PngKind::Grey: colourType = PNG_COLOR_TYPE_GRAY; break;
    case PngKind::GreyAlpha: colourType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case PngKind::Rgb: colourType = PNG_COLOR_TYPE_RGB; break;
    case PngKind::Rgba: colourType = PNG_COLOR_TYPE_RGB_ALPHA; break;
  }
  png_set_IHDR(s.png, s.info, image.width, image.height, image.bitDepth, colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.kind == PngKind::Palette) png_set_PLTE(s.png, s.info, entries, static_cast<int>(count));
  // The transparency of the header, when it has any.
  png_byte alphas[256] = {};
  // Held to the palette's count, as tRNS may not have more entries than PLTE: 20 alphas for 16
  // colours are cut to 16.
  const size_t alphaCount = std::min<size_t>(image.paletteAlpha.size(), count);
  std::copy(image.paletteAlpha.begin(), image.paletteAlpha.begin() + alphaCount, alphas);
  png_color_16 key = {};
  // Grey and red share the first sample; libpng uses the one that fits the colour type.
  key.gray = key.red = image.transparentKey[0];
  key.green = image.transparentKey[1];
  key.blue = image.transparentKey[2];
  if (image.kind == PngKind::Palette && alphaCount > 0)
    png_set_tRNS(s.png, s.info, alphas, static_cast<int>(alphaCount), nullptr);
  else if (image.transparency && (image.kind == PngKind::Grey || image.kind == PngKind::Rgb))
    png_set_tRNS(s.png, s.info, nullptr, 0, &key);
  // Writes the chunks set above, so the palette and transparency must be in place before this
  // call.
  png_write_info(s.png, s.info);
  return true;
}

bool PngWriter::Row(const uint8_t* row) {
  State& s = *state_;
  if (s.failed) return false;
  if (setjmp(png_jmpbuf(s.png))) return s.Fail(s.error);
  png_write_row(s.png, row);
  return true;
}

bool PngWriter::Finish() {
  State& s = *state_;
  if (s.failed) return false;
  if (setjmp(png_jmpbuf(s.png))) return s.Fail(s.error);
  png_write_end(s.png, nullptr);
  // Sets both pointers to null, so the State's destructor finds nothing left to destroy. No Row
  // may follow.
  png_destroy_write_struct(&s.png, &s.info);
  // The last buffered bytes reach the disk only now; a full disk shows here.
  if (std::fflush(s.file.get()) != 0 || std::fclose(s.file.release()) != 0)
    return s.Fail("cannot write the file (is the disk full?)");
  return true;
}

}  // namespace cutconv

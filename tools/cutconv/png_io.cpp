#include "tools/cutconv/png_io.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace cutconv {

int PngImage::Channels() const {
  switch (kind) {
    case PngKind::Palette:
    case PngKind::Grey: return 1;
    case PngKind::GreyAlpha: return 2;
    case PngKind::Rgb: return 3;
    case PngKind::Rgba: return 4;
  }
  return 1;
}

void PngImage::Allocate() {
  rowBytes = (static_cast<size_t>(width) * BitsPerPixel() + 7) / 8;
  pixels.assign(rowBytes * height, 0);
}

namespace {

struct FileCloser {
  void operator()(FILE* f) const { if (f) std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// libpng reports errors by longjmp; the message is kept for the caller.
void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool ReadPng(const std::string& path, PngImage* image, std::string* error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = "cannot open the file";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "out of memory";
    return false;
  }
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error->empty()) *error = "not a readable PNG file";
    return false;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  png_uint_32 width, height;
  int depth, colourType, interlace;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  image->width = width;
  image->height = height;
  image->bitDepth = depth;
  switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE: image->kind = PngKind::Palette; break;
    case PNG_COLOR_TYPE_GRAY: image->kind = PngKind::Grey; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: image->kind = PngKind::GreyAlpha; break;
    case PNG_COLOR_TYPE_RGB: image->kind = PngKind::Rgb; break;
    default: image->kind = PngKind::Rgba; break;
  }
  image->palette.clear();
  if (image->kind == PngKind::Palette) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) && entries) {
      for (int i = 0; i < count; ++i)
        image->palette.push_back({entries[i].red, entries[i].green, entries[i].blue});
    }
  }
  png_read_update_info(png, info);
  image->Allocate();
  if (png_get_rowbytes(png, info) != image->rowBytes) {
    png_destroy_read_struct(&png, &info, nullptr);
    *error = "unexpected PNG row layout";
    return false;
  }
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image->Row(y);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool WritePng(const std::string& path, const PngImage& image, std::string* error) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    *error = "cannot create the file";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    *error = "out of memory";
    return false;
  }
  std::vector<png_bytep> rows(image.height);
  std::vector<png_color> entries;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error->empty()) *error = "cannot write the PNG file";
    return false;
  }
  png_init_io(png, file.get());
  int colourType = PNG_COLOR_TYPE_GRAY;
  switch (image.kind) {
    case PngKind::Palette: colourType = PNG_COLOR_TYPE_PALETTE; break;
    case PngKind::Grey: colourType = PNG_COLOR_TYPE_GRAY; break;
    case PngKind::GreyAlpha: colourType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case PngKind::Rgb: colourType = PNG_COLOR_TYPE_RGB; break;
    case PngKind::Rgba: colourType = PNG_COLOR_TYPE_RGB_ALPHA; break;
  }
  png_set_IHDR(png, info, image.width, image.height, image.bitDepth, colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.kind == PngKind::Palette) {
    for (const Rgb& c : image.palette) entries.push_back({c.red, c.green, c.blue});
    png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
  }
  png_write_info(png, info);
  for (uint32_t y = 0; y < image.height; ++y) rows[y] = const_cast<png_bytep>(image.Row(y));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(file.get()) != 0) {
    *error = "cannot write the PNG file";
    return false;
  }
  return true;
}

}  // namespace cutconv

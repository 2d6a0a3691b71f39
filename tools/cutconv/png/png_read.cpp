#include "tools/cutconv/png/png_read.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "tools/cutconv/common/native_path.h"
#include "tools/cutconv/common/reasons.h"
#include "tools/cutconv/png/png_common.h"

namespace cutconv {

namespace {

// Destroys libpng's read state on every way out, a longjmp back into the
// reader included (it returns through the reader's own frame).
struct ReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (count > source->size - source->at) png_error(png, "the file ends early");
  std::memcpy(out, source->data + source->at, count);
  source->at += count;
}

// Reads the PNG that `attach` connects to libpng. The declared size is
// checked against the limits and against what one block can hold before the
// pixels are allocated, so no row offset below can wrap.
template <typename Attach>
bool ReadWith(Attach attach, PngImage* image, std::string* error, const ImageLimits& limits) {
  error->clear();
  ReadState state;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
  state.info = state.png ? png_create_info_struct(state.png) : nullptr;
  if (!state.info) {
    *error = "not enough memory to read a PNG file";
    return false;
  }
  // Filled before the image is read, so that nothing with a destructor is
  // made between here and the calls that may jump back.
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(state.png))) {
    // libpng's words for a file that ends early are "Read Error".
    if (*error == "Read Error") *error = "the file ends before its image does";
    *error = error->empty() ? "not a readable PNG file" : "not a readable PNG file: " + *error;
    return false;
  }
  LimitChunks(state.png);
  attach(state.png);
  png_read_info(state.png, state.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(state.png, state.info, &width, &height, &depth, &colourType, &interlace, nullptr,
               nullptr);
  image->width = width;
  image->height = height;
  image->bitDepth = depth;
  image->kind = KindOf(colourType);
  image->pixels.clear();
  image->palette.clear();
  image->rowBytes = 0;
  image->transparency = png_get_valid(state.png, state.info, PNG_INFO_tRNS) != 0;
  KeepTransparency(state.png, state.info, image);
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * image->BitsPerPixel() + 7) / 8;
  size_t bytes = 0;
  if (std::string why = CheckImageSize(width, height, limits); !why.empty()) {
    *error = why;
    return false;
  }
  if (!BytesFor(rowBytes, height, &bytes)) {
    *error = TooLargeForProcess(width, height);
    return false;
  }
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(state.png);
  if (image->kind == PngKind::Palette) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(state.png, state.info, &entries, &count) && entries) {
      for (int i = 0; i < count; ++i)
        image->palette.push_back({entries[i].red, entries[i].green, entries[i].blue});
    }
  }
  png_read_update_info(state.png, state.info);
  if (png_get_rowbytes(state.png, state.info) != rowBytes) {
    *error = "unexpected PNG row layout";
    return false;
  }
  try {
    image->pixels.assign(bytes, 0);
    rows.resize(height);
  } catch (const std::bad_alloc&) {
    image->pixels = {};
    *error = "not enough memory for an image of " + std::to_string(width) + " x " +
             std::to_string(height) + " pixels";
    return false;
  }
  image->rowBytes = static_cast<size_t>(rowBytes);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image->Row(y);
  png_read_image(state.png, rows.data());
  png_read_end(state.png, nullptr);
  return true;
}

}  // namespace

bool ReadPng(const std::string& path, PngImage* image, std::string* error,
             const ImageLimits& limits) {
  // A pipe or a device would block the read or never end.
  std::error_code ec;
  const auto status = std::filesystem::status(NativePath(path), ec);
  if (ec || !std::filesystem::exists(status)) {
    *error = "cannot open: " + OpenReason(path);
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    *error = std::filesystem::is_directory(status) ? "cannot open: " + OpenReason(path)
                                                    : "cannot open: not a regular file";
    return false;
  }
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = "cannot open: " + OpenReason(path);
    return false;
  }
  return ReadWith([&](png_structp png) { png_init_io(png, file.get()); }, image, error, limits);
}

bool ReadPngMemory(const uint8_t* data, size_t size, PngImage* image, std::string* error,
                   const ImageLimits& limits) {
  MemorySource source{data, size, 0};
  return ReadWith([&](png_structp png) { png_set_read_fn(png, &source, ReadFromMemory); },
                  image, error, limits);
}

}  // namespace cutconv

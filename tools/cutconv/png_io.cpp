/*
 * Moves images between PNG data and packed rows in memory through libpng. Both readers hand
 * ReadWith a small function that connects their source, a file or a block of memory, and ReadWith
 * does the rest: header, size checks, allocation, pixels. WritePng goes the other way through a
 * FileSink. libpng reports failure by jumping back to a setjmp in the calling function, so the
 * order of steps matters: objects with destructors that must outlive a jump are made before it,
 * and the message travels in the caller's error string.
 */
#include "tools/cutconv/png_io.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "tools/cutconv/reasons.h"
#include "tools/cutconv/native_path.h"
#include "tools/cutconv/test_hooks.h"

namespace cutconv {

// Samples per pixel, not colours: a palette pixel is a single index, whatever its entry holds.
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
  // Rows are packed and rounded up to whole bytes: 5 pixels of 4 bits are 20 bits, so 3 bytes. The
  // product is taken in 64 bits because width times bits per pixel can pass 32.
  const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(BitsPerPixel());
  size_t bytes = 0;
  if (!BytesFor((bits + 7) / 8, height, &bytes)) throw std::length_error(TooLargeForProcess(width, height));
  rowBytes = static_cast<size_t>((bits + 7) / 8);
  pixels.assign(bytes, 0);
}

namespace {

struct FileCloser {
  // The result of fclose is dropped here, which is why WritePng releases the file and checks its
  // own close.
  void operator()(FILE* f) const { if (f) std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// libpng reports errors by longjmp; the message is kept for the caller.
void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  // libpng requires that an error handler does not return, so control must leave by this jump to
  // the setjmp of the function that made `png`.
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// Destroys libpng's read state on every way out, a longjmp back into the
// reader included (it returns through the reader's own frame).
struct ReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// `at` never passes `size`, so the subtraction in ReadFromMemory cannot wrap. With 100 bytes and
// `at` at 96, a request for 8 is refused, since only 4 are left.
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

PngKind KindOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE: return PngKind::Palette;
    case PNG_COLOR_TYPE_GRAY: return PngKind::Grey;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return PngKind::GreyAlpha;
    case PNG_COLOR_TYPE_RGB: return PngKind::Rgb;
    default: return PngKind::Rgba;
  }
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
  // Returns 0 when first called and nonzero when OnPngError jumps here, with libpng's message
  // already in `error`. The return below then runs the destructors of `rows` and `state` as usual.
  if (setjmp(png_jmpbuf(state.png))) {
    // libpng's words for a file that ends early are "Read Error".
    if (*error == "Read Error") *error = "the file ends before its image does";
    *error = error->empty() ? "not a readable PNG file" : "not a readable PNG file: " + *error;
    return false;
  }
  attach(state.png);
  png_read_info(state.png, state.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(state.png, state.info, &width, &height, &depth, &colourType, &interlace, nullptr,
               nullptr);
  // The header fields are filled before the size checks, so an image refused below keeps its
  // declared size and kind, with no pixels.
  image->width = width;
  image->height = height;
  image->bitDepth = depth;
  image->kind = KindOf(colourType);
  image->pixels.clear();
  image->palette.clear();
  image->rowBytes = 0;
  image->transparency = png_get_valid(state.png, state.info, PNG_INFO_tRNS) != 0;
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
  // Makes libpng merge the passes of an interlaced file into full rows; it has to be asked for
  // before png_read_update_info.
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
  // libpng writes its own idea of a row's length through each pointer, so a longer row than the
  // one allocated for would run into the next or past the end of the buffer.
  if (png_get_rowbytes(state.png, state.info) != rowBytes) {
    *error = "unexpected PNG row layout";
    return false;
  }
  // Caught here so that a lack of memory becomes a message like other failures instead of an
  // exception to the caller.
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
  // The pointers lead into `pixels`, which must not be resized until png_read_image has filled it.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image->Row(y);
  png_read_image(state.png, rows.data());
  // Reads the chunks after the pixels up to IEND, so a file cut off behind its image data fails
  // too.
  png_read_end(state.png, nullptr);
  return true;
}

// Writes through stdio, every short write (a full disk) an error; the test
// budget of test_hooks.h cuts the file off like a full disk does.
struct FileSink {
  FILE* file;
  WriteBudget budget;
};

void WriteToFile(png_structp png, png_bytep data, png_size_t count) {
  auto* sink = static_cast<FileSink*>(png_get_io_ptr(png));
  const uint32_t allowed = sink->budget.Allow(static_cast<uint32_t>(count));
  if (std::fwrite(data, 1, allowed, sink->file) != allowed || allowed != count)
    png_error(png, "cannot write the file (is the disk full?)");
}

void FlushFile(png_structp png) {
  auto* sink = static_cast<FileSink*>(png_get_io_ptr(png));
  if (std::fflush(sink->file) != 0) png_error(png, "cannot write the file (is the disk full?)");
}

}  // namespace

bool ReadPng(const std::string& path, PngImage* image, std::string* error,
             const ImageLimits& limits) {
  // A pipe or a device would block the read or never end.
  std::error_code ec;
  // Follows symbolic links, so a link to a regular file is read like the file itself.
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
  // libpng keeps only a pointer to `source`, which lives in this frame and so outlasts the read;
  // the caller's bytes are not copied first.
  MemorySource source{data, size, 0};
  return ReadWith([&](png_structp png) { png_set_read_fn(png, &source, ReadFromMemory); },
                  image, error, limits);
}

bool WritePng(const std::string& path, const PngImage& image, std::string* error) {
  error->clear();
  // Cleared so that a nonzero value after the open comes from the open and not from an earlier
  // call.
  errno = 0;
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    // The system's own reason for this open; the folder is probed only when it gave none.
    const int reason = errno;
    *error = "cannot create: " + (reason != 0 ? std::generic_category().message(reason) : CreateReason(path));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    *error = "not enough memory to write a PNG file";
    return false;
  }
  FileSink sink{file.get(), {}};
  // Both vectors are made and filled before setjmp, so no jump can skip their construction and no
  // allocation of theirs can throw once libpng is writing.
  std::vector<png_bytep> rows;
  std::vector<png_color> entries;
  try {
    rows.resize(image.height);
    for (const Rgb& c : image.palette) entries.push_back({c.red, c.green, c.blue});
  } catch (const std::bad_alloc&) {
    png_destroy_write_struct(&png, &info);
    *error = "not enough memory to write a PNG file";
    return false;
  }
  // A failed write lands here from WriteToFile or FlushFile by way of OnPngError. `file` closes on
  // return, and the partial file stays for the caller to remove.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error->empty()) *error = "cannot write the PNG file";
    return false;
  }
  png_set_write_fn(png, &sink, WriteToFile, FlushFile);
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
  if (image.kind == PngKind::Palette)
    png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
  png_write_info(png, info);
  // libpng's signature takes non-const rows, though writing only reads them.
  for (uint32_t y = 0; y < image.height; ++y) rows[y] = const_cast<png_bytep>(image.Row(y));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  // libpng is finished before the last flush and close, whose failures are therefore returned
  // directly and not by a jump.
  png_destroy_write_struct(&png, &info);
  // The last buffered bytes reach the disk only now; a full disk shows here.
  if (std::fflush(file.get()) != 0 || std::fclose(file.release()) != 0) {
    *error = "cannot write the file (is the disk full?)";
    return false;
  }
  return true;
}

}  // namespace cutconv

#include "tools/cutconv/png/png_io.h"

#include <png.h>
#include <zlib.h>
#ifdef CUTCONV_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef CUTCONV_IGZIP
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "tools/cutconv/common/reasons.h"
#include "tools/cutconv/common/native_path.h"
#include "tools/cutconv/common/test_hooks.h"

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
  const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(BitsPerPixel());
  size_t bytes = 0;
  if (!BytesFor((bits + 7) / 8, height, &bytes)) throw std::length_error(TooLargeForProcess(width, height));
  rowBytes = static_cast<size_t>((bits + 7) / 8);
  pixels.assign(bytes, 0);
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

// What any one chunk other than the image data may cost a read. cutconv uses
// only the palette and the transparency chunk; every other ancillary chunk
// (text, compressed text, suggested palettes, colour profiles...) is skipped
// unread, and a chunk declaring more than this is refused, so that a file's
// declared sizes never decide what is allocated.
constexpr png_alloc_size_t kChunkBytesMax = png_alloc_size_t{1} << 20;
constexpr png_uint_32 kChunkCacheMax = 64;

void LimitChunks(png_structp png) {
  // The largest size a PNG may declare; cutconv's own limits decide below.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_cache_max(png, kChunkCacheMax);
  png_set_chunk_malloc_max(png, kChunkBytesMax);
#ifdef PNG_HANDLE_AS_UNKNOWN_SUPPORTED
  // A negative count: every chunk but the critical ones and tRNS.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
#endif
}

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

// The tRNS chunk's values into the image (after png_read_info).
void KeepTransparency(png_structp png, png_infop info, PngImage* image) {
  image->paletteAlpha.clear();
  image->transparentKey[0] = image->transparentKey[1] = image->transparentKey[2] = 0;
  if (png_get_valid(png, info, PNG_INFO_tRNS) == 0) return;
  png_bytep alpha = nullptr;
  int count = 0;
  png_color_16p key = nullptr;
  if (png_get_tRNS(png, info, &alpha, &count, &key) == 0) return;
  if (image->kind == PngKind::Palette) {
    if (alpha != nullptr && count > 0) image->paletteAlpha.assign(alpha, alpha + std::min(count, 256));
  } else if (key != nullptr) {
    if (image->kind == PngKind::Grey) {
      image->transparentKey[0] = key->gray;
    } else {
      image->transparentKey[0] = key->red, image->transparentKey[1] = key->green, image->transparentKey[2] = key->blue;
    }
  }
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

// A reserved temporary is empty: opened for update, it is written from its
// start and never created.
FILE* OpenForWriting(const std::string& path, PngTarget target) {
  return std::fopen(path.c_str(), target == PngTarget::Reserved ? "r+b" : "wb");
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

bool WritePng(const std::string& path, const PngImage& image, std::string* error, PngTarget target) {
  PngWriter writer;
  bool ok = writer.Begin(path, image, target);
  for (uint32_t y = 0; ok && y < image.height; ++y) ok = writer.Row(image.Row(y));
  ok = ok && writer.Finish();
  *error = ok ? std::string() : writer.error();
  return ok;
}

namespace {

// The compression of a whole image's data in the zlib format, chosen by
// measurement on palette pictures: libdeflate's level 7 gives files a
// little smaller than zlib's level 9 in less time than zlib's default.
bool CompressWhole(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
#ifdef CUTCONV_LIBDEFLATE
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(7);
  if (compressor == nullptr) return false;
  struct Free {
    libdeflate_compressor* c;
    ~Free() { libdeflate_free_compressor(c); }
  } release{compressor};
  out->resize(libdeflate_zlib_compress_bound(compressor, size));
  const size_t made = libdeflate_zlib_compress(compressor, data, size, out->data(), out->size());
  if (made == 0) return false;
  out->resize(made);
  return true;
#else
  if (size > ULONG_MAX / 2) return false;
  uLongf made = compressBound(static_cast<uLong>(size));
  out->resize(made);
  if (compress2(out->data(), &made, data, static_cast<uLong>(size), 6) != Z_OK) return false;
  out->resize(made);
  return true;
#endif
}

void StoreBe32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

}  // namespace

bool WritePngWhole(const std::string& path, const PngImage& header, const uint8_t* data, std::string* error,
                   PngTarget target) {
  if (header.bitDepth != 8 || (header.kind != PngKind::Palette && header.kind != PngKind::Grey)) {
    *error = "only 8-bit palette and grey images are written whole";
    return false;
  }
  error->clear();
  size_t size = 0;
  if (!BytesFor(uint64_t{header.width} + 1, header.height, &size)) {
    *error = TooLargeForProcess(header.width, header.height);
    return false;
  }
  std::vector<uint8_t> compressed;
  if (!CompressWhole(data, size, &compressed)) {
    *error = "not enough memory to write a PNG file";
    return false;
  }
  errno = 0;
  File file(OpenForWriting(path, target));
  if (!file) {
    const int reason = errno;
    *error = "cannot create: " + (reason != 0 ? std::generic_category().message(reason) : CreateReason(path));
    return false;
  }
  FileSink sink{file.get(), {}};
  bool ok = true;
  auto put = [&](const uint8_t* bytes, size_t n) {
    const uint32_t allowed = sink.budget.Allow(static_cast<uint32_t>(n));
    ok = ok && std::fwrite(bytes, 1, allowed, sink.file) == allowed && allowed == n;
  };
  auto chunk = [&](const char* type, const uint8_t* body, size_t n) {
    uint8_t head[8];
    StoreBe32(head, static_cast<uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (n > 0) crc = crc32(crc, body, static_cast<uInt>(n));
    uint8_t tail[4];
    StoreBe32(tail, static_cast<uint32_t>(crc));
    put(head, 8);
    if (n > 0) put(body, n);
    put(tail, 4);
  };
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  put(kSignature, 8);
  uint8_t ihdr[13] = {};
  StoreBe32(ihdr, header.width);
  StoreBe32(ihdr + 4, header.height);
  ihdr[8] = 8;
  ihdr[9] = header.kind == PngKind::Palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
  chunk("IHDR", ihdr, sizeof ihdr);
  if (header.kind == PngKind::Palette) {
    // Sized by the count: gcc 12's -O3 sees a vector store past a fixed
    // 768-byte array that no count reaches.
    const size_t count = std::min<size_t>(std::max<size_t>(header.palette.size(), 1), 256);
    std::vector<uint8_t> plte(3 * count, 0);
    for (size_t i = 0; i < count && i < header.palette.size(); ++i) {
      const Rgb c = header.palette[i];
      plte[3 * i] = c.red, plte[3 * i + 1] = c.green, plte[3 * i + 2] = c.blue;
    }
    chunk("PLTE", plte.data(), plte.size());
  }
  constexpr size_t kIdatBytes = size_t{1} << 20;
  for (size_t at = 0; at < compressed.size(); at += kIdatBytes)
    chunk("IDAT", compressed.data() + at, std::min(kIdatBytes, compressed.size() - at));
  chunk("IEND", nullptr, 0);
  // The last buffered bytes reach the disk only now; a full disk shows here.
  if (!ok || std::fflush(file.get()) != 0 || std::fclose(file.release()) != 0) {
    *error = "cannot write the file (is the disk full?)";
    return false;
  }
  return true;
}

namespace {

// Opens a PNG input the way every reader does: a pipe or a device would
// block the read or never end, so only regular files are opened.
FILE* OpenPngInput(const std::string& path, std::string* error) {
  std::error_code ec;
  const auto status = std::filesystem::status(NativePath(path), ec);
  if (ec || !std::filesystem::exists(status)) {
    *error = "cannot open: " + OpenReason(path);
    return nullptr;
  }
  if (!std::filesystem::is_regular_file(status)) {
    *error = std::filesystem::is_directory(status) ? "cannot open: " + OpenReason(path)
                                                    : "cannot open: not a regular file";
    return nullptr;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) *error = "cannot open: " + OpenReason(path);
  return file;
}

std::string ReadFailure(const std::string& libpngWords) {
  // libpng's words for a file that ends early are "Read Error".
  if (libpngWords == "Read Error") return "not a readable PNG file: the file ends before its image does";
  return libpngWords.empty() ? "not a readable PNG file" : "not a readable PNG file: " + libpngWords;
}

// A file source for libpng that keeps the last eight bytes it delivered:
// png_read_info stops right after the first IDAT chunk's length and type,
// which are then those eight bytes, and the file stands at that chunk's data.
struct FileSource {
  FILE* file = nullptr;
  uint8_t last[8] = {};
};

void ReadFromFile(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<FileSource*>(png_get_io_ptr(png));
  if (std::fread(out, 1, count, source->file) != count) png_error(png, "Read Error");
  if (count >= 8) {
    std::memcpy(source->last, out + count - 8, 8);
  } else {
    std::memmove(source->last, source->last + count, 8 - count);
    std::memcpy(source->last + 8 - count, out, count);
  }
}

#ifdef CUTCONV_IGZIP
uint32_t LoadBe32(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// The image data of a non-interlaced PNG from its first IDAT chunk on:
// the IDAT chunks walked (each CRC checked), their zlib stream inflated by
// igzip (adler32 checked), each row unfiltered; then the chunks after the
// image to IEND. Failures are in libpng's words, so that both inflaters
// give one message. Memory: two rows, the input buffer and igzip's state,
// whatever the file declares.
class IgzipRows {
 public:
  // `file` stands at the data of the first IDAT chunk, `length` bytes long.
  bool Start(FILE* file, uint32_t length, uint32_t width, size_t rowBytes, int bitsPerPixel,
             std::string* words) {
    file_ = file;
    padBits_ = static_cast<int>((uint64_t{rowBytes} * 8 - uint64_t{width} * bitsPerPixel) % 8);
    left_ = length;
    crc_ = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    bpp_ = static_cast<size_t>(std::max(1, bitsPerPixel / 8));
    try {
      state_ = std::make_unique<inflate_state>();
      current_.assign(rowBytes + 1, 0);
      prior_.assign(rowBytes + 1, 0);
      input_.resize(kInputBytes);
    } catch (const std::bad_alloc&) {
      *words = "out of memory";
      return false;
    }
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_ZLIB;
    return true;
  }

  // The next row's rowBytes unfiltered bytes.
  bool Row(uint8_t* row, std::string* words) {
    if (!Inflate(current_.data(), current_.size(), words)) return false;
    uint8_t* x = current_.data() + 1;
    const uint8_t* up = prior_.data() + 1;
    const size_t n = current_.size() - 1;
    switch (current_[0]) {
      case 0: break;
      case 1:
        for (size_t i = bpp_; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + x[i - bpp_]);
        break;
      case 2:
        for (size_t i = 0; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + up[i]);
        break;
      case 3:
        for (size_t i = 0; i < bpp_ && i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + (up[i] >> 1));
        for (size_t i = bpp_; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + ((x[i - bpp_] + up[i]) >> 1));
        break;
      case 4:
        for (size_t i = 0; i < bpp_ && i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + up[i]);
        for (size_t i = bpp_; i < n; ++i) x[i] = static_cast<uint8_t>(x[i] + Paeth(x[i - bpp_], up[i], up[i - bpp_]));
        break;
      default:
        *words = "bad adaptive filter value";
        return false;
    }
    // The unused low bits of a last byte keep what the caller's row held,
    // as libpng leaves them.
    const uint8_t padding = static_cast<uint8_t>((1u << padBits_) - 1);
    const uint8_t kept = n > 0 ? static_cast<uint8_t>(row[n - 1] & padding) : 0;
    std::memcpy(row, x, n);
    if (n > 0) row[n - 1] = static_cast<uint8_t>((row[n - 1] & ~padding) | kept);
    current_.swap(prior_);
    return true;
  }

  // After the last row: the stream's end and its checksum, the rest of the
  // IDAT chunks (their CRCs), then every chunk to IEND, as png_read_end
  // reads them. The checksum is always checked (libpng misses a wrong one
  // when it lies in a later chunk than the image's last byte); more data
  // after the image's bytes ends the inflate unchecked, as libpng only
  // warns of it.
  bool Finish(std::string* words) {
    uint8_t extra[1];
    if (!streamEnded_ && !Inflate(extra, 1, words, true)) return false;
    while (!idatsEnded_) {
      if (!SkipIdat(words)) return false;
    }
    for (;;) {
      const uint32_t length = LoadBe32(next_);
      const uint8_t* type = next_ + 4;
      if (length > 0x7fffffff) {
        *words = "PNG unsigned integer out of range";
        return false;
      }
      for (int i = 0; i < 4; ++i) {
        if (!std::isalpha(type[i])) {
          *words = "invalid chunk type";
          return false;
        }
      }
      const bool critical = (type[0] & 0x20) == 0;
      const bool known = std::memcmp(type, "IEND", 4) == 0 || std::memcmp(type, "IDAT", 4) == 0 ||
                         std::memcmp(type, "PLTE", 4) == 0;
      if (critical && !known) {
        *words = std::string(reinterpret_cast<const char*>(type), 4) + ": unknown critical chunk";
        return false;
      }
      if (critical) {
        // Read through for its CRC, which libpng checks for critical chunks.
        uLong crc = crc32(0, type, 4);
        for (uint32_t left = length; left > 0;) {
          const size_t n = std::min<size_t>(left, input_.size());
          if (std::fread(input_.data(), 1, n, file_) != n) return ReadError(words);
          crc = crc32(crc, input_.data(), static_cast<uInt>(n));
          left -= static_cast<uint32_t>(n);
        }
        uint8_t stored[4];
        if (std::fread(stored, 1, 4, file_) != 4) return ReadError(words);
        if (LoadBe32(stored) != static_cast<uint32_t>(crc)) {
          *words = std::string(reinterpret_cast<const char*>(type), 4) + ": CRC error";
          return false;
        }
        if (std::memcmp(type, "IEND", 4) == 0) return true;
      } else if (!SkipBytes(uint64_t{length} + 4, words)) {
        return false;
      }
      if (std::fread(next_, 1, 8, file_) != 8) return ReadError(words);
    }
  }

 private:
  static constexpr size_t kInputBytes = size_t{64} << 10;

  static uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
  }
  static bool ReadError(std::string* words) {
    *words = "Read Error";
    return false;
  }
  bool SkipBytes(uint64_t count, std::string* words) {
    // Skipped by reading: a seek past the end would not say the file is short.
    while (count > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(count, input_.size()));
      if (std::fread(input_.data(), 1, n, file_) != n) return ReadError(words);
      count -= n;
    }
    return true;
  }

  // Ends the current IDAT chunk (its CRC) and reads the next chunk's header
  // into next_; idatsEnded_ when it is not an IDAT chunk.
  bool NextChunk(std::string* words) {
    uint8_t stored[4];
    if (std::fread(stored, 1, 4, file_) != 4) return ReadError(words);
    if (LoadBe32(stored) != static_cast<uint32_t>(crc_)) {
      *words = "IDAT: CRC error";
      return false;
    }
    if (std::fread(next_, 1, 8, file_) != 8) return ReadError(words);
    if (std::memcmp(next_ + 4, "IDAT", 4) != 0) {
      idatsEnded_ = true;
      return true;
    }
    left_ = LoadBe32(next_);
    if (left_ > 0x7fffffff) {
      *words = "PNG unsigned integer out of range";
      return false;
    }
    crc_ = crc32(0, next_ + 4, 4);
    return true;
  }

  // Reads the rest of the IDAT chunks without inflating them.
  bool SkipIdat(std::string* words) {
    while (left_ > 0) {
      const size_t n = std::min<size_t>(left_, input_.size());
      if (std::fread(input_.data(), 1, n, file_) != n) return ReadError(words);
      crc_ = crc32(crc_, input_.data(), static_cast<uInt>(n));
      left_ -= static_cast<uint32_t>(n);
    }
    return NextChunk(words);
  }

  // Fills `out` with the next `count` bytes of the stream. Damage found
  // in the call that completes them (igzip decodes ahead; its checksum is
  // checked at the stream's end) is reported by the next call, as zlib
  // under libpng would find it only then.
  // With `toEnd`, the one byte asked for is past the image: the stream's
  // end instead of it is success.
  bool Inflate(uint8_t* out, size_t count, std::string* words, bool toEnd = false) {
    inflate_state& z = *state_;
    size_t have = 0;
    while (have < count) {
      if (!damage_.empty()) {
        *words = damage_;
        return false;
      }
      if (streamEnded_) {
        if (toEnd) return true;
        *words = "Not enough image data";
        return false;
      }
      if (z.avail_in == 0) {
        while (left_ == 0 && !idatsEnded_) {
          if (!NextChunk(words)) return false;
        }
      }
      // With the IDAT chunks at their end, igzip is still called: it may
      // hold the stream's last bits.
      if (z.avail_in == 0 && !idatsEnded_) {
        const size_t n = std::min<size_t>(left_, input_.size());
        if (std::fread(input_.data(), 1, n, file_) != n) return ReadError(words);
        crc_ = crc32(crc_, input_.data(), static_cast<uInt>(n));
        left_ -= static_cast<uint32_t>(n);
        z.next_in = input_.data();
        z.avail_in = static_cast<uint32_t>(n);
      }
      z.next_out = out + have;
      z.avail_out = static_cast<uint32_t>(count - have);
      const uint32_t inBefore = z.avail_in, outBefore = z.avail_out;
      const int result = isal_inflate(&z);
      have = count - z.avail_out;
      if (result < 0) {
        damage_ = result == ISAL_INCORRECT_CHECKSUM ? "incorrect data check" : "invalid image data";
        if (have == count) return true;
        *words = damage_;
        return false;
      }
      if (z.block_state == ISAL_BLOCK_FINISH) {
        streamEnded_ = true;
      } else if (z.avail_in == inBefore && z.avail_out == outBefore) {
        // No progress: the image data ends early, or the stream stalls.
        *words = idatsEnded_ ? "Not enough image data" : "invalid image data";
        return false;
      }
    }
    return true;
  }

  FILE* file_ = nullptr;
  uint32_t left_ = 0;        // bytes of the current IDAT chunk not yet read
  uLong crc_ = 0;            // the current IDAT chunk's CRC so far
  uint8_t next_[8] = {};     // the header of the chunk after the last read
  bool idatsEnded_ = false;  // next_ holds the first chunk after the IDAT chunks
  bool streamEnded_ = false;
  std::string damage_;       // what igzip found wrong in the stream
  size_t bpp_ = 1;           // bytes per complete pixel, at least one
  int padBits_ = 0;          // unused bits at the end of a row
  std::unique_ptr<inflate_state> state_;
  std::vector<uint8_t> current_, prior_;  // filter byte and row
  std::vector<uint8_t> input_;
};
#endif

}  // namespace

bool PngIgzipBuilt() {
#ifdef CUTCONV_IGZIP
  return true;
#else
  return false;
#endif
}

struct PngReader::State {
  File file;
  FileSource source;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string words;       // libpng's last error
  PngImage header;
  bool interlaced = false;
  PngImage whole;          // an interlaced image, read whole
  uint32_t next = 0;       // the next row Row delivers
#ifdef CUTCONV_IGZIP
  std::unique_ptr<IgzipRows> igzip;  // set when igzip inflates the image data
#endif
  ~State() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

PngReader::PngReader() = default;
PngReader::~PngReader() = default;
const PngImage& PngReader::header() const { return state_->header; }
bool PngReader::interlaced() const { return state_->interlaced; }
bool PngReader::igzip() const {
#ifdef CUTCONV_IGZIP
  return state_ && state_->igzip != nullptr;
#else
  return false;
#endif
}

bool PngReader::Open(const std::string& path, const ImageLimits& wholeLimits, std::string* error,
                     PngInflater inflater) {
  error->clear();
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.file.reset(OpenPngInput(path, error));
  if (!s.file) return false;
  // libpng would say an empty file ends early.
  if (std::fgetc(s.file.get()) == EOF && !std::ferror(s.file.get())) {
    *error = "not a PNG file: the file is empty";
    return false;
  }
  std::rewind(s.file.get());
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.words, OnPngError, OnPngWarning);
  s.info = s.png ? png_create_info_struct(s.png) : nullptr;
  if (!s.info) {
    *error = "not enough memory to read a PNG file";
    return false;
  }
  if (setjmp(png_jmpbuf(s.png))) {
    *error = ReadFailure(s.words);
    return false;
  }
  LimitChunks(s.png);
  s.source.file = s.file.get();
  png_set_read_fn(s.png, &s.source, ReadFromFile);
  png_read_info(s.png, s.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  PngImage& h = s.header;
  h.width = width;
  h.height = height;
  h.bitDepth = depth;
  h.kind = KindOf(colourType);
  h.transparency = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  KeepTransparency(s.png, s.info, &h);
  s.interlaced = interlace != PNG_INTERLACE_NONE;
  if (h.kind == PngKind::Palette) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(s.png, s.info, &entries, &count) && entries)
      for (int i = 0; i < count; ++i) h.palette.push_back({entries[i].red, entries[i].green, entries[i].blue});
  }
  // A PNG's width is below 2^31 and a pixel at most 64 bits: one row fits 64 bits.
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * h.BitsPerPixel() + 7) / 8;
  size_t bytes = 0;
  if (width == 0 || height == 0) {
    *error = CheckImageSize(width, height, wholeLimits);
    return false;
  }
  if (!BytesFor(rowBytes, 1, &bytes)) {
    *error = TooLargeForProcess(width, height);
    return false;
  }
  h.rowBytes = static_cast<size_t>(rowBytes);
  if (s.interlaced) {
    if (std::string why = CheckImageSize(width, height, wholeLimits); !why.empty()) {
      *error = "an interlaced PNG is held whole: " + why;
      return false;
    }
    if (!BytesFor(rowBytes, height, &bytes)) {
      *error = TooLargeForProcess(width, height);
      return false;
    }
    png_set_interlace_handling(s.png);
  }
  png_read_update_info(s.png, s.info);
  if (png_get_rowbytes(s.png, s.info) != rowBytes) {
    *error = "unexpected PNG row layout";
    return false;
  }
#ifdef CUTCONV_IGZIP
  if (!s.interlaced && inflater == PngInflater::Fastest && std::memcmp(s.source.last + 4, "IDAT", 4) == 0) {
    s.igzip = std::make_unique<IgzipRows>();
    if (!s.igzip->Start(s.file.get(), LoadBe32(s.source.last), h.width, h.rowBytes, h.BitsPerPixel(), &s.words)) {
      *error = ReadFailure(s.words);
      return false;
    }
    return true;
  }
#else
  (void)inflater;
#endif
  if (!s.interlaced) return true;
  // Made before the jump target below, so that no destructor is skipped.
  std::vector<png_bytep> rows;
  try {
    s.whole = h;
    s.whole.pixels.assign(bytes, 0);
    rows.resize(height);
  } catch (const std::bad_alloc&) {
    s.whole = {};
    *error = "not enough memory for an interlaced image of " + std::to_string(width) + " x " +
             std::to_string(height) + " pixels";
    return false;
  }
  if (setjmp(png_jmpbuf(s.png))) {
    *error = ReadFailure(s.words);
    return false;
  }
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = s.whole.Row(y);
  png_read_image(s.png, rows.data());
  return true;
}

bool PngReader::Row(uint8_t* row, std::string* error) {
  State& s = *state_;
  if (s.next >= s.header.height) {
    *error = "no more rows";
    return false;
  }
  if (s.interlaced) {
    std::memcpy(row, s.whole.Row(s.next++), s.header.rowBytes);
    return true;
  }
#ifdef CUTCONV_IGZIP
  if (s.igzip) {
    if (!s.igzip->Row(row, &s.words)) {
      *error = ReadFailure(s.words);
      return false;
    }
    ++s.next;
    return true;
  }
#endif
  if (setjmp(png_jmpbuf(s.png))) {
    *error = ReadFailure(s.words);
    return false;
  }
  png_read_row(s.png, row, nullptr);
  ++s.next;
  return true;
}

bool PngReader::Finish(std::string* error) {
  State& s = *state_;
#ifdef CUTCONV_IGZIP
  if (s.igzip) {
    if (!s.igzip->Finish(&s.words)) {
      *error = ReadFailure(s.words);
      return false;
    }
    return true;
  }
#endif
  if (setjmp(png_jmpbuf(s.png))) {
    *error = ReadFailure(s.words);
    return false;
  }
  png_read_end(s.png, nullptr);
  return true;
}

struct PngWriter::State {
  File file;
  FileSink sink{nullptr, {}};
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string error;
  bool failed = false;
  ~State() { png_destroy_write_struct(&png, info ? &info : nullptr); }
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
  const size_t alphaCount = std::min<size_t>(image.paletteAlpha.size(), count);
  std::copy(image.paletteAlpha.begin(), image.paletteAlpha.begin() + alphaCount, alphas);
  png_color_16 key = {};
  key.gray = key.red = image.transparentKey[0];
  key.green = image.transparentKey[1];
  key.blue = image.transparentKey[2];
  if (image.kind == PngKind::Palette && alphaCount > 0)
    png_set_tRNS(s.png, s.info, alphas, static_cast<int>(alphaCount), nullptr);
  else if (image.transparency && (image.kind == PngKind::Grey || image.kind == PngKind::Rgb))
    png_set_tRNS(s.png, s.info, nullptr, 0, &key);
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
  png_destroy_write_struct(&s.png, &s.info);
  // The last buffered bytes reach the disk only now; a full disk shows here.
  if (std::fflush(s.file.get()) != 0 || std::fclose(s.file.release()) != 0)
    return s.Fail("cannot write the file (is the disk full?)");
  return true;
}

}  // namespace cutconv

/*
 * Delivers a PNG's rows along one of three paths: libpng row by row, IgzipRows on the same open
 * file, or a copy of an interlaced image decoded in full. Open builds a new State, lets libpng
 * read up to the image data, fills the header and picks the path, which Row and Finish then
 * follow. Callers open first, take as many rows as the header's height, then finish. libpng
 * reports errors by longjmp, so Open, Row and Finish set their own jump targets.
 */
#include "tools/cutconv/png/png_reader.h"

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
#include "tools/cutconv/png/igzip_rows.h"
#include "tools/cutconv/png/png_common.h"

namespace cutconv {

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
    // The ranges overlap, hence memmove. With count 3, bytes 3 to 7 move to 0 to 4 and the three
    // new ones fill 5 to 7.
    std::memmove(source->last, source->last + count, 8 - count);
    std::memcpy(source->last + 8 - count, out, count);
  }
}

}  // namespace

bool PngIgzipBuilt() {
#ifdef CUTCONV_IGZIP
  return true;
#else
  return false;
#endif
}

// Lives on the heap at a fixed address, because libpng keeps pointers to words and source between
// calls.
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
  // This body runs before the members are destroyed, so libpng's state goes while the file, source
  // and words it refers to still exist.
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
  // The probe took one byte, and libpng must see the signature from its start.
  std::rewind(s.file.get());
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.words, OnPngError, OnPngWarning);
  s.info = s.png ? png_create_info_struct(s.png) : nullptr;
  if (!s.info) {
    *error = "not enough memory to read a PNG file";
    return false;
  }
  // Until the second setjmp, an error inside libpng comes back here. The State stays in state_ and
  // is freed by the next Open or by the reader's destructor.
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
  // For a file without interlacing, CheckImageSize is consulted only when a side is zero, so an
  // image read row by row is not held to wholeLimits.
  if (width == 0 || height == 0) {
    *error = CheckImageSize(width, height, wholeLimits);
    return false;
  }
  if (!BytesFor(rowBytes, 1, &bytes)) {
    *error = TooLargeForProcess(width, height);
    return false;
  }
  // Rounded up to whole bytes: 10 palette pixels at 4 bits give (40 + 7) / 8 = 5, and 9 pixels
  // give (36 + 7) / 8 = 5 as well.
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
  // No conversion is requested, so the two sizes should agree. On a mismatch png_read_row would
  // write a different number of bytes than the rowBytes callers size their buffers by.
  if (png_get_rowbytes(s.png, s.info) != rowBytes) {
    *error = "unexpected PNG row layout";
    return false;
  }
#ifdef CUTCONV_IGZIP
  // The kept bytes are the chunk's length and type: 00 00 20 00 followed by IDAT means 8192 bytes
  // of data from the file's position on. IgzipRows takes over the file there, so libpng must not
  // read from it again; Row and Finish test s.igzip before any libpng call.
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
  // The pointers lead into whole.pixels, which must not be resized while png_read_image runs its
  // interlace passes through them.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = s.whole.Row(y);
  png_read_image(s.png, rows.data());
  return true;
}

// Needs a successful Open, since state_ is null before the first one. next moves on as rows are
// delivered, and once it reaches the height a further call is an error instead of a read past the
// image.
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
  // The target set in Open ended with that call's frame, so a new one is set for each row libpng
  // decodes.
  if (setjmp(png_jmpbuf(s.png))) {
    *error = ReadFailure(s.words);
    return false;
  }
  png_read_row(s.png, row, nullptr);
  ++s.next;
  return true;
}

// An interlaced file takes the libpng path here too: png_read_image left the chunks after the
// image unread.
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

}  // namespace cutconv

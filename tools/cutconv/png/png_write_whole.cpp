/*
 * Compresses a finished buffer of filtered rows in one call, then builds the PNG container around
 * the result by hand. The checks and the compression come before the file is opened, so a refused
 * image or a failed compression leaves nothing new at the path. From then on each write goes
 * through one lambda that records failure in a shared flag, tested once at the end together with
 * the flush and the close.
 */
#include "tools/cutconv/png/png_write_whole.h"

#include <png.h>
#include <zlib.h>
#ifdef CUTCONV_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "tools/cutconv/common/limits.h"
#include "tools/cutconv/common/reasons.h"
#include "tools/cutconv/png/png_common.h"

namespace cutconv {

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
  // uLong is 32 bits on some platforms, where the casts below would cut a larger size; half the
  // range also leaves room for what compressBound adds.
  if (size > ULONG_MAX / 2) return false;
  uLongf made = compressBound(static_cast<uLong>(size));
  out->resize(made);
  if (compress2(out->data(), &made, data, static_cast<uLong>(size), 6) != Z_OK) return false;
  out->resize(made);
  return true;
#endif
}

// PNG stores its integers high byte first whatever the machine's order: 300 becomes 00 00 01 2C.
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
  // The extra byte per row is the filter type: 300 x 200 pixels take 301 * 200 = 60200 bytes. The
  // width is widened first, as adding 1 to the largest 32-bit width would wrap to 0.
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
  // After one short write `ok` stays false and fwrite is no longer reached, so nothing is written
  // after a gap.
  auto put = [&](const uint8_t* bytes, size_t n) {
    const uint32_t allowed = sink.budget.Allow(static_cast<uint32_t>(n));
    ok = ok && std::fwrite(bytes, 1, allowed, sink.file) == allowed && allowed == n;
  };
  auto chunk = [&](const char* type, const uint8_t* body, size_t n) {
    uint8_t head[8];
    StoreBe32(head, static_cast<uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    // The CRC covers the type and the body but not the length, so it starts four bytes into
    // `head`.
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
  // The last three bytes stay 0: deflate compression, the standard filter method, no interlacing.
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
    // The count is held to 1 to 256 entries: an empty palette gives one black entry, and 300
    // colours give their first 256.
    std::vector<uint8_t> plte(3 * count, 0);
    for (size_t i = 0; i < count && i < header.palette.size(); ++i) {
      const Rgb c = header.palette[i];
      plte[3 * i] = c.red, plte[3 * i + 1] = c.green, plte[3 * i + 2] = c.blue;
    }
    chunk("PLTE", plte.data(), plte.size());
  }
  // Readers join the IDAT bodies into one zlib stream, so a cut may fall anywhere: 2.5 MiB become
  // chunks of 1, 1 and 0.5 MiB.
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

}  // namespace cutconv

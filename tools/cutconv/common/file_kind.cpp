/*
 * Matches the first bytes of a file against fixed signatures and turns the match into words for an
 * error message. KindOfFile reads the bytes and passes them to KindOfBytes; NotPngWords builds on
 * KindOfFile. The returned text doubles as the identifier: NotPngWords compares it with "a PNG
 * image" and "a PAL palette file", so a change of either wording must be made in both places.
 */
#include "tools/cutconv/common/file_kind.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/cutconv/common/native_path.h"

namespace cutconv {

namespace {

// The length is passed in because some signatures hold a zero byte, where strlen would stop early.
// The size is tested first, so memcmp never reads past a short buffer.
bool StartsWith(const uint8_t* bytes, size_t size, const char* signature, size_t length) {
  return size >= length && std::memcmp(bytes, signature, length) == 0;
}

uint32_t Le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

const char* KindOfBytes(const uint8_t* bytes, size_t size) {
  if (StartsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8)) return "a PNG image";
  if (StartsWith(bytes, size, "\xFF\xD8\xFF", 3)) return "a JPEG image";
  if (StartsWith(bytes, size, "GIF87a", 6) || StartsWith(bytes, size, "GIF89a", 6)) return "a GIF image";
  if (StartsWith(bytes, size, "II*\0", 4) || StartsWith(bytes, size, "MM\0*", 4)) return "a TIFF image";
  // Bytes 4 to 7 hold the RIFF chunk's size, which differs from file to file, so they are skipped.
  if (size >= 12 && StartsWith(bytes, size, "RIFF", 4) && std::memcmp(bytes + 8, "WEBP", 4) == 0)
    return "a WebP image";
  // "BM" alone could be a CUT header of width 19778: the reserved words and
  // a known size of the second header must agree too.
  if (size >= 18 && bytes[0] == 'B' && bytes[1] == 'M' && Le32(bytes + 6) == 0) {
    // The 18 bytes required above are offset 14 plus these four. Bytes 28 00 00 00 read as 40, one
    // of the accepted sizes.
    const uint32_t header = Le32(bytes + 14);
    if (header == 12 || header == 40 || header == 52 || header == 56 || header == 64 || header == 108 ||
        header == 124)
      return "a BMP image";
  }
  // The PAL header as the module tests it: "AH", type 10, subtype 0.
  if (size >= 8 && bytes[0] == 'A' && bytes[1] == 'H' && bytes[6] == 10 && bytes[7] == 0)
    return "a PAL palette file";
  if (StartsWith(bytes, size, "PK\3\4", 4)) return "a ZIP archive";
  if (StartsWith(bytes, size, "%PDF", 4)) return "a PDF document";
  if (StartsWith(bytes, size, "\x1F\x8B", 2)) return "a gzip-compressed file";
  return nullptr;
}

const char* KindOfFile(const std::string& path) {
  std::error_code ec;
  // Tested before the open, since opening a pipe could block. With the error code passed, a failed
  // status does not throw; it yields a type that is not regular, hence null.
  if (!std::filesystem::is_regular_file(std::filesystem::status(NativePath(path), ec))) return nullptr;
  std::ifstream in(NativePath(path), std::ios::binary);
  uint8_t bytes[32] = {};
  in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  // gcount is what was really read: a 5-byte file is tested as 5 bytes, and a failed open gives 0,
  // which matches nothing.
  return KindOfBytes(bytes, static_cast<size_t>(in.gcount()));
}

std::string NotPngWords(const std::string& path, const std::string& shown, bool forEncode) {
  const char* kind = KindOfFile(path);
  if (kind == nullptr || std::strcmp(kind, "a PNG image") == 0) return {};
  if (std::strcmp(kind, "a PAL palette file") == 0)
    return "not a PNG file: it is " + std::string(kind) + ", the colours of a CUT file of the same name";
  const std::string in = shown == "-" ? std::string("in.jpg") : shown;
  std::filesystem::path converted = std::filesystem::path(in).replace_extension(".png");
  // A JPEG named photo.png would otherwise be converted onto itself; the command then names
  // photo-png.png.
  if (converted.string() == in) converted = std::filesystem::path(in).replace_extension("").string() + "-png.png";
  // Converted in full colour: encode --colors reduces it better than an 8-bit PNG would.
  return "not a PNG file: it is " + std::string(kind) + "; convert it first, for example with ImageMagick: convert " +
         in + " " + converted.string() + (forEncode ? " (then encode --colors 256 reduces its colours)" : "");
}

}  // namespace cutconv

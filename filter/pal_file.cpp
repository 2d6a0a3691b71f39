#include "filter/pal_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "bitmap/colour.h"
#include "platform/palette.h"
#include "runtime/byte_order.h"
#include "runtime/file_io.h"
#include "runtime/result.h"

namespace cut {
namespace {

constexpr uint32_t kHeaderBytes = PAL_HEADER_BYTES;
constexpr uint32_t kBlockBytes = 512;
constexpr uint32_t kEntryBytes = PAL_ENTRY_BYTES;
constexpr uint32_t kEntryCount = 256;
constexpr uint8_t kFileType = 10;
constexpr uint8_t kSubtype = 0;

// Room of the split parts, terminator included.
constexpr size_t kDriveCapacity = 3;
constexpr size_t kPartCapacity = 256;

// File offset of every entry: an entry goes at the current position within
// its 512-byte block when it ends before the block does; otherwise the rest
// of the block is filler and the entry starts the next block.
constexpr std::array<uint32_t, kEntryCount> kEntryOffsets = [] {
  std::array<uint32_t, kEntryCount> offsets{};
  uint32_t block = 0;
  uint32_t position = kHeaderBytes;
  for (uint32_t i = 0; i < kEntryCount; ++i) {
    if (position + kEntryBytes >= kBlockBytes) {
      ++block;
      position = 0;
    }
    offsets[i] = block * kBlockBytes + position;
    position += kEntryBytes;
  }
  return offsets;
}();
static_assert(kEntryOffsets[77] == 502 && kEntryOffsets[78] == 512);
static_assert(kEntryOffsets[163] == 1024 && kEntryOffsets[248] == 1536);
static_assert(kEntryOffsets[255] + kEntryBytes <= PAL_FILE_BYTES);

using FileImage = std::array<uint8_t, PAL_FILE_BYTES>;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads until `count` bytes arrived or the file ends; the bytes read. A
// host's read may hand over fewer bytes than asked before the end of the
// file, so one short read does not make a file short.
uint32_t ReadUpTo(IoHandle file, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    const int32_t got = IoRead(file, buffer + done, static_cast<int32_t>(count - done));
    if (got <= 0) break;
    done += std::min(static_cast<uint32_t>(got), count - done);
  }
  return done;
}

}  // namespace

uint32_t PalEntryOffset(uint32_t index) { return kEntryOffsets[index & (kEntryCount - 1)]; }

bool IsPalHeader(std::span<const uint8_t> bytes) {
  return bytes.size() >= kHeaderBytes && bytes[0] == 'A' && bytes[1] == 'H' &&
         bytes[6] == kFileType && bytes[7] == kSubtype;
}

void EncodePalFile(std::span<const uint8_t, PAL_COLOUR_BYTES> rgb,
                   std::span<uint8_t, PAL_FILE_BYTES> file) {
  std::fill(file.begin(), file.end(), uint8_t{0});
  file[0] = 'A';
  file[1] = 'H';
  StoreLe16(&file[2], 227);
  file[6] = kFileType;
  file[7] = kSubtype;
  StoreLe16(&file[PAL_MAX_INDEX_OFFSET], 255);
  for (uint32_t channel = 0; channel < 3; ++channel) StoreLe16(&file[PAL_MAX_LEVELS_OFFSET + 2 * channel], 255);
  for (uint32_t i = 0; i < kEntryCount; ++i) {
    uint8_t* entry = file.data() + kEntryOffsets[i];
    for (uint32_t channel = 0; channel < 3; ++channel) StoreLe16(entry + 2 * channel, rgb[3 * i + channel]);
  }
}

bool DecodePalFile(std::span<const uint8_t> file, std::span<uint8_t, PAL_COLOUR_BYTES> rgb) {
  if (!IsPalHeader(file)) return false;
  // Each level is the low byte of its 16-bit word; the high byte is ignored.
  for (uint32_t i = 0; i < kEntryCount; ++i) {
    for (uint32_t channel = 0; channel < 3; ++channel) {
      const size_t at = kEntryOffsets[i] + 2 * channel;
      rgb[3 * i + channel] = at < file.size() ? file[at] : 0;
    }
  }
  return true;
}

CutPathParts SplitCutPath(std::string_view rest) {
  CutPathParts parts;
  if (rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == ':') {
    parts.drive = rest.substr(0, 2);
    rest.remove_prefix(2);
  }
  for (size_t i = rest.size(); i > 0; --i) {
    if (IsSeparator(rest[i - 1])) {
      parts.directory = rest.substr(0, i);
      rest.remove_prefix(i);
      break;
    }
  }
  const size_t dot = rest.rfind('.');
  parts.base = dot == std::string_view::npos ? rest : rest.substr(0, dot);
  parts.extension = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
  return parts;
}

bool PalPathFor(const char* cutPath, char* out) {
  if (out == nullptr) return false;
  out[0] = '\0';
  if (cutPath == nullptr) return false;
  // The extension, from the name's last dot, is replaced.
  const CutPathParts parts = SplitCutPath(cutPath);
  const std::string_view drive = parts.drive, directory = parts.directory, base = parts.base;
  const std::string_view extension = ".PAL";

  if (drive.size() >= kDriveCapacity || directory.size() >= kPartCapacity ||
      base.size() >= kPartCapacity) {
    return false;
  }
  const size_t length = drive.size() + directory.size() + base.size() + extension.size();
  if (length >= PAL_PATH_CAPACITY) return false;

  char* at = out;
  for (std::string_view part : {drive, directory, base, extension}) {
    if (part.empty()) continue;  // an empty part may have no data pointer
    std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
  *at = '\0';
  return true;
}

platform::PaletteHandle ReadPalFileLeavingOpen(const char* cutPath, IoHandle* file) {
  *file = -1;
  char path[PAL_PATH_CAPACITY];
  // A companion path that does not fit names no file that could be opened.
  if (!PalPathFor(cutPath, path)) return CreateGreyPalette(8);
  const IoHandle opened = IoOpen(path, IO_OPEN_READ, IO_PERMIT_READ);
  if (IoOpenFailed(opened)) return CreateGreyPalette(8);
  *file = opened;

  // A short file leaves the entries it lacks 0.
  FileImage image{};
  const uint32_t headerBytes = ReadUpTo(opened, image.data(), kHeaderBytes);
  if (!IsPalHeader(std::span(image.data(), headerBytes))) return 0;
  const uint32_t bytes =
      kHeaderBytes + ReadUpTo(opened, image.data() + kHeaderBytes, PAL_FILE_BYTES - kHeaderBytes);
  std::array<uint8_t, PAL_COLOUR_BYTES> rgb{};
  (void)DecodePalFile(std::span(image.data(), bytes), rgb);

  std::array<platform::PaletteEntry, kEntryCount> entries{};
  for (uint32_t i = 0; i < kEntryCount; ++i) entries[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 0};
  return platform::CreateLogicalPalette(entries.data(), kEntryCount);
}


ResultCode WritePalFile(const char* cutPath, const BitmapRecord* bitmap) {
  char path[PAL_PATH_CAPACITY];
  if (!PalPathFor(cutPath, path)) return RESULT_OPEN_FAILED;
  IoFile file(IoOpen(path, IO_OPEN_READ_WRITE | IO_OPEN_CREATE | IO_OPEN_TRUNCATE,
                       IO_PERMIT_WRITE));
  if (file.failed()) return RESULT_OPEN_FAILED;

  // Entries the palette does not have stay 0.
  std::array<platform::PaletteEntry, kEntryCount> entries{};
  if (bitmap != nullptr && bitmap->palette != 0) {
    platform::GetLogicalPaletteEntries(bitmap->palette, 0, kEntryCount, entries.data());
  }

  std::array<uint8_t, PAL_COLOUR_BYTES> rgb{};
  for (uint32_t i = 0; i < kEntryCount; ++i) {
    rgb[3 * i] = entries[i].red;
    rgb[3 * i + 1] = entries[i].green;
    rgb[3 * i + 2] = entries[i].blue;
  }
  FileImage image;
  EncodePalFile(rgb, image);
  // Write errors go unreported, like those of the CUT writer.
  (void)IoWrite(file.get(), image.data(), static_cast<int32_t>(image.size()));
  return RESULT_OK;
}

}  // namespace cut

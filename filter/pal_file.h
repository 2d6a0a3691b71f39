// The PAL companion file: the colours of a CUT file, in the same directory
// with the same base name and the extension ".PAL". 40-byte header ("AH",
// type 10, subtype 0), then 256 six-byte entries (red, green, blue words)
// placed in 512-byte blocks that no entry crosses: 2048 bytes in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "bitmap/bitmap_record.h"
#include "platform/palette.h"
#include "runtime/io_types.h"
#include "runtime/result.h"

namespace cut {

inline constexpr size_t PAL_PATH_CAPACITY = 260;  // characters, terminator included
inline constexpr uint32_t PAL_FILE_BYTES = 2048;
inline constexpr uint32_t PAL_HEADER_BYTES = 40;
inline constexpr uint32_t PAL_ENTRY_BYTES = 6;          // red, green, blue words
inline constexpr uint32_t PAL_MAX_INDEX_OFFSET = 12;    // header word: the largest colour index
inline constexpr uint32_t PAL_MAX_LEVELS_OFFSET = 14;   // header words: the largest red, green, blue levels

// Whether `bytes` hold a whole PAL header ("AH", type 10, subtype 0), the
// check a companion file must pass to be read.
bool IsPalHeader(std::span<const uint8_t> bytes);

// The file offset of entry `index` (0-255) by the block placement.
uint32_t PalEntryOffset(uint32_t index);

// The levels of a palette as the PAL file holds them: red, green, blue for
// each of the 256 entries.
inline constexpr uint32_t PAL_COLOUR_BYTES = 256 * 3;

// The whole 2048-byte file for `rgb`: the header, each level in the low byte
// of its word, the block placement's filler and the tail zero.
void EncodePalFile(std::span<const uint8_t, PAL_COLOUR_BYTES> rgb,
                   std::span<uint8_t, PAL_FILE_BYTES> file);

// The levels from a PAL file's bytes (the low byte of each word); entries a
// short file lacks are 0. False, with `rgb` untouched, when the bytes do not
// start with a PAL header.
[[nodiscard]] bool DecodePalFile(std::span<const uint8_t> file,
                                 std::span<uint8_t, PAL_COLOUR_BYTES> rgb);

// A path's parts as the companion rule reads it: a drive letter and colon
// (or nothing), the directory up to its last separator ('\\' or '/'), then
// the name's base and its extension from the name's last dot (empty
// without a dot). The companion path is drive + directory + base + ".PAL".
struct CutPathParts {
  std::string_view drive;
  std::string_view directory;
  std::string_view base;
  std::string_view extension;
};
[[nodiscard]] CutPathParts SplitCutPath(std::string_view path);

// The companion path of a CUT path in `out` (PAL_PATH_CAPACITY bytes).
// False when it does not fit; `out` then holds an empty string.
bool PalPathFor(const char* cutPath, char* out);

// The companion palette of a CUT path: a 256-entry palette handle; the
// grey ramp when the companion file cannot be opened; 0 when it is not a
// PAL file or no memory is left. The companion file is left open for its
// caller to close: *file is its handle from the moment it is open, -1 when
// none was opened.
// No object with a destructor lives in its frames, so a caller whose frames
// an access fault abandons still finds the handle to close.
platform::PaletteHandle ReadPalFileLeavingOpen(const char* cutPath, IoHandle* file);

// Writes the bitmap's palette (entries 0-255) as the companion file;
// RESULT_OK or RESULT_OPEN_FAILED.
[[nodiscard]] ResultCode WritePalFile(const char* cutPath, const BitmapRecord* bitmap);

}  // namespace cut

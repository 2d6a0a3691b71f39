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
uint32_t ReadPalFileLeavingOpen(const char* cutPath, IoHandle* file);

// Writes the bitmap's palette (entries 0-255) as the companion file;
// RESULT_OK or RESULT_OPEN_FAILED.
[[nodiscard]] ResultCode WritePalFile(const char* cutPath, const BitmapRecord* bitmap);

}  // namespace cut

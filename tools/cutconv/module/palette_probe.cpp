/*
 * Works out, ahead of a load, what state the companion palette is in, and turns that state into a
 * short name or a warning. The probe derives the palette's path from the CUT path, checks the
 * file's type, and only then opens it and reads no more than the header.
 */
#include "tools/cutconv/module/palette_probe.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include "filter/pal_file.h"
#include "runtime/file_io.h"
#include "tools/cutconv/common/native_path.h"

namespace cutconv {

using namespace cut;

const char* PaletteStateName(PaletteState state) {
  switch (state) {
    case PaletteState::Found: return "found";
    case PaletteState::Missing: return "missing";
    case PaletteState::Invalid: return "invalid";
    case PaletteState::NotAFile: return "not-a-file";
    case PaletteState::PathTooLong: return "path-too-long";
  }
  return "?";
}

// Found and Missing give an empty string, so a missing palette passes without a warning.
std::string PaletteWarning(PaletteState state, const std::string& palettePath) {
  switch (state) {
    case PaletteState::Invalid:
      return "the companion palette " + palettePath + " is not a PAL file";
    case PaletteState::NotAFile:
      return "the companion palette " + palettePath + " is not a file; the grey ramp is used";
    case PaletteState::PathTooLong:
      return "the companion palette's path is too long for the module (" +
             std::to_string(PAL_PATH_CAPACITY) + " bytes or more); the grey ramp is used";
    default: return {};
  }
}

// The companion palette as the module's load will find it, probed the way
// the module opens it, so that a pipe or a directory is never read.
PaletteState ProbePalette(const std::string& cutPath, std::string* palPath) {
  char path[PAL_PATH_CAPACITY];
  // palPath is left untouched here, which is why the warning for this state names no path.
  if (!PalPathFor(cutPath.c_str(), path)) return PaletteState::PathTooLong;
  *palPath = path;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(NativePath(path), ec);
  if (!std::filesystem::exists(status)) return PaletteState::Missing;
  // Tested before the open, because opening a pipe can block until something writes to it.
  if (std::filesystem::is_directory(status) || std::filesystem::is_fifo(status) ||
      std::filesystem::is_socket(status))
    return PaletteState::NotAFile;
  const IoHandle handle = DefaultOpen(path, IO_OPEN_READ, IO_PERMIT_READ, 0);
  // A file that exists but cannot be opened counts as missing too.
  if (IoOpenFailed(handle)) return PaletteState::Missing;
  uint8_t header[PAL_HEADER_BYTES] = {};
  int32_t got = 0;
  // One read may return fewer bytes than asked for, so reading goes on until the header is full or
  // the file ends or fails.
  while (got < static_cast<int32_t>(sizeof header)) {
    const int32_t more = DefaultRead(handle, header + got, static_cast<int32_t>(sizeof header) - got, 0);
    if (more <= 0) break;
    got += more;
  }
  DefaultClose(handle, 0);
  // Only the bytes actually read are judged; an empty file is Invalid, not Missing.
  if (got <= 0 || !IsPalHeader(std::span<const uint8_t>(header, static_cast<size_t>(got))))
    return PaletteState::Invalid;
  return PaletteState::Found;
}

}  // namespace cutconv

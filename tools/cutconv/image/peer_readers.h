// How other readers see a CUT file cutconv writes: ImageMagick tells formats
// apart by their first bytes before their names, and a CUT file whose width
// is 10 + 256 x 2 or 10 + 256 x 5 begins as a PCX header does (the maker
// byte 10, then version 2 or 5), so it reads such a file as PCX unless the
// name carries the CUT: prefix.
#pragma once

#include <cstdint>
#include <string>

namespace cutconv {

[[nodiscard]] inline bool ReadAsPcxByOthers(uint32_t width) { return width == 522 || width == 1290; }

// The warning for CUT file `cut` of that width.
inline std::string PcxLookalikeWarning(const std::string& cut, uint32_t width) {
  return "a CUT file " + std::to_string(width) +
         " pixels wide begins as a PCX header does, and ImageMagick reads it as PCX: name it CUT:" + cut +
         " to read it as CUT";
}

}  // namespace cutconv

/*
 * Opens through standard fopen but seeks through a 64-bit call.
 */
#include "tools/cutconv/image/scratch_file.h"

namespace cutconv {

FILE* OpenScratchFile(const std::string& path) { return std::fopen(path.c_str(), "r+b"); }

bool SeekScratchFile(FILE* file, uint64_t offset) {
  // fseek would take a long, 32 bits here.
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
}

}  // namespace cutconv

/*
 * Opens and seeks with 64-bit offsets even where plain off_t has 32 bits.
 */
#include "tools/cutconv/image/scratch_file.h"

#include <sys/types.h>

namespace cutconv {

FILE* OpenScratchFile(const std::string& path) { return fopen64(path.c_str(), "r+b"); }

bool SeekScratchFile(FILE* file, uint64_t offset) {
  return fseeko64(file, static_cast<off64_t>(offset), SEEK_SET) == 0;
}

}  // namespace cutconv

// Names on POSIX systems: bytes, which std::filesystem takes as they are.
#include "tools/cutconv/common/native_path.h"

namespace cutconv {

std::filesystem::path NativePath(const std::string& name) { return name; }
std::string NarrowName(const std::filesystem::path& path) { return path.string(); }

}  // namespace cutconv

#include "tools/cutconv/shared_palette.h"

#include <filesystem>
#include <system_error>

#include "filter/pal_file.h"
#include "tools/cutconv/paths.h"

namespace fs = std::filesystem;

namespace cutconv {

std::string OtherCutOfPalette(const std::string& cutPath, const std::string& palPath) {
  fs::path folder = fs::path(palPath).parent_path();
  if (folder.empty()) folder = ".";
  const std::string palName = fs::path(palPath).filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path other = it->path();
    if (AsciiLower(other.extension().string()) != ".cut") continue;
    std::error_code same;
    if (fs::equivalent(other, cutPath, same)) continue;
    // The companion the module derives for that file, compared by name.
    char companion[cut::PAL_PATH_CAPACITY];
    if (!cut::PalPathFor(other.filename().string().c_str(), companion)) continue;
    if (companion == palName) return other.string();
  }
  return {};
}

}  // namespace cutconv

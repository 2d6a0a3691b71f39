#include "tools/cutconv/shared_palette.h"

#include <filesystem>
#include <system_error>

#include "tools/cutconv/native_path.h"
#include "tools/cutconv/publish.h"

namespace fs = std::filesystem;

namespace cutconv {

std::string OtherCutOfPalette(const std::string& cutPath, const std::string& palPath) {
  // The module's companion of NAME.EXT is NAME.PAL in the same folder, so
  // the CUT files that take palPath are NAME.cut in the eight spellings of
  // the extension's case. They are looked up by name: reading the whole
  // folder for every output made a batch into one folder quadratic.
  const PathParts pal = SplitPath(palPath);
  const PathParts own = SplitPath(cutPath);
  const std::string ownName = own.base + own.extension;
  for (int variant = 0; variant < 8; ++variant) {
    std::string extension = ".cut";
    for (int letter = 0; letter < 3; ++letter)
      if (variant & (1 << letter)) extension[1 + letter] = static_cast<char>(extension[1 + letter] - 'a' + 'A');
    // The output itself, by its exact name: it may be missing for a moment
    // while another writer publishes it, and then equivalent() cannot compare.
    if (pal.base + extension == ownName) continue;
    const std::string other = pal.directory + pal.base + extension;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(NativePath(other), ec))) continue;
    // The same file by another spelling, where the file system folds case.
    std::error_code same;
    if (fs::equivalent(NativePath(other), NativePath(cutPath), same)) continue;
    return other;
  }
  return {};
}

}  // namespace cutconv

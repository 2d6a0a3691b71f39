#include "tools/cutconv/publish/shared_palette.h"

#include "tools/cutconv/publish/file_identity.h"
#include "tools/cutconv/publish/path_parts.h"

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
    if (pal.base + extension == ownName) continue;  // the output itself, by its exact name
    const std::string other = pal.directory + pal.base + extension;
    FileIdentity found;
    if (!IdentityOf(other, &found)) continue;
    // The same file by another spelling, where the file system folds case.
    FileIdentity output;
    if (IdentityOf(cutPath, &output) && output == found) continue;
    return other;
  }
  return {};
}

}  // namespace cutconv

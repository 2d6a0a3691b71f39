#include "tools/cutconv/publish/path_parts.h"

#include "filter/pal_file.h"

namespace cutconv {

PathParts SplitPath(const std::string& path) {
  // The companion rule's split, so that a temporary's PAL is the one the module names.
  const cut::CutPathParts split = cut::SplitCutPath(path);
  PathParts parts;
  parts.directory = std::string(split.drive) + std::string(split.directory);
  parts.base = split.base;
  parts.extension = split.extension;
  return parts;
}

std::string CompanionFor(const std::string& cutPath) {
  char path[cut::PAL_PATH_CAPACITY];
  return cut::PalPathFor(cutPath.c_str(), path) ? std::string(path) : std::string();
}

std::string FolderOf(const std::string& path) { return SplitPath(path).directory; }

}  // namespace cutconv

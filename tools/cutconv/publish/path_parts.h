// A path split as the module splits it, and the companion it derives.
#pragma once

#include <string>

namespace cutconv {

// The module's split of a path: everything up to the last slash or
// backslash (a drive included), the base name, and the extension from the
// base name's last dot on.
struct PathParts {
  std::string directory;
  std::string base;
  std::string extension;
};
PathParts SplitPath(const std::string& path);

// The companion path the module derives for a CUT path; empty when it does
// not fit the module's 260-byte buffer.
std::string CompanionFor(const std::string& cutPath);

// The folder part of `path` (empty for the current folder).
std::string FolderOf(const std::string& path);

}  // namespace cutconv

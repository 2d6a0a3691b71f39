// Names between cutconv and std::filesystem.
#pragma once

#include <filesystem>
#include <string>

namespace cutconv {

// cutconv's names are narrow strings as the system's narrow calls take them:
// on Windows in the process's code page (UTF-8 under cutconv's manifest),
// elsewhere bytes. std::filesystem on Windows reads a narrow string in
// another way, so a name goes to it through NativePath and comes back
// through NarrowName.
std::filesystem::path NativePath(const std::string& name);
std::string NarrowName(const std::filesystem::path& path);

}  // namespace cutconv

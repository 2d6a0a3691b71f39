// The operating system's words for why a path cannot be read or created,
// for error lines of the form "PATH: cannot open: REASON".
#pragma once

#include <string>

namespace cutconv {

// Why `path` cannot be opened for reading ("No such file or directory", "Is
// a directory", "Permission denied"); empty when it can.
std::string OpenReason(const std::string& path);

// Why no file can be created at `path` (its folder missing or not a folder,
// a directory in its place, the folder refusing); empty when one can.
std::string CreateReason(const std::string& path);

}  // namespace cutconv

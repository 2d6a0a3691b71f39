// Where cutconv finds the module it hosts.
#pragma once

#include <string>

namespace cutconv {

// The module to load: `option` (--module) when given, else the path in the
// CUTCONV_MODULE environment variable, else the module beside cutconv's own
// file (a build tree or a copied folder), else the one in the library
// folder of the tree cutconv is installed in. cutconv's own file is found
// through the system, so a symbolic link to it anywhere on PATH finds the
// same module.
std::string ModulePath(const std::string& option);

}  // namespace cutconv

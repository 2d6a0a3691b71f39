// On a file system that tells case apart, ROSE.CUT and ROSE.cut are two
// files that take the one companion ROSE.PAL: writing it for one changes
// the colours of the other.
#pragma once

#include <string>

namespace cutconv {

// Another CUT file (by its extension, in any case) in the folder of
// `palPath` that takes it as its companion, other than `cutPath` itself;
// empty when there is none.
std::string OtherCutOfPalette(const std::string& cutPath, const std::string& palPath);

}  // namespace cutconv

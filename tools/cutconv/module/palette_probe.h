// The companion palette of a CUT file as the module's load will find it,
// and its words for the user.
#pragma once

#include <string>

namespace cutconv {

// The companion palette as a load will find it: a PAL file; missing (the
// grey ramp); present but not a PAL file (no palette); not a file at all,
// such as a directory or a pipe, or a path too long for the module (both
// the grey ramp, as if missing).
enum class PaletteState { Found, Missing, Invalid, NotAFile, PathTooLong };
const char* PaletteStateName(PaletteState state);
// Words for the user when the state hides something (empty otherwise).
std::string PaletteWarning(PaletteState state, const std::string& palettePath);

// Probes the companion of `cutPath` the way the module opens it, so that a
// pipe or a directory is never read; `*palPath` is its path when it fits.
PaletteState ProbePalette(const std::string& cutPath, std::string* palPath);

}  // namespace cutconv

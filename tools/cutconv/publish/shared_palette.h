// On a file system that tells case apart, ROSE.CUT and ROSE.cut are two
// files that take the one companion ROSE.PAL: writing it for one changes
// the colours of the other.
#pragma once

#include <string>

namespace cutconv {

// Another CUT file (by its extension, in any case) in the folder of
// `palPath` that takes it as its companion, other than `cutPath` itself
// (by file identity, so that the output seen under another spelling of a
// case-folding file system is itself); empty when there is none.
//
// While another writer publishes the output, the output may be missing or
// replaced for a moment, and a spelling found then cannot be told from it:
// a finding holds only where no writer is half way, under the folder's lock.
std::string OtherCutOfPalette(const std::string& cutPath, const std::string& palPath);

}  // namespace cutconv

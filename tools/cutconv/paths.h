// The names cutconv works with: inputs as messages show them, the outputs
// an input writes, and when two names are one file.
#pragma once

#include <string>
#include <vector>

#include "tools/cutconv/host.h"
#include "tools/cutconv/options.h"

namespace cutconv {

// ASCII letters folded to lower case; other bytes unchanged.
std::string AsciiLower(std::string text);

// The file cutconv reads for an input as the user named it: "-" is the
// copy of standard input, set once before a batch starts.
void SetStandardInputCopy(const std::string& path);
const std::string& Source(const std::string& file);

// An input as messages name it.
std::string Shown(const std::string& file);

// Where an output goes: -o, or -d DIR with the input's stem, or beside the input.
std::string OutputFor(const Options& o, const std::string& input, const char* extension);

// The files an input of the command writes.
std::vector<std::string> OutputsOf(const Options& o, const std::string& input);

// Two names for the same file compare equal here: absolute, normalised,
// with the links among its folders resolved, and with ASCII letters folded,
// since the output folder's file system may not tell case apart.
std::string SameFileKey(const std::string& path);

// Words for the first output that two inputs would share, or empty. Such a
// batch is refused before it starts: in parallel, the two would cross.
std::string SharedOutput(const Options& o);

// An existing output without --force, or an output that is not a file.
Outcome RefuseExisting(const Options& o, const std::string& path);

// The module looks for NAME.PAL exactly; on a file system that tells case
// apart, a NAME.pal beside the file is not found. Words for that, or empty.
std::string PaletteCaseHint(const std::string& palettePath);

}  // namespace cutconv

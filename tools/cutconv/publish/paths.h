// The names cutconv works with: inputs as messages show them, the outputs
// an input writes, and when two names are one file.
#pragma once

#include <string>
#include <vector>

#include "tools/cutconv/module/outcome.h"
#include "tools/cutconv/options/options.h"

namespace cutconv {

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

// Two names for the same file compare equal here: its folder's identity
// (file_identity.h), or for a folder still to be made its absolute,
// normalised path with the links among its folders resolved; and its name
// with ASCII letters folded, since the file system may not tell case apart.
std::string SameFileKey(const std::string& path);

// Words for the first output that two inputs would share, or empty. Such a
// batch is refused before it starts: in parallel, the two would cross.
std::string SharedOutput(const Options& o);

// Words for the first output that is one of the inputs itself (the same
// file, through whatever name or link), or empty. Such a batch is refused
// before it starts: the output would replace what it is made from.
std::string OutputIsInput(const Options& o);

// An existing output without --force, or an output that is not a file.
Outcome RefuseExisting(const Options& o, const std::string& path);

// The module looks for NAME.PAL exactly; on a file system that tells case
// apart, a NAME.pal beside the file is not found. Words for that, or empty.
std::string PaletteCaseHint(const std::string& palettePath);

}  // namespace cutconv

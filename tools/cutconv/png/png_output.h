// A PNG output's way out: written under a temporary name, then moved into
// place, or copied to standard output when the output is "-".
#pragma once

#include <string>

#include "tools/cutconv/module/outcome.h"
#include "tools/cutconv/publish/temporaries.h"

namespace cutconv {

// The name a PNG output's temporary goes beside: the output, or for
// standard output a name in the system's temporary folder.
std::string TemporaryBeside(const std::string& output);

// A temporary beside a final output, or, for standard output, in the
// system's temporary folder.
std::string TemporaryOutput(Temporaries* temporaries, const std::string& output, bool companion,
                            std::string* why);

// Moves a finished PNG into place, or copies it to standard output.
Outcome DeliverPng(const std::string& temporary, const std::string& output, bool force);

}  // namespace cutconv

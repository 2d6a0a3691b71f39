// cutconv's four commands, one file each. Each per-file function does one
// input's whole work and returns its result for the batch runner to print.
#pragma once

#include <string>

#include "tools/cutconv/commands/batch.h"
#include "tools/cutconv/module/host.h"
#include "tools/cutconv/options/options.h"

namespace cutconv {

// info: the sizes of one CUT file and the companion palette it looked for.
FileResult InfoFile(const Module& module, const Options& o, const std::string& file);

// decode: one CUT file to an 8-bit palette (or grey) PNG.
FileResult DecodeFile(const Module& module, const Options& o, const std::string& file);

// encode: one PNG to a CUT file and its PAL companion.
FileResult EncodeFile(const Module& module, const Options& o, const std::string& file);

// rotate: o.files[0] turned into o.files[1] with the bitmap kernel.
FileResult RotateFile(const Options& o);

}  // namespace cutconv

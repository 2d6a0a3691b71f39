// cutconv's four commands, one file each, and the table main.cpp runs them
// through. Each per-file function does one input's whole work and returns
// its result for the batch runner to print.
#pragma once

#include <span>
#include <string>

#include "tools/cutconv/commands/batch.h"
#include "tools/cutconv/module/module.h"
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

// One command as main.cpp runs it. Its name, synopsis and options are the
// parser's (options/options.cpp), which refuses a word that names no
// command before anything runs; this says what it needs and what it does
// with each input.
struct CommandEntry {
  Command command;
  // Whether the module is loaded first: rotate works with the bitmap
  // kernel alone and runs without it.
  bool needsModule;
  // Whether its inputs go through the batch runner, one file each; else it
  // takes one input and its output (o.files[0] and o.files[1]).
  bool batch;
  // One input's work; `module` is null for a command that needs none.
  FileResult (*run)(const Module* module, const Options& o, const std::string& file);
};

// Every command, in the order of Command.
std::span<const CommandEntry> CommandTable();

// The row of `command`.
const CommandEntry& EntryFor(Command command);

}  // namespace cutconv

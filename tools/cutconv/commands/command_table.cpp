#include "tools/cutconv/commands/commands.h"

namespace cutconv {

namespace {

constexpr CommandEntry kTable[] = {
    {Command::Info, true, true,
     [](const Module* module, const Options& o, const std::string& file) { return InfoFile(*module, o, file); }},
    {Command::Decode, true, true,
     [](const Module* module, const Options& o, const std::string& file) { return DecodeFile(*module, o, file); }},
    {Command::Encode, true, true,
     [](const Module* module, const Options& o, const std::string& file) { return EncodeFile(*module, o, file); }},
    {Command::Rotate, false, false, [](const Module*, const Options& o, const std::string&) { return RotateFile(o); }},
};

// A row per command, each where EntryFor looks for it: no command can be
// parsed and then find no runner, or another command's.
constexpr bool RowsInCommandOrder() {
  for (size_t i = 0; i < std::size(kTable); ++i)
    if (static_cast<size_t>(kTable[i].command) != i || kTable[i].run == nullptr) return false;
  return kTable[std::size(kTable) - 1].command == Command::Rotate;
}
static_assert(RowsInCommandOrder(), "one row per command, in the order of Command, the last Rotate");

}  // namespace

std::span<const CommandEntry> CommandTable() { return kTable; }

const CommandEntry& EntryFor(Command command) { return kTable[static_cast<size_t>(command)]; }

}  // namespace cutconv

// The command table main.cpp dispatches through: every command the parser
// accepts by its name reaches its own row, and a first word that names no
// command is a usage error before any row is looked at.
#include "tools/cutconv/commands/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/cutconv/options/options.h"

namespace cutconv {
namespace {

TEST(CommandTable, EveryCommandIsReachedByItsName) {
  struct Row {
    const char* name;
    std::vector<std::string> files;
    Command command;
    bool needsModule;
    bool batch;
  };
  const Row rows[] = {
      {"info", {"a.cut"}, Command::Info, true, true},
      {"decode", {"a.cut"}, Command::Decode, true, true},
      {"encode", {"a.png"}, Command::Encode, true, true},
      {"rotate", {"a.png", "b.png", "--angle", "90"}, Command::Rotate, false, false},
  };
  ASSERT_EQ(CommandTable().size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> arguments{row.name};
    arguments.insert(arguments.end(), row.files.begin(), row.files.end());
    const Parsed parsed = ParseArguments(arguments);
    ASSERT_EQ(parsed.action, Parsed::Action::Run) << parsed.text;
    ASSERT_EQ(parsed.options.command, row.command);
    EXPECT_EQ(std::string(CommandName(row.command)), row.name);
    const CommandEntry& entry = EntryFor(parsed.options.command);
    EXPECT_EQ(entry.command, row.command);
    EXPECT_EQ(entry.needsModule, row.needsModule);
    EXPECT_EQ(entry.batch, row.batch);
    EXPECT_NE(entry.run, nullptr);
  }
}

// A bare file name first is no command: never an encode (or any other)
// run, whatever the name says.
TEST(CommandTable, AWordThatNamesNoCommandIsAUsageError) {
  for (const char* first : {"a.png", "a.cut", "Encode", "frobnicate", ""}) {
    SCOPED_TRACE(first);
    const Parsed parsed = ParseArguments({first, "b.png"});
    EXPECT_EQ(parsed.action, Parsed::Action::UsageError);
    EXPECT_EQ(parsed.text, std::string("unknown command '") + first + "'");
  }
}

}  // namespace
}  // namespace cutconv

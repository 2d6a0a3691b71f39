// The numbers options take: every whole number up to 2^64 - 1, larger ones
// refused as too large, and no white space around any number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/cutconv/options/options.h"

namespace cutconv {
namespace {

using Action = Parsed::Action;

// Checks how ParseArguments reads numbers at the edges of their range, without touching files.
// Each row gives an argument list, the expected action, a part of the text and, for a run, the
// value stored. The neighbours ending in 614 and 615 both round to 2^64 as doubles, so they pass
// only if the digits are read as an integer.
TEST(Numbers, WholeNumbersReachTheLargest64BitValue) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    std::string text;
    // Compared only when the action is Run, so the rows for errors leave it 0.
    uint64_t maxPixels;
  };
  const Case cases[] = {
      {{"decode", "--max-pixels", "18446744073709551614", "a.cut"}, Action::Run, "", 18446744073709551614u},
      {{"decode", "--max-pixels", "18446744073709551615", "a.cut"}, Action::Run, "", 18446744073709551615u},
      {{"decode", "--max-pixels", "018446744073709551615", "a.cut"}, Action::Run, "", 18446744073709551615u},
      {{"decode", "--max-pixels", "18446744073709551616", "a.cut"}, Action::UsageError, "is too large", 0},
      {{"decode", "--max-pixels", "99999999999999999999999", "a.cut"}, Action::UsageError, "is too large", 0},
      {{"decode", "--max-pixels", "0", "a.cut"}, Action::UsageError, "takes a whole number from 1", 0},
      {{"decode", "--max-pixels", "00", "a.cut"}, Action::UsageError, "takes a whole number from 1", 0},
      {{"decode", "--max-pixels", " 5", "a.cut"}, Action::UsageError, "takes a whole number from 1, not ' 5'", 0},
      {{"decode", "--jobs", "5 ", "a.cut"}, Action::UsageError, "takes a whole number from 1, not '5 '", 0},
      {{"rotate", "a.png", "b.png", "--angle", " 5"}, Action::UsageError, "--angle takes a number of degrees, not ' 5'", 0},
      {{"rotate", "a.png", "b.png", "--angle", "5 "}, Action::UsageError, "--angle takes a number of degrees", 0},
      {{"rotate", "a.png", "b.png", "--angle", "\t90"}, Action::UsageError, "--angle takes a number of degrees", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[2] + " '" + c.arguments.back() + "'");
    const Parsed parsed = ParseArguments(c.arguments);
    EXPECT_EQ(parsed.action, c.action) << parsed.text;
    // An empty text is found in any string, so the rows that run make no demand on the text here.
    EXPECT_NE(parsed.text.find(c.text), std::string::npos) << "have: " << parsed.text << "\nwant: " << c.text;
    if (parsed.action == Action::Run) {
      EXPECT_EQ(parsed.options.maxPixels, c.maxPixels);
    }
  }
}

}  // namespace
}  // namespace cutconv

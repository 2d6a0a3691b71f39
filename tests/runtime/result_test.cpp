// The result codes' names and meanings are written once, in
// runtime/result.cpp: the host guide's table must say the same.
#include "runtime/result.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace cut {
namespace {

struct GuideRow {
  int32_t value;
  std::string meaning;
};

// The rows "| `NAME` | value | meaning |" of docs/HOST_GUIDE.md.
std::map<std::string, GuideRow> HostGuideCodes() {
  std::ifstream in(std::string(CUT_TEST_SOURCE_DIR) + "/docs/HOST_GUIDE.md");
  std::map<std::string, GuideRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| `RESULT_", 0) != 0) continue;
    std::stringstream cells(line.substr(1));
    std::string name, value, meaning;
    std::getline(cells, name, '|');
    std::getline(cells, value, '|');
    std::getline(cells, meaning, '|');
    auto trim = [](std::string text) {
      const size_t first = text.find_first_not_of(" `");
      const size_t last = text.find_last_not_of(" `");
      return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    rows[trim(name)] = GuideRow{std::stoi(trim(value)), trim(meaning)};
  }
  return rows;
}

TEST(ResultCodes, TheHostGuidesTableIsTheCodes) {
  const std::map<std::string, GuideRow> guide = HostGuideCodes();
  ASSERT_FALSE(guide.empty()) << "no table of codes in docs/HOST_GUIDE.md";
  size_t codes = 0;
  for (int32_t value = -64; value <= 1; ++value) {
    const char* name = ResultName(value);
    if (name == nullptr) continue;
    ++codes;
    SCOPED_TRACE(name);
    const auto row = guide.find(name);
    if (value == RESULT_OK) continue;  // the guide names it in the text above the table
    ASSERT_NE(row, guide.end()) << "missing from the host guide";
    EXPECT_EQ(row->second.value, value);
    EXPECT_EQ(row->second.meaning, ResultMeaning(value));
  }
  EXPECT_EQ(guide.size() + 1, codes) << "the guide names a code the module does not have";
}

}  // namespace
}  // namespace cut

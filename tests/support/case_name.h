// Names of parameterised test cases that say the case and stay the same
// from build to build: CaseName("#F00") is "x23F00".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace cut::test {

// Letters and digits as they stand, any other byte as x and two hex
// digits; "Empty" for no text.
inline std::string CaseName(std::string_view text) {
  if (text.empty()) return "Empty";
  std::string name;
  for (const char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "x%02X", static_cast<unsigned char>(c));
      name += hex;
    }
  }
  return name;
}

}  // namespace cut::test

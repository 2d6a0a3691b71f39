/*
 * Turns the text typed for an option into its value; on failure the caller's value stays as it
 * was, and ParseCount returns a message, empty on success.
 */
#include "tools/cutconv/options/values.h"

#include <charconv>
#include <system_error>

namespace cutconv {

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool ParseOrientationName(const std::string& name, uint32_t* value) {
  // The match is exact, so "Top-Left" fails unless the caller folds it first.
  for (const auto& [text, code] : kOrientations)
    if (name == text) {
      *value = code;
      return true;
    }
  return false;
}

std::vector<std::string> OrientationNames() {
  std::vector<std::string> names;
  for (const auto& [name, code] : kOrientations) names.emplace_back(name);
  return names;
}

std::string ParseCount(const std::string& name, const std::string& text, uint64_t* value) {
  // Checked before the conversion so that "2x" gets this message, not the one for overflow. Zeros
  // alone are refused at any length, but "007" gives 7.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text == std::string(text.size(), '0'))
    return name + " takes a whole number from 1, not '" + text + "'";
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  if (error != std::errc() || end != text.data() + text.size())
    return name + " takes a whole number up to " + std::to_string(UINT64_MAX) + "; '" + text + "' is too large";
  return {};
}

}  // namespace cutconv

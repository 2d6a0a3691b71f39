// The values options take besides colours: whole numbers, the names of
// the orientations, and names compared without regard to ASCII case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bitmap/bitmap_record.h"

namespace cutconv {

// ASCII letters folded to lower case; other bytes unchanged.
std::string AsciiLower(std::string text);

// The orientation names --orientation takes, in the order the help and
// the messages list them.
inline constexpr std::pair<std::string_view, uint32_t> kOrientations[] = {
    {"top-left", cut::PERSPECTIVE_TOP_LEFT},         {"top-right", cut::PERSPECTIVE_TOP_RIGHT},
    {"bottom-left", cut::PERSPECTIVE_BOTTOM_LEFT},   {"bottom-right", cut::PERSPECTIVE_BOTTOM_RIGHT},
    {"right-top", cut::PERSPECTIVE_RIGHT_TOP},       {"left-top", cut::PERSPECTIVE_LEFT_TOP},
    {"right-bottom", cut::PERSPECTIVE_RIGHT_BOTTOM}, {"left-bottom", cut::PERSPECTIVE_LEFT_BOTTOM}};

// Whether `text` names every orientation in the table's order and nothing
// else, between the separators ", ", ",\n" and " (default)".
constexpr bool ListsTheOrientations(std::string_view text) {
  for (const auto& [name, code] : kOrientations) {
    while (!text.empty() && (text.front() == ',' || text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
    if (!text.starts_with(name)) return false;
    text.remove_prefix(name.size());
    if (text.starts_with(" (default)")) text.remove_prefix(10);
  }
  return text.empty();
}

inline constexpr const char* kOrientationNames =
    "top-left, top-right, bottom-left, bottom-right, right-top, left-top, right-bottom, left-bottom";
static_assert(ListsTheOrientations(kOrientationNames));

// The orientation named `name`; false for a name not in the table.
bool ParseOrientationName(const std::string& name, uint32_t* value);

// The orientation names --orientation takes, in the table's order: what
// the bash completion offers, which a test checks against them.
std::vector<std::string> OrientationNames();

// A whole decimal number from 1 up to UINT64_MAX; else words for the user
// ("2x", "", " 5", "-1", "0x10" are not whole numbers; 2^64 is too large).
std::string ParseCount(const std::string& name, const std::string& text, uint64_t* value);

}  // namespace cutconv

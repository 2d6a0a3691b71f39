/*
 * Builds the quoted string in one pass: each turn of the loop copies, escapes or replaces what
 * starts at i, then moves i past it.
 */
#include "tools/cutconv/commands/json.h"

#include <cstddef>

namespace cutconv {

std::string JsonString(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence starting here, or 0.
    size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length != 0 && i + length <= text.size()) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      // The narrower ranges refuse overlong forms (after E0 and F0), surrogates (after ED) and
      // values above U+10FFFF (after F4).
      const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
      bool good = second >= low && second <= high;
      for (size_t k = 2; good && k < length; ++k)
        good = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (good) {
        out.append(text, i, length);
        i += length;
        continue;
      }
    }
    // Only one byte is skipped, so what follows is examined afresh: E2 82 41 gives two
    // replacements and then "A".
    out += "\\ufffd";
    ++i;
  }
  return out + "\"";
}

}  // namespace cutconv

// JSON text for cutconv's --json output.
#pragma once

#include <string>

namespace cutconv {

// A JSON string for any bytes: valid UTF-8 is kept, quotes, backslashes
// and control characters are escaped, and each byte that is not part of
// valid UTF-8 becomes U+FFFD, so that the line stays valid JSON.
std::string JsonString(const std::string& text);

}  // namespace cutconv

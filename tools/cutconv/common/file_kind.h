// What a file is, named from its first bytes, for messages that meet a file
// of another kind than the one they read: a JPEG given where a PNG is read,
// a PNG or a PAL given where a CUT file is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cutconv {

// "a JPEG image", "a PAL palette file", ... for the signatures cutconv
// knows; null for bytes that show none of them. CUT files have no
// signature and are never named here.
const char* KindOfBytes(const uint8_t* bytes, size_t size);

// The same for the first bytes of the file at `path`; null when it cannot be
// read or shows no known signature.
const char* KindOfFile(const std::string& path);

// For a file that a PNG reader refused: words that name what the file is and
// give a command that converts it (`forEncode`: naming --colors, which
// encode needs for more than 256 colours), or empty when its first bytes show no other kind. `shown`
// is the input as the user named it ("-" for standard input).
std::string NotPngWords(const std::string& path, const std::string& shown, bool forEncode);

}  // namespace cutconv

// The CUT line codec, over the format that filter/cut_format.h lays out;
// the file level (header, records) is filter/cut_file.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/cut_format.h"

namespace cut {

// Decodes `count` encoded bytes into `line` (width bytes); false for an
// invalid line. Never writes past `width` bytes; pixels past the decoded
// ones keep their previous values.
[[nodiscard]] bool DecodeCutLine(uint32_t count, const uint8_t* encoded, uint8_t* line,
                                 uint32_t width);

// The bytes an encode writes. kModule: as the module writes every file.
// kPortable: the same line without the empty packet the module writes
// before the terminator after a run, which some readers refuse; both decode
// to the same pixels.
enum class CutLineForm : uint8_t { kModule, kPortable };

// Encodes `width` pixels into the `capacity` bytes at `encoded`, stores the
// encoded length (terminator included) in `count` and clears every byte
// after it. False, with nothing written and `count` 0, when `capacity` is
// below CutEncodeBound(width), the bound itself passes 32 bits, or a
// pointer is missing.
[[nodiscard]] bool EncodeCutLine(uint32_t width, const uint8_t* pixels, uint8_t* encoded,
                                 uint32_t capacity, uint32_t* count,
                                 CutLineForm form = CutLineForm::kModule);

// The same codec without its SSE2 fast paths: the reference that
// DecodeCutLine and EncodeCutLine agree with byte for byte, results, line
// buffers and encode buffers alike. For tests and fuzzing.
[[nodiscard]] bool DecodeCutLineScalar(uint32_t count, const uint8_t* encoded, uint8_t* line,
                                       uint32_t width);
[[nodiscard]] bool EncodeCutLineScalar(uint32_t width, const uint8_t* pixels, uint8_t* encoded,
                                       uint32_t capacity, uint32_t* count,
                                       CutLineForm form = CutLineForm::kModule);

}  // namespace cut

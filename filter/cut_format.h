// The CUT format: a 6-byte header (width, height, reserved 0; 16-bit
// little-endian) and one record per scan line, top line first: a 16-bit byte
// count N (never 0), then N encoded bytes whose last is the terminator (0x00
// or 0x80).
//
// Packets of an encoded line, by control byte c:
//   0x00        empty; consumes c only
//   0x01..0x7F  literal; the next c bytes as they stand
//   0x80        empty run; consumes c and the byte after it
//   0x81..0xFF  run; the next byte repeated c - 0x80 times
#pragma once

#include <cstdint>

namespace cut {

inline constexpr uint32_t CUT_HEADER_BYTES = 6;
inline constexpr uint32_t CUT_MAX_DIMENSION = 65535;
inline constexpr uint32_t CUT_MAX_LINE_BYTES = 65535;
inline constexpr uint8_t CUT_RUN_FLAG = 0x80;  // set in the control byte of a run
// The most pixels a packet holds, but for a literal that takes the line's
// last pixel as well (127).
inline constexpr uint32_t CUT_MAX_PACKET_PIXELS = 126;

struct CutHeader {
  uint16_t width;
  uint16_t height;
  uint16_t reserved;
};
static_assert(sizeof(CutHeader) == CUT_HEADER_BYTES);

// The most an encoded line of `width` pixels takes, the extra zero byte that
// the encoder writes after it included; the encoder refuses a smaller
// capacity rather than write past the buffer. Literals cost one control
// byte per CUT_MAX_PACKET_PIXELS pixels; a run costs at most one byte per
// pixel; the reserved control byte, the terminator and the extra zero make
// 3. A line of no pixels is a lone terminator and the zero.
constexpr uint32_t CutEncodeBound(uint32_t width) {
  return width == 0 ? 2 : width + width / CUT_MAX_PACKET_PIXELS + 3;
}

}  // namespace cut

// Byte order: 16-, 24- and 32-bit values read from and written to bytes in a
// fixed order, whatever the machine's own. File fields and 12-bit pixel
// pairs are little-endian; sub-byte pixels that straddle two bytes are read
// as one big-endian 16-bit value.
//
// Every helper touches exactly the bytes its width names, so it is safe at
// the last bytes of a buffer; the compiler folds each into a single load or
// store where the machine allows.
#pragma once

#include <cstdint>

namespace cut {

// The little-endian 16-bit value at `at`.
constexpr uint16_t LoadLe16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}
// The little-endian 24-bit value at `at`.
constexpr uint32_t LoadLe24(const uint8_t* at) {
  return at[0] | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16);
}
// The little-endian 32-bit value at `at`.
constexpr uint32_t LoadLe32(const uint8_t* at) {
  return LoadLe24(at) | (static_cast<uint32_t>(at[3]) << 24);
}
// The big-endian 16-bit value at `at`.
constexpr uint16_t LoadBe16(const uint8_t* at) {
  return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

// Writes the low 16 bits of `value` at `at`, low byte first.
constexpr void StoreLe16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
// Writes the low 24 bits of `value` at `at`, low byte first.
constexpr void StoreLe24(uint8_t* at, uint32_t value) {
  StoreLe16(at, value);
  at[2] = static_cast<uint8_t>(value >> 16);
}
// Writes `value` at `at`, low byte first.
constexpr void StoreLe32(uint8_t* at, uint32_t value) {
  StoreLe24(at, value);
  at[3] = static_cast<uint8_t>(value >> 24);
}
// Writes the low 16 bits of `value` at `at`, high byte first.
constexpr void StoreBe16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

}  // namespace cut

// DecodeCutLine on arbitrary encoded lines and widths. The last two bytes of
// the input give the line width; the rest is the encoded line. The decoder
// must never write past the width (the guard bytes after it), must agree
// with its scalar reference on the result and the whole line, and must
// accept every line the encoder makes; the encoder must agree with its
// scalar reference byte for byte.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filter/cut_codec.h"
#include "runtime/byte_order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t width = cut::LoadLe16(data + size - 2) % 4096u;
  const size_t count = std::min<size_t>(size - 2, 65535);
  std::vector<uint8_t> encoded(data, data + count);  // exactly count bytes: ASan sees overreads
  std::vector<uint8_t> line(width + 16, 0xEE);
  std::vector<uint8_t> reference(width + 16, 0xEE);
  // Most arbitrary lines are invalid: the guard bytes and the agreement are checked.
  const bool valid =
      cut::DecodeCutLine(static_cast<uint32_t>(count), encoded.data(), line.data(), width);
  const bool referenceValid = cut::DecodeCutLineScalar(static_cast<uint32_t>(count),
                                                       encoded.data(), reference.data(), width);
  if (valid != referenceValid || line != reference) __builtin_trap();
  for (uint32_t i = width; i < width + 16; ++i)
    if (line[i] != 0xEE) __builtin_trap();

  // The same bytes as pixels: what the encoder makes decodes back to them.
  if (count > 0) {
    const auto pixels = static_cast<uint32_t>(count);
    std::vector<uint8_t> out(cut::CutEncodeBound(pixels), 0xEE);
    std::vector<uint8_t> scalarOut(out.size(), 0xEE);
    uint32_t encodedCount = 0;
    uint32_t scalarCount = 0;
    if (!cut::EncodeCutLine(pixels, encoded.data(), out.data(), static_cast<uint32_t>(out.size()),
                            &encodedCount) ||
        !cut::EncodeCutLineScalar(pixels, encoded.data(), scalarOut.data(),
                                  static_cast<uint32_t>(scalarOut.size()), &scalarCount))
      __builtin_trap();
    if (encodedCount != scalarCount || out != scalarOut) __builtin_trap();
    if (encodedCount == 0 || encodedCount >= out.size()) __builtin_trap();
    std::vector<uint8_t> back(count, 0);
    if (!cut::DecodeCutLine(encodedCount, out.data(), back.data(), pixels)) __builtin_trap();
    if (std::memcmp(back.data(), encoded.data(), count) != 0) __builtin_trap();
  }
  return 0;
}

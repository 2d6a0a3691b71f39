// DecodeCutLine on arbitrary encoded lines and widths. The last two bytes of
// the input give the line width; the rest is the encoded line. The decoder
// must never write past the width (the guard bytes after it) and must
// accept every line the encoder makes.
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
  // Most arbitrary lines are invalid: only the guard bytes are checked here.
  (void)cut::DecodeCutLine(static_cast<uint32_t>(count), encoded.data(), line.data(), width);
  for (uint32_t i = width; i < width + 16; ++i)
    if (line[i] != 0xEE) __builtin_trap();

  // The same bytes as pixels: what the encoder makes decodes back to them.
  if (count > 0) {
    std::vector<uint8_t> out(cut::CutEncodeBound(static_cast<uint32_t>(count)));
    uint32_t encodedCount = 0;
    if (!cut::EncodeCutLine(static_cast<uint32_t>(count), encoded.data(), out.data(),
                           static_cast<uint32_t>(out.size()), &encodedCount))
      __builtin_trap();
    if (encodedCount == 0 || encodedCount >= out.size()) __builtin_trap();
    std::vector<uint8_t> back(count, 0);
    if (!cut::DecodeCutLine(encodedCount, out.data(), back.data(), static_cast<uint32_t>(count)))
      __builtin_trap();
    if (std::memcmp(back.data(), encoded.data(), count) != 0) __builtin_trap();
  }
  return 0;
}

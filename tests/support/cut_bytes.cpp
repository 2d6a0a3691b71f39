// Building CUT file bytes for tests.
#include "filter/cut_codec.h"
#include "tests/support/test_host.h"
#include "filter/pal_file.h"
#include "runtime/file_io.h"

namespace cut::test {

// Builds CUT files in memory, from a header of three 16-bit words up to a whole file.
// CutFileFromRows encodes each row and hands the results to CutFileFromRecords, which writes a
// 16-bit size before each record. CutFileFromRecords takes its records as given and does not
// compare them with width or height, so a test can also build files that do not add up.
Bytes Pixels(std::string_view text) { return Bytes(text.begin(), text.end()); }

void AppendLittle16(Bytes& bytes, uint16_t value) {
  // Low byte first: 0x1234 is stored as 0x34, 0x12.
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

Bytes CutHeaderBytes(uint16_t width, uint16_t height, uint16_t reserved) {
  Bytes bytes;
  AppendLittle16(bytes, width);
  AppendLittle16(bytes, height);
  AppendLittle16(bytes, reserved);
  return bytes;
}

Bytes EncodeLine(std::span<const uint8_t> pixels) {
  const auto width = static_cast<uint32_t>(pixels.size());
  // The buffer starts at the encoder's upper bound for this width and is cut to the bytes really
  // written.
  Bytes encoded(CutEncodeBound(width));
  uint32_t count = 0;
  EXPECT_TRUE(EncodeCutLine(width, pixels.data(), encoded.data(),
                            static_cast<uint32_t>(encoded.size()), &count));
  encoded.resize(count);
  return encoded;
}

Bytes CutFileFromRecords(uint16_t width, uint16_t height, const std::vector<Bytes>& records,
                         uint16_t reserved) {
  Bytes file = CutHeaderBytes(width, height, reserved);
  for (const Bytes& record : records) {
    AppendLittle16(file, static_cast<uint16_t>(record.size()));
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

Bytes CutFileFromRows(uint16_t width, const std::vector<Bytes>& rows) {
  std::vector<Bytes> records;
  records.reserve(rows.size());
  for (const Bytes& row : rows) records.push_back(EncodeLine(row));
  return CutFileFromRecords(width, static_cast<uint16_t>(rows.size()), records);
}

platform::PaletteHandle ReadPalFile(const char* cutPath) {
  IoHandle opened = -1;
  const platform::PaletteHandle palette = ReadPalFileLeavingOpen(cutPath, &opened);
  const IoFile file(opened);
  return palette;
}

}  // namespace cut::test

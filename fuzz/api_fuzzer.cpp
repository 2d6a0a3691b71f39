// The public C library on arbitrary bytes: a PAL given from memory, a CUT
// read through the caller's I/O in chunks, every line decoded, and a file
// that decodes written again (in the form the last byte picks) and read
// back to the same rows. The first two bytes give the PAL part's length
// (0xFFFF: none); the PAL part follows; the rest is the CUT file. Every
// failure must carry a named code and a message.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/cutfilter.h"
#include "runtime/byte_order.h"

namespace {

// Rows kept for the round trip at most; larger images are only decoded.
constexpr size_t kRoundTripBytes = size_t{16} << 20;

struct Chunked {
  const uint8_t* bytes;
  size_t size;
  size_t at;
  size_t chunk;
};

ptrdiff_t ReadChunk(void* user, void* out, size_t size) {
  auto* stream = static_cast<Chunked*>(user);
  const size_t take = std::min({size, stream->chunk, stream->size - stream->at});
  std::memcpy(out, stream->bytes + stream->at, take);
  stream->at += take;
  return static_cast<ptrdiff_t>(take);
}

void CheckFailure(int status, const char* message) {
  if (cutfilter_status_name(status) == nullptr) __builtin_trap();
  if (status != CUTFILTER_OK && (message == nullptr || message[0] == '\0')) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t palLength = cut::LoadLe16(data);
  const bool havePal = palLength != 0xFFFF;
  const size_t palBytes = havePal ? std::min(palLength, size - 2) : 0;
  const uint8_t options = data[size - 1];
  Chunked cutStream{data + 2 + palBytes, size - 2 - palBytes, 0, static_cast<size_t>(options >> 2) + 1};

  cutfilter_reader* reader = nullptr;
  if (cutfilter_reader_create(&reader) != CUTFILTER_OK) return 0;
  if (havePal) {
    const int status = cutfilter_reader_set_palette_memory(reader, data + 2, palBytes);
    if (status != CUTFILTER_OK && status != CUTFILTER_ERR_NOT_PAL) __builtin_trap();
    CheckFailure(status, cutfilter_reader_message(reader));
  }
  const cutfilter_io io{&cutStream, ReadChunk, nullptr, nullptr};
  int status = cutfilter_reader_open_io(reader, &io);
  CheckFailure(status, cutfilter_reader_message(reader));
  const uint32_t width = cutfilter_reader_width(reader);
  const uint32_t height = cutfilter_reader_height(reader);
  uint8_t rgb[CUTFILTER_PALETTE_BYTES];
  if (cutfilter_reader_palette(reader, rgb) != CUTFILTER_OK) __builtin_trap();

  const bool keep = status == CUTFILTER_OK && size_t{width} * height <= kRoundTripBytes;
  std::vector<uint8_t> rows(keep ? size_t{width} * height : 0);
  std::vector<uint8_t> row(width);
  for (uint32_t line = 0; status == CUTFILTER_OK && line < height; ++line) {
    uint8_t* into = keep ? rows.data() + size_t{line} * width : row.data();
    status = cutfilter_reader_read_rows(reader, into, width, 1);
    CheckFailure(status, cutfilter_reader_message(reader));
  }
  cutfilter_reader_destroy(reader);
  if (status != CUTFILTER_OK || !keep) return 0;

  cutfilter_writer* writer = nullptr;
  if (cutfilter_writer_create(&writer) != CUTFILTER_OK) return 0;
  (void)cutfilter_writer_set_form(writer, options & 1 ? CUTFILTER_FORM_MODULE : CUTFILTER_FORM_PORTABLE);
  (void)cutfilter_writer_set_palette(writer, rgb);
  status = cutfilter_writer_open_memory(writer, width, height);
  if (status == CUTFILTER_OK) status = cutfilter_writer_write_rows(writer, rows.data(), width, height);
  if (status == CUTFILTER_OK) status = cutfilter_writer_finish(writer);
  CheckFailure(status, cutfilter_writer_message(writer));
  // Only a line that encodes past a record's 65535 bytes can be refused.
  if (status != CUTFILTER_OK && status != CUTFILTER_ERR_TOO_LARGE) __builtin_trap();
  const void* cut = nullptr;
  const void* pal = nullptr;
  size_t cutSize = 0, palSize = 0;
  if (status == CUTFILTER_OK) {
    if (cutfilter_writer_memory(writer, &cut, &cutSize, &pal, &palSize) != CUTFILTER_OK) __builtin_trap();
    cutfilter_reader* again = nullptr;
    if (cutfilter_reader_create(&again) == CUTFILTER_OK) {
      std::vector<uint8_t> decoded(rows.size());
      uint8_t rgbAgain[CUTFILTER_PALETTE_BYTES];
      if (cutfilter_reader_set_palette_memory(again, pal, palSize) != CUTFILTER_OK ||
          cutfilter_reader_open_memory(again, cut, cutSize) != CUTFILTER_OK ||
          cutfilter_reader_read_rows(again, decoded.data(), width, height) != CUTFILTER_OK ||
          cutfilter_reader_palette(again, rgbAgain) != CUTFILTER_OK) {
        __builtin_trap();
      }
      if (decoded != rows || std::memcmp(rgb, rgbAgain, sizeof rgb) != 0) __builtin_trap();
      cutfilter_reader_destroy(again);
    }
  }
  cutfilter_writer_destroy(writer);
  return 0;
}

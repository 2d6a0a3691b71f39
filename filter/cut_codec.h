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

#include <cstddef>
#include <cstdint>

#include "runtime/settings.h"

namespace cut {

inline constexpr uint32_t CUT_HEADER_BYTES = 6;
inline constexpr uint32_t CUT_MAX_DIMENSION = 65535;
inline constexpr uint32_t CUT_MAX_LINE_BYTES = 65535;

struct CutHeader {
  uint16_t width;
  uint16_t height;
  uint16_t reserved;
};
static_assert(sizeof(CutHeader) == CUT_HEADER_BYTES);

// The most an encoded line of `width` pixels takes, the extra zero byte that
// EncodeCutLine writes after it included; EncodeCutLine refuses a smaller
// capacity rather than write past the buffer. Literals cost one control byte
// per 126 pixels; a run costs at most one byte per pixel; the reserved
// control byte, the terminator and the extra zero make 3. A line of no
// pixels is a lone terminator and the zero.
constexpr uint32_t CutEncodeBound(uint32_t width) {
  return width == 0 ? 2 : width + width / 126 + 3;
}

// True when the open file is a CUT file (header valid; with `walk`, every
// line record's count readable and non-zero and seekable).
[[nodiscard]] bool ProbeCutFile(IoHandle handle, CutHeader* header, bool walk);

// Decodes `count` encoded bytes into `line` (width bytes); false for an
// invalid line. Never writes past `width` bytes; pixels past the decoded
// ones keep their previous values.
[[nodiscard]] bool DecodeCutLine(uint32_t count, const uint8_t* encoded, uint8_t* line,
                                    uint32_t width);

// Encodes `width` pixels into the `capacity` bytes at `encoded`, stores the
// encoded length (terminator included) in `count` and clears every byte
// after it. False, with nothing written and `count` 0, when `capacity` is
// below CutEncodeBound(width) or a pointer is missing.
[[nodiscard]] bool EncodeCutLine(uint32_t width, const uint8_t* pixels, uint8_t* encoded,
                                    uint32_t capacity, uint32_t* count);

// A walk over a file's line records in order, either through the thread's
// file operations from an open file's position (just after the header) or
// over bytes held in memory. Next reads a record's count; the record's bytes
// are then read, skipped or taken before the next Next.
class CutLineWalker {
 public:
  explicit CutLineWalker(IoHandle file) : file_(file) {}
  // Over the `size` bytes at `records` (a file's bytes after its header).
  CutLineWalker(const uint8_t* records, size_t size) : records_(records), size_(size) {}

  // Reads the next record's byte count; false when the source ends within
  // it or it is 0 (a file that ends one byte into a count is as broken as
  // one that ends before it).
  [[nodiscard]] bool Next();
  // The byte count Next read.
  uint32_t count() const { return count_; }
  // Reads the record's bytes into `bytes` (count() bytes); false when they
  // cannot all be read.
  [[nodiscard]] bool Read(uint8_t* bytes);
  // Passes over the record's bytes; false when the file cannot seek past them.
  [[nodiscard]] bool Skip();
  // The record's bytes where the walk is over memory, passing over them;
  // null when the record reaches past the end or the walk is over a file.
  [[nodiscard]] const uint8_t* Take();

 private:
  IoHandle file_ = -1;
  const uint8_t* records_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;  // the position in memory
  uint32_t count_ = 0;
};

// One line record as WalkCutLines meets it: the line's index (0 for the
// top line), its byte count and its encoded bytes.
struct CutLineRecord {
  uint32_t index;
  uint32_t count;
  const uint8_t* encoded;
};

// Called for each record in order; true goes on, false stops the walk.
using CutLineVisitor = bool (*)(void* context, const CutLineRecord& record);

// Walks the `height` line records held in the `size` bytes at `records`
// (a file's bytes after its header), calling `visit` for each. True when
// every record was whole and visited; false when a count is 0 or a record
// reaches past `size`, or when `visit` stopped. Bytes after the last record
// are left alone.
[[nodiscard]] bool WalkCutLines(const uint8_t* records, size_t size, uint32_t height,
                                   CutLineVisitor visit, void* context);

}  // namespace cut

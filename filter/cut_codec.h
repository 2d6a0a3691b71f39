// The CUT header check, the walk over a file's line records, and the line
// codec, over the format that filter/cut_format.h lays out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/cut_format.h"
#include "runtime/settings.h"

namespace cut {

// True when the open file is a CUT file (header valid; with `walk`, every
// line record's count readable and non-zero and seekable).
[[nodiscard]] bool ProbeCutFile(IoHandle handle, CutHeader* header, bool walk);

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

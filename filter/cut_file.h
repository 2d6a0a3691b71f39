// The CUT format for every face of the module: the entry points, cutconv
// and the C library call these and restate none of the format's rules.
//
//   CheckCutHeader      the 6-byte header: width and height not 0, the
//                       reserved word 0.
//   CutRecordReader     the line records in order, over a callback that
//                       reads the file or over a byte range, in bounded
//                       memory (one record at a time, at most 65535 bytes).
//   CutRecordSplitter   the header and line records of a file as its bytes
//                       are written, for a host that rewrites them.
//   CutPacketIterator   the packets of one line record, with the decoder's
//                       checks and without the pixels.
//   PortableCutLineCount  the portable form of a record: the empty packet
//                       some readers refuse, before the terminator, dropped.
//   ProbeCutFile, CutLineWalker, WalkCutLines  the same through the
//                       thread's file operations, as the entry points read.
//   CheckCutFile        the whole walk: the finding (cut_reason.h) of the
//                       first thing wrong with a file, streaming.
//
// Plain types and std::span only, no exceptions: a C library wraps these
// without cutconv's or the records' types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "filter/cut_format.h"
#include "filter/cut_reason.h"
#include "runtime/settings.h"

namespace cut {

// The header's words from its 6 bytes, and kNone, kZeroWidth, kZeroHeight
// or kReservedNotZero.
[[nodiscard]] CutReason CheckCutHeader(std::span<const uint8_t, CUT_HEADER_BYTES> bytes,
                                       CutHeader* header);

// Reads up to `size` bytes of the file into `bytes`: the count read, 0 at
// its end, -1 when it cannot be read. A short read that is not the end is
// allowed; the reader asks again.
using CutReadFn = int32_t (*)(void* context, uint8_t* bytes, uint32_t size);

class CutRecordReader {
 public:
  // Over a callback, from the file's first byte.
  CutRecordReader(CutReadFn read, void* context) : read_(read), context_(context) {}
  // Over the bytes of a whole file held in memory.
  explicit CutRecordReader(std::span<const uint8_t> file) : file_(file) {}
  ~CutRecordReader();
  CutRecordReader(const CutRecordReader&) = delete;
  CutRecordReader& operator=(const CutRecordReader&) = delete;

  // Reads and checks the header: kNone, kEmptyFile, kShortHeader, a
  // header's reason, or kReadFailed.
  [[nodiscard]] CutReason ReadHeader(CutHeader* header);
  // The next line record's encoded bytes (valid until the next call):
  // kNone, or when the file ends before a count kHeaderAlone (before the
  // first) or kEndsBetweenLines (after one), kEndsInLine when it ends within
  // one or within the record, kZeroByteCount, kReadFailed or kNoMemory.
  [[nodiscard]] CutReason NextRecord(std::span<const uint8_t>* record);
  // The bytes read so far (the whole file's size once a read met its end).
  uint64_t bytesRead() const { return bytesRead_; }

 private:
  // Reads exactly `size` bytes into `bytes`, or as many as the file has.
  int64_t ReadFully(uint8_t* bytes, uint32_t size);

  CutReadFn read_ = nullptr;
  void* context_ = nullptr;
  std::span<const uint8_t> file_;
  uint8_t* buffer_ = nullptr;  // one record, for a callback
  uint64_t bytesRead_ = 0;
  bool anyRecord_ = false;  // a record was handed out
};

// A CUT file's bytes as they are written, in pieces of any size, taken
// apart into the header and the line records, for a host that rewrites what
// the module writes. Each whole part goes to its callback (a record's
// encoded bytes, count() of them, 0 for a count of 0); a callback's false
// stops the splitter.
class CutRecordSplitter {
 public:
  using HeaderFn = bool (*)(void* context, std::span<const uint8_t> header, uint32_t width);
  using RecordFn = bool (*)(void* context, std::span<const uint8_t> record);

  CutRecordSplitter(HeaderFn header, RecordFn record, void* context)
      : header_(header), record_(record), context_(context) {}
  ~CutRecordSplitter();
  CutRecordSplitter(const CutRecordSplitter&) = delete;
  CutRecordSplitter& operator=(const CutRecordSplitter&) = delete;

  // False once a callback refused or no memory was left for a record.
  [[nodiscard]] bool Push(std::span<const uint8_t> bytes);
  // The bytes of the header, count or record the stream ended within, as
  // they came (empty after a whole part).
  std::span<const uint8_t> Unfinished() const { return {pending_, have_}; }

 private:
  HeaderFn header_;
  RecordFn record_;
  void* context_;
  bool headerDone_ = false;
  bool stopped_ = false;
  uint32_t width_ = 0;
  uint8_t* pending_ = nullptr;  // the part being gathered: a header, or a count and its record
  uint32_t have_ = 0;
};

// One packet of a line record, as CutPacketIterator meets it.
enum class CutPacketKind : uint8_t { kEmpty, kLiteral, kEmptyRun, kRun };
struct CutPacket {
  CutPacketKind kind;
  uint32_t offset;  // of its control byte in the record
  uint32_t pixels;  // the pixels it makes (0 for an empty packet or run)
  // A run's value; a literal's pixels are the record's bytes from offset + 1.
  uint8_t value;
};

// The packets of one line of `width` pixels before its terminator, checked
// as the decoder checks them.
class CutPacketIterator {
 public:
  CutPacketIterator(std::span<const uint8_t> record, uint32_t width);
  // The next packet; false at the terminator or at a packet the decoder
  // refuses (valid() then says false).
  [[nodiscard]] bool Next(CutPacket* packet);
  // False once the line was found not to decode (no terminator, a packet
  // reaching the terminator, more pixels than the width).
  bool valid() const { return valid_; }

 private:
  std::span<const uint8_t> record_;
  uint32_t width_;
  uint32_t end_ = 0;  // the terminator's offset
  uint32_t position_ = 0;
  uint32_t produced_ = 0;
  bool valid_ = true;
};

// The record's byte count in the portable form: one less when the byte
// before its terminator is an empty packet of a line that decodes (the same
// line without it decodes to the same pixels), else its count. The portable
// record is then the bytes before that packet and the terminator.
[[nodiscard]] uint32_t PortableCutLineCount(std::span<const uint8_t> record, uint32_t width);

// Walks a whole file: the header, then every line record the header names,
// each decoded in a buffer of its width. The finding of the first thing
// wrong (kNone when the file is well-formed; bytes after the last record are
// not looked at).
[[nodiscard]] CutFinding CheckCutFile(CutRecordReader& reader);

// True when the open file is a CUT file (header valid; with `walk`, every
// line record's count readable and non-zero and seekable). Otherwise, with
// `finding`, what was wrong: a header's reason, kEmptyFile or kShortHeader
// (a header that cannot be read whole), or for the walk kHeaderAlone,
// kEndsBetweenLines, kEndsInLine (a count cut off, or a record the seek
// cannot pass) and kZeroByteCount, with the line.
[[nodiscard]] bool ProbeCutFile(IoHandle handle, CutHeader* header, bool walk,
                                CutFinding* finding = nullptr);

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
  // After a Next that failed, how many bytes of the count it read: 0 or 1
  // when the source ended there, 2 for a count of 0.
  uint32_t countBytesRead() const { return countBytesRead_; }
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
  uint32_t countBytesRead_ = 0;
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

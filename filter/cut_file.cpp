/*
 * Takes CUT files apart and judges them: a 6-byte header, then per line a little-endian 16-bit
 * count and that many encoded bytes. CutRecordReader pulls records from a callback or a byte
 * range, CutRecordSplitter gathers them from pushed bytes, and CutLineWalker steps over them
 * through a file handle or memory. The reader and walker keep one forward position, so the header
 * must be consumed before the first record. CheckCutFile decodes what the reader hands out, while
 * ProbeCutFile checks only the header and counts. PacketSize holds the packet rules shared by
 * CutPacketIterator and PortableCutLineCount.
 */
#include "filter/cut_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "filter/cut_codec.h"
#include "runtime/byte_order.h"
#include "runtime/file_io.h"
#include "runtime/heap_block.h"

namespace cut {

CutReason CheckCutHeader(std::span<const uint8_t, CUT_HEADER_BYTES> bytes, CutHeader* header) {
  const CutHeader read{static_cast<uint16_t>(LoadLe16(bytes.data())),
                       static_cast<uint16_t>(LoadLe16(bytes.data() + 2)),
                       static_cast<uint16_t>(LoadLe16(bytes.data() + 4))};
  // Filled in before the checks, so a caller sees the words of a refused header too; null is
  // accepted from a caller that wants only the reason.
  if (header != nullptr) *header = read;
  if (read.width == 0) return CutReason::kZeroWidth;
  if (read.height == 0) return CutReason::kZeroHeight;
  if (read.reserved != 0) return CutReason::kReservedNotZero;
  return CutReason::kNone;
}

CutRecordReader::~CutRecordReader() { std::free(buffer_); }

int64_t CutRecordReader::ReadFully(uint8_t* bytes, uint32_t size) {
  if (read_ == nullptr) {
    // bytesRead_ never passes the span's size, so this subtraction cannot wrap.
    const uint64_t left = file_.size() - bytesRead_;
    const uint32_t take = left < size ? static_cast<uint32_t>(left) : size;
    if (take > 0) std::memcpy(bytes, file_.data() + bytesRead_, take);  // an empty span may be null
    bytesRead_ += take;
    return take;
  }
  uint32_t have = 0;
  while (have < size) {
    const int32_t got = read_(context_, bytes + have, size - have);
    // A callback claiming more than it was asked for counts as a failure; accepting it would push
    // have past size and wrap the next size - have. On this path bytesRead_ stays where it was
    // before the call.
    if (got < 0 || static_cast<uint32_t>(got) > size - have) return -1;
    if (got == 0) break;
    have += static_cast<uint32_t>(got);
  }
  bytesRead_ += have;
  return have;
}

CutReason CutRecordReader::ReadHeader(CutHeader* header) {
  uint8_t bytes[CUT_HEADER_BYTES];
  const int64_t got = ReadFully(bytes, CUT_HEADER_BYTES);
  if (got < 0) return CutReason::kReadFailed;
  if (got == 0) return CutReason::kEmptyFile;
  if (got < CUT_HEADER_BYTES) return CutReason::kShortHeader;
  return CheckCutHeader(std::span<const uint8_t, CUT_HEADER_BYTES>(bytes), header);
}

CutReason CutRecordReader::NextRecord(std::span<const uint8_t>* record) {
  uint8_t countBytes[2];
  const int64_t got = ReadFully(countBytes, 2);
  if (got < 0) return CutReason::kReadFailed;
  if (got == 0) return anyRecord_ ? CutReason::kEndsBetweenLines : CutReason::kHeaderAlone;
  if (got < 2) return CutReason::kEndsInLine;
  const uint32_t count = LoadLe16(countBytes);
  if (count == 0) return CutReason::kZeroByteCount;
  if (read_ == nullptr) {
    if (file_.size() - bytesRead_ < count) {
      // The record is cut off, so the position moves to the file's end and bytesRead() reports the
      // whole size, as after a callback read that met the end. With 10 bytes, 8 read and a count
      // of 5, the 2 left are too few and bytesRead_ becomes 10.
      bytesRead_ = file_.size();
      return CutReason::kEndsInLine;
    }
    *record = file_.subspan(static_cast<size_t>(bytesRead_), count);
    bytesRead_ += count;
    anyRecord_ = true;
    return CutReason::kNone;
  }
  if (buffer_ == nullptr) {
    // Allocated once at the largest record size and reused, so any 16-bit count fits and each call
    // overwrites the record handed out before. Over memory no buffer is needed, as records point
    // into the caller's span.
    buffer_ = static_cast<uint8_t*>(std::malloc(CUT_MAX_LINE_BYTES));
    if (buffer_ == nullptr) return CutReason::kNoMemory;
  }
  const int64_t have = ReadFully(buffer_, count);
  if (have < 0) return CutReason::kReadFailed;
  if (have < count) return CutReason::kEndsInLine;
  *record = std::span<const uint8_t>(buffer_, count);
  anyRecord_ = true;
  return CutReason::kNone;
}

CutRecordSplitter::~CutRecordSplitter() { std::free(pending_); }

bool CutRecordSplitter::Push(std::span<const uint8_t> bytes) {
  if (pending_ == nullptr && !stopped_) {
    // Room for a count and the longest record side by side, allocated at the first Push and kept
    // between calls, so a part may span several of them.
    pending_ = static_cast<uint8_t*>(std::malloc(2 + CUT_MAX_LINE_BYTES));
    stopped_ = pending_ == nullptr;
  }
  while (!bytes.empty() && !stopped_) {
    // The part being gathered: the header, a count, or a count and its record.
    const uint32_t need = !headerDone_ ? CUT_HEADER_BYTES
                          : have_ < 2  ? 2
                                       : 2 + LoadLe16(pending_);
    const auto take = static_cast<uint32_t>(std::min<size_t>(bytes.size(), need - have_));
    std::memcpy(pending_ + have_, bytes.data(), take);
    have_ += take;
    bytes = bytes.subspan(take);
    if (have_ < need) break;
    if (!headerDone_) {
      headerDone_ = true;
      width_ = LoadLe16(pending_);
      stopped_ = !header_(context_, std::span<const uint8_t>(pending_, CUT_HEADER_BYTES), width_);
      have_ = 0;
    } else if (need > 2 || LoadLe16(pending_) == 0) {
      // A nonzero count alone matches neither branch: have_ stays 2, and the next turn or the next
      // Push computes need again with the record included. For 03 00 AA BB 00, need is first 2,
      // then 5, and the callback gets the last three bytes. A count of 0 has nothing to wait for
      // and is handed on at once as an empty record.
      stopped_ = !record_(context_, std::span<const uint8_t>(pending_ + 2, need - 2));
      have_ = 0;
    }
  }
  return !stopped_;
}

namespace {

// The size of the packet at `position` of a line whose terminator is at
// `end`, with `room` pixels left to make, and its pixels in *pixels; 0 for
// a packet the decoder refuses. The one statement of the packet grammar's
// checks outside the decoder.
inline uint32_t PacketSize(const uint8_t* record, uint32_t position, uint32_t end, uint32_t room,
                           uint32_t* pixels) {
  // The caller keeps position below end. A size is at least 1, which leaves 0 free to mean
  // refusal.
  const uint8_t control = record[position];
  uint32_t size = 1;
  *pixels = 0;
  if (control & CUT_RUN_FLAG) {
    if (position + 1 >= end) return 0;  // the run's byte would be the terminator
    *pixels = control - CUT_RUN_FLAG;
    size = 2;
  } else if (control != 0) {
    // The literal's last byte is at position + control and must lie before the terminator. A
    // control of 3 at position 4 uses bytes 5 to 7: accepted when end is 8, refused when it is 7.
    if (position + control >= end) return 0;  // a literal byte would reach the terminator
    *pixels = control;
    size = 1u + control;
  }
  // Packets of no pixels still pass when room is 0, so empty packets and empty runs may follow a
  // full line.
  return *pixels > room ? 0 : size;
}

}  // namespace

CutPacketIterator::CutPacketIterator(std::span<const uint8_t> record, uint32_t width)
    : record_(record), width_(width) {
  const size_t count = record.size();
  // Either byte value may end a line. The size limit also makes the narrowing of end_ lossless.
  valid_ = count > 0 && count <= CUT_MAX_LINE_BYTES &&
           (record[count - 1] == 0x00 || record[count - 1] == CUT_RUN_FLAG);
  end_ = valid_ ? static_cast<uint32_t>(count - 1) : 0;
}

bool CutPacketIterator::Next(CutPacket* packet) {
  if (!valid_ || position_ >= end_) return false;
  uint32_t pixels = 0;
  // PacketSize refuses more pixels than the room left, so produced_ never exceeds width_ and the
  // subtraction cannot wrap.
  const uint32_t size = PacketSize(record_.data(), position_, end_, width_ - produced_, &pixels);
  if (size == 0) {
    // Tells a refusal apart from the ordinary end, where valid_ stays true, and makes every later
    // call return false.
    valid_ = false;
    return false;
  }
  const uint8_t control = record_[position_];
  CutPacket found{CutPacketKind::kEmpty, position_, pixels, 0};
  if (control & CUT_RUN_FLAG) {
    found.kind = pixels == 0 ? CutPacketKind::kEmptyRun : CutPacketKind::kRun;
    found.value = record_[position_ + 1];
  } else if (control != 0) {
    found.kind = CutPacketKind::kLiteral;
  }
  produced_ += pixels;
  position_ += size;
  *packet = found;
  return true;
}

uint32_t PortableCutLineCount(std::span<const uint8_t> record, uint32_t width) {
  const auto count = static_cast<uint32_t>(record.size());
  // A zero before the terminator is only a candidate, since it may be a literal's pixel or a run's
  // value; the walk below decides. In 01 07 00 00 the literal ends at position 2, the zero is an
  // empty packet and the result is 3. In 02 07 00 00 the literal takes that zero, the walk stops
  // at 3 and the count stays 4.
  if (count < 2 || count > CUT_MAX_LINE_BYTES || record[count - 2] != 0x00) return count;
  const uint8_t terminator = record[count - 1];
  if (terminator != 0x00 && terminator != CUT_RUN_FLAG) return count;
  // The packets walked as CutPacketIterator walks them, without its records.
  const uint32_t end = count - 1;
  uint32_t position = 0, produced = 0, pixels = 0;
  while (position < end - 1) {
    const uint32_t size = PacketSize(record.data(), position, end, width - produced, &pixels);
    if (size == 0) return count;
    produced += pixels;
    position += size;
  }
  // Droppable when the walk stops exactly at the empty packet before the terminator.
  return position == end - 1 ? count - 1 : count;
}

CutFinding CheckCutFile(CutRecordReader& reader) {
  CutFinding finding;
  finding.reason = reader.ReadHeader(&finding.header);
  finding.fileBytes = reader.bytesRead();
  if (finding.reason != CutReason::kNone) return finding;
  const uint32_t width = finding.header.width;
  // One line's buffer serves the whole file. The header check has ruled out a width of 0, so null
  // here means that memory ran out.
  HeapBlock<uint8_t[]> line(static_cast<uint8_t*>(std::malloc(width)));
  if (!line) {
    finding.reason = CutReason::kNoMemory;
    return finding;
  }
  for (uint32_t index = 0; index < finding.header.height; ++index) {
    finding.line = index;
    std::span<const uint8_t> record;
    CutReason reason = reader.NextRecord(&record);
    if (reason == CutReason::kNone &&
        !DecodeCutLine(static_cast<uint32_t>(record.size()), record.data(), line.get(), width)) {
      reason = CutReason::kLineDoesNotDecode;
    }
    if (reason != CutReason::kNone) {
      finding.reason = reason;
      finding.fileBytes = reader.bytesRead();
      return finding;
    }
  }
  // The line number has meaning only beside a failure, so a well-formed file reports 0.
  finding.line = 0;
  finding.fileBytes = reader.bytesRead();
  return finding;
}

bool ProbeCutFile(IoHandle handle, CutHeader* header, bool walk, CutFinding* finding) {
  CutFinding found;
  // Wrapped in a lambda so that each early return still reaches the copy into *finding below.
  const bool wellFormed = [&] {
    if (IoOpenFailed(handle) || header == nullptr) {
      found.reason = CutReason::kReadFailed;
      return false;
    }
    IoSeek(handle, 0, IO_SEEK_SET);
    uint8_t bytes[CUT_HEADER_BYTES];
    const int32_t got = IoRead(handle, bytes, CUT_HEADER_BYTES);
    // A failed read is reported as kShortHeader with 0 bytes, because only a count of exactly 0
    // means an empty file.
    if (got != static_cast<int32_t>(CUT_HEADER_BYTES)) {
      found.reason = got == 0 ? CutReason::kEmptyFile : CutReason::kShortHeader;
      found.fileBytes = got > 0 ? static_cast<uint64_t>(got) : 0;
      return false;
    }
    found.reason = CheckCutHeader(std::span<const uint8_t, CUT_HEADER_BYTES>(bytes), header);
    found.header = *header;
    if (found.reason != CutReason::kNone || !walk) return found.reason == CutReason::kNone;
    // Relies on the file position the header read left, just after the header.
    CutLineWalker lines(handle);
    for (uint32_t line = 0; line < header->height; ++line) {
      found.line = line;
      if (!lines.Next()) {
        found.reason = lines.countBytesRead() == 0 ? (line == 0 ? CutReason::kHeaderAlone
                                                       : CutReason::kEndsBetweenLines)
                       : lines.countBytesRead() == 1 ? CutReason::kEndsInLine
                                            : CutReason::kZeroByteCount;
        return false;
      }
      if (!lines.Skip()) {
        found.reason = CutReason::kEndsInLine;
        return false;
      }
    }
    found.line = 0;
    return true;
  }();
  if (finding != nullptr) *finding = found;
  return wellFormed;
}

bool CutLineWalker::Next() {
  uint8_t countBytes[2];
  // Cleared first, so count() is 0 after a Next that could not read a whole count.
  count_ = 0;
  if (records_ != nullptr) {
    countBytesRead_ = static_cast<uint32_t>(size_ - at_ < 2 ? size_ - at_ : 2);
    if (countBytesRead_ < 2) return false;
    std::memcpy(countBytes, records_ + at_, 2);
    at_ += 2;
  } else {
    const int32_t got = IoRead(file_, countBytes, 2);
    countBytesRead_ = got > 0 ? static_cast<uint32_t>(got) : 0;
    if (got != 2) return false;
  }
  count_ = LoadLe16(countBytes);
  return count_ != 0;
}

bool CutLineWalker::Read(uint8_t* bytes) {
  if (records_ == nullptr) {
    return IoRead(file_, bytes, static_cast<int32_t>(count_)) == static_cast<int32_t>(count_);
  }
  const uint8_t* held = Take();
  if (held != nullptr) std::memcpy(bytes, held, count_);
  return held != nullptr;
}

bool CutLineWalker::Skip() {
  // The new position is a 32-bit word: past 2 GiB it reads as negative.
  // Only -1 is a failure, and 0 cannot follow a seek forward past the header.
  if (records_ == nullptr) {
    const int32_t position = IoSeek(file_, static_cast<int32_t>(count_), IO_SEEK_CURRENT);
    return position != -1 && position != 0;
  }
  return Take() != nullptr;
}

const uint8_t* CutLineWalker::Take() {
  // Comparing with what is left avoids an overflowing sum, and a refusal leaves at_ unmoved.
  // count_ is not cleared on success, so a second Take, Read or Skip for the same Next would
  // consume the following record's bytes.
  if (records_ == nullptr || size_ - at_ < count_) return nullptr;
  const uint8_t* held = records_ + at_;
  at_ += count_;
  return held;
}

bool WalkCutLines(const uint8_t* records, size_t size, uint32_t height, CutLineVisitor visit,
                  void* context) {
  CutLineWalker lines(records, size);
  for (uint32_t index = 0; index < height; ++index) {
    const uint8_t* encoded = lines.Next() ? lines.Take() : nullptr;
    // The null test comes first, so visit never sees a missing record. A height of 0 returns true
    // without a visit.
    if (encoded == nullptr || !visit(context, CutLineRecord{index, lines.count(), encoded})) {
      return false;
    }
  }
  return true;
}

}  // namespace cut

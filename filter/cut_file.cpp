#include "filter/cut_file.h"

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
  if (header != nullptr) *header = read;
  if (read.width == 0) return CutReason::kZeroWidth;
  if (read.height == 0) return CutReason::kZeroHeight;
  if (read.reserved != 0) return CutReason::kReservedNotZero;
  return CutReason::kNone;
}

CutRecordReader::~CutRecordReader() { std::free(buffer_); }

int64_t CutRecordReader::ReadFully(uint8_t* bytes, uint32_t size) {
  if (read_ == nullptr) {
    const uint64_t left = file_.size() - bytesRead_;
    const uint32_t take = left < size ? static_cast<uint32_t>(left) : size;
    std::memcpy(bytes, file_.data() + bytesRead_, take);
    bytesRead_ += take;
    return take;
  }
  uint32_t have = 0;
  while (have < size) {
    const int32_t got = read_(context_, bytes + have, size - have);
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
  if (got == 0) return CutReason::kEndsBetweenLines;
  if (got < 2) return CutReason::kEndsInLine;
  const uint32_t count = LoadLe16(countBytes);
  if (count == 0) return CutReason::kZeroByteCount;
  if (read_ == nullptr) {
    if (file_.size() - bytesRead_ < count) {
      bytesRead_ = file_.size();
      return CutReason::kEndsInLine;
    }
    *record = file_.subspan(static_cast<size_t>(bytesRead_), count);
    bytesRead_ += count;
    return CutReason::kNone;
  }
  if (buffer_ == nullptr) {
    buffer_ = static_cast<uint8_t*>(std::malloc(CUT_MAX_LINE_BYTES));
    if (buffer_ == nullptr) return CutReason::kNoMemory;
  }
  const int64_t have = ReadFully(buffer_, count);
  if (have < 0) return CutReason::kReadFailed;
  if (have < count) return CutReason::kEndsInLine;
  *record = std::span<const uint8_t>(buffer_, count);
  return CutReason::kNone;
}

CutPacketIterator::CutPacketIterator(std::span<const uint8_t> record, uint32_t width)
    : record_(record), width_(width) {
  const size_t count = record.size();
  valid_ = count > 0 && count <= CUT_MAX_LINE_BYTES &&
           (record[count - 1] == 0x00 || record[count - 1] == CUT_RUN_FLAG);
  end_ = valid_ ? static_cast<uint32_t>(count - 1) : 0;
}

bool CutPacketIterator::Next(CutPacket* packet) {
  if (!valid_ || position_ >= end_) return false;
  const uint8_t control = record_[position_];
  CutPacket found{CutPacketKind::kEmpty, position_, 0, 0};
  uint32_t size = 1;
  if (control & CUT_RUN_FLAG) {
    // The run's byte would be the terminator.
    if (position_ + 1 >= end_) return valid_ = false;
    found.pixels = control - CUT_RUN_FLAG;
    found.kind = found.pixels == 0 ? CutPacketKind::kEmptyRun : CutPacketKind::kRun;
    found.value = record_[position_ + 1];
    size = 2;
  } else if (control != 0) {
    // A literal byte would reach the terminator.
    if (position_ + control >= end_) return valid_ = false;
    found.kind = CutPacketKind::kLiteral;
    found.pixels = control;
    size = 1 + control;
  }
  if (found.pixels > width_ - produced_) return valid_ = false;
  produced_ += found.pixels;
  position_ += size;
  *packet = found;
  return true;
}

uint32_t PortableCutLineCount(std::span<const uint8_t> record, uint32_t width) {
  const auto count = static_cast<uint32_t>(record.size());
  if (count < 2 || record[count - 2] != 0x00) return count;
  CutPacketIterator packets(record, width);
  CutPacket packet{};
  bool emptyLast = false;
  while (packets.Next(&packet)) {
    emptyLast = packet.kind == CutPacketKind::kEmpty && packet.offset == count - 2;
  }
  return packets.valid() && emptyLast ? count - 1 : count;
}

CutFinding CheckCutFile(CutRecordReader& reader) {
  CutFinding finding;
  finding.reason = reader.ReadHeader(&finding.header);
  finding.fileBytes = reader.bytesRead();
  if (finding.reason != CutReason::kNone) return finding;
  const uint32_t width = finding.header.width;
  HeapBlock<uint8_t[]> line(static_cast<uint8_t*>(std::malloc(width)));
  if (!line) {
    finding.reason = CutReason::kNoMemory;
    return finding;
  }
  for (uint32_t index = 0; index < finding.header.height; ++index) {
    finding.line = index;
    std::span<const uint8_t> record;
    CutReason reason = reader.NextRecord(&record);
    if (reason == CutReason::kEndsBetweenLines && index == 0) reason = CutReason::kHeaderAlone;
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
  finding.line = 0;
  finding.fileBytes = reader.bytesRead();
  return finding;
}

bool ProbeCutFile(IoHandle handle, CutHeader* header, bool walk) {
  if (IoOpenFailed(handle) || header == nullptr) return false;
  IoSeek(handle, 0, IO_SEEK_SET);
  uint8_t bytes[CUT_HEADER_BYTES];
  if (IoRead(handle, bytes, CUT_HEADER_BYTES) != static_cast<int32_t>(CUT_HEADER_BYTES)) {
    return false;
  }
  if (CheckCutHeader(std::span<const uint8_t, CUT_HEADER_BYTES>(bytes), header) != CutReason::kNone) {
    return false;
  }
  if (!walk) return true;
  CutLineWalker lines(handle);
  for (uint32_t line = 0; line < header->height; ++line) {
    if (!lines.Next() || !lines.Skip()) return false;
  }
  return true;
}

bool CutLineWalker::Next() {
  uint8_t countBytes[2];
  if (records_ != nullptr) {
    if (size_ - at_ < 2) return false;
    std::memcpy(countBytes, records_ + at_, 2);
    at_ += 2;
  } else if (IoRead(file_, countBytes, 2) != 2) {
    return false;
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
    if (encoded == nullptr || !visit(context, CutLineRecord{index, lines.count(), encoded})) {
      return false;
    }
  }
  return true;
}

}  // namespace cut

#include "bitmap/row_access.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "bitmap/block_pool.h"
#include "bitmap/compressed_store.h"
#include "bitmap/row_codec.h"
#include "bitmap/run_limits.h"
#include "bitmap/storage.h"
#include "runtime/file_io.h"
#include "runtime/heap_block.h"
#include "runtime/result.h"

namespace cut {

namespace {

// Bytes that hold one pixel, by depth: whole bytes for the byte-sized
// depths a record may have, two for 12, one for the packed depths (3, 5, 6
// and 7 may need a second one, decided per pixel) and for any other depth.
constexpr std::array<uint8_t, 65> kPixelByteCounts = [] {
  std::array<uint8_t, 65> counts{};
  for (int depth = 0; depth <= 64; ++depth) {
    if (depth == 12) {
      counts[depth] = 2;
    } else if (depth % 8 == 0 && depth != 0 && depth != 40 && depth != 56) {
      counts[depth] = static_cast<uint8_t>(depth / 8);
    } else {
      counts[depth] = 1;
    }
  }
  return counts;
}();
static_assert(kPixelByteCounts[1] == 1 && kPixelByteCounts[12] == 2 &&
              kPixelByteCounts[16] == 2 && kPixelByteCounts[24] == 3 &&
              kPixelByteCounts[48] == 6 && kPixelByteCounts[64] == 8 &&
              kPixelByteCounts[10] == 1 && kPixelByteCounts[40] == 1);

uint32_t PixelByteCount(int32_t depth, uint32_t pixel) {
  if (depth == 3 || depth == 5 || depth == 6 || depth == 7) {
    const uint32_t bit = static_cast<uint32_t>((static_cast<uint64_t>(pixel) * depth) % 8);
    return bit + static_cast<uint32_t>(depth) > 8 ? 2 : 1;
  }
  return depth >= 0 && depth <= 64 ? kPixelByteCounts[depth] : 1;
}

// The depth PixelBytes counts with: a depth outside the table counts as 8.
uint32_t CountedDepth(int32_t depth) {
  return IsSupportedDepth(depth) ? static_cast<uint32_t>(depth) : 8;
}

// Bytes of the data from the byte that holds `firstPixel` of `row` to the
// end of the last row; -1 when the record's geometry cannot be addressed or
// the row lies outside it. Every transfer is clipped to this, so that no
// request reads or writes past the data.
int64_t BytesFrom(const BitmapRecord* record, int32_t row, uint64_t skip) {
  if (record->height <= 0 || record->bytesPerLine <= 0) return -1;
  if (row < 0 || row >= record->height) return -1;
  const int64_t total = static_cast<int64_t>(record->height) * record->bytesPerLine;
  if (total > INT32_MAX) return -1;
  const int64_t rest = static_cast<int64_t>(record->height - row) * record->bytesPerLine;
  return static_cast<uint64_t>(rest) > skip ? rest - static_cast<int64_t>(skip) : 0;
}

uint64_t SkipBytes(const BitmapRecord* record, uint32_t firstPixel) {
  return static_cast<uint64_t>(firstPixel) * CountedDepth(record->bitsPerPixel) / 8;
}

int32_t Clip(int32_t bytes, int64_t available) {
  return static_cast<int32_t>(std::min<int64_t>(bytes, available));
}

RowSlot* SlotOf(BitmapRecord* record, int32_t row) {
  return StoreRows(StoreOf(record)) + row;
}

// Bytes a compressed request may cover from the byte of `firstPixel`:
// the rest of the rows, each of bytesPerLine bytes.
int64_t CompressedBytesFrom(const BitmapRecord* record, int32_t row, uint32_t firstPixel) {
  return BytesFrom(record, row, (firstPixel & ~7u) / 8);
}

uint32_t TileBytes(const TileTable* table, int32_t tile, const BitmapRecord* record) {
  const int32_t rows = tile + 1 < table->tileCount
                           ? table->rowsPerTile
                           : record->height - table->rowsPerTile * (table->tileCount - 1);
  return static_cast<uint32_t>(rows) * static_cast<uint32_t>(record->bytesPerLine);
}

// Which way a copy between a caller's buffer and a bitmap's data goes. The
// Get and Read operations copy out of the data, the Put and Write ones into
// it; each pair is one routine, so that their checks cannot drift apart.
enum class Transfer { FromData, ToData };

// The caller's buffer of a transfer. A transfer to the data only reads it.
uint8_t* BufferOf(const void* buffer) { return static_cast<uint8_t*>(const_cast<void*>(buffer)); }

// Moves `bytes` between the buffer and the tiles, from `skip` bytes into
// `row`, running on across row ends and tile boundaries.
void TiledCopy(BitmapRecord* record, uint8_t* buffer, int32_t row, uint64_t skip,
               int32_t bytes, Transfer way) {
  auto* table = static_cast<TileTable*>(record->data);
  if (table == nullptr || table->rowsPerTile <= 0 || bytes <= 0) return;
  bytes = Clip(bytes, BytesFrom(record, row, skip));
  if (bytes <= 0) return;
  TileEntry* tiles = TileEntries(table);
  int32_t tile = row / table->rowsPerTile;
  uint64_t offset = static_cast<uint64_t>(row % table->rowsPerTile) *
                        static_cast<uint32_t>(record->bytesPerLine) + skip;
  while (tile < table->tileCount && offset >= TileBytes(table, tile, record)) {
    offset -= TileBytes(table, tile, record);
    ++tile;
  }
  while (bytes > 0 && tile < table->tileCount) {
    const uint32_t piece =
        std::min<uint32_t>(static_cast<uint32_t>(bytes),
                           TileBytes(table, tile, record) - static_cast<uint32_t>(offset));
    uint8_t* address = tiles[tile].view + offset;
    if (way == Transfer::ToData) {
      std::memcpy(address, buffer, piece);
    } else {
      std::memcpy(buffer, address, piece);
    }
    buffer += piece;
    bytes -= static_cast<int32_t>(piece);
    offset = 0;
    ++tile;
  }
}

IoHandle FileOf(const BitmapRecord* record) { return static_cast<IoHandle>(record->handle); }

ResultCode SeekData(const BitmapRecord* record, int32_t offset) {
  return DefaultSeek(FileOf(record), offset, IO_SEEK_SET, 0) == offset ? RESULT_OK
                                                                       : RESULT_SEEK_FAILED;
}

HeapBlock<uint8_t[]> AllocateBuffer(int64_t bytes) {
  if (bytes <= 0 || bytes > INT32_MAX) return nullptr;
  return HeapBlock<uint8_t[]>(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1)));
}

// The scratch row of the run-list transfers: the caller's, or one from the
// heap that lives until the operation returns.
class ScratchRow {
 public:
  ScratchRow(uint8_t* given, const BitmapRecord* record)
      : owned_(given == nullptr ? AllocateBuffer(record->bytesPerLine) : nullptr),
        row_(given != nullptr ? given : owned_.get()) {}
  uint8_t* get() const { return row_; }

 private:
  HeapBlock<uint8_t[]> owned_;
  uint8_t* row_;
};

// Clamps a run-list transfer to the rows that exist. False: nothing to do,
// `*result` says what to return.
bool ClampRows(const BitmapRecord* record, int32_t firstRow, int32_t* rowCount,
               ResultCode* result) {
  *result = RESULT_OK;
  if (*rowCount == 0) return false;
  if (*rowCount < 0 || firstRow < 0 || firstRow > record->height) {
    *result = RESULT_BAD_PARAMETER;
    return false;
  }
  if (*rowCount > record->height - firstRow) {
    if (firstRow == record->height) return false;
    *rowCount = record->height - firstRow;
  }
  return true;
}

// A packet can be stored as a row only when its runs cover exactly the
// row's pixels (anything else would send the decoder past the packet) and
// it has no more words than the longest list of a row.
bool PacketFitsRow(const uint8_t* packet, int32_t width) {
  const int32_t words = RunPacketWordCount(packet);
  if (words <= 0 || static_cast<uint32_t>(words) > MaxRunWords(static_cast<uint32_t>(width))) {
    return false;
  }
  const uint16_t* runs = RunPacketWords(packet);
  int64_t pixels = 0;
  for (int32_t i = 0; i < words; ++i) pixels += runs[i];
  return pixels == width;
}

// The packet after one whose count has been checked or that was written here.
const uint8_t* NextPacket(const uint8_t* packet) {
  return NextRunPacket(packet, static_cast<uint32_t>(RunPacketWordCount(packet)));
}

// Ends the accesses of a copy, the source first.
class AccessPair {
 public:
  AccessPair(BitmapRecord* source, BitmapRecord* destination)
      : source_(source), destination_(destination),
        sourceLocked_(BeginBitmapAccess(source)),
        destinationLocked_(BeginBitmapAccess(destination)) {}
  ~AccessPair() {
    EndBitmapAccess(source_, sourceLocked_);
    EndBitmapAccess(destination_, destinationLocked_);
  }
  AccessPair(const AccessPair&) = delete;
  AccessPair& operator=(const AccessPair&) = delete;

 private:
  BitmapRecord* source_;
  BitmapRecord* destination_;
  bool sourceLocked_;
  bool destinationLocked_;
};

// The result of a row write that had to take `bytes` bytes: a failure's
// own code, RESULT_WRITE_FAILED for a short write (0 bytes included),
// RESULT_OK when the whole row went.
ResultCode WholeRowWritten(int32_t written, int32_t bytes) {
  if (written < 0) return static_cast<ResultCode>(written);
  return written == bytes ? RESULT_OK : RESULT_WRITE_FAILED;
}

bool SameGeometry(const BitmapRecord* a, const BitmapRecord* b) {
  return a->width == b->width && a->height == b->height &&
         a->bitsPerPixel == b->bitsPerPixel && a->bytesPerLine == b->bytesPerLine;
}

}  // namespace

int32_t RowOffset(BitmapRecord* record, int32_t row) {
  if (row == record->cachedRow) return record->cachedRowOffset;
  const uint32_t line = static_cast<uint32_t>(record->bytesPerLine);
  uint32_t offset = static_cast<uint32_t>(record->cachedRowOffset);
  if (row == record->cachedRow + 1) {
    offset += line;
  } else if (row == record->cachedRow - 1) {
    offset -= line;
  } else {
    offset = static_cast<uint32_t>(row) * line;
  }
  record->cachedRowOffset = static_cast<int32_t>(offset);
  record->cachedRow = row;
  return record->cachedRowOffset;
}

// The sum stays below 2^31 for the rows and pixels of a geometry that
// CheckGeometry accepts (the whole image within INT32_MAX bytes); for any
// other, ReadAt and WriteAt refuse or clip the offset before any access.
int32_t PixelOffset(BitmapRecord* record, int32_t row, uint32_t pixel) {
  return static_cast<int32_t>(static_cast<uint32_t>(RowOffset(record, row)) +
                              PixelBytes(record->bitsPerPixel, pixel));
}

namespace {

// ReadAt and WriteAt: the bytes moved, clipped to the end of the data.
int32_t CopyAt(BitmapRecord* record, uint8_t* buffer, int32_t offset, int32_t bytes,
               Transfer way) {
  if (offset < 0 || bytes < 0) return RESULT_BAD_PARAMETER;
  const int64_t total = BytesFrom(record, 0, 0);
  const int32_t count = Clip(bytes, std::max<int64_t>(total - offset, 0));
  if (record->flags & BITMAP_MEMORY) {
    if (record->data == nullptr || total < 0) return RESULT_NO_MEMORY;
    if (count > 0) {
      uint8_t* data = static_cast<uint8_t*>(record->data) + offset;
      if (way == Transfer::ToData) {
        std::memcpy(data, buffer, count);
      } else {
        std::memcpy(buffer, data, count);
      }
    }
    return count;
  }
  if (record->flags & BITMAP_DISK) {
    if (total < 0) return RESULT_BAD_PARAMETER;
    // A write of 0 bytes would cut the file off at the offset.
    if (count == 0 && way == Transfer::ToData) return 0;
    if (SeekData(record, offset) != RESULT_OK) return RESULT_SEEK_FAILED;
    if (way == Transfer::ToData) {
      const int32_t written = DefaultWrite(FileOf(record), buffer, count, 0);
      return written == -1 ? RESULT_WRITE_FAILED : written;
    }
    const int32_t read = DefaultRead(FileOf(record), buffer, count, 0);
    return read == -1 ? RESULT_READ_FAILED : read;
  }
  return RESULT_NO_MEMORY;
}

// GetRowPart and PutRowPart: the bytes moved, clipped to the end of the
// data, or a failure.
int32_t CopyRowPart(BitmapRecord* record, uint8_t* buffer, int32_t row, uint32_t firstPixel,
                    int32_t bytes, Transfer way) {
  if (record == nullptr) return RESULT_BAD_BITMAP;
  if (bytes < 0) return RESULT_BAD_PARAMETER;
  if (record->flags & BITMAP_COMPRESSED) {
    const int64_t available = CompressedBytesFrom(record, row, firstPixel);
    if (record->data == nullptr) return RESULT_NO_MEMORY;
    if (available < 0 || (firstPixel & ~7u) >= static_cast<uint32_t>(record->width)) {
      return RESULT_BAD_PARAMETER;
    }
    bytes = Clip(bytes, available);
    if (bytes == 0) return 0;
    RowSlot* slot = SlotOf(record, row);
    if (way == Transfer::FromData) {
      return GetCompressedRowPart(record, buffer, slot, firstPixel, bytes);
    }
    const int32_t result = PutCompressedRowPart(record, buffer, slot, firstPixel, bytes);
    record->dataSize = static_cast<int32_t>(StoreOf(record)->pool->poolSize);
    return result;
  }
  const uint64_t skip = SkipBytes(record, firstPixel);
  const int64_t available = BytesFrom(record, row, skip);
  if (available < 0) return RESULT_BAD_PARAMETER;
  bytes = Clip(bytes, available);
  if (record->flags & BITMAP_TILED) {
    if (record->data == nullptr) return RESULT_NO_MEMORY;
    TiledCopy(record, buffer, row, skip, bytes, way);
    return bytes;
  }
  if (bytes == 0) return 0;
  return CopyAt(record, buffer, PixelOffset(record, row, firstPixel), bytes, way);
}

}  // namespace

int32_t ReadAt(BitmapRecord* record, void* buffer, int32_t offset, int32_t bytes) {
  return CopyAt(record, BufferOf(buffer), offset, bytes, Transfer::FromData);
}

int32_t WriteAt(BitmapRecord* record, const void* buffer, int32_t offset, int32_t bytes) {
  return CopyAt(record, BufferOf(buffer), offset, bytes, Transfer::ToData);
}

uint8_t* TiledAddress(BitmapRecord* record, int32_t row, uint32_t pixel) {
  auto* table = static_cast<TileTable*>(record->data);
  if (table == nullptr || table->rowsPerTile <= 0 || row < 0 || row >= record->height) {
    return nullptr;
  }
  const int32_t tile = row / table->rowsPerTile;
  if (tile >= table->tileCount) return nullptr;
  return TileEntries(table)[tile].view +
         static_cast<uint32_t>(row % table->rowsPerTile) *
             static_cast<uint32_t>(record->bytesPerLine) +
         PixelBytes(record->bitsPerPixel, pixel);
}

void ReadTiled(BitmapRecord* record, void* buffer, int32_t row, uint32_t firstPixel,
               int32_t bytes) {
  TiledCopy(record, BufferOf(buffer), row, SkipBytes(record, firstPixel), bytes,
            Transfer::FromData);
}

void WriteTiled(BitmapRecord* record, const void* buffer, int32_t row, uint32_t firstPixel,
                int32_t bytes) {
  TiledCopy(record, BufferOf(buffer), row, SkipBytes(record, firstPixel), bytes,
            Transfer::ToData);
}

int32_t GetRowPart(BitmapRecord* record, void* buffer, int32_t row, uint32_t firstPixel,
                   int32_t bytes) {
  return CopyRowPart(record, BufferOf(buffer), row, firstPixel, bytes, Transfer::FromData);
}

int32_t GetRow(BitmapRecord* record, void* buffer, int32_t row, int32_t bytes) {
  return GetRowPart(record, buffer, row, 0, bytes);
}

int32_t PutRowPart(BitmapRecord* record, const void* buffer, int32_t row, uint32_t firstPixel,
                   int32_t bytes) {
  return CopyRowPart(record, BufferOf(buffer), row, firstPixel, bytes, Transfer::ToData);
}

int32_t PutRow(BitmapRecord* record, const void* buffer, int32_t row, int32_t bytes) {
  return PutRowPart(record, buffer, row, 0, bytes);
}

ResultCode GetPixelBytes(BitmapRecord* record, uint8_t* out, int32_t row, uint32_t pixel) {
  if (record == nullptr) return RESULT_BAD_BITMAP;
  if (BytesFrom(record, row, 0) < 0 || pixel >= static_cast<uint32_t>(record->width)) {
    return RESULT_BAD_PARAMETER;
  }
  if (record->flags & BITMAP_COMPRESSED) {
    if (record->data == nullptr) return RESULT_NO_MEMORY;
    const uint32_t base = pixel & ~7u;
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(record->width) - base, 8);
    return GetCompressedPixelByte(RowRuns(record, row), out, pixel, count);
  }
  const int32_t offset = PixelOffset(record, row, pixel);
  const uint32_t count = PixelByteCount(record->bitsPerPixel, pixel);
  if (record->flags & BITMAP_MEMORY) {
    const uint8_t* source = (record->flags & BITMAP_TILED)
                                ? TiledAddress(record, row, pixel)
                                : (record->data != nullptr
                                       ? static_cast<uint8_t*>(record->data) + offset
                                       : nullptr);
    if (source == nullptr) return RESULT_NO_MEMORY;
    std::memcpy(out, source, count);
    return RESULT_OK;
  }
  if (record->flags & BITMAP_DISK) {
    if (SeekData(record, offset) != RESULT_OK) return RESULT_SEEK_FAILED;
    if (DefaultRead(FileOf(record), out, static_cast<int32_t>(count), 0) == -1) {
      return RESULT_READ_FAILED;
    }
    return RESULT_OK;
  }
  return RESULT_NO_MEMORY;
}

int32_t EncodePlainRow(BitmapRecord* record, uint8_t* buffer, uint8_t* packet, int32_t row,
                       uint32_t firstPixel, uint32_t pixelCount) {
  const auto width = static_cast<uint32_t>(record->width);
  if (firstPixel >= width) return RESULT_BAD_PARAMETER;
  const uint32_t n = std::min(width - firstPixel, pixelCount);
  const uint32_t p = firstPixel % 8;
  const auto bytes = static_cast<int32_t>((static_cast<uint64_t>(n) + p + 7) / 8);
  const int32_t read = GetRowPart(record, buffer, row, firstPixel, bytes);
  if (read < 0) return read;
  // A short read (a short disk file) counts as 0-pixels, never as stale bytes.
  if (read < bytes) std::memset(buffer + read, 0, static_cast<size_t>(bytes - read));
  if (p != 0) buffer[0] &= kLowBitsMask[p];

  // The first run starts at -p: the p cleared pixels before firstPixel
  // extend it and cancel out.
  uint16_t* const runs = RunPacketWords(packet);
  uint16_t* end = runs;
  uint32_t nextColour = RUN_COLOUR_WHITE;
  EncodeBitsToRuns(&end, &nextColour, 0u - p, RUN_COLOUR_WHITE, buffer, n + p, 0, 0);
  SetRunPacketWordCount(packet, static_cast<int32_t>(end - runs));
  return static_cast<int32_t>(pixelCount);
}

ResultCode GetRowRuns(BitmapRecord* record, uint8_t* buffer, uint8_t* packets, int32_t firstRow,
                      int32_t rowCount) {
  if (record == nullptr) return RESULT_BAD_BITMAP;
  ResultCode result;
  if (!ClampRows(record, firstRow, &rowCount, &result)) return result;
  if (record->flags & BITMAP_COMPRESSED) {
    if (record->data == nullptr) return RESULT_NO_MEMORY;
    return CopyRunListsOut(record, packets, SlotOf(record, firstRow), rowCount);
  }
  ScratchRow scratch(buffer, record);
  if (scratch.get() == nullptr) return RESULT_NO_MEMORY;
  uint8_t* packet = packets;
  for (int32_t row = firstRow; row < firstRow + rowCount; ++row) {
    const int32_t pixels = EncodePlainRow(record, scratch.get(), packet, row, 0,
                                          static_cast<uint32_t>(record->width));
    if (pixels != record->width) {
      return pixels < 0 ? static_cast<ResultCode>(pixels) : RESULT_WRITE_FAILED;
    }
    packet = NextRunPacket(packet, static_cast<uint32_t>(RunPacketWordCount(packet)));
  }
  return RESULT_OK;
}

ResultCode PutRowRuns(BitmapRecord* record, uint8_t* buffer, const uint8_t* packets,
                      int32_t firstRow, int32_t rowCount) {
  if (record == nullptr) return RESULT_BAD_BITMAP;
  ResultCode result;
  if (!ClampRows(record, firstRow, &rowCount, &result)) return result;
  const uint8_t* packet = packets;
  for (int32_t i = 0; i < rowCount; ++i) {
    if (!PacketFitsRow(packet, record->width)) return RESULT_BAD_PARAMETER;
    packet = NextPacket(packet);
  }
  if (record->flags & BITMAP_COMPRESSED) {
    if (record->data == nullptr) return RESULT_NO_MEMORY;
    result = StoreRunLists(record, packets, SlotOf(record, firstRow), rowCount);
    record->dataSize = static_cast<int32_t>(StoreOf(record)->pool->poolSize);
    return result;
  }
  ScratchRow scratch(buffer, record);
  if (scratch.get() == nullptr) return RESULT_NO_MEMORY;
  packet = packets;
  for (int32_t row = firstRow; row < firstRow + rowCount; ++row) {
    (void)DecodeRunList(RunPacketWords(packet), scratch.get(), 0,
                        static_cast<uint32_t>(record->width));
    const int32_t written = PutRowPart(record, scratch.get(), row, 0, record->bytesPerLine);
    if (const ResultCode stored = WholeRowWritten(written, record->bytesPerLine);
        stored != RESULT_OK) {
      return stored;
    }
    packet = NextPacket(packet);
  }
  return RESULT_OK;
}

ResultCode CopyBitmapData(BitmapRecord* destination, BitmapRecord* source) {
  if (destination == nullptr || source == nullptr || !(destination->flags & BITMAP_ALLOCATED) ||
      !(source->flags & BITMAP_ALLOCATED)) {
    return RESULT_BAD_BITMAP;
  }
  if (destination == source) return RESULT_OK;
  // Rows move one for one; a destination of another shape would be
  // written past its rows or read past the row buffer.
  if (!SameGeometry(destination, source)) return RESULT_BAD_BITMAP;

  AccessPair access(source, destination);
  const bool runLists =
      (source->flags & BITMAP_COMPRESSED) && (destination->flags & BITMAP_COMPRESSED);
  const int32_t rowBytes = source->bytesPerLine;
  HeapBlock<uint8_t[]> buffer = AllocateBuffer(
      runLists ? static_cast<int64_t>(MaxRunPacketBytes(static_cast<uint32_t>(source->width)))
               : rowBytes);
  if (buffer == nullptr) return RESULT_NO_MEMORY;

  for (int32_t row = 0; row < source->height; ++row) {
    if (runLists) {
      const ResultCode read = GetRowRuns(source, nullptr, buffer.get(), row, 1);
      if (read != RESULT_OK) return read;
      const ResultCode written = PutRowRuns(destination, nullptr, buffer.get(), row, 1);
      if (written != RESULT_OK) return written;
    } else {
      const int32_t read = GetRow(source, buffer.get(), row, rowBytes);
      if (read < 0) return static_cast<ResultCode>(read);
      // A short source (a short disk file) reads as 0 bytes beyond its end.
      std::memset(buffer.get() + read, 0, static_cast<size_t>(rowBytes - read));
      const int32_t written = PutRow(destination, buffer.get(), row, rowBytes);
      if (const ResultCode stored = WholeRowWritten(written, rowBytes); stored != RESULT_OK) {
        return stored;
      }
    }
  }
  return RESULT_OK;
}

}  // namespace cut

// Row access: every transform reads and writes pixel data through these
// operations and never looks at the storage itself. Results are byte counts
// when positive, result codes when negative. None of them locks: the caller
// brackets the whole operation with BeginBitmapAccess / EndBitmapAccess.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

// Reads `bytes` bytes of `row` from its start into `buffer`; the bytes read.
[[nodiscard]] int32_t GetRow(BitmapRecord* record, void* buffer, int32_t row, int32_t bytes);
// Reads `bytes` bytes of `row` from the byte that holds `firstPixel`.
[[nodiscard]] int32_t GetRowPart(BitmapRecord* record, void* buffer, int32_t row,
                                 uint32_t firstPixel, int32_t bytes);
// Writes `bytes` bytes from `buffer` to the start of `row`; the bytes written.
[[nodiscard]] int32_t PutRow(BitmapRecord* record, const void* buffer, int32_t row, int32_t bytes);
// Writes `bytes` bytes to `row` from the byte that holds `firstPixel`.
[[nodiscard]] int32_t PutRowPart(BitmapRecord* record, const void* buffer, int32_t row,
                                 uint32_t firstPixel, int32_t bytes);
// Copies the byte or bytes that hold one pixel into `out`.
[[nodiscard]] ResultCode GetPixelBytes(BitmapRecord* record, uint8_t* out, int32_t row,
                                       uint32_t pixel);
// Writes one run packet per row of a 1-bit bitmap into `packets`; `buffer`
// is an optional scratch row of bytesPerLine bytes (null: one from the heap).
[[nodiscard]] ResultCode GetRowRuns(BitmapRecord* record, uint8_t* buffer, uint8_t* packets,
                                    int32_t firstRow, int32_t rowCount);
// Stores rows of a 1-bit bitmap from run packets, refusing any packet that
// does not cover exactly a row or has more than MaxRunWords(width) words.
[[nodiscard]] ResultCode PutRowRuns(BitmapRecord* record, uint8_t* buffer, const uint8_t* packets,
                                    int32_t firstRow, int32_t rowCount);
// Encodes `pixelCount` pixels of a plain 1-bit row from `firstPixel` on as
// one packet, reading them through `buffer`; `pixelCount` or a failure.
[[nodiscard]] int32_t EncodePlainRow(BitmapRecord* record, uint8_t* buffer, uint8_t* packet,
                                     int32_t row, uint32_t firstPixel, uint32_t pixelCount);
// Copies every row of `source` into `destination`, which has its geometry;
// run lists move as packets when both are compressed.
[[nodiscard]] ResultCode CopyBitmapData(BitmapRecord* destination, BitmapRecord* source);
// The byte offset of `row` in the data, through the record's one-row cache.
[[nodiscard]] int32_t RowOffset(BitmapRecord* record, int32_t row);
// RowOffset(row) plus the bytes in front of `pixel` in its row.
[[nodiscard]] int32_t PixelOffset(BitmapRecord* record, int32_t row, uint32_t pixel);
// Reads bytes at a byte offset of memory or disk-file data; the bytes read.
[[nodiscard]] int32_t ReadAt(BitmapRecord* record, void* buffer, int32_t offset, int32_t bytes);
// Writes bytes at a byte offset of memory or disk-file data; the bytes written.
[[nodiscard]] int32_t WriteAt(BitmapRecord* record, const void* buffer, int32_t offset,
                              int32_t bytes);
// Reads `bytes` bytes of tiled data from the byte that holds `firstPixel`
// of `row`, across tile boundaries.
void ReadTiled(BitmapRecord* record, void* buffer, int32_t row, uint32_t firstPixel,
               int32_t bytes);
// Writes `bytes` bytes of tiled data from the byte that holds `firstPixel`.
void WriteTiled(BitmapRecord* record, const void* buffer, int32_t row, uint32_t firstPixel,
                int32_t bytes);
// The address of the byte that holds `pixel` of tiled data, or null.
uint8_t* TiledAddress(BitmapRecord* record, int32_t row, uint32_t pixel);

}  // namespace cut

// Row access: every transform reads and writes pixel data through these
// operations and never looks at the storage itself. Results are byte counts
// when positive, result codes when negative. None of them locks: the caller
// brackets the whole operation with BeginBitmapAccess / EndBitmapAccess.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/result.h"

namespace cut {

[[nodiscard]] int32_t GetRow(BitmapRecord* record, void* buffer, int32_t row, int32_t bytes);
[[nodiscard]] int32_t GetRowPart(BitmapRecord* record, void* buffer, int32_t row,
                                 uint32_t firstPixel, int32_t bytes);
[[nodiscard]] int32_t PutRow(BitmapRecord* record, const void* buffer, int32_t row, int32_t bytes);
[[nodiscard]] int32_t PutRowPart(BitmapRecord* record, const void* buffer, int32_t row,
                                 uint32_t firstPixel, int32_t bytes);
[[nodiscard]] ResultCode GetPixelBytes(BitmapRecord* record, uint8_t* out, int32_t row,
                                       uint32_t pixel);
[[nodiscard]] ResultCode GetRowRuns(BitmapRecord* record, uint8_t* buffer, uint8_t* packets,
                                    int32_t firstRow, int32_t rowCount);
[[nodiscard]] ResultCode PutRowRuns(BitmapRecord* record, uint8_t* buffer, const uint8_t* packets,
                                    int32_t firstRow, int32_t rowCount);
[[nodiscard]] int32_t EncodePlainRow(BitmapRecord* record, uint8_t* buffer, uint8_t* packet,
                                     int32_t row, uint32_t firstPixel, uint32_t pixelCount);
[[nodiscard]] ResultCode CopyBitmapData(BitmapRecord* destination, BitmapRecord* source);
[[nodiscard]] int32_t RowOffset(BitmapRecord* record, int32_t row);
[[nodiscard]] int32_t PixelOffset(BitmapRecord* record, int32_t row, uint32_t pixel);
[[nodiscard]] int32_t ReadAt(BitmapRecord* record, void* buffer, int32_t offset, int32_t bytes);
[[nodiscard]] int32_t WriteAt(BitmapRecord* record, const void* buffer, int32_t offset,
                              int32_t bytes);
void ReadTiled(BitmapRecord* record, void* buffer, int32_t row, uint32_t firstPixel,
               int32_t bytes);
void WriteTiled(BitmapRecord* record, const void* buffer, int32_t row, uint32_t firstPixel,
                int32_t bytes);
uint8_t* TiledAddress(BitmapRecord* record, int32_t row, uint32_t pixel);

}  // namespace cut

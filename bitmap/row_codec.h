// Run lists of compressed 1-bit rows, and every conversion between run
// lists and pixel bytes.
//
// A run list is a sequence of 16-bit lengths alternating 0-pixel and
// 1-pixel runs, always starting with a 0-run (possibly of length 0). Pixels
// are packed from bit 7; a colour is 0 or 0x80 (bit 7 of a byte whose first
// pixel has it). The lengths of a stored row add up to the width.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitmap/bitmap_record.h"
#include "bitmap/block_pool.h"
#include "bitmap/run_limits.h"
#include "runtime/result.h"

namespace cut {

inline constexpr uint32_t RUN_COLOUR_WHITE = 0;     // 0-pixels
inline constexpr uint32_t RUN_COLOUR_BLACK = 0x80;  // 1-pixels

// Constant tables, generated at compile time from their rules.
// kByteRunCounts[b]: runs of equal bits in b, read from bit 7 (1 to 8).
// kByteRunLengths[b]: their lengths in order, the remaining entries 0.
// kHighBitsMask[n]: the n highest bits set. kLowBitsMask[n]: 0xFF >> n.
extern const std::array<uint32_t, 256> kByteRunCounts;
extern const std::array<std::array<uint16_t, 8>, 256> kByteRunLengths;
extern const std::array<uint8_t, 8> kHighBitsMask;
extern const std::array<uint8_t, 8> kLowBitsMask;

// The words of a row without a block: `width` 0-pixels, split as a stored
// run would be (65535, 0, ..., rest).
constexpr uint32_t BlankRunWords(uint32_t width) {
  return width == 0 ? 1 : 1 + 2 * ((width - 1) / RUN_WORD_MAX);
}

// Rows in transit: a 32-bit word count, then that many 16-bit run lengths;
// the next packet follows directly.
struct RunPacketHeader {
  int32_t wordCount;
};

// A packet's word count, read and written through its unaligned header.
inline int32_t RunPacketWordCount(const uint8_t* packet) {
  RunPacketHeader header;
  std::memcpy(&header, packet, sizeof(header));
  return header.wordCount;
}
inline void SetRunPacketWordCount(uint8_t* packet, int32_t words) {
  const RunPacketHeader header{words};
  std::memcpy(packet, &header, sizeof(header));
}
// The run words after a packet's header.
inline const uint16_t* RunPacketWords(const uint8_t* packet) {
  return reinterpret_cast<const uint16_t*>(packet + sizeof(RunPacketHeader));
}
inline uint16_t* RunPacketWords(uint8_t* packet) {
  return reinterpret_cast<uint16_t*>(packet + sizeof(RunPacketHeader));
}
// The packet after one of `words` words (its count at least 0).
inline const uint8_t* NextRunPacket(const uint8_t* packet, uint32_t words) {
  return packet + sizeof(RunPacketHeader) + 2 * static_cast<size_t>(words);
}
inline uint8_t* NextRunPacket(uint8_t* packet, uint32_t words) {
  return packet + sizeof(RunPacketHeader) + 2 * static_cast<size_t>(words);
}

// Writes pixels `skip` to `skip` + `count` - 1 of a run list (null: a row of
// 0-pixels) into `out`, the first in bit 7 of byte 0; RESULT_OK always.
ResultCode DecodeRunList(const uint16_t* runs, uint8_t* out, uint32_t skip, uint32_t count);
// Appends at *cursor the runs of a first run of `firstValue` pixels of
// `colour`, then `bitCount` pixels of `data`, then `tailLength` pixels of
// `tailColour`; moves *cursor past them and gives the colour that follows.
void EncodeBitsToRuns(uint16_t** cursor, uint32_t* colourOut, uint32_t firstValue,
                      uint32_t colour, const uint8_t* data, uint32_t bitCount,
                      uint32_t tailLength, uint32_t tailColour);
// Decodes `bytes` bytes of rows from the byte that holds `firstPixel` of the
// row of `slot` on, running into the following rows; the bytes written.
[[nodiscard]] int32_t GetCompressedRowPart(BitmapRecord* record, uint8_t* buffer, RowSlot* slot,
                                           uint32_t firstPixel, int32_t bytes);
// Splices `bytes` bytes of pixels into the rows from `slot` on, from the byte
// that holds `firstPixel`; the bytes taken, or the splice's failure.
[[nodiscard]] int32_t PutCompressedRowPart(BitmapRecord* record, const uint8_t* buffer,
                                           RowSlot* slot, uint32_t firstPixel, int32_t bytes);
// Writes the byte that holds `pixel` (its first `count` pixels from the
// list, 0 for a row without a block) to out[0]; RESULT_OK always.
[[nodiscard]] ResultCode GetCompressedPixelByte(const uint16_t* runs, uint8_t* out, uint32_t pixel,
                                                uint32_t count);
// Replaces pixels `start` to `start` + `count` - 1 of a row with the first
// `count` pixels of `data`; RESULT_NO_MEMORY leaves the row as it was.
[[nodiscard]] ResultCode SpliceCompressedRow(BitmapRecord* record, RowSlot* slot,
                                             const uint8_t* data, uint32_t start, uint32_t count);
// Gives a row without a block its first list: 0-pixels, the span of
// `data`, 0-pixels.
[[nodiscard]] ResultCode StoreFirstRunList(BitmapRecord* record, RowSlot* slot, const uint8_t* data,
                                           uint32_t start, uint32_t count);
// Writes the lists of `rowCount` rows from `slots` on as packets.
[[nodiscard]] ResultCode CopyRunListsOut(BitmapRecord* record, uint8_t* packets,
                                         const RowSlot* slots, int32_t rowCount);
// Stores `rowCount` packets as the lists of the rows from `slots` on, each
// without inner 0-length runs; a row that fails keeps its previous list.
[[nodiscard]] ResultCode StoreRunLists(BitmapRecord* record, const uint8_t* packets, RowSlot* slots,
                                       int32_t rowCount);
// Reverses the pixels of one stored row in its list.
[[nodiscard]] ResultCode MirrorCompressedRow(BitmapRecord* record, int32_t row);

// Writes the BlankRunWords(width) words of a row without a block to `out`.
void WriteBlankRunList(uint16_t* out, uint32_t width);

// The run words of a row (null for a row without a block). Invalid after
// any call that may grow the pool.
const uint16_t* RowRuns(const BitmapRecord* record, int32_t row);

}  // namespace cut

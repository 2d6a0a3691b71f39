// Run-list quarter turn: a compressed 1-bit bitmap is turned without ever
// being expanded, by distributing the runs of each source row over the run
// lists of all destination rows.
//
// Invariant: each destination row's run list is built only by appending
// pairs (white run, black run) of at most 0x7FFF pixels each, then closed
// with its open runs. AppendTransposedRuns and FinishTransposedRows do this
// pixel by pixel in the pool; the turn itself produces the same words
// column by column outside the pool and stores each row once.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "bitmap/block_pool.h"
#include "runtime/result.h"

namespace cut {

// Longest run the transposition writes; a longer one continues after a run
// of length 0 of the other colour.
inline constexpr uint16_t TRANSPOSED_RUN_MAX = 0x7FFF;
// black value of an accumulator that has seen no 1-pixel since its white run opened.
inline constexpr uint16_t RUN_NOT_OPEN = 0xFFFF;
// Bytes of a destination row's first block: room for five pairs.
inline constexpr uint32_t TRANSPOSED_FIRST_BLOCK = 20;

// One destination row under construction.
struct RunAccumulator {
  uint16_t white;  // open run of 0-pixels
  uint16_t black;  // open run of 1-pixels after it; RUN_NOT_OPEN if none yet
  RowSlot* slot;   // the destination row's slot
};
static_assert(sizeof(RunAccumulator) == AbiOffset(8, 16));

// Fills the compressed destination (allocated by the caller, dimensions
// exchanged) with the turned runs of the compressed source. `direction` is
// the caller's (1: +90, 0: -90); it is inverted here for mirrored
// perspectives. RESULT_OK, RESULT_NO_MEMORY, RESULT_BAD_BITMAP for records
// that are not such a pair, or the progress callback's stopping value.
[[nodiscard]] ResultCode RotateRunListsQuarterTurn(BitmapRecord* source,
                                                   BitmapRecord* destination, int32_t direction,
                                                   uint32_t progressStart, uint32_t progressEnd);

// Adds one source row (wordCount run words, 0-run first) to the
// destination's height accumulators: source pixel x reaches accumulator x.
// Runs beyond the accumulators are ignored; pixels the runs do not reach
// count as 0-pixels. RESULT_OK, RESULT_NO_MEMORY, or RESULT_BAD_PARAMETER
// for missing arguments.
[[nodiscard]] ResultCode AppendTransposedRuns(BitmapRecord* destination,
                                              RunAccumulator* accumulators, const uint16_t* runs,
                                              uint32_t wordCount);

// Closes every destination row with its open runs; each row then holds at
// least one word. RESULT_OK, RESULT_NO_MEMORY or RESULT_BAD_PARAMETER.
[[nodiscard]] ResultCode FinishTransposedRows(BitmapRecord* destination,
                                              RunAccumulator* accumulators);

}  // namespace cut

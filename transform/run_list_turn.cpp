// Run-list quarter turn of compressed 1-bit bitmaps.
#include "transform/run_list_turn.h"

#include <algorithm>
#include <memory>
#include <new>

#include "bitmap/row_codec.h"
#include "runtime/result.h"
#include "transform/view_orientation.h"
#include "transform/progress.h"

namespace cut {
namespace {

// Appends the pair (a, b) to a destination row: a first block of 20 bytes,
// later blocks resized to the words they hold (the pool may move).
bool AppendPair(BlockPool** poolRef, RowSlot* slot, uint16_t a, uint16_t b) {
  int32_t words;
  uint32_t offset;
  if (slot->blockOffset == 0) {
    offset = PoolAllocate(poolRef, TRANSPOSED_FIRST_BLOCK);
    words = 2;
  } else {
    words = slot->wordCount + 2;
    offset = PoolResize(poolRef, static_cast<uint32_t>(slot->blockOffset),
                        2 * static_cast<uint32_t>(words));
  }
  if (offset == 0) return false;
  slot->blockOffset = static_cast<int32_t>(offset);
  slot->wordCount = words;
  uint16_t* w = BlockWords(*poolRef, offset);
  w[words - 2] = a;
  w[words - 1] = b;
  return true;
}

bool AddWhite(BlockPool** poolRef, RunAccumulator& acc) {
  if (acc.black == RUN_NOT_OPEN) {
    if (++acc.white == TRANSPOSED_RUN_MAX) {
      if (!AppendPair(poolRef, acc.slot, TRANSPOSED_RUN_MAX, 0)) return false;
      acc.white = 0;
    }
    return true;
  }
  // A 0-pixel after 1-pixels closes the pair and opens a new white run.
  if (!AppendPair(poolRef, acc.slot, acc.white, acc.black)) return false;
  acc.white = 1;
  acc.black = RUN_NOT_OPEN;
  return true;
}

bool AddBlack(BlockPool** poolRef, RunAccumulator& acc) {
  acc.black = acc.black == RUN_NOT_OPEN ? 1 : static_cast<uint16_t>(acc.black + 1);
  if (acc.black == TRANSPOSED_RUN_MAX) {
    if (!AppendPair(poolRef, acc.slot, acc.white, TRANSPOSED_RUN_MAX)) return false;
    acc.white = 0;
    acc.black = RUN_NOT_OPEN;
  }
  return true;
}

bool IsCompressedStore(const BitmapRecord* bitmap) {
  return bitmap != nullptr && (bitmap->flags & BITMAP_ALLOCATED) &&
         (bitmap->flags & BITMAP_COMPRESSED) && bitmap->bitsPerPixel == 1 &&
         bitmap->width > 0 && bitmap->height > 0 && bitmap->data != nullptr &&
         StoreOf(bitmap)->pool != nullptr;
}

// A row without a block is one run of `width` 0-pixels; a width above 65535
// is split into 65535-pixel runs joined by 0-length runs of 1-pixels.
struct BlankRow {
  std::unique_ptr<uint16_t[]> words;
  uint32_t count = 0;

  bool Build(uint32_t width) {
    count = BlankRunWords(width);
    words.reset(new (std::nothrow) uint16_t[count]);
    if (!words) return false;
    WriteBlankRunList(words.get(), width);
    return true;
  }
};

}  // namespace

int32_t AppendTransposedRuns(BitmapRecord* destination, RunAccumulator* accumulators,
                             const uint16_t* runs, uint32_t wordCount) {
  if (destination == nullptr || accumulators == nullptr || (runs == nullptr && wordCount != 0))
    return RESULT_BAD_PARAMETER;
  BlockPool** poolRef = &StoreOf(destination)->pool;
  const uint32_t total = static_cast<uint32_t>(destination->height);
  uint32_t k = 0;
  for (uint32_t w = 0; w < wordCount && k < total; ++w) {
    const uint32_t end = k + std::min<uint32_t>(runs[w], total - k);
    if ((w & 1) == 0) {
      for (; k < end; ++k)
        if (!AddWhite(poolRef, accumulators[k])) return RESULT_NO_MEMORY;
    } else {
      for (; k < end; ++k)
        if (!AddBlack(poolRef, accumulators[k])) return RESULT_NO_MEMORY;
    }
  }
  // A run list shorter than the row leaves 0-pixels, so that every
  // destination row still covers its whole width.
  for (; k < total; ++k)
    if (!AddWhite(poolRef, accumulators[k])) return RESULT_NO_MEMORY;
  return RESULT_OK;
}

int32_t FinishTransposedRows(BitmapRecord* destination, RunAccumulator* accumulators) {
  if (destination == nullptr || accumulators == nullptr) return RESULT_BAD_PARAMETER;
  BlockPool** poolRef = &StoreOf(destination)->pool;
  const uint32_t total = static_cast<uint32_t>(destination->height);
  for (uint32_t k = 0; k < total; ++k) {
    const RunAccumulator& acc = accumulators[k];
    RowSlot* slot = acc.slot;
    const bool closeBlack = acc.black != RUN_NOT_OPEN;
    uint32_t offset;
    int32_t words;
    if (slot->blockOffset == 0) {
      words = 0;
      offset = PoolAllocate(poolRef, 4);
    } else {
      words = slot->wordCount;
      offset = PoolResize(poolRef, static_cast<uint32_t>(slot->blockOffset),
                          2 * static_cast<uint32_t>(words) + 4);
    }
    if (offset == 0) return RESULT_NO_MEMORY;
    slot->blockOffset = static_cast<int32_t>(offset);
    uint16_t* w = BlockWords(*poolRef, offset);
    w[words] = acc.white;
    if (closeBlack) w[words + 1] = acc.black;
    slot->wordCount = words + (closeBlack ? 2 : 1);
  }
  return RESULT_OK;
}

int32_t RotateRunListsQuarterTurn(BitmapRecord* source, BitmapRecord* destination,
                                  int32_t direction, uint32_t progressStart,
                                  uint32_t progressEnd) {
  if (!IsCompressedStore(source) || !IsCompressedStore(destination) ||
      destination->width != source->height || destination->height != source->width)
    return RESULT_BAD_BITMAP;
  const uint32_t w = static_cast<uint32_t>(source->width);
  const uint32_t h = static_cast<uint32_t>(source->height);

  (void)ReservePoolSpace(destination, static_cast<uint32_t>(source->dataSize));

  std::unique_ptr<RunAccumulator[]> accumulators(new (std::nothrow) RunAccumulator[w]);
  BlankRow blank;
  if (!accumulators || !blank.Build(w)) return RESULT_NO_MEMORY;

  // f = 0 is the clockwise turn as stored: source row H-1 first, source
  // column x to destination row x. f = 1 the counter-clockwise one.
  const bool mirrored = IsMirroredPerspective(source->viewPerspective);
  const bool f = mirrored ? direction != 0 : direction == 0;
  RowSlot* destinationRows = StoreRows(StoreOf(destination));
  for (uint32_t k = 0; k < w; ++k) {
    accumulators[k] = RunAccumulator{0, RUN_NOT_OPEN, &destinationRows[f ? w - 1 - k : k]};
  }

  ProgressStepper progress(progressStart, progressEnd, h);
  if (int32_t r = progress.Start(); r != RESULT_OK) return r;
  CompressedStore* sourceStore = StoreOf(source);
  const RowSlot* sourceRows = StoreRows(sourceStore);
  for (uint32_t i = 0; i < h; ++i) {
    const RowSlot& slot = sourceRows[f ? i : h - 1 - i];
    int32_t r;
    if (slot.blockOffset != 0) {
      r = AppendTransposedRuns(destination, accumulators.get(),
                               BlockWords(sourceStore->pool, static_cast<uint32_t>(slot.blockOffset)),
                               slot.wordCount > 0 ? static_cast<uint32_t>(slot.wordCount) : 0);
    } else {
      r = AppendTransposedRuns(destination, accumulators.get(), blank.words.get(), blank.count);
    }
    if (r != RESULT_OK) return r;
    if (r = progress.Step(); r != RESULT_OK) return r;
  }

  const int32_t result = FinishTransposedRows(destination, accumulators.get());
  if (result == RESULT_OK) (void)TrimPool(destination);
  return result;
}

}  // namespace cut

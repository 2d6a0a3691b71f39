// Run-list quarter turn of compressed 1-bit bitmaps.
#include "transform/run_list_turn.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "bitmap/compressed_store.h"
#include "bitmap/row_codec.h"
#include "runtime/result.h"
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

// The quarter turn proper. Destination row k (accumulator k) collects
// source column k, one pixel per source row. Rather than stepping every
// accumulator for every source row, each column remembers where its current
// run of one colour began; a source row touches only the columns whose
// colour differs from the row before (found by merging the two rows'
// colour changes), and the run that ends there is applied to the
// accumulator at once, with exactly the pairs that pixel-by-pixel stepping
// would append. The pairs are gathered outside the pool in chunks; each
// destination row then gets one block of its final size.
class ColumnTransposer {
 public:
  explicit ColumnTransposer(uint32_t width)
      : width_(width),
        columns_(new (std::nothrow) Column[width]),
        words_(new (std::nothrow) ColumnWords[width]),
        previous_(new (std::nothrow) uint32_t[width + 1]),
        current_(new (std::nothrow) uint32_t[width + 1]) {
    if (!ok()) return;
    for (uint32_t k = 0; k < width; ++k) {
      columns_[k] = Column{0, 0, 0, nullptr, nullptr};
      words_[k] = ColumnWords{nullptr, nullptr, 0};
    }
  }

  ~ColumnTransposer() {
    while (slabs_ != nullptr) {
      Slab* previous = slabs_->previous;
      std::free(slabs_);
      slabs_ = previous;
    }
  }
  ColumnTransposer(const ColumnTransposer&) = delete;
  ColumnTransposer& operator=(const ColumnTransposer&) = delete;

  bool ok() const { return columns_ && words_ && previous_ && current_; }

  // Adds the next source row (wordCount run words, 0-run first; none: all
  // 0-pixels). Runs beyond the width are ignored and pixels the runs do not
  // reach are 0-pixels. False when memory runs out.
  bool AddRow(const uint16_t* runs, uint32_t wordCount) {
    const uint32_t changes = ColourChanges(runs, wordCount, current_.get());
    // Columns whose colour differs from the row before lie between
    // consecutive changes of either row; a change in both at the same place
    // cancels.
    const uint32_t* a = previous_.get();
    const uint32_t* aEnd = a + previousChanges_;
    const uint32_t* b = current_.get();
    const uint32_t* bEnd = b + changes;
    bool open = false;
    uint32_t from = 0;
    while (a != aEnd || b != bEnd) {
      uint32_t at;
      if (b == bEnd || (a != aEnd && *a < *b)) {
        at = *a++;
      } else if (a == aEnd || *b < *a) {
        at = *b++;
      } else {
        ++a;
        ++b;
        continue;
      }
      if (open && !FlipColumns(from, at)) return false;
      open = !open;
      from = at;
    }
    if (open && !FlipColumns(from, width_)) return false;
    std::swap(previous_, current_);
    previousChanges_ = changes;
    ++step_;
    return true;
  }

  // Closes every column's open runs and stores each destination row in one
  // block after any words the row held already. f = 1: column k is
  // destination row W-1-k. RESULT_OK or RESULT_NO_MEMORY.
  ResultCode Finish(BitmapRecord* destination, bool f) {
    for (uint32_t k = 0; k < width_; ++k) {
      if (!EndRun(columns_[k], step_)) return RESULT_NO_MEMORY;
    }
    RowSlot* rows = StoreRows(StoreOf(destination));
    BlockPool** poolRef = &StoreOf(destination)->pool;

    // Room for every new block at once, so that the pool grows at most once.
    uint64_t need = 0;
    for (uint32_t k = 0; k < width_; ++k) {
      const uint64_t bytes = (2 * uint64_t{FinalWords(k)} + 3) & ~uint64_t{3};
      if (rows[f ? width_ - 1 - k : k].blockOffset == 0) need += POOL_BLOCK_HEADER + bytes;
    }
    if (need > 0x7FFFFFFF) return RESULT_NO_MEMORY;
    const BlockPool* pool = *poolRef;
    if (pool->lastBlock == 0 || BlockAt(*poolRef, pool->lastBlock)->inUse ||
        BlockAt(*poolRef, pool->lastBlock)->dataBytes < need)
      (void)ReservePoolSpace(destination, static_cast<uint32_t>(need));

    for (uint32_t row = 0; row < width_; ++row) {
      const uint32_t k = f ? width_ - 1 - row : row;
      RowSlot* slot = &rows[row];
      const uint32_t held = slot->blockOffset != 0 ? static_cast<uint32_t>(slot->wordCount) : 0;
      const uint64_t total = uint64_t{held} + FinalWords(k);
      if (2 * total > 0x7FFF0000u) return RESULT_NO_MEMORY;
      const uint32_t bytes = static_cast<uint32_t>(2 * total);
      const uint32_t offset =
          slot->blockOffset == 0
              ? PoolAllocate(poolRef, bytes)
              : PoolResize(poolRef, static_cast<uint32_t>(slot->blockOffset), bytes);
      if (offset == 0) return RESULT_NO_MEMORY;
      slot->blockOffset = static_cast<int32_t>(offset);
      slot->wordCount = static_cast<int32_t>(total);
      CopyWords(k, BlockWords(*poolRef, offset) + held);
    }
    return RESULT_OK;
  }

 private:
  static constexpr uint32_t kColourBit = 0x80000000u;  // in runStart: the run is of 1-pixels
  // A column's chunks double in size up to kLargestChunkWords, so that a
  // dense row is copied in long pieces while a sparse one wastes little.
  static constexpr uint32_t kFirstChunkWords = 24;
  static constexpr uint32_t kLargestChunkWords = 384;
  static constexpr size_t kSlabBytes = 1u << 20;

  // A chunk's header; its `capacity` words follow it.
  struct Chunk {
    Chunk* next;
    uint32_t capacity;
  };
  static constexpr size_t kChunkHeader = (sizeof(Chunk) + 7) & ~size_t{7};
  static constexpr size_t ChunkBytes(uint32_t capacity) {
    return (kChunkHeader + 2 * size_t{capacity} + 7) & ~size_t{7};
  }
  static uint16_t* Words(Chunk* chunk) {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(chunk) + kChunkHeader);
  }
  static const uint16_t* Words(const Chunk* chunk) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(chunk);
    return reinterpret_cast<const uint16_t*>(bytes + kChunkHeader);
  }
  // A heap block of kSlabBytes cut into chunks; it starts with the link to
  // the slab before.
  struct Slab {
    Slab* previous;
  };
  static constexpr size_t kSlabHeader = (sizeof(Slab) + 7) & ~size_t{7};
  // Hot state of one column, touched at each of its colour changes.
  struct Column {
    uint32_t runStart;  // source step at which the current run began, with kColourBit
    uint16_t white;     // the accumulator's open run of 0-pixels
    uint16_t black;     // its open run of 1-pixels; 0: none since the white run opened
    uint16_t* cursor;   // next word of the current chunk
    uint16_t* chunkEnd;
  };
  // Where a column's words are, touched once a chunk.
  struct ColumnWords {
    Chunk* head;
    Chunk* tail;
    uint32_t fullWords;  // words in the chunks before the tail
  };

  // The pixel positions where the row changes colour (the first change
  // being to 1-pixels), ascending and below the width; returns how many.
  // The end of every run but the last is a change, and so is the end of a
  // last run of 1-pixels that stops short of the width; the two equal
  // changes around a 0-length run cancel.
  uint32_t ColourChanges(const uint16_t* runs, uint32_t wordCount, uint32_t* changes) const {
    if (wordCount == 0) return 0;
    uint32_t n = 0;
    uint32_t position = 0;
    auto add = [&] {
      if (n != 0 && changes[n - 1] == position) {
        --n;
      } else {
        changes[n++] = position;
      }
    };
    for (uint32_t i = 0; i + 1 < wordCount; ++i) {
      position += runs[i];
      if (position >= width_) return n;
      add();
    }
    if ((wordCount & 1) == 0) {  // the last run is of 1-pixels
      position += runs[wordCount - 1];
      if (position < width_) add();
    }
    return n;
  }

  // Columns [from, to) change colour at the current step.
  bool FlipColumns(uint32_t from, uint32_t to) {
    const uint32_t step = step_;
    Column* const end = columns_.get() + to;
    for (Column* c = columns_.get() + from; c != end; ++c) {
      const uint32_t colour = c->runStart & kColourBit;
      if (!EndRun(*c, step)) return false;
      c->runStart = step | (colour ^ kColourBit);
    }
    return true;
  }

  // Applies the column's run from its start up to `step` (exclusive) to its
  // accumulator, appending the pairs that stepping pixel by pixel would. A
  // run of length 0 (a 1-pixel in the first source row) changes nothing:
  // no 1-pixel has come before it.
  bool EndRun(Column& c, uint32_t step) {
    const uint32_t length = step - (c.runStart & ~kColourBit);
    if (c.runStart & kColourBit) {
      const uint32_t black = c.black + length;
      if (black >= TRANSPOSED_RUN_MAX) return EndLongRun(c, black, true);
      c.black = static_cast<uint16_t>(black);
      return true;
    }
    // The first 0-pixel after 1-pixels closes the pair; a white run counts
    // from 0 again.
    if (c.black != 0) {
      if (!Append(c, c.white, c.black)) return false;
      c.white = 0;
      c.black = 0;
    }
    const uint32_t white = c.white + length;
    if (white >= TRANSPOSED_RUN_MAX) return EndLongRun(c, white, false);
    c.white = static_cast<uint16_t>(white);
    return true;
  }

  // A run that reaches 0x7FFF pixels (open run and new pixels together):
  // each full 0x7FFF is written as a pair with a 0-length run of the other
  // colour, a black one after the open white run.
  bool EndLongRun(Column& c, uint32_t total, bool black) {
    for (; total >= TRANSPOSED_RUN_MAX; total -= TRANSPOSED_RUN_MAX) {
      const bool appended = black ? Append(c, c.white, TRANSPOSED_RUN_MAX)
                                  : Append(c, TRANSPOSED_RUN_MAX, 0);
      if (!appended) return false;
      if (black) c.white = 0;
    }
    (black ? c.black : c.white) = static_cast<uint16_t>(total);
    return true;
  }

  bool Append(Column& c, uint16_t a, uint16_t b) {
    if (c.cursor == c.chunkEnd && !NewChunk(c)) return false;
    c.cursor[0] = a;
    c.cursor[1] = b;
    c.cursor += 2;
    return true;
  }

  bool NewChunk(Column& column) {
    ColumnWords& words = words_[&column - columns_.get()];
    const uint32_t capacity =
        words.tail == nullptr ? kFirstChunkWords
                              : std::min(2 * words.tail->capacity, kLargestChunkWords);
    const size_t bytes = ChunkBytes(capacity);
    if (slabLeft_ < bytes) {
      auto* slab = static_cast<Slab*>(std::malloc(kSlabBytes));
      if (slab == nullptr) return false;
      slab->previous = slabs_;
      slabs_ = slab;
      slabNext_ = reinterpret_cast<uint8_t*>(slab) + kSlabHeader;
      slabLeft_ = kSlabBytes - kSlabHeader;
    }
    auto* chunk = reinterpret_cast<Chunk*>(slabNext_);
    slabNext_ += bytes;
    slabLeft_ -= bytes;
    chunk->next = nullptr;
    chunk->capacity = capacity;
    if (words.tail != nullptr) {
      words.tail->next = chunk;
      words.fullWords += words.tail->capacity;
    } else {
      words.head = chunk;
    }
    words.tail = chunk;
    column.cursor = Words(chunk);
    column.chunkEnd = Words(chunk) + capacity;
    return true;
  }

  // Words of the column's finished row: its pairs, its white run and, if
  // open, its black run.
  uint32_t FinalWords(uint32_t k) const {
    const ColumnWords& words = words_[k];
    const Column& c = columns_[k];
    uint32_t n = c.black != 0 ? 2 : 1;
    if (words.tail != nullptr)
      n += words.fullWords + static_cast<uint32_t>(c.cursor - Words(words.tail));
    return n;
  }

  void CopyWords(uint32_t k, uint16_t* out) const {
    const Column& c = columns_[k];
    const Chunk* chunk = words_[k].head;
    for (; chunk != nullptr && chunk->next != nullptr; chunk = chunk->next) {
      std::memcpy(out, Words(chunk), 2 * size_t{chunk->capacity});
      out += chunk->capacity;
    }
    if (chunk != nullptr) out = std::copy<const uint16_t*>(Words(chunk), c.cursor, out);
    *out++ = c.white;
    if (c.black != 0) *out = c.black;
  }

  uint32_t width_;
  std::unique_ptr<Column[]> columns_;
  std::unique_ptr<ColumnWords[]> words_;
  std::unique_ptr<uint32_t[]> previous_;  // colour changes of the row before
  std::unique_ptr<uint32_t[]> current_;
  uint32_t previousChanges_ = 0;
  uint32_t step_ = 0;  // source rows added
  Slab* slabs_ = nullptr;  // the newest slab, each naming the one before
  uint8_t* slabNext_ = nullptr;
  size_t slabLeft_ = 0;
};

}  // namespace

ResultCode AppendTransposedRuns(BitmapRecord* destination, RunAccumulator* accumulators,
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

ResultCode FinishTransposedRows(BitmapRecord* destination, RunAccumulator* accumulators) {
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

ResultCode RotateRunListsQuarterTurn(BitmapRecord* source, BitmapRecord* destination,
                                     int32_t direction, uint32_t progressStart,
                                     uint32_t progressEnd) {
  if (!IsCompressedStore(source) || !IsCompressedStore(destination) ||
      destination->width != source->height || destination->height != source->width)
    return RESULT_BAD_BITMAP;
  const uint32_t w = static_cast<uint32_t>(source->width);
  const uint32_t h = static_cast<uint32_t>(source->height);

  (void)ReservePoolSpace(destination, static_cast<uint32_t>(source->dataSize));

  ColumnTransposer transposer(w);
  if (!transposer.ok()) return RESULT_NO_MEMORY;

  // f = 0 is the clockwise turn as stored: source row H-1 first, source
  // column x to destination row x. f = 1 the counter-clockwise one.
  const bool mirrored = IsMirroredPerspective(source->viewPerspective);
  const bool f = mirrored ? direction != 0 : direction == 0;

  ProgressStepper progress(progressStart, progressEnd, h);
  if (ResultCode r = progress.Start(); r != RESULT_OK) return r;
  CompressedStore* sourceStore = StoreOf(source);
  const RowSlot* sourceRows = StoreRows(sourceStore);
  for (uint32_t i = 0; i < h; ++i) {
    const RowSlot& slot = sourceRows[f ? i : h - 1 - i];
    const bool stored = slot.blockOffset != 0 && slot.wordCount > 0;
    const uint16_t* runs =
        stored ? BlockWords(sourceStore->pool, static_cast<uint32_t>(slot.blockOffset)) : nullptr;
    if (!transposer.AddRow(runs, stored ? static_cast<uint32_t>(slot.wordCount) : 0))
      return RESULT_NO_MEMORY;
    if (ResultCode r = progress.Step(); r != RESULT_OK) return r;
  }

  const ResultCode result = transposer.Finish(destination, f);
  if (result == RESULT_OK) (void)TrimPool(destination);
  return result;
}

}  // namespace cut

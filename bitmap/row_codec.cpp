#include "bitmap/row_codec.h"

#include <algorithm>
#include <cstring>

#include "bitmap/compressed_store.h"
#include "runtime/result.h"

namespace cut {

namespace {

constexpr std::array<uint32_t, 256> MakeByteRunCounts() {
  std::array<uint32_t, 256> counts{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t runs = 1;
    for (int bit = 6; bit >= 0; --bit) {
      if (((b >> bit) & 1u) != ((b >> (bit + 1)) & 1u)) ++runs;
    }
    counts[b] = runs;
  }
  return counts;
}

constexpr std::array<std::array<uint16_t, 8>, 256> MakeByteRunLengths() {
  std::array<std::array<uint16_t, 8>, 256> lengths{};
  for (uint32_t b = 0; b < 256; ++b) {
    size_t run = 0;
    uint16_t length = 1;
    for (int bit = 6; bit >= 0; --bit) {
      if (((b >> bit) & 1u) == ((b >> (bit + 1)) & 1u)) {
        ++length;
      } else {
        lengths[b][run++] = length;
        length = 1;
      }
    }
    lengths[b][run] = length;
  }
  return lengths;
}

constexpr std::array<uint8_t, 8> MakeHighBitsMask() {
  std::array<uint8_t, 8> masks{};
  for (uint32_t n = 0; n < 8; ++n) masks[n] = static_cast<uint8_t>(0xFF00u >> n);
  return masks;
}

constexpr std::array<uint8_t, 8> MakeLowBitsMask() {
  std::array<uint8_t, 8> masks{};
  for (uint32_t n = 0; n < 8; ++n) masks[n] = static_cast<uint8_t>(0xFFu >> n);
  return masks;
}

}  // namespace

constexpr std::array<uint32_t, 256> kByteRunCounts = MakeByteRunCounts();
constexpr std::array<std::array<uint16_t, 8>, 256> kByteRunLengths = MakeByteRunLengths();
constexpr std::array<uint8_t, 8> kHighBitsMask = MakeHighBitsMask();
constexpr std::array<uint8_t, 8> kLowBitsMask = MakeLowBitsMask();

static_assert(MakeByteRunCounts()[0x02] == 3 && MakeByteRunLengths()[0x02][0] == 6 &&
              MakeByteRunLengths()[0x02][1] == 1 && MakeByteRunLengths()[0x02][2] == 1);
static_assert(MakeByteRunCounts()[0xF0] == 2 && MakeByteRunLengths()[0xF0][0] == 4);
static_assert(MakeByteRunLengths()[0x00][0] == 8 && MakeByteRunLengths()[0xFF][0] == 8);
static_assert(MakeHighBitsMask()[1] == 0x80 && MakeHighBitsMask()[7] == 0xFE);
static_assert(MakeLowBitsMask()[0] == 0xFF && MakeLowBitsMask()[7] == 0x01);

namespace {

constexpr uint32_t kWhite = RUN_COLOUR_WHITE;
constexpr uint32_t kBlack = RUN_COLOUR_BLACK;
constexpr uint32_t Other(uint32_t colour) { return colour ^ kBlack; }

// Builds a run list word by word. The current run is kept as a 32-bit
// length and written only when the next run begins (or at the end), so a
// run longer than one word is split there: 65535, a 0-length run of the
// other colour, the rest, as often as needed. A length that wrapped below
// 0 (a first value that the first run did not cancel) is written as its
// low 16 bits. `limit`, when set, bounds the words written.
class RunWriter {
 public:
  RunWriter(uint16_t* out, uint16_t* limit, uint32_t firstValue, uint32_t colour)
      : out_(out), limit_(limit), value_(firstValue), colour_(colour & kBlack) {}

  uint32_t colour() const { return colour_; }
  bool overflowed() const { return overflowed_; }

  void Extend(uint32_t length) { value_ += length; }
  void Append(uint32_t length) {
    Commit();
    value_ = length;
    colour_ = Other(colour_);
  }
  void Add(uint32_t length, uint32_t colour) {
    if ((colour & kBlack) == colour_) {
      Extend(length);
    } else {
      Append(length);
    }
  }
  // Writes the current run; returns one past the last word written.
  uint16_t* Finish() {
    Commit();
    return out_;
  }

  // The runs of `bitCount` pixels of `data`, first pixel in bit 7 of byte 0.
  void AddBits(const uint8_t* data, uint32_t bitCount) {
    const uint32_t whole = bitCount / 8;
    for (uint32_t i = 0; i < whole; ++i) {
      const uint8_t b = data[i];
      const uint32_t count = kByteRunCounts[b];
      const auto& lengths = kByteRunLengths[b];
      uint32_t run = 0;
      if ((b & kBlack) == colour_) Extend(lengths[run++]);
      for (; run < count; ++run) Append(lengths[run]);
    }
    uint32_t left = bitCount % 8;
    if (left == 0) return;
    const uint8_t b = data[whole];
    const auto& lengths = kByteRunLengths[b];
    uint32_t colour = b & kBlack;
    for (uint32_t run = 0; left > 0; ++run) {
      const uint32_t length = std::min<uint32_t>(lengths[run], left);
      Add(length, colour);
      left -= length;
      colour = Other(colour);
    }
  }

 private:
  void Put(uint32_t word) {
    if (limit_ != nullptr && out_ >= limit_) {
      overflowed_ = true;
      return;
    }
    *out_++ = static_cast<uint16_t>(word);
  }
  void Commit() {
    if (value_ & 0x80000000u) {
      Put(value_);
      return;
    }
    while (value_ > RUN_WORD_MAX) {
      Put(RUN_WORD_MAX);
      Put(0);
      value_ -= RUN_WORD_MAX;
    }
    Put(value_);
  }

  uint16_t* out_;
  uint16_t* limit_;
  uint32_t value_;
  uint32_t colour_;
  bool overflowed_ = false;
};

// Sets pixels [position, position + length) of `out`.
void SetBits(uint8_t* out, uint32_t position, uint32_t length) {
  uint8_t* byte = out + position / 8;
  const uint32_t bit = position % 8;
  if (bit != 0) {
    const uint32_t first = std::min<uint32_t>(8 - bit, length);
    const uint8_t end = bit + first < 8 ? kLowBitsMask[bit + first] : 0;
    *byte++ |= static_cast<uint8_t>(kLowBitsMask[bit] & ~end);
    length -= first;
  }
  std::memset(byte, 0xFF, length / 8);
  byte += length / 8;
  if (length % 8 != 0) *byte |= kHighBitsMask[length % 8];
}

// Pixels skip .. skip + count - 1 of a run list of `wordCount` words into
// `out`; pixels beyond the end of the list stay 0.
void DecodeRuns(const uint16_t* runs, size_t wordCount, uint8_t* out, uint32_t skip,
                uint32_t count) {
  std::memset(out, 0, (static_cast<size_t>(count) + 7) / 8);
  if (runs == nullptr || count == 0) return;
  size_t i = 0;
  uint32_t colour = kWhite;
  while (i < wordCount && skip >= runs[i]) {
    skip -= runs[i++];
    colour = Other(colour);
  }
  uint32_t position = 0;
  uint32_t length = i < wordCount ? runs[i] - skip : 0;
  while (i < wordCount) {
    const uint32_t take = std::min(length, count - position);
    if (colour == kBlack && take != 0) SetBits(out, position, take);
    position += take;
    if (position == count) return;
    if (++i == wordCount) return;
    length = runs[i];
    colour = Other(colour);
  }
}

CompressedStore* Store(const BitmapRecord* record) { return StoreOf(record); }

int32_t Width(const BitmapRecord* record) { return record->width; }

// The index of `slot` in the store, or -1 when it is not one of its rows.
int32_t RowIndex(const BitmapRecord* record, const RowSlot* slot) {
  const RowSlot* rows = StoreRows(Store(record));
  if (slot < rows || slot >= rows + record->height) return -1;
  return static_cast<int32_t>(slot - rows);
}

// A row's words and their count, or null for a row without a block. The
// count is bounded by the block, so a damaged slot cannot reach past it.
uint16_t* SlotWords(const BitmapRecord* record, const RowSlot* slot, uint32_t* wordCount) {
  *wordCount = 0;
  if (slot->blockOffset <= 0 || slot->wordCount <= 0) return nullptr;
  BlockPool* pool = Store(record)->pool;
  const auto offset = static_cast<uint32_t>(slot->blockOffset);
  if (static_cast<uint64_t>(offset) + POOL_BLOCK_HEADER > pool->poolSize) return nullptr;
  const uint32_t capacity = BlockAt(pool, offset)->dataBytes / 2;
  *wordCount = std::min(static_cast<uint32_t>(slot->wordCount), capacity);
  return BlockWords(pool, offset);
}

// The `count` runs of `runs` rewritten into the store's scratch buffer
// without 0-length runs (but a leading one, and the 0 between the pieces of
// a run split at 65535), runs of one colour on both sides of a dropped run
// joined. Returns the word count, 0 when the list would not fit.
uint32_t CanonicalRunList(CompressedStore* store, const uint16_t* runs, int32_t count) {
  uint16_t* scratch = store->scratch;
  RunWriter writer(scratch, scratch + store->scratchBytes / 2, runs[0], kWhite);
  uint32_t colour = kWhite;
  for (int32_t i = 1; i < count; ++i) {
    colour = Other(colour);
    if (runs[i] != 0) writer.Add(runs[i], colour);
  }
  const auto words = static_cast<uint32_t>(writer.Finish() - scratch);
  return writer.overflowed() ? 0 : words;
}

}  // namespace

ResultCode DecodeRunList(const uint16_t* runs, uint8_t* out, uint32_t skip, uint32_t count) {
  DecodeRuns(runs, SIZE_MAX, out, skip, count);
  return RESULT_OK;
}

void EncodeBitsToRuns(uint16_t** cursor, uint32_t* colourOut, uint32_t firstValue,
                      uint32_t colour, const uint8_t* data, uint32_t bitCount,
                      uint32_t tailLength, uint32_t tailColour) {
  RunWriter writer(*cursor, nullptr, firstValue, colour);
  writer.AddBits(data, bitCount);
  if (tailLength != 0) writer.Add(tailLength, tailColour);
  *colourOut = Other(writer.colour());
  *cursor = writer.Finish();
}

ResultCode GetCompressedPixelByte(const uint16_t* runs, uint8_t* out, uint32_t pixel,
                                  uint32_t count) {
  if (runs == nullptr) {
    out[0] = 0;
    return RESULT_OK;
  }
  return DecodeRunList(runs, out, pixel & ~7u, count);
}

int32_t GetCompressedRowPart(BitmapRecord* record, uint8_t* buffer, RowSlot* slot,
                             uint32_t firstPixel, int32_t bytes) {
  uint32_t start = firstPixel & ~7u;
  const auto width = static_cast<uint32_t>(Width(record));
  if (start >= width || bytes < 0) return RESULT_BAD_PARAMETER;
  int32_t row = RowIndex(record, slot);
  if (row < 0) return RESULT_BAD_PARAMETER;
  const auto rowBytes = static_cast<uint32_t>(record->bytesPerLine);
  uint32_t left = static_cast<uint32_t>(bytes);
  for (;;) {
    const uint32_t pixels =
        static_cast<uint32_t>(std::min<uint64_t>(width - start, 8ull * left));
    uint32_t words = 0;
    const uint16_t* runs = SlotWords(record, slot, &words);
    DecodeRuns(runs, words, buffer, start, pixels);
    const uint32_t supplied = rowBytes - start / 8;
    if (left <= supplied) return bytes;
    buffer += supplied;
    left -= supplied;
    // The request runs on into the next row; it stops at the last one.
    if (++row >= record->height) return bytes - static_cast<int32_t>(left);
    ++slot;
    start = 0;
  }
}

int32_t PutCompressedRowPart(BitmapRecord* record, const uint8_t* buffer, RowSlot* slot,
                             uint32_t firstPixel, int32_t bytes) {
  uint32_t start = firstPixel & ~7u;
  const auto width = static_cast<uint32_t>(Width(record));
  if (start >= width || bytes < 0) return RESULT_BAD_PARAMETER;
  int32_t row = RowIndex(record, slot);
  if (row < 0) return RESULT_BAD_PARAMETER;
  const auto rowBytes = static_cast<uint32_t>(record->bytesPerLine);
  uint32_t left = static_cast<uint32_t>(bytes);
  for (;;) {
    const uint32_t pixels =
        static_cast<uint32_t>(std::min<uint64_t>(width - start, 8ull * left));
    if (pixels != 0) {
      const ResultCode result = SpliceCompressedRow(record, slot, buffer, start, pixels);
      if (result <= 0) return result;
    }
    const uint32_t supplied = rowBytes - start / 8;
    if (left <= supplied) return bytes;
    buffer += supplied;
    left -= supplied;
    if (++row >= record->height) return bytes - static_cast<int32_t>(left);
    ++slot;
    start = 0;
  }
}

namespace {

// The list of a whole row into the store's scratch buffer: 0-pixels up to
// `start`, `count` pixels of `data`, 0-pixels to the end. Returns the word
// count, 0 when the list would not fit.
uint32_t EncodeWholeRow(CompressedStore* store, uint32_t width, const uint8_t* data,
                        uint32_t start, uint32_t count) {
  uint16_t* scratch = store->scratch;
  RunWriter writer(scratch, scratch + store->scratchBytes / 2, start, kWhite);
  writer.AddBits(data, count);
  const uint32_t tail = width - start - count;
  if (tail != 0) writer.Add(tail, kWhite);
  const auto words = static_cast<uint32_t>(writer.Finish() - scratch);
  return writer.overflowed() ? 0 : words;
}

// A splice, in its order: a span of the whole row rebuilds the row's list;
// any other span finds its start run and its end run, takes in the split
// runs beside them, encodes the section's new words and puts them in the
// place of its old ones.

// A span of the whole row: the row's list is rebuilt. The new list
// is made before the old block is given up, so that a pool that cannot grow
// leaves the row as it was.
ResultCode RebuildWholeRow(CompressedStore* store, RowSlot* slot, uint32_t width,
                           const uint8_t* data) {
  const uint32_t words = EncodeWholeRow(store, width, data, 0, width);
  if (words == 0) return RESULT_BAD_PARAMETER;
  const uint32_t offset =
      PoolResize(&store->pool, static_cast<uint32_t>(slot->blockOffset), 2 * words);
  if (offset == 0) return RESULT_NO_MEMORY;
  std::memcpy(BlockWords(store->pool, offset), store->scratch, 2 * words);
  slot->blockOffset = static_cast<int32_t>(offset);
  slot->wordCount = static_cast<int32_t>(words);
  return RESULT_OK;
}

// The words of a row that a splice replaces: runs `first` to `last`, with
// `before` pixels of the first run in front of the span (colour `colour`)
// and `tail` pixels of the last one behind it (colour `tailColour`).
struct RowSection {
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t before = 0;
  uint32_t colour = kWhite;
  uint32_t tail = 0;
  uint32_t tailColour = kWhite;
};

// The start run: a start exactly at the end of a run stays in that
// run. False when the list is shorter than the row.
bool FindStartRun(const uint16_t* words, uint32_t n, uint32_t start, RowSection* section) {
  uint32_t i = 0;
  uint32_t before = start;
  uint32_t colour = kWhite;
  while (i + 1 < n && words[i] < before) {
    before -= words[i++];
    colour = Other(colour);
  }
  section->first = i;
  section->before = before;
  section->colour = colour;
  return words[i] >= before;
}

// The end run and the pixels of it behind the span. A span that
// ends at a run boundary takes the following run in, so that equal colours
// on both sides of the boundary merge and the list keeps alternating.
// False when the list is shorter than the row.
bool FindEndRun(const uint16_t* words, uint32_t n, uint32_t count, RowSection* section) {
  const uint32_t i = section->first;
  const uint32_t available = words[i] - section->before;
  if (count < available || (count == available && i + 1 == n)) {
    section->last = i;
    section->tail = available - count;
    section->tailColour = section->colour;
    return true;
  }
  uint32_t g = count - available;
  uint32_t j = i + 1;
  uint32_t tailColour = Other(section->colour);
  if (j == n) return false;
  while (g >= words[j] && j + 1 < n) {
    g -= words[j++];
    tailColour = Other(tailColour);
  }
  if (g > words[j]) return false;
  section->last = j;
  section->tail = words[j] - g;
  section->tailColour = tailColour;
  return true;
}

// Runs split into several words (65535, 0, rest) on either side join the
// section, so that it is rebuilt whole and the list never gains words
// beyond the longest list a row of this width can need.
void TakeInSplitRuns(const uint16_t* words, uint32_t n, RowSection* section) {
  while (section->first >= 2 && words[section->first - 1] == 0) {
    section->before += words[section->first - 2];
    section->first -= 2;
  }
  while (section->last + 1 < n && words[section->last + 1] == 0) {
    if (section->last + 2 < n) {
      section->tail += words[section->last + 2];
      section->last += 2;
    } else {
      section->last += 1;  // a 0-length run at the very end carries nothing
    }
  }
}

// The section's new words into the store's scratch buffer; their
// count in `*made`. False when they would not fit.
bool EncodeSection(CompressedStore* store, const RowSection& section, const uint8_t* data,
                   uint32_t count, uint32_t* made) {
  uint16_t* scratch = store->scratch;
  RunWriter writer(scratch, scratch + store->scratchBytes / 2, section.before, section.colour);
  writer.AddBits(data, count);
  if (section.tail != 0) writer.Add(section.tail, section.tailColour);
  *made = static_cast<uint32_t>(writer.Finish() - scratch);
  return !writer.overflowed();
}

// The new words take the place of the section's `n` old
// ones. A block that must grow is resized first (it and the pool may move);
// if it cannot, the row is left as it was. One that shrinks never moves.
ResultCode ReplaceSectionWords(CompressedStore* store, RowSlot* slot, uint32_t n,
                               const RowSection& section, uint32_t made) {
  const uint32_t replaced = section.last - section.first + 1;
  const uint32_t behind = n - section.last - 1;  // words after the end run
  const uint32_t total = n + made - replaced;
  uint32_t offset = static_cast<uint32_t>(slot->blockOffset);
  if (made > replaced) {
    const uint32_t grown = PoolResize(&store->pool, offset, 2 * total);
    if (grown == 0) return RESULT_NO_MEMORY;
    offset = grown;
    slot->blockOffset = static_cast<int32_t>(offset);
  }
  uint16_t* words = BlockWords(store->pool, offset);
  if (made != replaced) {
    std::memmove(words + section.first + made, words + section.last + 1,
                 2 * static_cast<size_t>(behind));
  }
  std::memcpy(words + section.first, store->scratch, 2 * static_cast<size_t>(made));
  if (made < replaced) (void)PoolResize(&store->pool, offset, 2 * total);
  slot->wordCount = static_cast<int32_t>(total);
  return RESULT_OK;
}

}  // namespace

ResultCode StoreFirstRunList(BitmapRecord* record, RowSlot* slot, const uint8_t* data,
                             uint32_t start, uint32_t count) {
  const auto width = static_cast<uint32_t>(Width(record));
  if (start > width || count > width - start) return RESULT_BAD_PARAMETER;
  CompressedStore* store = Store(record);
  const uint32_t words = EncodeWholeRow(store, width, data, start, count);
  if (words == 0) return RESULT_BAD_PARAMETER;
  const uint32_t offset = PoolAllocate(&store->pool, 2 * words);
  if (offset == 0) return RESULT_NO_MEMORY;
  std::memcpy(BlockWords(store->pool, offset), store->scratch, 2 * words);
  slot->blockOffset = static_cast<int32_t>(offset);
  slot->wordCount = static_cast<int32_t>(words);
  return RESULT_OK;
}

ResultCode SpliceCompressedRow(BitmapRecord* record, RowSlot* slot, const uint8_t* data,
                               uint32_t start, uint32_t count) {
  const auto width = static_cast<uint32_t>(Width(record));
  if (start >= width || count > width - start) return RESULT_BAD_PARAMETER;
  if (count == 0) return RESULT_OK;
  CompressedStore* store = Store(record);
  if (count == width && slot->blockOffset != 0) return RebuildWholeRow(store, slot, width, data);

  uint32_t n = 0;
  const uint16_t* words = SlotWords(record, slot, &n);
  if (words == nullptr) {
    slot->blockOffset = 0;
    slot->wordCount = 0;
    return StoreFirstRunList(record, slot, data, start, count);
  }
  RowSection section;
  if (!FindStartRun(words, n, start, &section) || !FindEndRun(words, n, count, &section)) {
    return RESULT_BAD_PARAMETER;  // the list is shorter than the row
  }
  TakeInSplitRuns(words, n, &section);
  uint32_t made = 0;
  if (!EncodeSection(store, section, data, count, &made)) return RESULT_BAD_PARAMETER;
  return ReplaceSectionWords(store, slot, n, section, made);
}

ResultCode CopyRunListsOut(BitmapRecord* record, uint8_t* packets, const RowSlot* slots,
                           int32_t rowCount) {
  const auto width = static_cast<uint32_t>(Width(record));
  for (int32_t r = 0; r < rowCount; ++r) {
    uint32_t n = 0;
    const uint16_t* words = SlotWords(record, slots + r, &n);
    uint16_t* runs = RunPacketWords(packets);
    if (words == nullptr) {
      WriteBlankRunList(runs, width);
      n = BlankRunWords(width);
    } else {
      std::memcpy(runs, words, 2 * static_cast<size_t>(n));
    }
    SetRunPacketWordCount(packets, static_cast<int32_t>(n));
    packets = NextRunPacket(packets, n);
  }
  return RESULT_OK;
}

ResultCode StoreRunLists(BitmapRecord* record, const uint8_t* packets, RowSlot* slots,
                         int32_t rowCount) {
  CompressedStore* store = Store(record);
  const auto width = static_cast<uint32_t>(Width(record));
  for (int32_t r = 0; r < rowCount; ++r) {
    RowSlot* slot = slots + r;
    const int32_t packetWords = RunPacketWordCount(packets);
    if (packetWords <= 0 || static_cast<uint32_t>(packetWords) > MaxRunWords(width)) {
      return RESULT_BAD_PARAMETER;
    }
    const uint32_t words = CanonicalRunList(store, RunPacketWords(packets), packetWords);
    if (words == 0) return RESULT_BAD_PARAMETER;
    const int32_t count = static_cast<int32_t>(words);
    const uint32_t bytes = 2 * words;
    uint32_t offset = static_cast<uint32_t>(slot->blockOffset);
    if (offset == 0) {
      offset = PoolAllocate(&store->pool, bytes);
      if (offset == 0) return RESULT_NO_MEMORY;
    } else if (slot->wordCount != count) {
      offset = PoolResize(&store->pool, offset, bytes);
      if (offset == 0) return RESULT_NO_MEMORY;
    }
    slot->blockOffset = static_cast<int32_t>(offset);
    slot->wordCount = count;
    std::memcpy(BlockWords(store->pool, offset), store->scratch, bytes);
    packets = NextRunPacket(packets, static_cast<uint32_t>(packetWords));
  }
  return RESULT_OK;
}

ResultCode MirrorCompressedRow(BitmapRecord* record, int32_t row) {
  if (record == nullptr || !(record->flags & BITMAP_COMPRESSED) || record->data == nullptr ||
      row < 0 || row >= record->height) {
    return RESULT_BAD_PARAMETER;
  }
  CompressedStore* store = Store(record);
  RowSlot* slot = StoreRows(store) + row;
  uint32_t n = 0;
  uint16_t* words = SlotWords(record, slot, &n);
  if (words == nullptr) return RESULT_OK;
  if (words[0] != 0) {
    if (n % 2 == 0) {
      // Ends with 1-pixels: a 0-length run closes it so that the reversed
      // list starts with the 0-run it must start with.
      const uint32_t offset =
          PoolResize(&store->pool, static_cast<uint32_t>(slot->blockOffset), 2 * (n + 1));
      if (offset == 0) return RESULT_NO_MEMORY;
      slot->blockOffset = static_cast<int32_t>(offset);
      words = BlockWords(store->pool, offset);
      words[n++] = 0;
    }
    std::reverse(words, words + n);
  } else if (n % 2 == 1) {
    std::reverse(words, words + n);
    --n;  // the leading 0-length run is now last and carries nothing
  } else {
    std::reverse(words + 1, words + n);
  }
  slot->wordCount = static_cast<int32_t>(n);
  return RESULT_OK;
}

void WriteBlankRunList(uint16_t* out, uint32_t width) {
  RunWriter writer(out, nullptr, width, kWhite);
  writer.Finish();
}

const uint16_t* RowRuns(const BitmapRecord* record, int32_t row) {
  if (record == nullptr || record->data == nullptr || row < 0 || row >= record->height) {
    return nullptr;
  }
  uint32_t n = 0;
  return SlotWords(record, StoreRows(Store(record)) + row, &n);
}

}  // namespace cut

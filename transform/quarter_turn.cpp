// Quarter turns in place: every source row is read once and written as one
// column of a clone with exchanged dimensions, which then replaces the
// caller's record. Compressed bitmaps above the expand limit are transposed
// as run lists instead.
#include "transform/quarter_turn.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "bitmap/clone.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "runtime/byte_order.h"
#include "runtime/result.h"
#include "transform/column_writer.h"
#include "transform/progress.h"
#include "transform/row_addresses.h"
#include "transform/run_list_turn.h"
#include "transform/temporary_bitmap.h"
#include "transform/worker_crew.h"

namespace cut {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the spread table is laid out for little-endian stores");

// Block k serves the k-th source row of a group of eight 1-bit rows. Entry n
// (a nibble, its most significant bit the leftmost pixel) sets bit 7-k of
// byte j in memory order when bit 3-j of n is set, so one 32-bit store puts
// the nibble's four pixels into four consecutive destination rows.
constexpr std::array<std::array<uint32_t, 16>, 8> MakeBitSpreadTable() {
  std::array<std::array<uint32_t, 16>, 8> table{};
  for (uint32_t k = 0; k < 8; ++k) {
    for (uint32_t n = 0; n < 16; ++n) {
      uint32_t v = 0;
      for (uint32_t j = 0; j < 4; ++j) {
        if (n & (1u << (3 - j))) v |= 1u << (8 * j + 7 - k);
      }
      table[k][n] = v;
    }
  }
  return table;
}
constexpr auto kBitSpreadTable = MakeBitSpreadTable();
static_assert(kBitSpreadTable[0][1] == 0x80000000u && kBitSpreadTable[0][8] == 0x00000080u &&
              kBitSpreadTable[7][15] == 0x01010101u && kBitSpreadTable[2][6] == 0x00202000u);
static_assert(sizeof(kBitSpreadTable) == 512);

template <typename T>
std::unique_ptr<T[]> NewZeroed(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// The record's rows must be able to hold its pixels, or the turn would read
// and write past them.
bool HasTurnableGeometry(const BitmapRecord* bitmap) {
  if (bitmap->width <= 0 || bitmap->height <= 0 || !IsSupportedDepth(bitmap->bitsPerPixel))
    return false;
  const uint64_t span =
      (static_cast<uint64_t>(bitmap->width) * static_cast<uint32_t>(bitmap->bitsPerPixel) + 7) / 8;
  if (bitmap->bytesPerLine <= 0 || span > static_cast<uint64_t>(bitmap->bytesPerLine)) return false;
  if (bitmap->flags & BITMAP_COMPRESSED) return bitmap->bitsPerPixel == 1 && bitmap->data != nullptr;
  return true;
}

// 1 bit per pixel: source row k of a group of eight contributes bit 7-k of
// every destination byte. k = 0 stores, later rows combine.
void SpreadOneBitRow(const uint8_t* row, uint32_t* group, uint32_t bytes, uint32_t k) {
  const auto& block = kBitSpreadTable[k];
  if (k == 0) {
    for (uint32_t m = 0; m < bytes; ++m) {
      group[2 * m] = block[row[m] >> 4];
      group[2 * m + 1] = block[row[m] & 15];
    }
  } else {
    for (uint32_t m = 0; m < bytes; ++m) {
      group[2 * m] |= block[row[m] >> 4];
      group[2 * m + 1] |= block[row[m] & 15];
    }
  }
}

// 4 bits per pixel: the first row of a pair gives the high nibbles of the
// destination bytes, the second the low nibbles.
void SpreadFourBitRow(const uint8_t* row, uint8_t* group, uint32_t bytes, bool second) {
  if (!second) {
    for (uint32_t m = 0; m < bytes; ++m) {
      group[2 * m] = row[m] & 0xF0;
      group[2 * m + 1] = static_cast<uint8_t>(row[m] << 4);
    }
  } else {
    for (uint32_t m = 0; m < bytes; ++m) {
      group[2 * m] |= row[m] >> 4;
      group[2 * m + 1] |= row[m] & 0x0F;
    }
  }
}

// Whole-byte depths gather up to this many bytes of each destination row
// per pass: a plain walk down one column touches one cache line per
// destination row for every single pixel.
constexpr uint32_t kGatherBytes = 64;

// ---- 8-bit pixels sixteen by sixteen ----------------------------------------
//
// Sixteen source rows of sixteen pixels each, turned into sixteen
// destination rows of sixteen pixels: sixteen loads, four rounds of
// interleaving, sixteen stores.

// Transposes the block: byte j of the new v[i] is byte i of the old v[j].
inline void Transpose16(__m128i v[16]) {
  __m128i a[16];
  __m128i b[16];
  for (int p = 0; p < 8; ++p) {  // a[h * 8 + p]: columns 8h..8h+7 of rows 2p, 2p+1
    a[p] = _mm_unpacklo_epi8(v[2 * p], v[2 * p + 1]);
    a[8 + p] = _mm_unpackhi_epi8(v[2 * p], v[2 * p + 1]);
  }
  for (int h = 0; h < 2; ++h) {  // b[h * 8 + g * 4 + q]: columns 8h+4g..+3 of rows 4q..4q+3
    for (int q = 0; q < 4; ++q) {
      b[h * 8 + q] = _mm_unpacklo_epi16(a[h * 8 + 2 * q], a[h * 8 + 2 * q + 1]);
      b[h * 8 + 4 + q] = _mm_unpackhi_epi16(a[h * 8 + 2 * q], a[h * 8 + 2 * q + 1]);
    }
  }
  for (int g = 0; g < 4; ++g) {  // a[g * 4 + e * 2 + s]: columns 4g+2e, +1 of rows 8s..8s+7
    for (int s = 0; s < 2; ++s) {
      a[g * 4 + s] = _mm_unpacklo_epi32(b[g * 4 + 2 * s], b[g * 4 + 2 * s + 1]);
      a[g * 4 + 2 + s] = _mm_unpackhi_epi32(b[g * 4 + 2 * s], b[g * 4 + 2 * s + 1]);
    }
  }
  for (int g = 0; g < 4; ++g) {  // v[c]: column c of all sixteen rows
    for (int e = 0; e < 2; ++e) {
      const int c = g * 4 + e * 2;
      v[c] = _mm_unpacklo_epi64(a[g * 4 + e * 2], a[g * 4 + e * 2 + 1]);
      v[c + 1] = _mm_unpackhi_epi64(a[g * 4 + e * 2], a[g * 4 + e * 2 + 1]);
    }
  }
}

// Destination rows targets[0..15] take source pixels x .. x + 15 (targets[i]
// takes pixel x + i) of the `count` source rows, at their bytes column ..
// column + count - 1.
void CopyBlockOf16(const uint8_t* const* sources, uint32_t count, size_t x,
                   uint8_t* const targets[16], size_t column) {
  uint32_t j = 0;
  for (; j + 16 <= count; j += 16) {
    __m128i v[16];
    for (int k = 0; k < 16; ++k) {
      v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sources[j + k] + x));
    }
    Transpose16(v);
    for (int i = 0; i < 16; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(targets[i] + column + j), v[i]);
    }
  }
  for (; j < count; ++j) {
    for (int i = 0; i < 16; ++i) targets[i][column + j] = sources[j][x + i];
  }
}

template <uint32_t N>
void CopyGatheredPixels(uint8_t* target, const uint8_t* source, size_t slotBytes, uint32_t count) {
  uint32_t j = 0;
  if constexpr (N == 1) {
    for (; j + 4 <= count; j += 4) {  // four rows make one 32-bit store
      StoreLe32(target + j, source[j * slotBytes] | (source[(j + 1) * slotBytes] << 8) |
                                (source[(j + 2) * slotBytes] << 16) |
                                (static_cast<uint32_t>(source[(j + 3) * slotBytes]) << 24));
    }
  }
  for (; j < count; ++j) std::memcpy(target + j * N, source + j * slotBytes, N);
}

// Writes `count` gathered source rows (row j at rows + j * slotBytes) as the
// destination columns column .. column + count - 1, each destination row in
// one piece. Storage that is neither one mapping nor tiles goes through the
// column writer, one column at a time, exactly as without gathering.
void WriteGatheredColumns(BitmapRecord* destination, const uint8_t* rows, uint32_t slotBytes,
                          uint32_t count, uint32_t column, uint32_t sourceWidth, bool bottomUp) {
  const uint32_t flags = destination->flags;
  const uint32_t pixelBytes = static_cast<uint32_t>(destination->bitsPerPixel) / 8;
  const size_t stride = static_cast<uint32_t>(destination->bytesPerLine);
  const size_t skip = PixelBytes(destination->bitsPerPixel, column);
  const TileTable* table = static_cast<const TileTable*>(destination->data);
  const bool single = (flags & BITMAP_MEMORY) && !(flags & (BITMAP_COMPRESSED | BITMAP_TILED)) &&
                      destination->data != nullptr;
  const bool tiled = (flags & BITMAP_MEMORY) && (flags & BITMAP_TILED) &&
                     !(flags & BITMAP_COMPRESSED) && table != nullptr && table->rowsPerTile > 0 &&
                     static_cast<uint64_t>(table->tileCount) *
                             static_cast<uint32_t>(table->rowsPerTile) >=
                         sourceWidth;
  if (!single && !tiled) {
    for (uint32_t j = 0; j < count; ++j) {
      (void)WriteColumn(destination, rows + static_cast<size_t>(j) * slotBytes, column + j,
                        sourceWidth, bottomUp ? 1 : 0);
    }
    return;
  }
  auto copy = [&](auto pixel) {
    constexpr uint32_t N = decltype(pixel)::value;
    uint8_t* base = single ? static_cast<uint8_t*>(destination->data) : nullptr;
    const TileEntry* tiles = tiled ? TileEntries(const_cast<TileTable*>(table)) : nullptr;
    const uint32_t rowsPerTile = tiled ? static_cast<uint32_t>(table->rowsPerTile) : 0;
    uint32_t tile = 0;
    uint32_t inTile = 0;
    auto target = [&](uint32_t r) {
      uint8_t* at = single ? base + r * stride + skip : tiles[tile].view + inTile * stride + skip;
      if (tiled && ++inTile == rowsPerTile) {
        ++tile;
        inTile = 0;
      }
      return at;
    };
    // Destination rows in storage order; row r takes source pixel r
    // (top-down) or sourceWidth - 1 - r (bottom-up).
    uint32_t r = 0;
    if constexpr (N == 1) {
      const uint8_t* sources[kGatherBytes];
      for (uint32_t j = 0; j < count; ++j) sources[j] = rows + static_cast<size_t>(j) * slotBytes;
      for (; r + 16 <= sourceWidth; r += 16) {
        uint8_t* targets[16];
        for (uint32_t i = 0; i < 16; ++i) targets[bottomUp ? 15 - i : i] = target(r + i);
        CopyBlockOf16(sources, count, bottomUp ? sourceWidth - 16 - r : r, targets, 0);
      }
    }
    for (; r < sourceWidth; ++r) {
      uint8_t* at = target(r);
      const uint32_t x = bottomUp ? sourceWidth - 1 - r : r;
      CopyGatheredPixels<N>(at, rows + static_cast<size_t>(x) * N, slotBytes, count);
    }
  };
  switch (pixelBytes) {
    case 1: copy(std::integral_constant<uint32_t, 1>{}); break;
    case 2: copy(std::integral_constant<uint32_t, 2>{}); break;
    case 3: copy(std::integral_constant<uint32_t, 3>{}); break;
    case 4: copy(std::integral_constant<uint32_t, 4>{}); break;
    case 6: copy(std::integral_constant<uint32_t, 6>{}); break;
    default: copy(std::integral_constant<uint32_t, 8>{}); break;
  }
}

// The distance of two rows in the group buffer: whole cache lines, an odd
// number of them, so that the group's rows, read across at one pixel, fall
// into different cache sets (rows of a power-of-two width would all meet in
// one set and evict each other).
uint32_t SlotBytes(uint32_t rowBytes) {
  const uint32_t lines = (rowBytes + 63) / 64;
  return 64 * (lines % 2 == 1 ? lines : lines + 1);
}

// 8, 16, 24, 32, 48 and 64 bits: pixels of whole bytes.
bool IsWholeByteDepth(int32_t depth) { return depth >= 8 && depth != 12; }

// ---- destination rows on several threads ----------------------------------
//
// Whole-byte pixels, both bitmaps' rows in memory: the destination's rows
// are cut into one band per thread (a band is a range of source columns).
// Every thread walks all source rows, a group at a time, and writes the
// group's pixels into its own band's rows only; after each group it tells
// how many source rows it has passed. The calling thread reports a source
// row's progress once every band has passed it: the reports of one thread.

struct TurnBands {
  uint8_t* const* sourceRows;
  uint8_t* const* targetRows;
  uint32_t width;       // of the source: destination rows
  uint32_t height;      // of the source: destination columns
  uint32_t groupRows;
  bool upwards;         // source rows taken from the last (effective direction 1)
  bool bottomUp;        // destination row r takes source column width - 1 - r
  int32_t count;        // of bands
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> passed[WORKER_THREADS_MAX];  // source rows, per band
};

template <uint32_t N>
void CopyColumnsOfBand(const TurnBands& t, const uint8_t* const* group, uint32_t count,
                       uint32_t column, uint32_t first, uint32_t end) {
  uint32_t r = first;
  if constexpr (N == 1) {
    for (; r + 16 <= end; r += 16) {
      uint8_t* targets[16];
      for (uint32_t i = 0; i < 16; ++i) targets[t.bottomUp ? 15 - i : i] = t.targetRows[r + i];
      CopyBlockOf16(group, count, t.bottomUp ? t.width - 16 - r : r, targets, column);
    }
  }
  for (; r < end; ++r) {
    const size_t x = t.bottomUp ? t.width - 1 - r : r;
    uint8_t* target = t.targetRows[r] + static_cast<size_t>(column) * N;
    uint32_t j = 0;
    if constexpr (N == 1) {
      for (; j + 4 <= count; j += 4) {  // four rows make one 32-bit store
        StoreLe32(target + j, group[j][x] | (group[j + 1][x] << 8) | (group[j + 2][x] << 16) |
                                  (static_cast<uint32_t>(group[j + 3][x]) << 24));
      }
    }
    for (; j < count; ++j) std::memcpy(target + j * N, group[j] + x * N, N);
  }
}

// Band `band` over all source rows; after each group, report() (false: stop).
template <class Report>
void TurnBand(TurnBands& t, int32_t band, uint32_t pixelBytes, Report report) {
  const uint32_t first = static_cast<uint32_t>(uint64_t{t.width} * band / t.count);
  const uint32_t end = static_cast<uint32_t>(uint64_t{t.width} * (band + 1) / t.count);
  const uint8_t* group[kGatherBytes];
  for (uint32_t i = 0; i < t.height; i += t.groupRows) {
    if (t.stop.load(std::memory_order_relaxed)) return;
    const uint32_t count = std::min(t.groupRows, t.height - i);
    for (uint32_t j = 0; j < count; ++j) {
      group[j] = t.sourceRows[t.upwards ? t.height - 1 - (i + j) : i + j];
    }
    switch (pixelBytes) {
      case 1: CopyColumnsOfBand<1>(t, group, count, i, first, end); break;
      case 2: CopyColumnsOfBand<2>(t, group, count, i, first, end); break;
      case 3: CopyColumnsOfBand<3>(t, group, count, i, first, end); break;
      case 4: CopyColumnsOfBand<4>(t, group, count, i, first, end); break;
      case 6: CopyColumnsOfBand<6>(t, group, count, i, first, end); break;
      default: CopyColumnsOfBand<8>(t, group, count, i, first, end); break;
    }
    t.passed[band].store(i + count, std::memory_order_release);
    if (!report()) return;
  }
}

struct TurnWork {
  TurnBands* bands;
  uint32_t pixelBytes;
};

void RunTurnBands(void* context) {
  const TurnWork& work = *static_cast<const TurnWork*>(context);
  TurnBands& t = *work.bands;
  for (int32_t band; (band = t.next.fetch_add(1, std::memory_order_relaxed)) < t.count;) {
    TurnBand(t, band, work.pixelBytes, [] { return true; });
  }
}

// The turn of whole-byte pixels on up to `threads` threads.
ResultCode TurnOnThreads(uint8_t* const* sourceRows, uint8_t* const* targetRows, uint32_t w,
                         uint32_t h, uint32_t pixelBytes, bool upwards, bool bottomUp,
                         int32_t threads, ProgressStepper& progress) {
  TurnBands t;
  t.sourceRows = sourceRows;
  t.targetRows = targetRows;
  t.width = w;
  t.height = h;
  t.groupRows = std::min(kGatherBytes / pixelBytes, h);
  t.upwards = upwards;
  t.bottomUp = bottomUp;
  t.count = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(threads), w));
  for (std::atomic<uint32_t>& p : t.passed) p.store(0, std::memory_order_relaxed);

  ResultCode result = RESULT_OK;
  uint32_t reported = 0;  // source rows
  // Reports the rows every band has passed; false on a stop.
  auto report = [&] {
    uint32_t all = h;
    for (int32_t b = 0; b < t.count; ++b) {
      all = std::min(all, t.passed[b].load(std::memory_order_acquire));
    }
    for (; reported < all; ++reported) {
      result = progress.Step();
      if (result != RESULT_OK) {
        t.stop.store(true);
        return false;
      }
    }
    return true;
  };
  TurnWork work{&t, pixelBytes};
  {
    WorkerCrew crew(t.count, &RunTurnBands, &work);
    for (int32_t band; result == RESULT_OK &&
                       (band = t.next.fetch_add(1, std::memory_order_relaxed)) < t.count;) {
      TurnBand(t, band, pixelBytes, report);
    }
    while (result == RESULT_OK && reported < h) {
      platform::YieldThread();
      (void)report();
    }
  }
  return result;
}

// ---- the steps of the row-to-column copy -----------------------------------

// The working buffers. Whole-byte depths read their rows into a group of
// rows (`rows`, one slot per row) that is written as that many adjacent
// columns; without room for the group, one row at a time into `row`, as
// every other depth. 1 and 4 bits gather a group of 8 or 2 rows in `group1`
// (8 x ceil(W/8) bytes) or `group4` (2 x ceil(W/2) bytes).
struct TurnBuffers {
  uint32_t groupRows = 1;
  uint32_t slotBytes = 0;
  std::unique_ptr<uint8_t[]> rows;
  std::unique_ptr<uint8_t[]> row;
  std::unique_ptr<uint32_t[]> group1;
  std::unique_ptr<uint8_t[]> group4;
};

// Allocates the buffers, zero-filled; false when there is no room.
bool AllocateTurnBuffers(const BitmapRecord& source, TurnBuffers& b) {
  const uint32_t w = static_cast<uint32_t>(source.width);
  const uint32_t h = static_cast<uint32_t>(source.height);
  const int32_t depth = source.bitsPerPixel;
  const int32_t rowBytes = source.bytesPerLine;
  if (IsWholeByteDepth(depth)) {
    b.groupRows = std::min(kGatherBytes / (static_cast<uint32_t>(depth) / 8), h);
    b.slotBytes = SlotBytes(static_cast<uint32_t>(rowBytes));
    b.rows = NewZeroed<uint8_t>(static_cast<size_t>(b.groupRows) * b.slotBytes);
    if (!b.rows) b.groupRows = 1;
  }
  if (!b.rows) b.row = NewZeroed<uint8_t>(static_cast<uint32_t>(rowBytes));
  if (!b.rows && !b.row) return false;
  if (depth == 1 && !(b.group1 = NewZeroed<uint32_t>(2 * ((w + 7) / 8)))) return false;
  if (depth == 4 && !(b.group4 = NewZeroed<uint8_t>(2 * ((w + 1) / 2)))) return false;
  return true;
}

// The direction the stored picture turns: `direction` (1: clockwise),
// inverted for a perspective with a reflection.
bool EffectiveDirection(const BitmapRecord& source, int32_t direction) {
  return (direction != 0) != IsMirroredPerspective(source.viewPerspective);
}

// What the loop over the source rows works with.
struct RowTurn {
  BitmapRecord* source;
  BitmapRecord* destination;
  TurnBuffers& buffers;
  uint32_t width;       // of the source
  uint32_t height;      // of the source
  int32_t rowBytes;
  bool clockwise;       // the effective direction
  bool rowsAlwaysRead;  // reads of the source cannot fail
  uint32_t column = 0;  // the next destination column
};

// The source row that source step i reads: H-1-i turning clockwise, else i.
int32_t SourceRowOf(const RowTurn& t, uint32_t i) {
  return static_cast<int32_t>(t.clockwise ? t.height - 1 - i : i);
}

// Writes one gathered group (or the row buffer) as the next `columns`
// destination columns, bottom-up when turning counter-clockwise.
void WriteGroupColumns(RowTurn& t, const uint8_t* group, uint32_t columns) {
  (void)WriteColumn(t.destination, group, t.column, t.width, t.clockwise ? 0 : 1);
  t.column += columns;
}

// Whole-byte depths: reads the row into its slot of the group of rows and
// writes the group once it is full or the row is the last.
void GatherSourceRow(RowTurn& t, uint32_t i) {
  TurnBuffers& b = t.buffers;
  // A stop part-way through a group discards the destination, so writing
  // the group after its last row changes nothing that is seen.
  const uint32_t j = i % b.groupRows;
  uint8_t* slot = b.rows.get() + static_cast<size_t>(j) * b.slotBytes;
  // A read that fails leaves a single row buffer holding the row before;
  // where a read can fail (disk files, unlocked memory), the slot starts as
  // that row too, so that the columns written stay the same.
  if (i > 0 && !t.rowsAlwaysRead) {
    const uint32_t before = (j == 0 ? b.groupRows : j) - 1;
    std::memcpy(slot, b.rows.get() + static_cast<size_t>(before) * b.slotBytes,
                static_cast<uint32_t>(t.rowBytes));
  }
  (void)GetRow(t.source, slot, SourceRowOf(t, i), t.rowBytes);
  if (j == b.groupRows - 1 || i == t.height - 1) {
    WriteGatheredColumns(t.destination, b.rows.get(), b.slotBytes, j + 1, t.column, t.width,
                         !t.clockwise);
    t.column += j + 1;
  }
}

// One source row through the row buffer: read it, spread it into the group
// of its depth, and write the group when it is complete or the row is the
// last. Single row reads and column writes are not examined; the turn goes on.
void TurnSourceRow(RowTurn& t, uint32_t i) {
  TurnBuffers& b = t.buffers;
  const bool last = i == t.height - 1;
  (void)GetRow(t.source, b.row.get(), SourceRowOf(t, i), t.rowBytes);
  switch (t.source->bitsPerPixel) {
    case 1: {
      const uint32_t k = i % 8;
      SpreadOneBitRow(b.row.get(), b.group1.get(), (t.width + 7) / 8, k);
      if (k == 7 || last) WriteGroupColumns(t, reinterpret_cast<const uint8_t*>(b.group1.get()), 8);
      break;
    }
    case 4: {
      const bool second = i % 2 == 1;
      SpreadFourBitRow(b.row.get(), b.group4.get(), (t.width + 1) / 2, second);
      if (second || last) WriteGroupColumns(t, b.group4.get(), 2);
      break;
    }
    default:
      WriteGroupColumns(t, b.row.get(), 1);  // the row buffer is the column
      break;
  }
}

// Whole-byte pixels of two bitmaps whose rows lie in memory, on several
// threads when asked for. False when one thread must do it.
bool TurnRowsOnThreads(const RowTurn& t, ProgressStepper& progress, ResultCode* result) {
  const int32_t depth = t.source->bitsPerPixel;
  if (!IsWholeByteDepth(depth) || GetWorkerThreads() <= 1) return false;
  const std::unique_ptr<uint8_t*[]> sourceRows = RowAddresses(t.source);
  const std::unique_ptr<uint8_t*[]> targetRows =
      sourceRows != nullptr ? RowAddresses(t.destination) : nullptr;
  if (targetRows == nullptr) return false;
  *result = TurnOnThreads(sourceRows.get(), targetRows.get(), t.width, t.height,
                          static_cast<uint32_t>(depth) / 8, t.clockwise, !t.clockwise,
                          GetWorkerThreads(), progress);
  return true;
}

// The row-to-column copy from an uncompressed source into its clone: the
// buffers, both bitmaps opened, the progress started, then every source
// row read and written as columns, one progress step each.
ResultCode CopyRowsToColumns(BitmapRecord* source, BitmapRecord* destination, int32_t direction,
                             uint32_t progressStart, uint32_t progressEnd) {
  TurnBuffers buffers;
  if (!AllocateTurnBuffers(*source, buffers)) return RESULT_NO_MEMORY;

  BitmapAccess sourceAccess(source);
  BitmapAccess destinationAccess(destination);
  RowTurn t{source,
            destination,
            buffers,
            static_cast<uint32_t>(source->width),
            static_cast<uint32_t>(source->height),
            source->bytesPerLine,
            EffectiveDirection(*source, direction),
            (source->flags & BITMAP_MEMORY) && source->data != nullptr};

  ProgressStepper progress(progressStart, progressEnd, t.height);
  if (ResultCode r = progress.Start(); r != RESULT_OK) return r;
  if (ResultCode r = RESULT_OK; TurnRowsOnThreads(t, progress, &r)) return r;
  for (uint32_t i = 0; i < t.height; ++i) {
    if (buffers.rows) {
      GatherSourceRow(t, i);
    } else {
      TurnSourceRow(t, i);
    }
    if (ResultCode r = progress.Step(); r != RESULT_OK) return r;
  }
  return RESULT_OK;
}

}  // namespace

ResultCode RotateQuarterTurn(BitmapRecord* bitmap, int32_t direction, uint32_t progressStart,
                             uint32_t progressEnd) {
  if (bitmap == nullptr || !(bitmap->flags & BITMAP_ALLOCATED)) return RESULT_BAD_BITMAP;
  if (!HasTurnableGeometry(bitmap)) return RESULT_BAD_BITMAP;

  // Compressed bitmaps up to the limit are turned as an uncompressed copy.
  TemporaryBitmap copy;
  BitmapRecord* source = bitmap;
  const uint64_t plainBytes =
      static_cast<uint64_t>(bitmap->height) * static_cast<uint32_t>(bitmap->bytesPerLine);
  if ((bitmap->flags & BITMAP_COMPRESSED) && plainBytes <= QUARTER_TURN_EXPAND_LIMIT) {
    if (!copy) return RESULT_NO_MEMORY;
    if (ResultCode r = ExpandBitmap(copy.get(), bitmap); r != RESULT_OK) return r;
    source = copy.get();
  } else {
    copy.Reset();
  }

  TemporaryBitmap destination;
  if (!destination) return RESULT_NO_MEMORY;
  if (ResultCode r = CloneBitmap(destination.get(), source, source->height, source->width,
                                 source->bitsPerPixel, CLONE_ALLOCATE);
      r != RESULT_OK) {
    return r;
  }
  destination.get()->xResolution = source->yResolution;
  destination.get()->yResolution = source->xResolution;

  if (source->flags & BITMAP_COMPRESSED) {
    const ResultCode r =
        RotateRunListsQuarterTurn(source, destination.get(), direction, progressStart, progressEnd);
    if (r != RESULT_OK) return r;
    destination.AdoptInto(bitmap);
    return RESULT_OK;
  }

  if (ResultCode r = CopyRowsToColumns(source, destination.get(), direction, progressStart,
                                       progressEnd);
      r != RESULT_OK) {
    return r;
  }

  if (copy) {
    // Back into compressed rows. Should that fail, the caller still gets the
    // turned bitmap, uncompressed, together with the failure's code.
    (void)FreeBitmap(copy.get(), 0);
    const ResultCode r = ExpandBitmap(copy.get(), destination.get());
    if (r != RESULT_OK) {
      destination.AdoptInto(bitmap);
      return r;
    }
    destination.Reset();
    copy.AdoptInto(bitmap);
    return RESULT_OK;
  }
  destination.AdoptInto(bitmap);
  return RESULT_OK;
}

void TransposeBlock16(const uint8_t* rows, size_t stride, uint8_t* columns, size_t pitch) {
  __m128i v[16];
  for (int k = 0; k < 16; ++k) {
    v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + k * stride));
  }
  Transpose16(v);
  for (int i = 0; i < 16; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + i * pitch), v[i]);
  }
}

}  // namespace cut

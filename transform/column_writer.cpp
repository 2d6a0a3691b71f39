// Column writer. The depth decides a store (how one pixel is taken from the
// buffer and merged into its row), the storage kind decides a walk (which
// bytes of which row it is applied to). Both are fixed before the loop.
#include "transform/column_writer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "bitmap/block_pool.h"
#include "bitmap/compressed_store.h"
#include "bitmap/row_codec.h"
#include "bitmap/storage.h"
#include "runtime/byte_order.h"
#include "runtime/file_io.h"
#include "runtime/io_types.h"
#include "runtime/result.h"

namespace cut {
namespace {

// A store takes the next pixel from the buffer and merges it into the
// kBytes-or-Bytes() bytes that hold the column in one row. kReadsTarget says
// whether those bytes must be read first (other bits are kept).

// 1, 4, 8 bits (and any depth not listed): one whole byte per row.
struct ByteStore {
  static constexpr bool kReadsTarget = false;
  const uint8_t* src;
  uint32_t Bytes() const { return 1; }
  void Apply(uint8_t* target) { *target = *src++; }
};

// 16, 24, 32, 48, 64 bits: whole pixels copied.
template <uint32_t N>
struct WholeStore {
  static constexpr bool kReadsTarget = false;
  const uint8_t* src;
  uint32_t Bytes() const { return N; }
  void Apply(uint8_t* target) {
    std::memcpy(target, src, N);
    src += N;
  }
};

// 2, 3, 5, 6, 7 bits: pixels packed from the most significant bit, read from
// the buffer with a bit cursor; a pixel that straddles two bytes is merged
// into them as one big-endian 16-bit value.
template <uint32_t D>
struct PackedStore {
  static constexpr bool kReadsTarget = true;
  static constexpr uint32_t kMask = (1u << D) - 1;
  const uint8_t* src;
  uint32_t srcBit = 0;  // 0 = most significant bit of *src
  uint32_t shift = 0;   // of the pixel within the target byte or pair
  bool pair = false;

  PackedStore(const uint8_t* buffer, uint32_t column) : src(buffer) {
    const uint32_t f = static_cast<uint32_t>((static_cast<uint64_t>(column) * D) % 8);
    pair = f + D > 8;
    shift = pair ? 16 - D - f : 8 - D - f;
  }
  uint32_t Bytes() const { return pair ? 2 : 1; }

  uint32_t Next() {
    uint32_t v;
    if (srcBit + D <= 8) {
      v = (*src >> (8 - srcBit - D)) & kMask;
    } else {
      v = (LoadBe16(src) >> (16 - srcBit - D)) & kMask;
    }
    srcBit += D;
    src += srcBit / 8;
    srcBit %= 8;
    return v;
  }
  void Apply(uint8_t* target) {
    const uint32_t v = Next();
    if (!pair) {
      target[0] = static_cast<uint8_t>((target[0] & ~(kMask << shift)) | (v << shift));
      return;
    }
    const uint32_t w = LoadBe16(target);
    StoreBe16(target, (w & ~(kMask << shift)) | (v << shift));
  }
};

// 12 bits: pixel 2m is the low 12 bits of the little-endian 16-bit value at
// byte 3m, pixel 2m+1 the high 12 bits of the one at byte 3m+1.
struct TwelveStore {
  static constexpr bool kReadsTarget = true;
  const uint8_t* src;
  bool srcOdd = false;
  bool oddColumn;

  TwelveStore(const uint8_t* buffer, uint32_t column) : src(buffer), oddColumn(column & 1) {}
  uint32_t Bytes() const { return 2; }

  uint32_t Next() {
    uint32_t v;
    if (srcOdd) {
      v = LoadLe16(src) >> 4;
      src += 2;
    } else {
      v = LoadLe16(src) & 0xFFF;
      src += 1;
    }
    srcOdd = !srcOdd;
    return v;
  }
  void Apply(uint8_t* target) {
    const uint32_t v = Next();
    const uint32_t old = LoadLe16(target);
    StoreLe16(target, oddColumn ? (old & 0x000F) | (v << 4) : (old & 0xF000) | v);
  }
};

// Runs `work` with the store of the bitmap's depth; its result.
template <typename Work>
auto WithStore(int32_t depth, const uint8_t* buffer, uint32_t column, Work work) {
  switch (depth) {
    case 2: { PackedStore<2> s(buffer, column); return work(s); }
    case 3: { PackedStore<3> s(buffer, column); return work(s); }
    case 5: { PackedStore<5> s(buffer, column); return work(s); }
    case 6: { PackedStore<6> s(buffer, column); return work(s); }
    case 7: { PackedStore<7> s(buffer, column); return work(s); }
    case 12: { TwelveStore s(buffer, column); return work(s); }
    case 16: { WholeStore<2> s{buffer}; return work(s); }
    case 24: { WholeStore<3> s{buffer}; return work(s); }
    case 32: { WholeStore<4> s{buffer}; return work(s); }
    case 48: { WholeStore<6> s{buffer}; return work(s); }
    case 64: { WholeStore<8> s{buffer}; return work(s); }
    default: { ByteStore s{buffer}; return work(s); }
  }
}

// The bytes a store touches in one row: 2 for 12 bits and straddling packed
// pixels, the pixel's bytes for the deep depths, 1 otherwise.
uint32_t TargetBytes(int32_t depth, uint32_t column) {
  return WithStore(depth, nullptr, column, [](auto& s) { return s.Bytes(); });
}

template <typename Store>
ResultCode WalkMemory(BitmapRecord* bitmap, Store& store, uint32_t column, uint32_t count,
                   bool bottomUp) {
  uint8_t* base = static_cast<uint8_t*>(bitmap->data);
  const size_t stride = static_cast<uint32_t>(bitmap->bytesPerLine);
  size_t offset = PixelBytes(bitmap->bitsPerPixel, column);
  if (bottomUp) {
    offset += stride * count;  // one row below the last row written
    for (uint32_t i = 0; i < count; ++i) {
      offset -= stride;
      store.Apply(base + offset);
    }
  } else {
    for (uint32_t i = 0; i < count; ++i, offset += stride) store.Apply(base + offset);
  }
  return RESULT_OK;
}

template <typename Store>
ResultCode WalkTiles(BitmapRecord* bitmap, Store& store, uint32_t column, uint32_t count,
                  bool bottomUp) {
  auto* table = static_cast<TileTable*>(bitmap->data);
  const TileEntry* tiles = TileEntries(table);
  const uint32_t rowsPerTile = static_cast<uint32_t>(table->rowsPerTile);
  const size_t stride = static_cast<uint32_t>(bitmap->bytesPerLine);
  const size_t skip = PixelBytes(bitmap->bitsPerPixel, column);
  if (bottomUp) {
    uint32_t tile = count / rowsPerTile;
    uint32_t q = count % rowsPerTile;
    for (uint32_t i = 0; i < count; ++i) {
      if (q == 0) {  // one past the last row of the previous tile
        --tile;
        q = rowsPerTile;
      }
      --q;
      store.Apply(tiles[tile].view + q * stride + skip);
    }
  } else {
    uint32_t tile = 0;
    uint32_t q = 0;
    for (uint32_t i = 0; i < count; ++i) {
      store.Apply(tiles[tile].view + q * stride + skip);
      if (++q == rowsPerTile) {
        ++tile;
        q = 0;
      }
    }
  }
  return RESULT_OK;
}

// Disk files go through the default file operations on the bitmap's handle,
// one positioning and one write per row (and a read and a second
// positioning when other bits of the bytes must be kept).
template <typename Store>
ResultCode WalkDisk(BitmapRecord* bitmap, Store& store, uint32_t column, uint32_t count,
                 bool bottomUp) {
  const IoHandle file = static_cast<IoHandle>(bitmap->handle);
  const int64_t stride = bitmap->bytesPerLine;
  const int32_t n = static_cast<int32_t>(store.Bytes());
  int64_t position = PixelBytes(bitmap->bitsPerPixel, column);
  if (bottomUp) position += stride * count;
  auto seek = [&](int64_t at) {
    return at <= INT32_MAX && DefaultSeek(file, static_cast<int32_t>(at), IO_SEEK_SET, 0) == at;
  };
  for (uint32_t i = 0; i < count; ++i) {
    if (bottomUp) position -= stride;
    if (!seek(position)) return RESULT_SEEK_FAILED;
    uint8_t bytes[8] = {};
    if constexpr (Store::kReadsTarget) {
      if (DefaultRead(file, bytes, n, 0) != n) return RESULT_WRITE_FAILED;
      store.Apply(bytes);
      if (!seek(position)) return RESULT_SEEK_FAILED;
    } else {
      store.Apply(bytes);
    }
    if (DefaultWrite(file, bytes, n, 0) != n) return RESULT_WRITE_FAILED;
    if (!bottomUp) position += stride;
  }
  return RESULT_OK;
}

// Compressed rows: each row's byte replaces the 8 pixels (fewer at the end
// of the row) that begin at the column lowered to a multiple of 8.
ResultCode WriteCompressedColumn(BitmapRecord* bitmap, const uint8_t* buffer, uint32_t column,
                                 uint32_t count, bool bottomUp) {
  const uint32_t start = column & ~7u;
  const uint32_t pixels = std::min<uint32_t>(static_cast<uint32_t>(bitmap->width) - start, 8);
  CompressedStore* store = StoreOf(bitmap);
  RowSlot* slots = StoreRows(store);
  ResultCode result = RESULT_OK;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t row = bottomUp ? count - 1 - i : i;
    const ResultCode r = SpliceCompressedRow(bitmap, &slots[row], buffer + i, start, pixels);
    if (r < 0) {
      result = r;
      break;
    }
  }
  bitmap->dataSize = static_cast<int32_t>(store->pool->poolSize);
  return result;
}

// The column and the rows must lie inside the bitmap, and a row must hold
// the bytes the store touches.
bool FitsBitmap(const BitmapRecord* bitmap, uint32_t column, uint32_t count) {
  if (bitmap->width <= 0 || bitmap->height < 0 || bitmap->bytesPerLine <= 0) return false;
  if (column >= static_cast<uint32_t>(bitmap->width)) return false;
  if (count > static_cast<uint32_t>(bitmap->height)) return false;
  const uint64_t end = static_cast<uint64_t>(PixelBytes(bitmap->bitsPerPixel, column)) +
                       TargetBytes(bitmap->bitsPerPixel, column);
  return end <= static_cast<uint64_t>(bitmap->bytesPerLine);
}

bool HasTiles(const BitmapRecord* bitmap) {
  const auto* table = static_cast<const TileTable*>(bitmap->data);
  return table != nullptr && table->rowsPerTile > 0 && table->tileCount > 0 &&
         static_cast<uint64_t>(table->tileCount) * static_cast<uint32_t>(table->rowsPerTile) >=
             static_cast<uint64_t>(bitmap->height);
}

}  // namespace

ResultCode WriteColumnTiled(BitmapRecord* bitmap, const uint8_t* buffer, uint32_t column,
                            uint32_t count, int32_t bottomUp) {
  if (bitmap == nullptr) return RESULT_BAD_PARAMETER;
  if (count == 0) return RESULT_OK;
  if (!HasTiles(bitmap) || !FitsBitmap(bitmap, column, count)) return RESULT_BAD_PARAMETER;
  return WithStore(bitmap->bitsPerPixel, buffer, column, [&](auto& store) {
    return WalkTiles(bitmap, store, column, count, bottomUp != 0);
  });
}

ResultCode WriteColumn(BitmapRecord* bitmap, const uint8_t* buffer, uint32_t column,
                       uint32_t count, int32_t bottomUp) {
  if (bitmap == nullptr || !(bitmap->flags & BITMAP_ALLOCATED)) return RESULT_NO_MEMORY;
  if (count == 0) return RESULT_OK;
  if (!FitsBitmap(bitmap, column, count)) return RESULT_BAD_PARAMETER;
  const uint32_t flags = bitmap->flags;
  const bool up = bottomUp != 0;

  if (flags & BITMAP_COMPRESSED) {
    if (bitmap->bitsPerPixel != 1 || bitmap->data == nullptr || StoreOf(bitmap)->pool == nullptr)
      return RESULT_BAD_PARAMETER;
    return WriteCompressedColumn(bitmap, buffer, column, count, up);
  }
  if (flags & BITMAP_MEMORY) {
    if (flags & BITMAP_TILED) return WriteColumnTiled(bitmap, buffer, column, count, bottomUp);
    // Global memory that is not locked has no address: nothing to write to.
    if (bitmap->data == nullptr) return RESULT_NO_MEMORY;
    return WithStore(bitmap->bitsPerPixel, buffer, column,
                     [&](auto& store) { return WalkMemory(bitmap, store, column, count, up); });
  }
  if (flags & BITMAP_DISK) {
    return WithStore(bitmap->bitsPerPixel, buffer, column,
                     [&](auto& store) { return WalkDisk(bitmap, store, column, count, up); });
  }
  return RESULT_NO_MEMORY;
}

}  // namespace cut

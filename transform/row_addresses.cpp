// Row addresses of bitmaps whose rows lie in memory.
#include "transform/row_addresses.h"

#include <new>

#include "bitmap/storage.h"

namespace cut {

bool RowsInMemory(const BitmapRecord* record) {
  const int32_t bpp = record->bitsPerPixel;
  // Masking both flags tests two things at once: the memory flag must be set and the compressed
  // flag clear.
  if ((record->flags & (BITMAP_MEMORY | BITMAP_COMPRESSED)) != BITMAP_MEMORY ||
      record->data == nullptr || !IsSupportedDepth(bpp) || record->width <= 0 ||
      record->height <= 0 || record->bytesPerLine <= 0) {
    return false;
  }
  // Bits are rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes. The
  // product is 64-bit because width times depth can exceed 32 bits.
  const int64_t span = (static_cast<int64_t>(record->width) * bpp + 7) / 8;
  return span <= record->bytesPerLine;
}

std::unique_ptr<uint8_t*[]> RowAddresses(const BitmapRecord* record) {
  if (record == nullptr || !RowsInMemory(record)) return nullptr;
  const uint32_t height = static_cast<uint32_t>(record->height);
  const size_t stride = static_cast<uint32_t>(record->bytesPerLine);
  // RowsInMemory has ruled out null data, so a null `single` means the data is a tile table.
  uint8_t* single = (record->flags & BITMAP_TILED) == 0 ? static_cast<uint8_t*>(record->data) : nullptr;
  const TileTable* table = static_cast<const TileTable*>(record->data);
  if (single == nullptr) {
    // Tiles: every row must fall into a tile that has a view.
    if ((record->flags & BITMAP_TILED) == 0 || table->rowsPerTile <= 0 || table->tileCount <= 0 ||
        static_cast<uint64_t>(table->tileCount) * static_cast<uint32_t>(table->rowsPerTile) < height) {
      return nullptr;
    }
  }
  std::unique_ptr<uint8_t*[]> rows(new (std::nothrow) uint8_t*[height]);
  if (rows == nullptr) return nullptr;
  if (single != nullptr) {
    for (uint32_t y = 0; y < height; ++y) rows[y] = single + y * stride;
    return rows;
  }
  const TileEntry* tiles = TileEntries(const_cast<TileTable*>(table));
  const uint32_t perTile = static_cast<uint32_t>(table->rowsPerTile);
  // With 20 rows per tile, row 45 is row 5 of tile 2. The capacity check above keeps the tile
  // index below tileCount.
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* view = tiles[y / perTile].view;
    // One tile without a view gives up the whole table, so a caller never gets a partly filled
    // one.
    if (view == nullptr) return nullptr;
    rows[y] = view + (y % perTile) * stride;
  }
  return rows;
}

}  // namespace cut

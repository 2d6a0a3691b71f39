// Bitmaps for the transform benchmarks: a record that owns whatever storage
// it holds at the end (also storage a transform put there), made with a
// chosen allocation request and filled with seeded content through row
// access.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"

namespace cut::bench {

class BenchBitmap {
 public:
  // request: an AllocateBitmap request (STORAGE_NO_TILES, STORAGE_TILED_ONLY,
  // STORAGE_COMPRESSED); tileBytes: the first tile size tried for tiles (0:
  // the default).
  BenchBitmap(int32_t width, int32_t height, int32_t bpp, uint32_t request, uint32_t tileBytes = 0);
  ~BenchBitmap();
  BenchBitmap(const BenchBitmap&) = delete;
  BenchBitmap& operator=(const BenchBitmap&) = delete;

  bool ok() const { return ok_; }
  BitmapRecord* get() { return &record_; }
  // Number of tiles, 0 for storage that is not tiled.
  int32_t tiles() const;

 private:
  BitmapRecord record_{};
  bool ok_ = false;
};

// Rows of pseudo-random pixels (photo-like for 8 bits and deeper).
void FillPhoto(BitmapRecord* bitmap, uint32_t seed);

}  // namespace cut::bench

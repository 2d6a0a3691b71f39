// Benchmark bitmaps: storage of the requested kind, seeded content.
#include "bench/bitmaps.h"

#include <vector>

#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "runtime/test_switches.h"

namespace cut::bench {

// Builds a record with its storage and fills it row by row with repeatable noise. ok_ stays false
// if either step of the constructor fails, so check ok() before using get(). The tile size
// override lives outside the object, so it is set back to 0 right after the allocation.
BenchBitmap::BenchBitmap(int32_t width, int32_t height, int32_t bpp, uint32_t request,
                         uint32_t tileBytes) {
  if (InitBitmap(&record_, width, height, bpp) != RESULT_OK) return;
  record_.viewPerspective = 0;
  if (tileBytes != 0) SetInitialTileBytesForTesting(tileBytes);
  ok_ = AllocateBitmap(&record_, request) == RESULT_OK;
  if (tileBytes != 0) SetInitialTileBytesForTesting(0);
}

BenchBitmap::~BenchBitmap() { ReleaseBitmapStorage(&record_); }

int32_t BenchBitmap::tiles() const {
  if (!(record_.flags & BITMAP_TILED) || record_.data == nullptr) return 0;
  return static_cast<const TileTable*>(record_.data)->tileCount;
}

void FillPhoto(BitmapRecord* bitmap, uint32_t seed) {
  std::vector<uint8_t> row(static_cast<uint32_t>(bitmap->bytesPerLine));
  // A zero state would stay zero through the shifts below; the added 1 gives seed 0 a working
  // start.
  uint32_t state = seed * 2654435761u + 1;
  BitmapAccess access(bitmap);
  for (int32_t y = 0; y < bitmap->height; ++y) {
    for (size_t i = 0; i < row.size(); ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      // A slow ramp plus a little noise.
      row[i] = static_cast<uint8_t>(((i + static_cast<size_t>(y)) >> 4) + (state & 7));
    }
    (void)PutRow(bitmap, row.data(), y, bitmap->bytesPerLine);
  }
}

}  // namespace cut::bench

// Pixel model for transform tests: bitmaps of every storage kind made the
// way their owners make them, and pixels of every depth read and written
// through row access only, so that a test can predict any mapping of pixels
// and compare it with what a transform did.
//
// Invariant: the model knows only the packing of pixels in a row (bits from
// the most significant end, 12-bit pairs in 3 bytes, whole bytes above 8);
// it never looks at the storage itself.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap_record.h"

namespace cut::test {

enum class StorageKind { kSingle, kTiled, kCompressed, kUserData, kGlobalMemory, kDisk };

inline constexpr StorageKind kAllStorageKinds[] = {
    StorageKind::kSingle,   StorageKind::kTiled,        StorageKind::kCompressed,
    StorageKind::kUserData, StorageKind::kGlobalMemory, StorageKind::kDisk};

// Every depth a bitmap may have.
inline constexpr int32_t kAllDepths[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32, 48, 64};

const char* StorageKindName(StorageKind kind);

// Compressed rows hold 1-bit pixels only.
inline bool KindSupportsDepth(StorageKind kind, int32_t bpp) {
  return kind != StorageKind::kCompressed || bpp == 1;
}

// A bitmap of one storage kind; whatever storage the record holds at the end
// (also storage a transform put there) is released with it. Tiled bitmaps get
// a few rows per tile, so that every walk crosses tiles. Global memory starts
// unlocked with a non-zero data offset; disk files lie in a temporary folder.
class ModelBitmap {
 public:
  ModelBitmap(StorageKind kind, int32_t width, int32_t height, int32_t bpp);
  ~ModelBitmap();
  ModelBitmap(const ModelBitmap&) = delete;
  ModelBitmap& operator=(const ModelBitmap&) = delete;

  bool ok() const { return ok_; }
  StorageKind kind() const { return kind_; }
  BitmapRecord* get() { return &record; }

  BitmapRecord record{};

 private:
  StorageKind kind_;
  bool ok_ = false;
  std::vector<uint8_t> userRows_;
};

// The value of pixel x of a packed row, and its replacement (other bits kept).
uint64_t PixelFromRow(const uint8_t* row, int32_t bpp, uint32_t x);
void PixelIntoRow(uint8_t* row, int32_t bpp, uint32_t x, uint64_t value);
uint64_t PixelMask(int32_t bpp);

// All pixels of a bitmap, row by row.
struct PixelImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint64_t> pixels;

  uint64_t& at(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint64_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool operator==(const PixelImage&) const = default;
};

// Where a viewer shows stored pixel (x, y) of a w x h image in `perspective`;
// the undefined perspectives show the stored order.
std::pair<int32_t, int32_t> ViewPosition(uint32_t perspective, int32_t x, int32_t y, int32_t w,
                                         int32_t h);
// The picture a viewer sees of a stored image in `perspective`.
PixelImage ViewedImage(const PixelImage& stored, uint32_t perspective);

// Read and write through GetRow / PutRow inside an access bracket.
PixelImage ReadPixels(BitmapRecord* bitmap);
void WritePixels(BitmapRecord* bitmap, const PixelImage& image);
uint64_t GetPixel(BitmapRecord* bitmap, int32_t x, int32_t y);
void SetPixel(BitmapRecord* bitmap, int32_t x, int32_t y, uint64_t value);

// Random pixels of the depth. `onePercent` (1-bit only, 0-100) is the chance
// of a 1-pixel, for sparse and dense images; -1 means uniform bits.
PixelImage RandomImage(int32_t width, int32_t height, int32_t bpp, uint32_t seed,
                       int32_t onePercent = -1);

// The image whose pixel (x, y) is source pixel from(x, y), for a result of
// the given size: from maps result coordinates back into the source.
PixelImage MapImage(const PixelImage& source, int32_t width, int32_t height,
                    const std::function<void(int32_t x, int32_t y, int32_t* sx, int32_t* sy)>& from);

// The first pixel where two images differ, as "(x, y): have X, want Y", or
// an empty string when they are the same.
std::string FirstDifference(const PixelImage& have, const PixelImage& want);

}  // namespace cut::test

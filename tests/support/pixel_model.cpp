// Pixel model: storage kinds made as their owners make them, pixels through
// row access.
#include "tests/support/pixel_model.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "platform/global_memory.h"
#include "runtime/file_io.h"
#include "tests/support/test_host.h"
#include "runtime/test_switches.h"

namespace cut::test {
namespace {

// Any non-zero offset forces readers to add dataOffset to the block's address; the block is
// allocated this much larger than the pixel data.
constexpr int32_t kGlobalOffset = 12;

// Disk bitmaps live in one folder that goes with the process.
std::string NextDiskFileName() {
  static TempDirectory folder;
  // The number grows with each call, the first name being pixel_model_1.dat, so two disk bitmaps
  // alive together never share a file.
  static int serial = 0;
  return folder.File("pixel_model_" + std::to_string(++serial) + ".dat");
}

}  // namespace

const char* StorageKindName(StorageKind kind) {
  switch (kind) {
    case StorageKind::kSingle: return "Single";
    case StorageKind::kTiled: return "Tiled";
    case StorageKind::kCompressed: return "Compressed";
    case StorageKind::kUserData: return "UserData";
    case StorageKind::kGlobalMemory: return "GlobalMemory";
    case StorageKind::kDisk: return "Disk";
  }
  return "?";
}

// Each case leaves ok_ false unless the storage came out as asked, so a test must check ok()
// before it uses the record.
ModelBitmap::ModelBitmap(StorageKind kind, int32_t width, int32_t height, int32_t bpp)
    : kind_(kind) {
  // The cases below depend on the dataSize and bytesPerLine that this call fills in, so a failure
  // ends here with ok_ still false.
  if (InitBitmap(&record, width, height, bpp) != RESULT_OK) return;
  const uint32_t bytes = static_cast<uint32_t>(record.dataSize);
  switch (kind) {
    case StorageKind::kSingle:
      ok_ = AllocateBitmap(&record, STORAGE_NO_TILES) == RESULT_OK;
      break;
    case StorageKind::kTiled:
      // Three rows and a bit per tile: several tiles, rows never split.
      SetInitialTileBytesForTesting(3 * static_cast<uint32_t>(record.bytesPerLine) + 1);
      // Success alone is not enough: the flag proves that the rows really went into tiles, without
      // which a test would walk the wrong storage kind.
      ok_ = AllocateBitmap(&record, STORAGE_TILED_ONLY) == RESULT_OK &&
            (record.flags & BITMAP_TILED) != 0;
      // The tile size is set outside this object, so it goes back to 0 before another bitmap is
      // allocated.
      SetInitialTileBytesForTesting(0);
      break;
    case StorageKind::kCompressed:
      ok_ = bpp == 1 && AllocateBitmap(&record, STORAGE_COMPRESSED) == RESULT_OK &&
            (record.flags & BITMAP_COMPRESSED) != 0;
      break;
    case StorageKind::kUserData:
      ok_ = AllocateBitmap(&record, STORAGE_USER_DATA) == RESULT_OK;
      // userRows_ owns the bytes and the record only points at them, so the vector must not be
      // resized while the record is in use.
      userRows_.assign(bytes, 0);
      record.data = userRows_.data();
      break;
    case StorageKind::kGlobalMemory:
      // As a host hands it over: unlocked, row 0 some bytes into the block.
      record.handle = platform::GlobalAllocate(platform::kGlobalMovable | platform::kGlobalZeroInit,
                                               kGlobalOffset + bytes);
      record.dataOffset = kGlobalOffset;
      record.data = nullptr;
      record.flags |= BITMAP_ALLOCATED | BITMAP_MEMORY | BITMAP_GLOBAL_MEMORY;
      ok_ = record.handle != 0;
      break;
    case StorageKind::kDisk: {
      const std::string path = NextDiskFileName();
      const IoHandle file =
          DefaultOpen(path.c_str(), IO_OPEN_READ_WRITE | IO_OPEN_CREATE | IO_OPEN_TRUNCATE,
                      IO_PERMIT_READ | IO_PERMIT_WRITE, 0);
      // Nothing has been put in the record yet, so leaving here keeps ok_ false and gives the
      // destructor no file to release.
      if (IoOpenFailed(file)) break;
      const std::vector<uint8_t> zeros(bytes, 0);
      const bool written =
          DefaultWrite(file, zeros.data(), static_cast<int32_t>(bytes), 0) ==
          static_cast<int32_t>(bytes);
      // The record takes over the handle and the name even after a short write, so that the
      // destructor releases them; only ok_ tells of the failure.
      record.handle = static_cast<uint32_t>(file);
      // The storage release frees the name with the C heap.
      char* name = static_cast<char*>(std::malloc(path.size() + 1));
      std::memcpy(name, path.c_str(), path.size() + 1);
      record.data = name;
      record.flags |= BITMAP_ALLOCATED | BITMAP_DISK;
      ok_ = written;
      break;
    }
  }
}

// The body runs before the members are destroyed, so userRows_ still exists while the record that
// may point into it is released.
ModelBitmap::~ModelBitmap() { ReleaseBitmapStorage(&record); }

// Shifting a 64-bit value by 64 is undefined, hence the separate case for full depth; 12 bits give
// 0xFFF.
uint64_t PixelMask(int32_t bpp) { return bpp >= 64 ? ~0ull : (1ull << bpp) - 1; }

uint64_t PixelFromRow(const uint8_t* row, int32_t bpp, uint32_t x) {
  if (bpp < 8) {
    uint64_t v = 0;
    for (int32_t b = 0; b < bpp; ++b) {
      // Bits are fetched one at a time because a pixel may cross a byte: at 3 bits, pixel 2 takes
      // bits 6, 7 and 8, the last one from the next byte.
      const uint64_t bit = static_cast<uint64_t>(x) * bpp + b;
      v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return v;
  }
  if (bpp == 12) {
    // Two pixels share three bytes, and each is read from the two bytes that hold it. Bytes BC FA
    // DE give 0xFABC & 0xFFF = 0xABC for pixel 0 and 0xDEFA >> 4 = 0xDEF for pixel 1.
    const uint8_t* p = row + 3 * (x / 2) + (x & 1);
    const uint32_t pair = p[0] | (static_cast<uint32_t>(p[1]) << 8);
    return (x & 1) ? pair >> 4 : pair & 0xFFF;
  }
  const uint32_t n = static_cast<uint32_t>(bpp) / 8;
  uint64_t v = 0;
  // The first byte is the lowest: the 24-bit bytes 11 22 33 read as 0x332211, on a host of either
  // byte order.
  for (uint32_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(row[x * n + i]) << (8 * i);
  return v;
}

void PixelIntoRow(uint8_t* row, int32_t bpp, uint32_t x, uint64_t value) {
  // Surplus high bits are cut first; in the 12-bit case they would otherwise run into the
  // neighbour's nibble.
  value &= PixelMask(bpp);
  if (bpp < 8) {
    for (int32_t b = 0; b < bpp; ++b) {
      const uint64_t bit = static_cast<uint64_t>(x) * bpp + b;
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
      // Step b counts from the pixel's top bit, matching the order in which PixelFromRow shifts
      // bits in.
      const bool set = (value >> (bpp - 1 - b)) & 1;
      row[bit / 8] = static_cast<uint8_t>(set ? row[bit / 8] | mask : row[bit / 8] & ~mask);
    }
    return;
  }
  if (bpp == 12) {
    uint8_t* p = row + 3 * (x / 2) + (x & 1);
    uint32_t pair = p[0] | (static_cast<uint32_t>(p[1]) << 8);
    // The middle byte is shared, so the neighbour's nibble is kept: the low one when writing an
    // odd pixel, the high one when writing an even pixel.
    pair = (x & 1) ? (pair & 0x000F) | static_cast<uint32_t>(value << 4)
                   : (pair & 0xF000) | static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(pair);
    p[1] = static_cast<uint8_t>(pair >> 8);
    return;
  }
  const uint32_t n = static_cast<uint32_t>(bpp) / 8;
  for (uint32_t i = 0; i < n; ++i) row[x * n + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The access bracket opens before the first GetRow and closes on return. A row of unexpected
// length is reported as a test failure, but the loop goes on with whatever the buffer holds.
PixelImage ReadPixels(BitmapRecord* bitmap) {
  PixelImage image;
  image.width = bitmap->width;
  image.height = bitmap->height;
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  std::vector<uint8_t> row(static_cast<size_t>(bitmap->bytesPerLine) + 8, 0);
  BitmapAccess access(bitmap);
  for (int32_t y = 0; y < image.height; ++y) {
    EXPECT_EQ(GetRow(bitmap, row.data(), y, bitmap->bytesPerLine), bitmap->bytesPerLine);
    for (int32_t x = 0; x < image.width; ++x)
      image.at(x, y) = PixelFromRow(row.data(), bitmap->bitsPerPixel, static_cast<uint32_t>(x));
  }
  return image;
}

// The image must fit inside the bitmap, as its own size drives the loops.
void WritePixels(BitmapRecord* bitmap, const PixelImage& image) {
  std::vector<uint8_t> row(static_cast<size_t>(bitmap->bytesPerLine) + 8, 0);
  BitmapAccess access(bitmap);
  for (int32_t y = 0; y < image.height; ++y) {
    // Each row is read before it is changed, so padding bits and pixels to the right of a narrower
    // image go back as they were.
    EXPECT_EQ(GetRow(bitmap, row.data(), y, bitmap->bytesPerLine), bitmap->bytesPerLine);
    for (int32_t x = 0; x < image.width; ++x)
      PixelIntoRow(row.data(), bitmap->bitsPerPixel, static_cast<uint32_t>(x), image.at(x, y));
    EXPECT_GT(PutRow(bitmap, row.data(), y, bitmap->bytesPerLine), 0);
  }
}

uint64_t GetPixel(BitmapRecord* bitmap, int32_t x, int32_t y) {
  std::vector<uint8_t> row(static_cast<size_t>(bitmap->bytesPerLine) + 8, 0);
  BitmapAccess access(bitmap);
  EXPECT_EQ(GetRow(bitmap, row.data(), y, bitmap->bytesPerLine), bitmap->bytesPerLine);
  return PixelFromRow(row.data(), bitmap->bitsPerPixel, static_cast<uint32_t>(x));
}

// Reads, changes and writes back the whole row, so the other pixels keep their values; x must lie
// inside the row, since nothing checks it here.
void SetPixel(BitmapRecord* bitmap, int32_t x, int32_t y, uint64_t value) {
  std::vector<uint8_t> row(static_cast<size_t>(bitmap->bytesPerLine) + 8, 0);
  BitmapAccess access(bitmap);
  EXPECT_EQ(GetRow(bitmap, row.data(), y, bitmap->bytesPerLine), bitmap->bytesPerLine);
  PixelIntoRow(row.data(), bitmap->bitsPerPixel, static_cast<uint32_t>(x), value);
  EXPECT_GT(PutRow(bitmap, row.data(), y, bitmap->bytesPerLine), 0);
}

// The generator's sequence is fixed by the C++ standard, so the same arguments give the same
// pixels on every run.
PixelImage RandomImage(int32_t width, int32_t height, int32_t bpp, uint32_t seed,
                       int32_t onePercent) {
  std::mt19937_64 random(seed);
  PixelImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  for (uint64_t& p : image.pixels) {
    if (bpp == 1 && onePercent >= 0) {
      // The remainder runs from 0 to 99, so 0 percent gives no 1-pixels and 100 percent gives
      // nothing else.
      p = static_cast<int32_t>(random() % 100) < onePercent ? 1 : 0;
    } else {
      p = random() & PixelMask(bpp);
    }
  }
  return image;
}

// The callback must return coordinates inside the source, because at() does no range check. For a
// mirror of width 3, it sets sx = 2 - x, and result column 0 takes source column 2.
PixelImage MapImage(const PixelImage& source, int32_t width, int32_t height,
                    const std::function<void(int32_t, int32_t, int32_t*, int32_t*)>& from) {
  PixelImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t sx = 0;
      int32_t sy = 0;
      from(x, y, &sx, &sy);
      image.at(x, y) = source.at(sx, sy);
    }
  }
  return image;
}

std::string FirstDifference(const PixelImage& have, const PixelImage& want) {
  // Sizes are compared first because the loops below index both images by the size of one.
  if (have.width != want.width || have.height != want.height) {
    return "size: have " + std::to_string(have.width) + "x" + std::to_string(have.height) +
           ", want " + std::to_string(want.width) + "x" + std::to_string(want.height);
  }
  for (int32_t y = 0; y < have.height; ++y) {
    for (int32_t x = 0; x < have.width; ++x) {
      if (have.at(x, y) != want.at(x, y)) {
        return "(" + std::to_string(x) + ", " + std::to_string(y) + "): have " +
               std::to_string(have.at(x, y)) + ", want " + std::to_string(want.at(x, y));
      }
    }
  }
  return {};
}

// Perspectives 4, 5, 7 and 8 swap the axes, so their column comes from y and runs up to h - 1. For
// a 3 x 2 image in perspective 4, stored (0, 0) lands at (1, 0) and (2, 1) at (0, 2).
std::pair<int32_t, int32_t> ViewPosition(uint32_t perspective, int32_t x, int32_t y, int32_t w,
                                         int32_t h) {
  switch (perspective) {
    case 1: return {w - 1 - x, y};
    case 2: return {x, h - 1 - y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {h - 1 - y, x};
    case 5: return {y, x};
    case 7: return {h - 1 - y, w - 1 - x};
    case 8: return {y, w - 1 - x};
    default: return {x, y};
  }
}

PixelImage ViewedImage(const PixelImage& stored, uint32_t perspective) {
  // 6 lies within the range but is undefined and keeps the stored order, so its sides must not be
  // swapped. This test has to agree with the cases of ViewPosition, or at() would index with the
  // wrong width.
  const bool turned = perspective >= 4 && perspective <= 8 && perspective != 6;
  PixelImage view{turned ? stored.height : stored.width, turned ? stored.width : stored.height,
                  std::vector<uint64_t>(stored.pixels.size())};
  for (int32_t y = 0; y < stored.height; ++y)
    for (int32_t x = 0; x < stored.width; ++x) {
      const auto [column, row] = ViewPosition(perspective, x, y, stored.width, stored.height);
      // Stored pixels are pushed to their places rather than pulled; each position is hit exactly
      // once, so no view pixel is left at its initial zero.
      view.at(column, row) = stored.at(x, y);
    }
  return view;
}

}  // namespace cut::test

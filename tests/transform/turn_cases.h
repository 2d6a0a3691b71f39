// The cases the exact transforms are checked on: every storage kind, every
// depth it can hold, and sizes that include single pixels, single rows and
// columns, odd sizes and widths that are not a multiple of 8.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/pixel_model.h"

namespace cut::test {

struct TurnSize {
  int32_t width;
  int32_t height;
};
inline constexpr TurnSize kTurnSizes[] = {{1, 1}, {1, 6}, {9, 1}, {13, 5}, {17, 10}, {40, 9}};

struct TurnCase {
  StorageKind kind;
  int32_t bpp;
  TurnSize size;
  uint32_t seed;

  std::string Name() const {
    return std::string(StorageKindName(kind)) + " " + std::to_string(bpp) + "bpp " +
           std::to_string(size.width) + "x" + std::to_string(size.height);
  }
};

// Calls body for every case, with a trace naming it.
inline void ForEachTurnCase(const std::function<void(const TurnCase&)>& body) {
  uint32_t seed = 1;
  for (StorageKind kind : kAllStorageKinds) {
    for (int32_t bpp : kAllDepths) {
      if (!KindSupportsDepth(kind, bpp)) continue;
      for (TurnSize size : kTurnSizes) {
        const TurnCase c{kind, bpp, size, seed++};
        SCOPED_TRACE(c.Name());
        body(c);
      }
    }
  }
}

// A bitmap of the case filled with its seeded random pixels.
inline std::unique_ptr<ModelBitmap> MakeFilled(const TurnCase& c, PixelImage* pixels) {
  auto bitmap = std::make_unique<ModelBitmap>(c.kind, c.size.width, c.size.height, c.bpp);
  EXPECT_TRUE(bitmap->ok());
  *pixels = RandomImage(c.size.width, c.size.height, c.bpp, c.seed);
  WritePixels(bitmap->get(), *pixels);
  return bitmap;
}

}  // namespace cut::test

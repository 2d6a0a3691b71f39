// ChangeViewPerspective and RotateBitmap on small random bitmaps of every
// depth and storage kind, against a pixel-mapping model.
//
// Exact transforms (perspective changes, half turns, quarter turns that may
// resize or are square) must move every pixel where the model says; the
// general-angle path must run clean and give the specified frame (the
// source's size, or with ROTATE_RESIZE a box no larger than the turned
// picture can need). Undefined perspectives leave the bitmap alone.
//
// Input: kind, depth, width, height, operation, its arguments, then the
// seed of the pixels.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "bitmap/bitmap_record.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "tests/support/pixel_model.h"
#include "transform/view_orientation.h"
#include "transform/rotate.h"

using namespace cut;
using namespace cut::test;

namespace {

#define REQUIRE(condition) \
  do {                     \
    if (!(condition)) __builtin_trap(); \
  } while (0)

constexpr uint32_t kPerspectives[] = {0, 1, 2, 3, 4, 5, 7, 8, 6, 9, 0xFFFFFFFFu};
constexpr int kDefinedPerspectives = 8;

PixelImage Viewed(const PixelImage& stored, uint32_t perspective) {
  return cut::test::ViewedImage(stored, perspective);
}

// The stored result of an exact turn: clockwise and counter-clockwise
// quarter turns of the stored rows, or the half turn.
PixelImage Turned(const PixelImage& s, int quarters) {
  const int32_t w = s.width, h = s.height;
  switch (quarters) {
    case 1:
      return MapImage(s, h, w, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
        *sx = y, *sy = h - 1 - x;
      });
    case 2:
      return MapImage(s, w, h, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
        *sx = w - 1 - x, *sy = h - 1 - y;
      });
    case 3:
      return MapImage(s, h, w, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
        *sx = w - 1 - y, *sy = x;
      });
    default:
      return s;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const StorageKind kind = kAllStorageKinds[input.ConsumeIntegralInRange<size_t>(0, 5)];
  const int32_t bpp = kind == StorageKind::kCompressed
                          ? 1
                          : kAllDepths[input.ConsumeIntegralInRange<size_t>(0, std::size(kAllDepths) - 1)];
  const int32_t width = input.ConsumeIntegralInRange<int32_t>(1, 20);
  const int32_t height = input.ConsumeIntegralInRange<int32_t>(1, 20);
  const int operation = input.ConsumeIntegralInRange<int>(0, 3);
  const uint32_t current = kPerspectives[input.ConsumeIntegralInRange<size_t>(0, std::size(kPerspectives) - 1)];
  const size_t targetIndex = input.ConsumeIntegralInRange<size_t>(0, std::size(kPerspectives) - 1);
  const uint32_t target = kPerspectives[targetIndex];
  const int quarters = input.ConsumeIntegralInRange<int>(0, 3);
  const int32_t turns = input.ConsumeIntegralInRange<int32_t>(-3, 3);
  const int32_t anyAngle = input.ConsumeIntegral<int32_t>();
  const uint32_t flags = input.ConsumeIntegral<uint8_t>() & 7;
  const uint32_t fill = input.ConsumeIntegral<uint32_t>();
  const uint32_t seed = input.ConsumeIntegral<uint32_t>();

  ModelBitmap bitmap(kind, width, height, bpp);
  if (!bitmap.ok()) return 0;
  const PixelImage source = RandomImage(width, height, bpp, seed);
  WritePixels(bitmap.get(), source);
  bitmap.record.viewPerspective = current;
  const BitmapRecord before = bitmap.record;

  if (operation <= 1) {
    // The perspective change, in place or into a destination of its own. The
    // same perspective asks for nothing, even an undefined one.
    const bool defined =
        current == target || (current <= 8 && current != 6 && targetIndex < kDefinedPerspectives);
    BitmapRecord destination{};
    BitmapRecord* changed = operation == 0 ? bitmap.get() : &destination;
    const int32_t result =
        ChangeViewPerspective(operation == 0 ? nullptr : &destination, bitmap.get(), target);
    if (!defined) {
      REQUIRE(result == RESULT_BAD_PARAMETER);
      REQUIRE(bitmap.record.flags == before.flags);
      REQUIRE(bitmap.record.viewPerspective == current && bitmap.record.width == width);
      REQUIRE((destination.flags & BITMAP_ALLOCATED) == 0);
      REQUIRE(ReadPixels(bitmap.get()) == source);
      return 0;
    }
    REQUIRE(result == RESULT_OK);
    REQUIRE(changed->viewPerspective == target);
    REQUIRE(FirstDifference(Viewed(ReadPixels(changed), target), Viewed(source, current)).empty());
    if (operation == 1) {
      REQUIRE(ReadPixels(bitmap.get()) == source);
      REQUIRE(bitmap.record.viewPerspective == current);
      (void)FreeBitmap(&destination, 1);
    }
    return 0;
  }

  bitmap.record.viewPerspective = current <= 8 ? current : 0;
  const bool mirrored = IsMirroredPerspective(bitmap.record.viewPerspective);
  if (operation == 2) {
    // Multiples of 90 degrees, clockwise as viewed.
    const int32_t angle = quarters * 9000 + turns * 36000;
    const int32_t result = RotateBitmap(bitmap.get(), angle, flags, fill);
    REQUIRE(result == RESULT_OK);
    const bool exact = quarters % 2 == 0 || (flags & ROTATE_RESIZE) != 0 || width == height;
    if (!exact) {
      REQUIRE(bitmap.record.width == width && bitmap.record.height == height);
      return 0;
    }
    // A mirrored perspective turns the stored rows the other way.
    const int stored = mirrored ? (4 - quarters) % 4 : quarters;
    REQUIRE(FirstDifference(ReadPixels(bitmap.get()), Turned(source, stored)).empty());
    return 0;
  }

  // Any angle: runs clean and keeps the frame it promises.
  const int32_t result = RotateBitmap(bitmap.get(), anyAngle, flags, fill);
  REQUIRE(result == RESULT_OK);
  REQUIRE((bitmap.record.flags & BITMAP_ALLOCATED) != 0);
  REQUIRE(bitmap.record.bitsPerPixel == bpp);
  if ((flags & ROTATE_RESIZE) == 0) {
    REQUIRE(bitmap.record.width == width && bitmap.record.height == height);
  } else {
    REQUIRE(bitmap.record.width >= 1 && bitmap.record.width <= width + height + 1);
    REQUIRE(bitmap.record.height >= 1 && bitmap.record.height <= width + height + 1);
  }
  (void)ReadPixels(bitmap.get());
  return 0;
}

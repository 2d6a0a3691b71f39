// Flip and half turn in place. Compressed bitmaps are reordered by
// exchanging row slots (and mirroring run lists), never expanded.
#include "transform/flip.h"

#include <memory>
#include <new>
#include <utility>

#include "bitmap/block_pool.h"
#include "bitmap/compressed_store.h"
#include "bitmap/row_access.h"
#include "bitmap/row_codec.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "transform/progress.h"
#include "transform/scan_line.h"

namespace cut {
namespace {

using RowBuffer = std::unique_ptr<uint8_t[]>;

// A failed allocation gives a null pointer instead of an exception, which is why callers test the
// buffers before use. The bytes start at zero, so a first row read that stores nothing still
// leaves defined contents.
RowBuffer NewRowBuffer(uint32_t bytes) { return RowBuffer(new (std::nothrow) uint8_t[bytes]()); }

bool IsAllocated(const BitmapRecord* bitmap) {
  return bitmap != nullptr && (bitmap->flags & BITMAP_ALLOCATED) != 0;
}

// Rows of an uncompressed bitmap must hold their pixels: the scan-line
// reversal touches ceil(width * depth / 8) bytes of a row buffer.
bool RowsHoldPixels(const BitmapRecord* bitmap) {
  if (bitmap->bytesPerLine <= 0 || bitmap->width < 0) return false;
  // The product is taken in 64 bits so that a large width cannot wrap and pass the test. Ten
  // pixels of 12 bits need (120 + 7) / 8 = 15 bytes; a depth of zero or less counts as no bytes.
  const uint64_t span = (static_cast<uint64_t>(bitmap->width) *
                             static_cast<uint32_t>(bitmap->bitsPerPixel > 0 ? bitmap->bitsPerPixel : 0) +
                         7) / 8;
  return span <= static_cast<uint64_t>(bitmap->bytesPerLine);
}

bool HasRowSlots(const BitmapRecord* bitmap) {
  // The data pointer is tested first because the pool is read through it.
  return bitmap->data != nullptr && StoreOf(bitmap)->pool != nullptr;
}

// A negative height counts as no rows, so the unsigned loops never see it as a huge number.
uint32_t Rows(const BitmapRecord* bitmap) {
  return bitmap->height > 0 ? static_cast<uint32_t>(bitmap->height) : 0;
}

// Only the slots trade places; the compressed contents of the rows are not touched. Five rows
// exchange 0 with 4 and 1 with 3, which makes the h / 2 = 2 announced steps.
ResultCode FlipCompressed(BitmapRecord* bitmap) {
  const uint32_t h = Rows(bitmap);
  ProgressStepper progress(0, 100, h / 2);
  if (ResultCode r = progress.Start(); r != RESULT_OK) return r;
  RowSlot* slots = StoreRows(StoreOf(bitmap));
  // With no rows, h - 1 wraps to the largest unsigned value, so the test of h must stop the loop
  // before a slot is touched.
  for (uint32_t j = 0, i = h - 1; h != 0 && j < i; ++j, --i) {
    std::swap(slots[j], slots[i]);
    if (ResultCode r = progress.Step(); r != RESULT_OK) return r;
  }
  return RESULT_OK;
}

ResultCode HalfTurnCompressed(BitmapRecord* bitmap, uint32_t progressStart, uint32_t progressEnd) {
  const uint32_t h = Rows(bitmap);
  ProgressStepper progress(progressStart, progressEnd, (h + 1) / 2);
  if (ResultCode r = progress.Start(); r != RESULT_OK) return r;
  // This return must precede the loop, where h - 1 - c would wrap for an empty bitmap.
  if (h == 0) return RESULT_OK;
  uint32_t c = 0;
  // Four rows pair as (0,3) and (1,2) and end with c = 2, past its partner 1. Five rows end with c
  // = 2 equal to its partner, the middle row handled below.
  for (; c < h - 1 - c; ++c) {
    // Mirror the upper row, exchange the pair, mirror the former lower row,
    // which now stands at row c.
    if (ResultCode r = MirrorCompressedRow(bitmap, static_cast<int32_t>(c)); r != RESULT_OK) {
      return r;
    }
    // The slot table is looked up after the mirroring call, so no slot pointer is held across it.
    RowSlot* slots = StoreRows(StoreOf(bitmap));
    std::swap(slots[c], slots[h - 1 - c]);
    if (ResultCode r = MirrorCompressedRow(bitmap, static_cast<int32_t>(c)); r != RESULT_OK) {
      return r;
    }
    if (ResultCode r = progress.Step(); r != RESULT_OK) return r;
  }
  // The middle row of an odd height has no partner and no progress step.
  if (c == h - 1 - c) return MirrorCompressedRow(bitmap, static_cast<int32_t>(c));
  return RESULT_OK;
}

}  // namespace

ResultCode FlipBitmap(BitmapRecord* bitmap) {
  if (!IsAllocated(bitmap)) return RESULT_BAD_BITMAP;
  if (bitmap->flags & BITMAP_COMPRESSED) {
    if (!HasRowSlots(bitmap)) return RESULT_BAD_BITMAP;
    return FlipCompressed(bitmap);
  }
  if (bitmap->bytesPerLine <= 0) return RESULT_BAD_BITMAP;

  const int32_t bytes = bitmap->bytesPerLine;
  RowBuffer upper = NewRowBuffer(static_cast<uint32_t>(bytes));
  RowBuffer lower = NewRowBuffer(static_cast<uint32_t>(bytes));
  if (!upper || !lower) return RESULT_NO_MEMORY;
  // Constructed once both buffers exist and destroyed on every later return, including a stop by
  // the progress callback.
  BitmapAccess access(bitmap);

  const uint32_t h = Rows(bitmap);
  ProgressStepper progress(0, 100, h / 2);
  if (ResultCode r = progress.Start(); r != RESULT_OK) return r;
  // Both rows are read before either is written, since the first write overwrites one of them. The
  // signed index makes an empty bitmap start at i = -1 and skip the loop.
  for (int32_t j = 0, i = static_cast<int32_t>(h) - 1; j < i; ++j, --i) {
    // Single row transfers are not examined; the flip goes on.
    (void)GetRow(bitmap, upper.get(), j, bytes);
    (void)GetRow(bitmap, lower.get(), i, bytes);
    (void)PutRow(bitmap, upper.get(), i, bytes);
    (void)PutRow(bitmap, lower.get(), j, bytes);
    // A stop leaves the pairs exchanged so far as they are; nothing is rolled back.
    if (ResultCode r = progress.Step(); r != RESULT_OK) return r;
  }
  return RESULT_OK;
}

// A half turn is a flip combined with a mirroring of each row, so pixel (x, y) lands at (width - 1
// - x, height - 1 - y).
ResultCode RotateHalfTurn(BitmapRecord* bitmap, uint32_t progressStart, uint32_t progressEnd) {
  if (!IsAllocated(bitmap)) return RESULT_BAD_BITMAP;
  if (bitmap->flags & BITMAP_COMPRESSED) {
    if (!HasRowSlots(bitmap)) return RESULT_BAD_BITMAP;
    return HalfTurnCompressed(bitmap, progressStart, progressEnd);
  }
  if (!RowsHoldPixels(bitmap)) return RESULT_BAD_BITMAP;

  // One spare byte after each row for the scan-line reversal.
  const int32_t bytes = bitmap->bytesPerLine;
  RowBuffer upper = NewRowBuffer(static_cast<uint32_t>(bytes) + 1);
  RowBuffer lower = NewRowBuffer(static_cast<uint32_t>(bytes) + 1);
  if (!upper || !lower) return RESULT_NO_MEMORY;
  BitmapAccess access(bitmap);

  const uint32_t h = Rows(bitmap);
  const uint32_t width = static_cast<uint32_t>(bitmap->width);
  const int32_t depth = bitmap->bitsPerPixel;
  ProgressStepper progress(progressStart, progressEnd, (h + 1) / 2);
  if (ResultCode r = progress.Start(); r != RESULT_OK) return r;
  // Unlike the flip, this loop includes j == i, because the middle row must still be mirrored:
  // five rows take three passes, matching (h + 1) / 2.
  for (int32_t j = 0, i = static_cast<int32_t>(h) - 1; j <= i; ++j, --i) {
    (void)GetRow(bitmap, upper.get(), j, bytes);
    (void)ReverseScanLine(upper.get(), width, depth);
    // The middle row is its own partner, so it is read and reversed once through the upper buffer
    // and written back in place.
    if (j != i) {
      (void)GetRow(bitmap, lower.get(), i, bytes);
      (void)ReverseScanLine(lower.get(), width, depth);
      (void)PutRow(bitmap, lower.get(), j, bytes);
    }
    (void)PutRow(bitmap, upper.get(), i, bytes);
    if (ResultCode r = progress.Step(); r != RESULT_OK) return r;
  }
  return RESULT_OK;
}

}  // namespace cut

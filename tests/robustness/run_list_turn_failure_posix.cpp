// Heap failures walked over the run-list quarter turn: for n = 0, 1, 2, ...
// the n-th heap allocation of the turn fails, until an n is reached that the
// turn never gets to. Every run gives RESULT_OK with the same rows as an
// undisturbed turn, or RESULT_NO_MEMORY, and leaks nothing (LeakSanitizer,
// in the sanitizer build). The page's columns alternate at every pixel, so
// the result outgrows the room reserved for it and the pool must grow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/block_pool.h"
#include "bitmap/clone.h"
#include "bitmap/compressed_store.h"
#include "bitmap/row_codec.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "tests/robustness/heap_failure.h"
#include "tests/support/pixel_model.h"
#include "transform/run_list_turn.h"

namespace cut {
namespace {

using Rows = std::vector<std::vector<uint16_t>>;

Rows StoredRows(BitmapRecord* bitmap) {
  Rows rows;
  for (int32_t y = 0; y < bitmap->height; ++y) {
    const RowSlot& slot = StoreRows(StoreOf(bitmap))[y];
    const uint16_t* words = slot.blockOffset != 0 ? RowRuns(bitmap, y) : nullptr;
    rows.emplace_back(words, words + (words != nullptr ? slot.wordCount : 0));
  }
  return rows;
}

TEST(RunListTurnWalk, EveryHeapFailureGivesNoMemoryOrTheSameRows) {
  constexpr int32_t kWidth = 300, kHeight = 2000;
  test::PixelImage pixels{kWidth, kHeight,
                          std::vector<uint64_t>(static_cast<size_t>(kWidth) * kHeight, 0)};
  for (int32_t y = 1; y < kHeight; y += 2)
    for (int32_t x = 0; x < kWidth; ++x) pixels.at(x, y) = 1;
  test::ModelBitmap source(test::StorageKind::kCompressed, kWidth, kHeight, 1);
  ASSERT_TRUE(source.ok());
  test::WritePixels(source.get(), pixels);

  Rows want;
  {
    BitmapRecord destination{};
    ASSERT_EQ(CloneBitmap(&destination, source.get(), kHeight, kWidth, 1, CLONE_ALLOCATE),
              RESULT_OK);
    ASSERT_EQ(RotateRunListsQuarterTurn(source.get(), &destination, 1, 0, 100), RESULT_OK);
    want = StoredRows(&destination);
    ASSERT_GT(destination.dataSize, source.get()->dataSize);
    EXPECT_EQ(FreeBitmap(&destination, 0), RESULT_OK);
  }

  uint32_t failures = 0;
  for (uint32_t n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    BitmapRecord destination{};
    ASSERT_EQ(CloneBitmap(&destination, source.get(), kHeight, kWidth, 1, CLONE_ALLOCATE),
              RESULT_OK);
    test::ArmHeapFailure(n);
    const ResultCode result = RotateRunListsQuarterTurn(source.get(), &destination, 1, 0, 100);
    test::DisarmHeapFailure();
    const bool fired = test::HeapFailureFired();
    if (fired) {
      ++failures;
      EXPECT_TRUE(result == RESULT_OK || result == RESULT_NO_MEMORY) << result;
    } else {
      EXPECT_EQ(result, RESULT_OK);
    }
    if (result == RESULT_OK) {
      EXPECT_EQ(StoredRows(&destination), want);
      const char* why = nullptr;
      EXPECT_TRUE(CheckPool(StoreOf(&destination)->pool, &why)) << why;
    }
    EXPECT_EQ(FreeBitmap(&destination, 0), RESULT_OK);
    if (!fired) break;
  }
  EXPECT_GE(failures, 3u);  // the columns, the chunks and the pool's growth
}

}  // namespace
}  // namespace cut

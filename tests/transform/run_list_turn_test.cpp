// Run-list quarter turn, called directly: the same pixels as the expanded
// turn on sparse and dense images, well-formed destination rows, long runs,
// rows 65536 pixels wide and more, progress stops and refused records.
#include "transform/run_list_turn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bitmap/clone.h"
#include "bitmap/compressed_store.h"
#include "bitmap/row_codec.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "tests/support/pixel_model.h"
#include "tests/transform/progress_recorder.h"
#include "transform/view_orientation.h"
#include "transform/quarter_turn.h"

namespace cut {
namespace {

using test::PixelImage;

std::vector<uint16_t> Runs(BitmapRecord* bitmap, int32_t row) {
  const RowSlot& slot = StoreRows(StoreOf(bitmap))[row];
  if (slot.blockOffset == 0) return {};
  const uint16_t* words = RowRuns(bitmap, row);
  return std::vector<uint16_t>(words, words + slot.wordCount);
}

// Every destination row holds at least one word, its runs are at most
// 0x7FFF long and add up to the width.
void ExpectWellFormedRows(BitmapRecord* bitmap) {
  for (int32_t y = 0; y < bitmap->height; ++y) {
    const std::vector<uint16_t> runs = Runs(bitmap, y);
    ASSERT_FALSE(runs.empty()) << "row " << y;
    uint64_t sum = 0;
    for (uint16_t r : runs) {
      EXPECT_LE(r, TRANSPOSED_RUN_MAX);
      sum += r;
    }
    ASSERT_EQ(sum, static_cast<uint64_t>(bitmap->width)) << "row " << y;
  }
}

// A compressed destination for the source, as the quarter turn makes it.
struct Destination {
  explicit Destination(BitmapRecord* source) {
    result = CloneBitmap(&record, source, source->height, source->width, 1, CLONE_ALLOCATE);
  }
  ~Destination() { (void)FreeBitmap(&record, 0); }
  BitmapRecord record{};
  int32_t result;
};


// The destination rows' words as the accumulators build them, one pixel at
// a time: destination row k (or W-1-k when the source is taken from row 0
// up) collects source column k, a 0-pixel after 1-pixels closes the pair
// (white, black), and a run that reaches 0x7FFF is written and restarted.
std::vector<std::vector<uint16_t>> ModelTurnedWords(const PixelImage& source, bool fromTop) {
  const int32_t w = source.width;
  const int32_t h = source.height;
  std::vector<std::vector<uint16_t>> rows(static_cast<size_t>(w));
  for (int32_t k = 0; k < w; ++k) {
    std::vector<uint16_t>& words = rows[static_cast<size_t>(fromTop ? w - 1 - k : k)];
    uint32_t white = 0;
    uint32_t black = 0xFFFF;
    for (int32_t i = 0; i < h; ++i) {
      const uint64_t pixel = source.at(k, fromTop ? i : h - 1 - i);
      if (pixel == 0 && black == 0xFFFF) {
        if (++white == 0x7FFF) {
          words.insert(words.end(), {0x7FFF, 0});
          white = 0;
        }
      } else if (pixel == 0) {
        words.insert(words.end(), {static_cast<uint16_t>(white), static_cast<uint16_t>(black)});
        white = 1;
        black = 0xFFFF;
      } else {
        black = black == 0xFFFF ? 1 : black + 1;
        if (black == 0x7FFF) {
          words.insert(words.end(), {static_cast<uint16_t>(white), 0x7FFF});
          white = 0;
          black = 0xFFFF;
        }
      }
    }
    words.push_back(static_cast<uint16_t>(white));
    if (black != 0xFFFF) words.push_back(static_cast<uint16_t>(black));
  }
  return rows;
}

// Pixels that mostly repeat the one above (columns of long runs), with
// `onePercent` the chance of a 1-pixel where a pixel is drawn afresh.
PixelImage ColumnRunImage(int32_t width, int32_t height, uint32_t seed, int32_t onePercent,
                          int32_t keepPercent) {
  std::mt19937 random(seed);
  PixelImage image{width, height, std::vector<uint64_t>(static_cast<size_t>(width) * height)};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (y > 0 && static_cast<int32_t>(random() % 100) < keepPercent) {
        image.at(x, y) = image.at(x, y - 1);
      } else {
        image.at(x, y) = static_cast<int32_t>(random() % 100) < onePercent ? 1 : 0;
      }
    }
  }
  return image;
}

struct SparseCase {
  int32_t width;
  int32_t height;
  int32_t onePercent;
  int32_t keepPercent;  // chance that a pixel repeats the one above; 0: independent pixels
};

// The same pixels as the expanded turn, and the same words as the
// accumulators stepped pixel by pixel.
TEST(RotateRunListsQuarterTurn, MatchesTheExpandedTurnOnSparseAndDenseImages) {
  const SparseCase cases[] = {{37, 23, 3, 0},    {37, 23, 50, 0},   {37, 23, 97, 0},
                              {64, 8, 50, 0},    {1, 1, 100, 0},    {1, 50, 40, 0},
                              {50, 1, 60, 0},    {130, 71, 10, 0},  {64, 40, 50, 80},
                              {129, 61, 30, 95}, {1, 300, 50, 90},  {300, 1, 50, 0},
                              {8, 8, 100, 0},    {4, 70000, 50, 99}};
  uint32_t seed = 11;
  for (const SparseCase& c : cases) {
    for (uint32_t perspective : {PERSPECTIVE_TOP_LEFT, PERSPECTIVE_LEFT_TOP}) {
      for (int32_t direction : {1, 0}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                     std::to_string(c.onePercent) + "% keep " + std::to_string(c.keepPercent) +
                     " perspective " + std::to_string(perspective) + " direction " +
                     std::to_string(direction));
        const PixelImage pixels =
            c.keepPercent == 0
                ? test::RandomImage(c.width, c.height, 1, ++seed, c.onePercent)
                : ColumnRunImage(c.width, c.height, ++seed, c.onePercent, c.keepPercent);
        test::ModelBitmap source(test::StorageKind::kCompressed, c.width, c.height, 1);
        test::WritePixels(source.get(), pixels);
        source.record.viewPerspective = perspective;
        Destination destination(source.get());
        ASSERT_EQ(destination.result, RESULT_OK);
        ASSERT_EQ(RotateRunListsQuarterTurn(source.get(), &destination.record, direction, 0, 100),
                  RESULT_OK);
        ExpectWellFormedRows(&destination.record);
        EXPECT_EQ(destination.record.dataSize,
                  static_cast<int32_t>(StoreOf(&destination.record)->pool->poolSize));

        // Perspective 2 (left-top) has a reflection: the direction is inverted.
        const bool clockwise =
            perspective == PERSPECTIVE_LEFT_TOP ? direction == 0 : direction != 0;
        const auto want = ModelTurnedWords(pixels, !clockwise);
        for (int32_t r = 0; r < c.width; ++r) {
          ASSERT_EQ(Runs(&destination.record, r), want[static_cast<size_t>(r)]) << "row " << r;
        }

        // The same pixels turned through plain storage.
        test::ModelBitmap plain(test::StorageKind::kSingle, c.width, c.height, 1);
        test::WritePixels(plain.get(), pixels);
        plain.record.viewPerspective = perspective;
        ASSERT_EQ(RotateQuarterTurn(plain.get(), direction, 0, 100), RESULT_OK);
        EXPECT_EQ(test::FirstDifference(test::ReadPixels(&destination.record),
                                        test::ReadPixels(plain.get())),
                  "");
      }
    }
  }
}

// Columns of exactly 0x7FFF - 1, 0x7FFF and 0x7FFF + 1 pixels of one colour
// between runs of the other, and long runs that follow a closed pair.
TEST(RotateRunListsQuarterTurn, SplitsColumnRunsAtEveryLengthAround0x7FFF) {
  const int32_t h = 3 * 0x7FFF + 40;
  PixelImage pixels{6, h, std::vector<uint64_t>(static_cast<size_t>(6) * h, 0)};
  const int32_t lengths[] = {0x7FFE, 0x7FFF, 0x8000};
  for (int32_t x = 0; x < 3; ++x) {
    // Three white pixels, a black run, a long white run, two black pixels;
    // and the inverse.
    for (int32_t y = 3; y < 3 + lengths[x]; ++y) pixels.at(x, y) = 1;
    for (int32_t y = h - 2; y < h; ++y) pixels.at(x, y) = 1;
    for (int32_t y = 0; y < h; ++y) pixels.at(x + 3, y) = 1 - pixels.at(x, y);
  }
  test::ModelBitmap source(test::StorageKind::kCompressed, 6, h, 1);
  ASSERT_TRUE(source.ok());
  test::WritePixels(source.get(), pixels);
  source.record.viewPerspective = PERSPECTIVE_TOP_LEFT;
  for (int32_t direction : {1, 0}) {
    Destination destination(source.get());
    ASSERT_EQ(RotateRunListsQuarterTurn(source.get(), &destination.record, direction, 0, 100),
              RESULT_OK);
    const auto want = ModelTurnedWords(pixels, direction == 0);
    for (int32_t r = 0; r < 6; ++r) {
      EXPECT_EQ(Runs(&destination.record, r), want[static_cast<size_t>(r)])
          << "direction " << direction << " row " << r;
    }
  }
  // One worked case, counted by hand: turned clockwise, source column 0 is
  // read bottom-up: 2 black, then 98,341 - 2 - 3 - 32,766 = 65,570 white
  // (2 x 32,767 + 36), 32,766 black, 3 white. The first white pixel closes
  // the pair (0, 2).
  Destination destination(source.get());
  ASSERT_EQ(RotateRunListsQuarterTurn(source.get(), &destination.record, 1, 0, 100), RESULT_OK);
  ASSERT_EQ(h, 98341);
  EXPECT_EQ(Runs(&destination.record, 0),
            (std::vector<uint16_t>{0, 2, 0x7FFF, 0, 0x7FFF, 0, 36, 0x7FFE, 3}));
}

TEST(RotateRunListsQuarterTurn, SplitsLongRunsAt0x7FFF) {
  // One column of 0x7FFF + 5 rows without blocks: a destination row of as
  // many 0-pixels.
  test::ModelBitmap source(test::StorageKind::kCompressed, 1, 0x7FFF + 5, 1);
  Destination destination(source.get());
  ASSERT_EQ(RotateRunListsQuarterTurn(source.get(), &destination.record, 1, 0, 100), RESULT_OK);
  EXPECT_EQ(Runs(&destination.record, 0), (std::vector<uint16_t>{0x7FFF, 0, 5}));

  // And as many 1-pixels, then two 0-pixels.
  test::ModelBitmap ones(test::StorageKind::kCompressed, 1, 0x7FFF + 7, 1);
  for (int32_t y = 2; y < ones.record.height; ++y) test::SetPixel(ones.get(), 0, y, 1);
  Destination turned(ones.get());
  ASSERT_EQ(RotateRunListsQuarterTurn(ones.get(), &turned.record, 0, 0, 100), RESULT_OK);
  EXPECT_EQ(Runs(&turned.record, 0), (std::vector<uint16_t>{0, 0x7FFF, 0, 5, 2}));
}

TEST(RotateRunListsQuarterTurn, TurnsRowsOf65536PixelsAndMore) {
  for (int32_t width : {65535, 65536, 2 * 65535 + 3}) {
    SCOPED_TRACE("width " + std::to_string(width));
    test::ModelBitmap source(test::StorageKind::kCompressed, width, 3, 1);
    ASSERT_TRUE(source.ok());
    PixelImage pixels{width, 3, std::vector<uint64_t>(static_cast<size_t>(width) * 3, 0)};
    for (int32_t x : {0, 5, 65534, width - 1}) pixels.at(x, 1) = 1;
    test::WritePixels(source.get(), pixels);  // rows 0 and 2 stay without blocks
    source.record.viewPerspective = PERSPECTIVE_TOP_LEFT;
    Destination destination(source.get());
    ASSERT_EQ(RotateRunListsQuarterTurn(source.get(), &destination.record, 1, 0, 100), RESULT_OK);
    ExpectWellFormedRows(&destination.record);
    PixelImage want{3, width, std::vector<uint64_t>(static_cast<size_t>(width) * 3, 0)};
    for (int32_t x : {0, 5, 65534, width - 1}) want.at(1, x) = 1;  // (H-1-y, x)
    EXPECT_EQ(test::FirstDifference(test::ReadPixels(&destination.record), want), "");
  }
}

// Stored run lists of any shape (0-length runs anywhere, lengths adding up
// to less or more than the width) turn into the same words as the source
// rows fed one by one, bottom row first, to AppendTransposedRuns and then
// FinishTransposedRows.
TEST(RotateRunListsQuarterTurn, OddRunListsTurnAsAppendAndFinishBuildThem) {
  constexpr int32_t kWidth = 23, kHeight = 41;
  std::mt19937 random(5);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::ModelBitmap source(test::StorageKind::kCompressed, kWidth, kHeight, 1);
    ASSERT_TRUE(source.ok());
    source.record.viewPerspective = PERSPECTIVE_TOP_LEFT;
    CompressedStore* store = StoreOf(source.get());
    std::vector<std::vector<uint16_t>> rows(kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
      if (random() % 5 == 0) continue;  // no block
      std::vector<uint16_t>& words = rows[static_cast<size_t>(y)];
      const uint32_t count = 1 + random() % 12;
      for (uint32_t i = 0; i < count; ++i)
        words.push_back(static_cast<uint16_t>(random() % 3 == 0 ? 0 : random() % 9));
      const uint32_t offset = PoolAllocate(&store->pool, 2 * count);
      ASSERT_NE(offset, 0u);
      std::copy(words.begin(), words.end(), BlockWords(store->pool, offset));
      StoreRows(store)[y] = RowSlot{static_cast<int32_t>(offset), static_cast<int32_t>(count)};
    }
    Destination turned(source.get());
    ASSERT_EQ(RotateRunListsQuarterTurn(source.get(), &turned.record, 1, 0, 100), RESULT_OK);

    Destination built(source.get());
    RowSlot* slots = StoreRows(StoreOf(&built.record));
    std::vector<RunAccumulator> accumulators;
    for (int32_t k = 0; k < kWidth; ++k) accumulators.push_back({0, RUN_NOT_OPEN, &slots[k]});
    const uint16_t blank[] = {kWidth};
    for (int32_t y = kHeight - 1; y >= 0; --y) {
      const std::vector<uint16_t>& words = rows[static_cast<size_t>(y)];
      ASSERT_EQ(words.empty()
                    ? AppendTransposedRuns(&built.record, accumulators.data(), blank, 1)
                    : AppendTransposedRuns(&built.record, accumulators.data(), words.data(),
                                           static_cast<uint32_t>(words.size())),
                RESULT_OK);
    }
    ASSERT_EQ(FinishTransposedRows(&built.record, accumulators.data()), RESULT_OK);
    for (int32_t r = 0; r < kWidth; ++r) {
      ASSERT_EQ(Runs(&turned.record, r), Runs(&built.record, r)) << "row " << r;
    }
  }
}

TEST(RotateRunListsQuarterTurn, AppendAndFinishBuildRowsFromRuns) {
  test::ModelBitmap source(test::StorageKind::kCompressed, 4, 1, 1);
  Destination destination(source.get());  // 1 wide, 4 tall
  RowSlot* rows = StoreRows(StoreOf(&destination.record));
  RunAccumulator accumulators[4];
  for (int k = 0; k < 4; ++k) accumulators[k] = {0, RUN_NOT_OPEN, &rows[k]};
  const uint16_t first[] = {1, 2};  // pixels 0 1 1 (0 not reached)
  const uint16_t second[] = {0, 4};
  ASSERT_EQ(AppendTransposedRuns(&destination.record, accumulators, first, 2), RESULT_OK);
  ASSERT_EQ(AppendTransposedRuns(&destination.record, accumulators, second, 2), RESULT_OK);
  ASSERT_EQ(FinishTransposedRows(&destination.record, accumulators), RESULT_OK);
  destination.record.width = 2;  // the two columns appended
  EXPECT_EQ(Runs(&destination.record, 0), (std::vector<uint16_t>{1, 1}));
  EXPECT_EQ(Runs(&destination.record, 1), (std::vector<uint16_t>{0, 2}));
  EXPECT_EQ(Runs(&destination.record, 2), (std::vector<uint16_t>{0, 2}));
  EXPECT_EQ(Runs(&destination.record, 3), (std::vector<uint16_t>{1, 1}));
  destination.record.width = 1;
}

TEST(RotateRunListsQuarterTurn, AStopReturnsTheCallbacksValue) {
  test::ModelBitmap source(test::StorageKind::kCompressed, 16, 4, 1);
  Destination destination(source.get());
  test::ProgressRecorder recorder(/*stopAtCall=*/2, /*stopValue=*/-4);
  EXPECT_EQ(RotateRunListsQuarterTurn(source.get(), &destination.record, 1, 0, 100), -4);
  EXPECT_EQ(recorder.values(), (std::vector<int32_t>{0, 25, 50}));
}

TEST(RotateRunListsQuarterTurn, RefusesRecordsThatAreNotACompressedPair) {
  test::ModelBitmap source(test::StorageKind::kCompressed, 16, 4, 1);
  test::ModelBitmap same(test::StorageKind::kCompressed, 16, 4, 1);  // dimensions not exchanged
  test::ModelBitmap plain(test::StorageKind::kSingle, 4, 16, 1);
  EXPECT_EQ(RotateRunListsQuarterTurn(source.get(), same.get(), 1, 0, 100), RESULT_BAD_BITMAP);
  EXPECT_EQ(RotateRunListsQuarterTurn(source.get(), plain.get(), 1, 0, 100), RESULT_BAD_BITMAP);
  EXPECT_EQ(RotateRunListsQuarterTurn(nullptr, plain.get(), 1, 0, 100), RESULT_BAD_BITMAP);
}

}  // namespace
}  // namespace cut

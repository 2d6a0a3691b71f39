/*
 * Checks that changing a bitmap's view perspective moves the stored pixels so that a viewer still
 * sees the same picture. The plan of flip and clockwise angle is held against a literal table,
 * while the bitmap tests fill 8-bit records, run the change in place or into a destination, and
 * compare stored or viewed pixels. Tests of the PerspectiveChange fixture share a global call
 * counter and an installed progress callback, which SetUp puts in place and TearDown checks and
 * removes. Changes that are refused or fail must leave pixels and perspective as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/clone.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "filter/result.h"
#include "runtime/settings.h"
#include "transform/perspective.h"

namespace cut {
namespace {

// The position in this array, not the value, indexes kPlanTable, so the two must keep the same
// order. The value 6 is left out because a change from or to it is refused.
constexpr uint32_t kDefined[] = {0, 1, 2, 3, 4, 5, 7, 8};

// The composition of current (row) and target (column), in the order of
// kDefined; "flip" means the rows are flipped before the clockwise turn.
const char* const kPlanTable[8][8] = {
    {"0", "flip 180", "flip 0", "180", "270", "flip 90", "flip 270", "90"},
    {"flip 180", "0", "180", "flip 0", "flip 90", "270", "90", "flip 270"},
    {"flip 0", "180", "0", "flip 180", "flip 270", "90", "270", "flip 90"},
    {"180", "flip 0", "flip 180", "0", "90", "flip 270", "flip 90", "270"},
    {"90", "flip 90", "flip 270", "270", "0", "flip 0", "flip 180", "180"},
    {"flip 90", "90", "270", "flip 270", "flip 0", "0", "180", "flip 180"},
    {"flip 270", "270", "90", "flip 90", "flip 180", "180", "0", "flip 0"},
    {"270", "flip 270", "flip 90", "90", "180", "flip 180", "flip 0", "0"},
};

// Turns a table entry into the two outputs of PlanPerspectiveChange: "flip 270" gives {1, 270} and
// "90" gives {0, 90}. The search looks at position 0 alone, so it tests for a prefix only.
std::pair<int32_t, int32_t> ParsePlan(const std::string& entry) {
  const bool flip = entry.rfind("flip ", 0) == 0;
  return {flip ? 1 : 0, std::stoi(flip ? entry.substr(5) : entry)};
}

TEST(PlanPerspectiveChange, MatchesTheCompositionTable) {
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      int32_t flip = -1;
      int32_t angle = -1;
      ASSERT_EQ(PlanPerspectiveChange(kDefined[row], kDefined[column], &flip, &angle),
                RESULT_OK);
      const auto [wantFlip, wantAngle] = ParsePlan(kPlanTable[row][column]);
      EXPECT_EQ(flip, wantFlip) << kDefined[row] << " -> " << kDefined[column];
      EXPECT_EQ(angle, wantAngle) << kDefined[row] << " -> " << kDefined[column];
    }
  }
}

TEST(PlanPerspectiveChange, RefusesUndefinedValuesAndLeavesOutputs) {
  // The pair {6, 6} shows that equal values get no shortcut past the check, and 0xFFFFFFFF would
  // be -1 if it were compared as a signed number and so slip under an upper bound.
  const std::pair<uint32_t, uint32_t> cases[] = {{6, 0}, {0, 6}, {9, 0}, {0, 9}, {6, 6},
                                                 {0xFFFFFFFFu, 0}};
  for (const auto& [current, target] : cases) {
    int32_t flip = 77;
    int32_t angle = 77;
    EXPECT_EQ(PlanPerspectiveChange(current, target, &flip, &angle), RESULT_BAD_PARAMETER);
    EXPECT_EQ(flip, 77);
    EXPECT_EQ(angle, 77);
  }
}

// --- bitmaps and the viewer's model --------------------------------------------

// An 8-bit bitmap with storage of its own, freed with everything it owns.
struct OwnedBitmap {
  BitmapRecord record{};
  OwnedBitmap() = default;
  OwnedBitmap(const OwnedBitmap&) = delete;
  ~OwnedBitmap() { FreeBitmap(&record, 1); }
};

// Records equal but for the row-offset cache, which every row read moves.
bool SameRecord(BitmapRecord a, BitmapRecord b) {
  a.cachedRow = b.cachedRow = 0;
  a.cachedRowOffset = b.cachedRowOffset = 0;
  return std::memcmp(&a, &b, sizeof(BitmapRecord)) == 0;
}

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // row by row
  bool operator==(const Picture&) const = default;
};

// Reads whole lines of bytesPerLine bytes and keeps the first width of them, which drops the
// padding; this holds only for 8 bits per pixel. GetRow moves the row-offset cache, so a record
// read through here must be compared with SameRecord.
Picture StoredPixels(BitmapRecord* bitmap) {
  Picture stored{bitmap->width, bitmap->height, {}};
  std::vector<uint8_t> row(static_cast<size_t>(bitmap->bytesPerLine));
  for (int32_t y = 0; y < bitmap->height; ++y) {
    GetRow(bitmap, row.data(), y, bitmap->bytesPerLine);
    stored.pixels.insert(stored.pixels.end(), row.begin(), row.begin() + bitmap->width);
  }
  return stored;
}

// Where a viewer shows stored pixel (x, y) of a w x h bitmap, per perspective.
std::pair<int32_t, int32_t> ViewPosition(uint32_t perspective, int32_t x, int32_t y, int32_t w,
                                         int32_t h) {
  // The returned pair is column, then row. From 4 upward x and y change places, so the view is h
  // wide and w high: with w = 3 and h = 2, perspective 4 puts stored pixel (0, 0) at (1, 0), the
  // top right corner.
  switch (perspective) {
    case 0: return {x, y};
    case 1: return {w - 1 - x, y};
    case 2: return {x, h - 1 - y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {h - 1 - y, x};
    case 5: return {y, x};
    case 7: return {h - 1 - y, w - 1 - x};
    case 8: return {y, w - 1 - x};
  }
  ADD_FAILURE() << "no view for perspective " << perspective;
  return {0, 0};
}

// The picture a viewer sees: the stored pixels placed by the perspective.
Picture Viewed(BitmapRecord* bitmap) {
  const Picture stored = StoredPixels(bitmap);
  // Has to agree with the cases of ViewPosition that swap the axes, or the index below would leave
  // the rows of the view.
  const bool turned = bitmap->viewPerspective >= 4;
  Picture view{turned ? stored.height : stored.width, turned ? stored.width : stored.height, {}};
  view.pixels.resize(stored.pixels.size());
  for (int32_t y = 0; y < stored.height; ++y) {
    for (int32_t x = 0; x < stored.width; ++x) {
      // Each stored pixel lands on a view position of its own, so the whole view gets filled. For
      // a 3 x 2 bitmap with perspective 4, stored pixel (2, 1), index 5, goes to column 0, row 2
      // of the 2 x 3 view, index 4.
      const auto [column, row] =
          ViewPosition(bitmap->viewPerspective, x, y, stored.width, stored.height);
      view.pixels[static_cast<size_t>(row * view.width + column)] =
          stored.pixels[static_cast<size_t>(y * stored.width + x)];
    }
  }
  return view;
}

// Returns nothing because the ASSERT macros need a void function; a failed one leaves this helper,
// not the test that called it.
void MakeRandomBitmap(BitmapRecord* bitmap, int32_t width, int32_t height, uint32_t perspective,
                      std::mt19937& random) {
  ASSERT_EQ(InitBitmap(bitmap, width, height, 8), RESULT_OK);
  ASSERT_EQ(AllocateBitmap(bitmap, STORAGE_MEMORY), RESULT_OK);
  std::vector<uint8_t> row(static_cast<size_t>(bitmap->bytesPerLine));
  for (int32_t y = 0; y < height; ++y) {
    for (auto& pixel : row) pixel = static_cast<uint8_t>(random());
    PutRow(bitmap, row.data(), y, bitmap->bytesPerLine);
  }
  // Written straight into the record after the rows, which relabels the picture without moving a
  // pixel; undefined values such as 6 or 12 can be planted this way too.
  bitmap->viewPerspective = perspective;
  // Unequal, so that a quarter turn that forgets to swap them is noticed.
  bitmap->xResolution = 100;
  bitmap->yResolution = 300;
}

// A progress callback that counts its calls; the tests install it and
// expect it never to be called and to be installed again afterwards.
int progressCalls = 0;
int32_t CUT_CDECL CountProgress(int32_t, uint32_t) {
  ++progressCalls;
  return RESULT_OK;
}
constexpr uint32_t kProgressWord = 0x5EED;

class PerspectiveChange : public ::testing::Test {
 protected:
  void SetUp() override {
    progressCalls = 0;
    previous_ = GetProgressCallback(&previousWord_);
    SetProgressCallback(CountProgress, kProgressWord);
  }
  void TearDown() override {
    // The checks come before the previous callback is put back, since that call overwrites what
    // they look at.
    EXPECT_EQ(progressCalls, 0);
    uint32_t word = 0;
    EXPECT_EQ(GetProgressCallback(&word), CountProgress);
    EXPECT_EQ(word, kProgressWord);
    SetProgressCallback(previous_, previousWord_);
  }

  std::mt19937 random_{20240601};

 private:
  ProgressFn previous_ = nullptr;
  uint32_t previousWord_ = 0;
};

// The stored width and height change places only when one perspective of the pair swaps the axes
// and the other does not. Going from 2 to 5 takes a 90 degree turn, while 5 to 8 is a flip and a
// half turn and keeps the size.
bool IsQuarterTurn(uint32_t current, uint32_t target) {
  return (current >= 4) != (target >= 4);
}

TEST_F(PerspectiveChange, InPlaceKeepsTheViewedPictureForEveryPair) {
  // 1 x 1 and 1 x 4 are the borders, a single pixel and a single column; the unequal sides of the
  // others expose a mix-up of width and height.
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 4}, {3, 2}, {5, 7}};
  for (const auto& [width, height] : sizes) {
    for (uint32_t current : kDefined) {
      for (uint32_t target : kDefined) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " " << current << " -> "
                                        << target);
        OwnedBitmap bitmap;
        MakeRandomBitmap(&bitmap.record, width, height, current, random_);
        const Picture before = Viewed(&bitmap.record);

        ASSERT_EQ(ChangeViewPerspective(nullptr, &bitmap.record, target), RESULT_OK);

        EXPECT_EQ(bitmap.record.viewPerspective, target);
        EXPECT_EQ(Viewed(&bitmap.record), before);
        const bool turned = IsQuarterTurn(current, target);
        EXPECT_EQ(bitmap.record.width, turned ? height : width);
        EXPECT_EQ(bitmap.record.xResolution, turned ? 300 : 100);
        EXPECT_EQ(bitmap.record.yResolution, turned ? 100 : 300);
      }
    }
  }
}

TEST_F(PerspectiveChange, IntoADestinationKeepsTheSourceForEveryPair) {
  for (uint32_t current : kDefined) {
    for (uint32_t target : kDefined) {
      SCOPED_TRACE(testing::Message() << current << " -> " << target);
      OwnedBitmap source;
      MakeRandomBitmap(&source.record, 4, 3, current, random_);
      const BitmapRecord sourceRecord = source.record;
      const Picture stored = StoredPixels(&source.record);

      OwnedBitmap destination;
      std::memset(&destination.record, 0xA5, sizeof(BitmapRecord));  // overwritten, not released
      ASSERT_EQ(ApplyPerspectiveChange(&destination.record, &source.record, target,
                                       CLONE_ALLOCATE | CLONE_COPY_PALETTE | CLONE_SEPARATE_STATE),
                RESULT_OK);

      EXPECT_EQ(destination.record.viewPerspective, target);
      EXPECT_EQ(Viewed(&destination.record), Viewed(&source.record));
      EXPECT_TRUE(SameRecord(source.record, sourceRecord));
      EXPECT_EQ(StoredPixels(&source.record), stored);
      // Both OwnedBitmap destructors free their records, so the two must not share storage.
      EXPECT_NE(destination.record.data, source.record.data);
    }
  }
}

TEST_F(PerspectiveChange, SamePerspectiveIsAnExactCopy) {
  OwnedBitmap source;
  MakeRandomBitmap(&source.record, 5, 3, PERSPECTIVE_RIGHT_TOP, random_);
  OwnedBitmap destination;
  ASSERT_EQ(ChangeViewPerspective(&destination.record, &source.record, PERSPECTIVE_RIGHT_TOP),
            RESULT_OK);
  EXPECT_EQ(StoredPixels(&destination.record), StoredPixels(&source.record));
  EXPECT_EQ(destination.record.viewPerspective, PERSPECTIVE_RIGHT_TOP);

  const Picture stored = StoredPixels(&source.record);
  ASSERT_EQ(ChangeViewPerspective(nullptr, &source.record, PERSPECTIVE_RIGHT_TOP), RESULT_OK);
  EXPECT_EQ(StoredPixels(&source.record), stored);
}

// Stored rows written as letters, one string per row.
Picture Rows(std::initializer_list<const char*> rows) {
  Picture picture;
  for (const char* row : rows) {
    picture.width = static_cast<int32_t>(std::strlen(row));
    picture.pixels.insert(picture.pixels.end(), row, row + picture.width);
    ++picture.height;
  }
  return picture;
}

void Store(BitmapRecord* bitmap, const Picture& picture, uint32_t perspective) {
  ASSERT_EQ(InitBitmap(bitmap, picture.width, picture.height, 8), RESULT_OK);
  ASSERT_EQ(AllocateBitmap(bitmap, STORAGE_MEMORY), RESULT_OK);
  for (int32_t y = 0; y < picture.height; ++y) {
    std::vector<uint8_t> row(static_cast<size_t>(bitmap->bytesPerLine));
    std::memcpy(row.data(), &picture.pixels[static_cast<size_t>(y * picture.width)],
                static_cast<size_t>(picture.width));
    PutRow(bitmap, row.data(), y, bitmap->bytesPerLine);
  }
  bitmap->viewPerspective = perspective;
}

// Stored rows are checked against pictures written out by hand, which does not depend on
// ViewPosition being right. In the last case ABC, DEF is flipped to DEF, ABC, and 270 degrees
// clockwise then turns the last column into the first row, FC.
TEST_F(PerspectiveChange, NamedChangesToTopLeft) {
  struct Case {
    uint32_t from;
    uint32_t to;
    Picture stored;
    Picture want;
  };
  const Case cases[] = {
      // A new bitmap's perspective: one flip.
      {PERSPECTIVE_BOTTOM_LEFT, 0, Rows({"ABC", "DEF"}), Rows({"DEF", "ABC"})},
      // Flip and half turn: rows in place, pixels reversed.
      {PERSPECTIVE_TOP_RIGHT, 0, Rows({"ABC", "DEF"}), Rows({"CBA", "FED"})},
      // A clockwise quarter turn: 3 x 2 becomes 2 x 3.
      {PERSPECTIVE_RIGHT_TOP, 0, Rows({"ABC", "DEF"}), Rows({"DA", "EB", "FC"})},
      // Flip, then 270 degrees.
      {PERSPECTIVE_TOP_RIGHT, PERSPECTIVE_LEFT_BOTTOM, Rows({"ABC", "DEF"}),
       Rows({"FC", "EB", "DA"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    OwnedBitmap bitmap;
    Store(&bitmap.record, c.stored, c.from);
    ASSERT_EQ(ChangeViewPerspective(&bitmap.record, &bitmap.record, c.to), RESULT_OK);
    EXPECT_EQ(StoredPixels(&bitmap.record), c.want);
    EXPECT_EQ(bitmap.record.viewPerspective, c.to);
  }
}

TEST_F(PerspectiveChange, UndefinedPerspectivesChangeNothing) {
  const std::pair<uint32_t, uint32_t> cases[] = {{2, 6}, {2, 9}, {6, 0}, {12, 0}};
  for (const auto& [current, target] : cases) {
    SCOPED_TRACE(testing::Message() << current << " -> " << target);
    OwnedBitmap bitmap;
    MakeRandomBitmap(&bitmap.record, 3, 2, current, random_);
    const BitmapRecord record = bitmap.record;
    // Stored pixels, not the view, because ViewPosition has no place for perspectives 6 and 12.
    const Picture stored = StoredPixels(&bitmap.record);
    EXPECT_EQ(ChangeViewPerspective(nullptr, &bitmap.record, target), RESULT_BAD_PARAMETER);
    EXPECT_TRUE(SameRecord(bitmap.record, record));
    EXPECT_EQ(StoredPixels(&bitmap.record), stored);

    // Into a destination: the copy is taken back, the source untouched.
    OwnedBitmap destination;
    EXPECT_EQ(ChangeViewPerspective(&destination.record, &bitmap.record, target),
              RESULT_BAD_PARAMETER);
    EXPECT_EQ(destination.record.flags & BITMAP_ALLOCATED, 0u);
    EXPECT_TRUE(SameRecord(bitmap.record, record));
  }
}

TEST_F(PerspectiveChange, RefusesMissingOrUnallocatedSource) {
  EXPECT_EQ(ChangeViewPerspective(nullptr, nullptr, 0), RESULT_BAD_PARAMETER);
  EXPECT_EQ(ApplyPerspectiveChange(nullptr, nullptr, 0, 0), RESULT_BAD_PARAMETER);
  BitmapRecord unallocated{};
  ASSERT_EQ(InitBitmap(&unallocated, 3, 2, 8), RESULT_OK);
  EXPECT_EQ(ChangeViewPerspective(nullptr, &unallocated, 0), RESULT_BAD_PARAMETER);
  EXPECT_EQ(unallocated.viewPerspective, PERSPECTIVE_BOTTOM_LEFT);
}

// A host record of a depth the kernel cannot clone: the flip works row by
// row, but the quarter turn's clone fails, so the change must be undone.
TEST_F(PerspectiveChange, FailedTurnAfterAFlipRestoresTheBitmap) {
  constexpr int32_t kWidth = 4;
  constexpr int32_t kHeight = 3;
  // Lines are rounded up to 32 bits: 4 pixels of 9 bits take 36 bits, which makes 8 bytes per line
  // and 24 in all.
  constexpr int32_t kBytesPerLine = ((kWidth * 9 + 31) / 32) * 4;
  std::vector<uint8_t> data(kHeight * kBytesPerLine);
  // Runs 1, 8, 15 up to 162 without wrapping, so the 24 bytes all differ and a row left out of
  // place is seen.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::vector<uint8_t> original = data;

  BitmapRecord bitmap{};
  bitmap.data = data.data();
  bitmap.width = kWidth;
  bitmap.height = kHeight;
  bitmap.bitsPerPixel = 9;
  bitmap.bytesPerLine = kBytesPerLine;
  bitmap.dataSize = kHeight * kBytesPerLine;
  // The vector owns these pixels, so the record is marked as user data and is not passed to
  // FreeBitmap.
  bitmap.flags = BITMAP_ALLOCATED | BITMAP_MEMORY | BITMAP_USER_DATA;
  bitmap.viewPerspective = PERSPECTIVE_LEFT_TOP;  // to 0: flip, then 90 degrees

  const int32_t result = ChangeViewPerspective(nullptr, &bitmap, PERSPECTIVE_TOP_LEFT);
  EXPECT_NE(result, RESULT_OK);
  EXPECT_EQ(bitmap.viewPerspective, PERSPECTIVE_LEFT_TOP);
  EXPECT_EQ(bitmap.width, kWidth);
  // The flip swaps rows 0 and 2 in the caller's own buffer, so undoing it must bring the old bytes
  // back there, not in new storage.
  EXPECT_EQ(bitmap.data, data.data());
  EXPECT_EQ(data, original);
}

}  // namespace
}  // namespace cut

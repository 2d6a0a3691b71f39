/*
 * Checks changes of a bitmap's view perspective, from the planned flip and turn to the finished
 * pixels. The plans are compared with a literal table. The bitmap tests rest mainly on one
 * invariant: stored pixels and perspective may both change, but the picture they give together may
 * not. They fill a bitmap, take snapshots, make the change in place or into a destination, and
 * compare; the snapshots must come first, because an in-place change overwrites pixels and record.
 * A shared fixture wraps these tests and fails them if the progress callback is called or is not
 * installed again at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/clone.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "platform/palette.h"
#include "runtime/result.h"
#include "runtime/settings.h"
#include "tests/support/pixel_model.h"
#include "transform/view_orientation.h"

namespace cut {
namespace {

// Positions in this array are the row and column numbers of the plan table, so the two must keep
// the same order. The value 6 is left out as undefined, which puts 7 and 8 at positions 6 and 7.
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

// Splits a table entry into the flip flag and the clockwise angle. rfind with position 0 matches
// at the start only, so it is a prefix test: "flip 270" gives {1, 270} by reading from character
// 5, and "90" gives {0, 90}.
std::pair<int32_t, int32_t> ParsePlan(const std::string& entry) {
  const bool flip = entry.rfind("flip ", 0) == 0;
  return {flip ? 1 : 0, std::stoi(flip ? entry.substr(5) : entry)};
}

TEST(PlanPerspectiveChange, MatchesTheCompositionTable) {
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      // -1 is neither a flip flag nor an angle in the table, so an output left unwritten fails the
      // comparison.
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

// The outputs start at 77, which no plan contains, so a write before the refusal shows. The pair
// {6, 6} makes sure that equal values are not accepted as "no change" before they are checked.
TEST(PlanPerspectiveChange, RefusesUndefinedValuesAndLeavesOutputs) {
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

using test::ModelBitmap;
using test::PixelImage;
using test::StorageKind;

// A bitmap with storage of its own, freed with everything it owns.
struct OwnedBitmap {
  // Zeroed from the start, because the destructor hands the record to FreeBitmap even when a test
  // ends before anything was stored in it.
  BitmapRecord record{};
  // Declaring the copy constructor below suppresses the implicit default one, so it is asked for
  // here.
  OwnedBitmap() = default;
  // A copy would hold the same storage, and both destructors would free it.
  OwnedBitmap(const OwnedBitmap&) = delete;
  ~OwnedBitmap() { (void)FreeBitmap(&record, 1); }
};

// Records equal but for the row-offset cache, which every row read moves.
bool SameRecord(BitmapRecord a, BitmapRecord b) {
  // The parameters are copies, so clearing the cache fields here leaves the caller's records as
  // they are.
  a.cachedRow = b.cachedRow = 0;
  a.cachedRowOffset = b.cachedRowOffset = 0;
  // Compares the raw bytes: pointers count as equal only when they hold the same address, and a
  // field added to the record later is covered without a change here.
  return std::memcmp(&a, &b, sizeof(BitmapRecord)) == 0;
}

// The picture a viewer sees: the stored pixels placed by the perspective.
PixelImage Viewed(BitmapRecord* bitmap) {
  return test::ViewedImage(test::ReadPixels(bitmap), bitmap->viewPerspective);
}

void FillRandom(BitmapRecord* bitmap, uint32_t perspective, uint32_t seed) {
  test::WritePixels(bitmap, test::RandomImage(bitmap->width, bitmap->height,
                                              bitmap->bitsPerPixel, seed));
  bitmap->viewPerspective = perspective;
  // The two resolutions differ so that a swap is visible; ExpectChangedInPlace relies on exactly
  // these values.
  bitmap->xResolution = 100;
  bitmap->yResolution = 300;
}

// A progress callback that counts its calls; the tests install it and
// expect it never to be called and to be installed again afterwards.
int progressCalls = 0;
int32_t CUT_CDECL CountProgress(int32_t, cut::HostWord) {
  ++progressCalls;
  return RESULT_OK;
}
// Not zero, so it differs from the value that TearDown's local word starts with and a lost word is
// noticed.
constexpr uint32_t kProgressWord = 0x5EED;

// Each test gets a fresh fixture object, so the seeds start over and a test sees the same pixels
// whether it runs alone or with the others.
class PerspectiveChange : public ::testing::Test {
 protected:
  void SetUp() override {
    progressCalls = 0;
    // The earlier callback and its word must be read before the next line replaces them.
    previous_ = GetProgressCallback(&previousWord_);
    SetProgressCallback(CountProgress, kProgressWord);
  }
  // Uses EXPECT and not ASSERT, so a failed check does not return early and the earlier callback
  // is put back for the tests that follow.
  void TearDown() override {
    EXPECT_EQ(progressCalls, 0);
    cut::HostWord word = 0;
    EXPECT_EQ(GetProgressCallback(&word), CountProgress);
    EXPECT_EQ(word, kProgressWord);
    SetProgressCallback(previous_, previousWord_);
  }

  uint32_t NextSeed() { return seed_++; }

 private:
  uint32_t seed_ = 20240601;
  ProgressFn previous_ = nullptr;
  cut::HostWord previousWord_ = 0;
};

// Values from 4 up show the stored rows as columns; those below 4 do not. Crossing between the
// groups therefore takes 90 or 270 degrees and swaps the sides: 1 to 8 is a flip and 270, while 4
// to 8 stays in the group and is a half turn.
bool IsQuarterTurn(uint32_t current, uint32_t target) {
  return (current >= 4) != (target >= 4);
}

// Expects a bitmap prepared by FillRandom. A failed ASSERT returns from this helper only, so the
// caller's loops go on to the next case.
void ExpectChangedInPlace(BitmapRecord* bitmap, uint32_t target) {
  const int32_t width = bitmap->width;
  const int32_t height = bitmap->height;
  // Worked out before the call, which overwrites the perspective it reads.
  const bool turned = IsQuarterTurn(bitmap->viewPerspective, target);
  const PixelImage before = Viewed(bitmap);

  ASSERT_EQ(ChangeViewPerspective(nullptr, bitmap, target), RESULT_OK);

  EXPECT_EQ(bitmap->viewPerspective, target);
  EXPECT_EQ(test::FirstDifference(Viewed(bitmap), before), "");
  EXPECT_EQ(bitmap->width, turned ? height : width);
  // Resolution belongs to an axis, so a quarter turn exchanges 100 and 300 along with width and
  // height; a flip or half turn leaves them.
  EXPECT_EQ(bitmap->xResolution, turned ? 300 : 100);
  EXPECT_EQ(bitmap->yResolution, turned ? 100 : 300);
}

// Covers 4 sizes by 8 by 8 perspectives, 256 changes. Sizes with unequal sides expose a turn that
// forgets to swap them, and the single-column size has rows of one pixel.
TEST_F(PerspectiveChange, InPlaceKeepsTheViewedPictureForEveryPair) {
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 4}, {3, 2}, {5, 7}};
  for (const auto& [width, height] : sizes) {
    for (uint32_t current : kDefined) {
      for (uint32_t target : kDefined) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " " << current << " -> "
                                        << target);
        ModelBitmap bitmap(StorageKind::kSingle, width, height, 8);
        ASSERT_TRUE(bitmap.ok());
        FillRandom(bitmap.get(), current, NextSeed());
        ExpectChangedInPlace(bitmap.get(), target);
      }
    }
  }
}

// Every storage kind and a spread of depths, to and from perspective 0.
TEST_F(PerspectiveChange, InPlaceOverStorageKindsAndDepths) {
  for (StorageKind kind : test::kAllStorageKinds) {
    for (int32_t depth : {1, 4, 12, 24}) {
      if (!test::KindSupportsDepth(kind, depth)) continue;
      for (uint32_t other : kDefined) {
        // Runs both directions for each perspective; when other is 0 both pairs are the same 0 to
        // 0 change.
        for (const auto& [current, target] : {std::pair{other, 0u}, std::pair{0u, other}}) {
          SCOPED_TRACE(testing::Message() << test::StorageKindName(kind) << " " << depth
                                          << " bits " << current << " -> " << target);
          // Eleven pixels end inside a byte at 1, 4 and 12 bits (11, 44 and 132 bits), so partly
          // used last bytes are covered too.
          ModelBitmap bitmap(kind, 11, 6, depth);
          ASSERT_TRUE(bitmap.ok());
          FillRandom(bitmap.get(), current, NextSeed());
          ExpectChangedInPlace(bitmap.get(), target);
        }
      }
    }
  }
}

TEST_F(PerspectiveChange, IntoADestinationKeepsTheSourceForEveryPair) {
  for (uint32_t current : kDefined) {
    for (uint32_t target : kDefined) {
      SCOPED_TRACE(testing::Message() << current << " -> " << target);
      ModelBitmap source(StorageKind::kSingle, 4, 3, 8);
      ASSERT_TRUE(source.ok());
      FillRandom(source.get(), current, NextSeed());
      const BitmapRecord sourceRecord = source.record;
      const PixelImage stored = test::ReadPixels(source.get());

      OwnedBitmap destination;
      std::memset(&destination.record, 0xA5, sizeof(BitmapRecord));  // overwritten, not released
      ASSERT_EQ(ApplyPerspectiveChange(&destination.record, source.get(), target,
                                       CLONE_ALLOCATE | CLONE_COPY_PALETTE | CLONE_SEPARATE_STATE),
                RESULT_OK);

      EXPECT_EQ(destination.record.viewPerspective, target);
      EXPECT_EQ(test::FirstDifference(Viewed(&destination.record), Viewed(source.get())), "");
      // Reading the source's rows may have moved its offset cache, which is why SameRecord is used
      // and not a plain comparison.
      EXPECT_TRUE(SameRecord(source.record, sourceRecord));
      EXPECT_EQ(test::ReadPixels(source.get()), stored);
      // The destination must have storage of its own, since both bitmaps are freed separately at
      // the end of the loop body.
      EXPECT_NE(destination.record.data, source.record.data);
    }
  }
}

// A host's 8-bit bitmap may carry a palette of more entries than a palette
// of the kernel holds; its copy then has no palette and the change succeeds.
TEST_F(PerspectiveChange, IntoADestinationFromABitmapWithA300EntryPalette) {
  // By the plan table these three need no change, a flip alone, and a flip with a quarter turn, so
  // the oversized palette meets each kind of path.
  for (uint32_t current : {PERSPECTIVE_TOP_LEFT, PERSPECTIVE_BOTTOM_LEFT, PERSPECTIVE_LEFT_TOP}) {
    SCOPED_TRACE(testing::Message() << current << " -> 0");
    ModelBitmap source(StorageKind::kSingle, 5, 3, 8);
    ASSERT_TRUE(source.ok());
    FillRandom(source.get(), current, NextSeed());
    std::vector<platform::PaletteEntry> entries(300);
    for (uint32_t i = 0; i < entries.size(); ++i) {
      // The casts wrap past 255: entry 299 gets 43 as its first value and 149 as its second.
      entries[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), 7, 0};
    }
    source.record.palette = platform::CreateLogicalPalette(entries.data(), 300);
    ASSERT_NE(source.record.palette, 0u);

    OwnedBitmap destination;
    ASSERT_EQ(ChangeViewPerspective(&destination.record, source.get(), PERSPECTIVE_TOP_LEFT),
              RESULT_OK);
    EXPECT_EQ(destination.record.viewPerspective, PERSPECTIVE_TOP_LEFT);
    EXPECT_EQ(destination.record.palette, 0u);
    EXPECT_EQ(test::FirstDifference(Viewed(&destination.record), Viewed(source.get())), "");
    // Giving the copy no palette must not cost the source its own, which has to remain a live
    // object.
    EXPECT_TRUE(platform::IsDrawingObject(source.record.palette));
  }
}

// Compares stored pixels, which is stricter than comparing the viewed picture: a turn made and
// recorded consistently would pass there but fail here.
TEST_F(PerspectiveChange, SamePerspectiveIsAnExactCopy) {
  ModelBitmap source(StorageKind::kSingle, 5, 3, 8);
  ASSERT_TRUE(source.ok());
  FillRandom(source.get(), PERSPECTIVE_RIGHT_TOP, NextSeed());
  OwnedBitmap destination;
  ASSERT_EQ(ChangeViewPerspective(&destination.record, source.get(), PERSPECTIVE_RIGHT_TOP),
            RESULT_OK);
  EXPECT_EQ(test::ReadPixels(&destination.record), test::ReadPixels(source.get()));
  EXPECT_EQ(destination.record.viewPerspective, PERSPECTIVE_RIGHT_TOP);

  const PixelImage stored = test::ReadPixels(source.get());
  ASSERT_EQ(ChangeViewPerspective(nullptr, source.get(), PERSPECTIVE_RIGHT_TOP), RESULT_OK);
  EXPECT_EQ(test::ReadPixels(source.get()), stored);
}

// 8-bit pixels written as letters, one string per row.
PixelImage Rows(std::initializer_list<const char*> rows) {
  PixelImage picture;
  for (const char* row : rows) {
    // Set again for each string, so the last one decides; all strings must have the same length or
    // pixels and width disagree.
    picture.width = static_cast<int32_t>(std::strlen(row));
    picture.pixels.insert(picture.pixels.end(), row, row + picture.width);
    ++picture.height;
  }
  return picture;
}

TEST_F(PerspectiveChange, NamedChangesToTopLeft) {
  struct Case {
    uint32_t from;
    uint32_t to;
    PixelImage stored;
    PixelImage want;
  };
  // The expected pixels are spelled out and do not depend on the viewer's model. In the last case
  // ABC/DEF flips to DEF/ABC, and 270 degrees clockwise then makes the right column the top row:
  // FC, EB, DA.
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
    ModelBitmap bitmap(StorageKind::kSingle, c.stored.width, c.stored.height, 8);
    ASSERT_TRUE(bitmap.ok());
    test::WritePixels(bitmap.get(), c.stored);
    bitmap.record.viewPerspective = c.from;
    // Passing the bitmap as its own destination is the other way to ask for an in-place change;
    // other tests pass null.
    ASSERT_EQ(ChangeViewPerspective(bitmap.get(), bitmap.get(), c.to), RESULT_OK);
    EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap.get()), c.want), "");
    EXPECT_EQ(bitmap.record.viewPerspective, c.to);
  }
}

TEST_F(PerspectiveChange, UndefinedPerspectivesChangeNothing) {
  // The first two pairs have an undefined target, the last two an undefined current value.
  // FillRandom stores the current value unchecked, so it can plant one.
  const std::pair<uint32_t, uint32_t> cases[] = {{2, 6}, {2, 9}, {6, 0}, {12, 0}};
  for (const auto& [current, target] : cases) {
    SCOPED_TRACE(testing::Message() << current << " -> " << target);
    ModelBitmap bitmap(StorageKind::kSingle, 3, 2, 8);
    ASSERT_TRUE(bitmap.ok());
    FillRandom(bitmap.get(), current, NextSeed());
    const BitmapRecord record = bitmap.record;
    const PixelImage stored = test::ReadPixels(bitmap.get());
    EXPECT_EQ(ChangeViewPerspective(nullptr, bitmap.get(), target), RESULT_BAD_PARAMETER);
    EXPECT_TRUE(SameRecord(bitmap.record, record));
    EXPECT_EQ(test::ReadPixels(bitmap.get()), stored);

    // Into a destination: the copy is taken back, the source untouched.
    OwnedBitmap destination;
    EXPECT_EQ(ChangeViewPerspective(&destination.record, bitmap.get(), target),
              RESULT_BAD_PARAMETER);
    // A refused change must not leave the caller with an allocated copy to free.
    EXPECT_EQ(destination.record.flags & BITMAP_ALLOCATED, 0u);
    EXPECT_TRUE(SameRecord(bitmap.record, record));
  }
}

TEST_F(PerspectiveChange, RefusesMissingOrUnallocatedSource) {
  EXPECT_EQ(ChangeViewPerspective(nullptr, nullptr, 0), RESULT_BAD_PARAMETER);
  EXPECT_EQ(ApplyPerspectiveChange(nullptr, nullptr, 0, 0), RESULT_BAD_PARAMETER);
  BitmapRecord unallocated{};
  // Sets up size and depth without pixel storage, so the refusal below comes from the missing
  // allocation and not from a malformed record.
  ASSERT_EQ(InitBitmap(&unallocated, 3, 2, 8), RESULT_OK);
  EXPECT_EQ(ChangeViewPerspective(nullptr, &unallocated, 0), RESULT_BAD_PARAMETER);
  EXPECT_EQ(unallocated.viewPerspective, PERSPECTIVE_BOTTOM_LEFT);
}

// A host record of a depth the kernel cannot clone: the flip works row by
// row, but the quarter turn's clone fails, so the change must be undone.
TEST_F(PerspectiveChange, FailedTurnAfterAFlipRestoresTheBitmap) {
  constexpr int32_t kWidth = 4;
  constexpr int32_t kHeight = 3;
  // Rows are rounded up to whole 4-byte units: 4 pixels of 9 bits are 36 bits, (36 + 31) / 32 is
  // 2, so a row takes 8 bytes and the bitmap 24.
  constexpr int32_t kBytesPerLine = ((kWidth * 9 + 31) / 32) * 4;
  std::vector<uint8_t> data(kHeight * kBytesPerLine);
  // The 24 bytes run from 1 to 162 without wrapping and are all different, so a flip that was not
  // undone cannot go unnoticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::vector<uint8_t> original = data;

  BitmapRecord bitmap{};
  bitmap.data = data.data();
  bitmap.width = kWidth;
  bitmap.height = kHeight;
  bitmap.bitsPerPixel = 9;
  bitmap.bytesPerLine = kBytesPerLine;
  bitmap.dataSize = kHeight * kBytesPerLine;
  // The pixels belong to the vector above, so the record is a plain one and not an OwnedBitmap,
  // which would pass it to FreeBitmap.
  bitmap.flags = BITMAP_ALLOCATED | BITMAP_MEMORY | BITMAP_USER_DATA;
  bitmap.viewPerspective = PERSPECTIVE_LEFT_TOP;  // to 0: flip, then 90 degrees

  const int32_t result = ChangeViewPerspective(nullptr, &bitmap, PERSPECTIVE_TOP_LEFT);
  // Just a failure is required here, not a particular code; the checks that follow matter more, as
  // they show the flip was reversed.
  EXPECT_NE(result, RESULT_OK);
  EXPECT_EQ(bitmap.viewPerspective, PERSPECTIVE_LEFT_TOP);
  EXPECT_EQ(bitmap.width, kWidth);
  EXPECT_EQ(bitmap.data, data.data());
  // Compares whole rows, including the bits after the last pixel, so the undo has to restore the
  // padding as well.
  EXPECT_EQ(data, original);
}

}  // namespace
}  // namespace cut

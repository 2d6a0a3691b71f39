// General-angle rotation: the sine table and its quadrants, the point turn,
// the worked example, a model of which source pixel each destination pixel
// takes (seeded, over every depth, storage kind and perspective), the fill
// rule, resolutions, the sampling restriction, mirrored perspectives,
// compressed round trips and progress stops.
#include "transform/any_angle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "bitmap/colour.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "platform/palette.h"
#include "tests/support/pixel_model.h"
#include "tests/transform/progress_recorder.h"
#include "transform/colour_fill.h"
#include "transform/view_orientation.h"
#include "transform/resample.h"
#include "transform/rotate.h"

namespace cut {
namespace {

using test::ModelBitmap;
using test::PixelImage;
using test::StorageKind;

// Angles are hundredths of a degree and 16384 stands for 1.0, so 3000 is 30 degrees and its sine
// 0.5 is 8192. The whole first quadrant is compared with the library sine, and three literals fix
// the scale apart from that formula.
TEST(SineTable, EveryEntryIsTheRoundedSine) {
  for (int32_t i = 0; i <= 9000; ++i) {
    const double want = std::round(16384.0 * std::sin(i * 3.14159265358979323846 / 18000.0));
    ASSERT_EQ(FixedSin(i), static_cast<int32_t>(want)) << i;
  }
  EXPECT_EQ(FixedSin(0), 0);
  EXPECT_EQ(FixedSin(3000), 8192);
  EXPECT_EQ(FixedSin(9000), 16384);
}

// The rows take angles from all four quadrants, with signs and swapped values to match: 12000 has
// the sine of 6000 and the negated cosine of it. 35999 lies just below a full turn, where the sine
// is -2.86 and rounds to -3.
TEST(SineTable, QuadrantsReadTheTableBySymmetry) {
  struct Row {
    int32_t angle, sine, cosine;
  } const rows[] = {
      {0, 0, 16384},           {3000, 8192, 14189},     {9000, 16384, 0},
      {12000, 14189, -8192},   {18000, 0, -16384},      {21000, -8192, -14189},
      {27000, -16384, 0},      {31500, -11585, 11585},  {33000, -8192, 14189},
      {35999, -3, 16384},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FixedSin(r.angle), r.sine) << r.angle;
    EXPECT_EQ(FixedCos(r.angle), r.cosine) << r.angle;
  }
}

// The offset from the centre is turned and then cut toward zero. Corner (0, 0) lies at (-50, -50),
// which turns to (0, -70.7), giving y = 50 - 70 = -20. The four results span -20 to 120 across and
// -20 to 119 down, hence the 141 x 140 size in the next test.
TEST(RotatePoint, CornersOfTheWorkedExample) {
  struct Row {
    Point from, to;
  } const rows[] = {{{0, 0}, {50, -20}}, {{99, 0}, {120, 50}}, {{0, 99}, {-20, 50}},
                    {{99, 99}, {50, 119}}};
  for (const Row& r : rows) {
    Point p = r.from;
    RotatePoint(&p, 50, 50, 31500);
    EXPECT_EQ(p.x, r.to.x) << r.from.x << "," << r.from.y;
    EXPECT_EQ(p.y, r.to.y) << r.from.x << "," << r.from.y;
  }
}

// 32-bit pixels that name their own position.
uint64_t Tag(int32_t x, int32_t y) { return 0xAB000000ull | (static_cast<uint64_t>(y) << 8) | x; }

// Pixel (70, 70) is the centre of the 141 x 140 result, by whole division, and maps to the source
// centre (50, 50). Tagged pixels show which source position was taken, so a shift by one pixel
// cannot go unnoticed.
TEST(RotateAnyAngle, WorkedExampleSamplesTheCentreExactly) {
  for (uint32_t method : {0u, ROTATE_LINEAR, ROTATE_CUBIC}) {
    ModelBitmap bitmap(StorageKind::kSingle, 100, 100, 32);
    ASSERT_TRUE(bitmap.ok());
    bitmap.record.viewPerspective = PERSPECTIVE_TOP_LEFT;
    PixelImage image{100, 100, std::vector<uint64_t>(10000)};
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 100; ++x) image.at(x, y) = Tag(x, y);
    test::WritePixels(bitmap.get(), image);
    // A requested 4500 is theta 31500.
    ASSERT_EQ(RotateBitmap(bitmap.get(), 4500, ROTATE_RESIZE | method, 0), RESULT_OK);
    EXPECT_EQ(bitmap.record.width, 141);
    EXPECT_EQ(bitmap.record.height, 140);
    // Both fractions are 0 there, so every method gives the pixel itself.
    EXPECT_EQ(test::GetPixel(bitmap.get(), 70, 70), Tag(50, 50)) << method;
  }
}

// ---- the model -----------------------------------------------------------
//
// Destination pixel (u, v) samples the source at the exact position
// centre + (C x du - S x dv, S x du + C x dv) / 16384 about both centres;
// its nearest pixel is the one sampled, except for the very first pixel,
// whose start position is cut toward zero. Positions exactly halfway
// between two pixels may go either way and are skipped.
struct Sampled {
  bool known;   // false at a halfway position
  bool inside;
  int32_t x, y;
};

// Rounds a position in 1/16384 pixel to the nearest pixel. Division cuts toward zero, so negative
// values need the second form to round down: -20000 gives floor -2 and rest 12768, which is past
// the half and yields -1. The tie flag is only ever set, so one call for x and one for y can share
// it.
int64_t NearestOf(int64_t numerator, bool* tie) {
  const int64_t floor = numerator >= 0 ? numerator / 16384 : -((-numerator + 16383) / 16384);
  const int64_t rest = numerator - floor * 16384;
  *tie = *tie || rest == 8192;
  return rest > 8192 ? floor + 1 : floor;
}

// Gives the source pixel that the model expects under destination pixel (u, v). Working in 64 bits
// keeps the products from overflowing, and no rounding happens before the last step, so no error
// builds up along a row.
Sampled SourceOf(int32_t u, int32_t v, int32_t theta, int32_t w, int32_t h, int32_t newW,
                 int32_t newH) {
  const int64_t s = FixedSin(theta);
  const int64_t c = FixedCos(theta);
  // The offset of destination (0, 0) from the source centre, in 1/16384 pixel. For the worked
  // example at theta 31500 it is 2 x -11585 x 70 = -1621900, and u = v = 70 adds 1621900, which
  // leads back to the centre.
  const int64_t startX = s * (newH / 2) - c * (newW / 2);
  const int64_t startY = -(c * (newH / 2) + s * (newW / 2));
  Sampled out{true, false, 0, 0};
  // Plain division cuts toward zero: a start offset of -1.9 pixels counts as -1 here, where
  // rounding to the nearest would give -2. There is no tie in this case, so known stays true.
  if (u == 0 && v == 0) {
    out.x = static_cast<int32_t>(w / 2 + startX / 16384);
    out.y = static_cast<int32_t>(h / 2 + startY / 16384);
  } else {
    bool tie = false;
    out.x = static_cast<int32_t>(NearestOf(16384LL * (w / 2) + startX + u * c - v * s, &tie));
    out.y = static_cast<int32_t>(NearestOf(16384LL * (h / 2) + startY + u * s + v * c, &tie));
    out.known = !tie;
  }
  out.inside = out.x >= 0 && out.x < w && out.y >= 0 && out.y < h;
  return out;
}

// One case for CheckAgainstModel. WithoutResizeTheCornersAreCutAndFilled fills it in by position,
// so the order of the fields matters.
struct RandomCase {
  StorageKind kind;
  int32_t bpp;
  int32_t width, height;
  int32_t angle;  // requested
  uint32_t flags;
  uint32_t perspective;
  uint32_t fillColour;
};

std::string Describe(const RandomCase& c) {
  return std::string(test::StorageKindName(c.kind)) + " " + std::to_string(c.bpp) + " bits " +
         std::to_string(c.width) + "x" + std::to_string(c.height) + " angle " +
         std::to_string(c.angle) + " flags " + std::to_string(c.flags) + " perspective " +
         std::to_string(c.perspective);
}

// Turns a random picture and checks every pixel of the result against the
// model: fill wherever the sampled position is outside, whatever the method;
// with the nearest method (always for 8 bits without a grey palette and for
// depths below 8) the sampled source pixel everywhere else.
void CheckAgainstModel(const RandomCase& c, uint32_t seed) {
  SCOPED_TRACE(Describe(c));
  ModelBitmap bitmap(c.kind, c.width, c.height, c.bpp);
  ASSERT_TRUE(bitmap.ok());
  bitmap.record.viewPerspective = c.perspective;
  const PixelImage source = test::RandomImage(c.width, c.height, c.bpp, seed);
  test::WritePixels(bitmap.get(), source);
  // Eight bytes hold one pixel of up to 64 bits. The expected fill comes from FillWithColour and
  // is worked out before the turn; the corner test further down compares with a literal colour
  // instead.
  uint8_t fill[8] = {};
  FillWithColour(bitmap.get(), c.fillColour, fill, 1);
  const uint64_t fillPixel = test::PixelFromRow(fill, c.bpp, 0);

  ASSERT_EQ(RotateWithProgress(bitmap.get(), c.angle, c.flags, c.fillColour, 0, 100), RESULT_OK);
  // When this is false the inside pixels are blends that the model does not predict, so only the
  // size, the record fields and the fill are checked.
  const bool nearest = (c.flags & (ROTATE_LINEAR | ROTATE_CUBIC)) == 0 || c.bpp <= 8;
  // The model's theta is the negated request, brought into 0 to 35999. The remainder keeps its
  // sign in C++, hence the added 36000: a request of 4500 gives -4500, then 31500. Widening first
  // keeps the negation from overflowing.
  int32_t theta = static_cast<int32_t>(((-static_cast<int64_t>(c.angle)) % 36000 + 36000) % 36000);
  // A mirrored perspective reverses the turn in storage, so 31500 becomes 4500. The remainder
  // keeps 0 at 0 instead of 36000.
  if (IsMirroredPerspective(c.perspective)) theta = (36000 - theta) % 36000;

  const int32_t newW = bitmap.record.width;
  const int32_t newH = bitmap.record.height;
  if (c.flags & ROTATE_RESIZE) {
    // The bounding box of the turned corner pixels.
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    // The corners are pixel positions, so the far ones are at width - 1 and height - 1, and both
    // ends count in the size below.
    for (Point p : {Point{0, 0}, Point{c.width - 1, 0}, Point{0, c.height - 1},
                    Point{c.width - 1, c.height - 1}}) {
      // The box is turned about (width + 1) / 2, whereas SourceOf samples about width / 2. For a
      // width of 5 these are 3 and 2, so the two centres must not be merged into one.
      RotatePoint(&p, (c.width + 1) / 2, (c.height + 1) / 2, theta);
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    ASSERT_EQ(newW, maxX - minX + 1);
    ASSERT_EQ(newH, maxY - minY + 1);
  } else {
    ASSERT_EQ(newW, c.width);
    ASSERT_EQ(newH, c.height);
  }
  EXPECT_EQ(bitmap.record.bitsPerPixel, c.bpp);
  // A compressed source must come back compressed, and the other storage kinds must not gain the
  // flag.
  EXPECT_EQ(bitmap.record.flags & BITMAP_COMPRESSED,
            c.kind == StorageKind::kCompressed ? BITMAP_COMPRESSED : 0u);
  EXPECT_EQ(bitmap.record.viewPerspective, c.perspective);

  const PixelImage result = test::ReadPixels(bitmap.get());
  for (int32_t v = 0; v < newH; ++v) {
    for (int32_t u = 0; u < newW; ++u) {
      const Sampled at = SourceOf(u, v, theta, c.width, c.height, newW, newH);
      if (!at.known) continue;
      if (!at.inside) {
        // A fatal check ends the comparison at the first wrong pixel instead of reporting
        // thousands. It returns from this helper only, so a caller that loops has to ask
        // HasFatalFailure().
        ASSERT_EQ(result.at(u, v), fillPixel) << "outside at " << u << "," << v;
      } else if (nearest) {
        ASSERT_EQ(result.at(u, v), source.at(at.x, at.y))
            << "at " << u << "," << v << " from " << at.x << "," << at.y;
      }
    }
  }
}

// The fixed seed makes every run draw the same cases, so a failure can be repeated. Three cases
// are drawn for each storage kind and depth that go together.
TEST(RotateAnyAngle, RandomTurnsMatchTheModelOverDepthsKindsAndFlags) {
  std::mt19937 random(20240501);
  for (StorageKind kind : test::kAllStorageKinds) {
    for (int32_t bpp : test::kAllDepths) {
      if (!test::KindSupportsDepth(kind, bpp)) continue;
      for (int round = 0; round < 3; ++round) {
        RandomCase c{};
        c.kind = kind;
        c.bpp = bpp;
        // Sizes start at 1 and stay small, so single-pixel rows and columns and both odd and even
        // centres can turn up.
        c.width = 1 + static_cast<int32_t>(random() % 17);
        c.height = 1 + static_cast<int32_t>(random() % 13);
        // Mostly arbitrary angles; sometimes quarter turns of any sign and
        // multiple, which reach this path for non-square bitmaps without resize.
        c.angle = (random() % 4 == 0) ? 9000 * (static_cast<int32_t>(random() % 9) - 4)
                                      : static_cast<int32_t>(random() % 200001) - 100000;
        c.flags = random() % 8;
        c.perspective = random() % 9;
        c.fillColour = COLOUR_INDEX_FLAG | (random() & 0xFFFFFF);
        // The same reduction as in CheckAgainstModel, needed here to recognise the exact turns
        // before the call.
        const int32_t theta = static_cast<int32_t>(((-static_cast<int64_t>(c.angle)) % 36000 + 36000) % 36000);
        // Half turns and full turns are exact for every size; quarter turns only with resize or
        // for a square bitmap. A request of 9000 without resize therefore stays as it is for 5 x 3
        // pixels, but becomes 9001, theta 26999, for 5 x 5.
        const bool exact = theta == 0 || theta == 18000 ||
                           ((theta == 9000 || theta == 27000) &&
                            ((c.flags & ROTATE_RESIZE) || c.width == c.height));
        if (exact) c.angle += 1;  // the exact turns are tested with the dispatch
        CheckAgainstModel(c, static_cast<uint32_t>(random()));
        // Ends the whole test at the first failing case; otherwise the remaining combinations
        // would still run and bury its report.
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(RotateAnyAngle, WithoutResizeTheCornersAreCutAndFilled) {
  RandomCase c{StorageKind::kSingle, 24, 40, 30, 3000, 0, PERSPECTIVE_TOP_LEFT, 0x123456};
  CheckAgainstModel(c, 7);
  // The result's corner pixel lies outside the turned picture.
  ModelBitmap bitmap(StorageKind::kSingle, 40, 30, 24);
  bitmap.record.viewPerspective = PERSPECTIVE_TOP_LEFT;
  // The request gives theta 33000. For pixel (0, 0) the x offset is -8192 x 15 - 14189 x 20 =
  // -406660, or -24 pixels once cut, so x = 20 - 24 = -4 lies left of the source and the pixel
  // takes the fill colour.
  ASSERT_EQ(RotateBitmap(bitmap.get(), 3000, 0, 0x123456), RESULT_OK);
  EXPECT_EQ(test::GetPixel(bitmap.get(), 0, 0), 0x563412u);  // colourOrder 1: B, G, R
}

// Both turns come to theta 2000: the plain one by negating -2000, the mirrored one by reducing
// 2000 to 34000 and reversing that. Equal pictures and fill must then give equal pixels.
TEST(RotateAnyAngle, MirroredPerspectiveTurnsTheOtherWayInStorage) {
  const PixelImage image = test::RandomImage(9, 6, 8, 99);
  ModelBitmap mirrored(StorageKind::kSingle, 9, 6, 8);
  ModelBitmap plain(StorageKind::kSingle, 9, 6, 8);
  mirrored.record.viewPerspective = PERSPECTIVE_BOTTOM_LEFT;
  plain.record.viewPerspective = PERSPECTIVE_TOP_LEFT;
  test::WritePixels(mirrored.get(), image);
  test::WritePixels(plain.get(), image);
  ASSERT_EQ(RotateBitmap(mirrored.get(), 2000, ROTATE_RESIZE, COLOUR_INDEX_FLAG | 3), RESULT_OK);
  ASSERT_EQ(RotateBitmap(plain.get(), -2000, ROTATE_RESIZE, COLOUR_INDEX_FLAG | 3), RESULT_OK);
  EXPECT_EQ(test::FirstDifference(test::ReadPixels(mirrored.get()), test::ReadPixels(plain.get())),
            "");
}

TEST(RotateAnyAngle, ResolutionsFollowTheTurnedAxes) {
  ModelBitmap bitmap(StorageKind::kSingle, 100, 50, 8);
  bitmap.record.xResolution = 300;
  bitmap.record.yResolution = 100;
  // theta 3000: s = 8192, c = 14189. x: (50 s + 100 c) / (100 c / 300 + 50 s / 100) = 207.2
  ASSERT_EQ(RotateBitmap(bitmap.get(), -3000, ROTATE_RESIZE, 0), RESULT_OK);
  // Each new resolution is the turned extent in pixels divided by the same extent in units of
  // length, so both old resolutions take part according to how much of each source axis falls on
  // the new one.
  const double s = 8192, c = 14189;
  EXPECT_EQ(bitmap.record.xResolution,
            static_cast<int32_t>((50 * s + 100 * c) / (100 * c / 300 + 50 * s / 100) + 0.5));
  // The height is (819200 + 709450) / (819200 / 300 + 709450 / 100) = 1528650 / 9825.2 = 155.6,
  // which rounds to 156.
  EXPECT_EQ(bitmap.record.yResolution,
            static_cast<int32_t>((100 * s + 50 * c) / (100 * s / 300 + 50 * c / 100) + 0.5));
  EXPECT_EQ(bitmap.record.xResolution, 207);
  EXPECT_EQ(bitmap.record.yResolution, 156);

  // With a resolution of 0 the formula would divide by zero. Both values are then expected back
  // unchanged, including the one that is not 0.
  ModelBitmap zero(StorageKind::kSingle, 100, 50, 8);
  zero.record.xResolution = 0;
  zero.record.yResolution = 200;
  ASSERT_EQ(RotateBitmap(zero.get(), -3000, ROTATE_RESIZE, 0), RESULT_OK);
  EXPECT_EQ(zero.record.xResolution, 0);
  EXPECT_EQ(zero.record.yResolution, 200);
}

// 8-bit pictures are interpolated only with an ascending grey ramp.
TEST(RotateAnyAngle, EightBitsInterpolateOnlyOverAnAscendingGreyRamp) {
  const PixelImage image = test::RandomImage(12, 12, 8, 5);
  // Each turn starts from a new bitmap with the same pixels, since a turn replaces the picture.
  // The bitmap gets its own copy of the palette, so the originals can serve several turns and are
  // deleted once at the end.
  auto turn = [&](uint32_t palette, uint32_t flags) {
    ModelBitmap bitmap(StorageKind::kSingle, 12, 12, 8);
    bitmap.record.palette = DuplicatePalette(palette);
    test::WritePixels(bitmap.get(), image);
    EXPECT_EQ(RotateBitmap(bitmap.get(), 1234, ROTATE_RESIZE | flags, COLOUR_INDEX_FLAG), RESULT_OK);
    return test::ReadPixels(bitmap.get());
  };
  const uint32_t grey = CreateGreyPalette(8);
  std::vector<ColourQuad> quads(256);
  GetPaletteQuads(grey, 0, 256, quads.data());
  // Changing a single entry is enough to stop the palette from being a grey ramp, while the other
  // 255 entries stay as they were.
  quads[7] = {0, 0, 255, 0};  // one coloured entry
  const uint32_t colour = CreatePaletteFromQuads(quads.data(), 256);
  EXPECT_EQ(test::FirstDifference(turn(colour, ROTATE_CUBIC), turn(colour, 0)), "");
  EXPECT_EQ(test::FirstDifference(turn(colour, ROTATE_LINEAR), turn(colour, 0)), "");
  // The counter-check: over the grey ramp the same picture and angle do give different pixels, so
  // the two equalities above are not just due to a picture on which the methods agree.
  EXPECT_NE(test::FirstDifference(turn(grey, ROTATE_LINEAR), turn(grey, 0)), "");
  platform::DeleteDrawingObject(grey);
  platform::DeleteDrawingObject(colour);
}

TEST(RotateAnyAngle, GreySamplesWithATableAreNotInterpolated) {
  const PixelImage image = test::RandomImage(10, 10, 16, 8);
  auto turn = [&](bool table, uint32_t flags) {
    ModelBitmap bitmap(StorageKind::kSingle, 10, 10, 16);
    bitmap.record.colourOrder = COLOUR_ORDER_GREY;
    if (table) {
      // Four entries of four bytes each, matching greyLutCount. The entries are all zero because
      // the test depends on the table being there, not on what it maps to.
      bitmap.record.greyLut = GlobalAllocLocked(4 * 4);
      std::memset(bitmap.record.greyLut, 0, 16);
      bitmap.record.greyLutCount = 4;
    }
    test::WritePixels(bitmap.get(), image);
    EXPECT_EQ(RotateBitmap(bitmap.get(), 1234, ROTATE_RESIZE | flags, COLOUR_INDEX_FLAG), RESULT_OK);
    return test::ReadPixels(bitmap.get());
  };
  EXPECT_EQ(test::FirstDifference(turn(true, ROTATE_CUBIC), turn(true, 0)), "");
  // Without the table the same samples are interpolated, which shows that the table alone makes
  // the difference.
  EXPECT_NE(test::FirstDifference(turn(false, ROTATE_CUBIC), turn(false, 0)), "");
}

// The one rule of which pictures the resampler takes by the nearest pixel
// only, held against what a rotation does: where it holds, linear and cubic
// turns give the nearest turn's pixels; where it does not, both differ.
TEST(RotateAnyAngle, ResamplesByNearestOnlySaysWhenTheMethodIsIgnored) {
  // The values index the palettes array below, so both must keep the same order, with kNone at 0
  // for no palette.
  enum class Palette { kNone, kAscendingGrey, kDescendingGrey, kColour };
  struct Case {
    const char* name;
    int32_t bpp;
    Palette palette;
    bool greyTable;
    bool nearestOnly;
  };
  // The expected answers are written out by hand, so the predicate and the rotation are each held
  // against them and not only against one another.
  const Case cases[] = {
      {"1 bit", 1, Palette::kNone, false, true},
      {"4 bits", 4, Palette::kNone, false, true},
      {"8 bits over an ascending grey ramp", 8, Palette::kAscendingGrey, false, false},
      {"8 bits over a descending grey ramp", 8, Palette::kDescendingGrey, false, true},
      {"8 bits over a palette with a colour", 8, Palette::kColour, false, true},
      {"16-bit grey", 16, Palette::kNone, false, false},
      {"16-bit grey through a table", 16, Palette::kNone, true, true},
      {"24 bits", 24, Palette::kNone, false, false},
  };
  std::vector<ColourQuad> grey(256);
  const uint32_t ascending = CreateGreyPalette(8);
  GetPaletteQuads(ascending, 0, 256, grey.data());
  // Reading the grey entries backwards gives a ramp that is still all grey but falls, which
  // separates the rule about order from the rule about colour.
  std::vector<ColourQuad> quads(grey.rbegin(), grey.rend());
  const uint32_t descending = CreatePaletteFromQuads(quads.data(), 256);
  // Back to the ascending ramp first, so that the coloured entry is the only departure from it.
  quads = grey;
  quads[7] = {0, 0, 255, 0};
  const uint32_t colour = CreatePaletteFromQuads(quads.data(), 256);
  const uint32_t palettes[] = {0, ascending, descending, colour};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelImage image = test::RandomImage(12, 12, c.bpp, 11);
    auto turn = [&](uint32_t flags) {
      ModelBitmap bitmap(StorageKind::kSingle, 12, 12, c.bpp);
      bitmap.record.palette = palettes[static_cast<int>(c.palette)];
      if (c.bpp == 16) bitmap.record.colourOrder = COLOUR_ORDER_GREY;
      if (c.greyTable) {
        bitmap.record.greyLut = GlobalAllocLocked(4 * 4);
        std::memset(bitmap.record.greyLut, 0, 16);
        bitmap.record.greyLutCount = 4;
      }
      test::WritePixels(bitmap.get(), image);
      // Asked before the turn, on the record exactly as the rotation will receive it.
      EXPECT_EQ(ResamplesByNearestOnly(bitmap.get()), c.nearestOnly);
      EXPECT_EQ(RotateBitmap(bitmap.get(), 1234, ROTATE_RESIZE | flags, COLOUR_INDEX_FLAG),
                RESULT_OK);
      bitmap.record.palette = 0;  // the case's palette outlives the bitmap
      return test::ReadPixels(bitmap.get());
    };
    // The turn without a method flag is the reference for both methods.
    const PixelImage nearest = turn(0);
    for (uint32_t method : {ROTATE_LINEAR, ROTATE_CUBIC}) {
      SCOPED_TRACE(method == ROTATE_LINEAR ? "linear" : "cubic");
      // An empty difference means equal pictures. Comparing it with the flag tests both
      // directions: equality is required where the method is ignored, and a difference from each
      // method where it is not.
      EXPECT_EQ(test::FirstDifference(turn(method), nearest) == "", c.nearestOnly);
    }
  }
  for (uint32_t palette : {ascending, descending, colour}) platform::DeleteDrawingObject(palette);
}

// Without resize the three rows stay three, so the range 10 to 40 is split into steps of 10: one
// value at the start and one after each row.
TEST(RotateAnyAngle, ProgressRunsOverTheDestinationRows) {
  ModelBitmap bitmap(StorageKind::kSingle, 5, 3, 8);
  // The recorder is not handed to the rotation, so it has to exist before the call to receive its
  // progress.
  test::ProgressRecorder recorder;
  ASSERT_EQ(RotateWithProgress(bitmap.get(), 1, 0, 0, 10, 40), RESULT_OK);
  EXPECT_EQ(recorder.values(), (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_TRUE(recorder.wordsMatched());
}

TEST(RotateAnyAngle, AStopDiscardsTheResult) {
  for (StorageKind kind : {StorageKind::kSingle, StorageKind::kCompressed, StorageKind::kDisk}) {
    // Stops at the first report and at a later one, when some destination rows may already have
    // been made.
    for (int32_t stopAt : {0, 2}) {
      SCOPED_TRACE(std::string(test::StorageKindName(kind)) + " stop at " + std::to_string(stopAt));
      ModelBitmap bitmap(kind, 20, 7, 1);
      const PixelImage image = test::RandomImage(20, 7, 1, 3);
      test::WritePixels(bitmap.get(), image);
      test::ProgressRecorder recorder(stopAt, -7);
      // The recorder's own result, -7, must come out of the rotation unchanged. The checks below
      // then require the old size and pixels; a completed turn with resize would have changed the
      // size.
      EXPECT_EQ(RotateBitmap(bitmap.get(), 4500, ROTATE_RESIZE, 0), -7);
      EXPECT_EQ(bitmap.record.width, 20);
      EXPECT_EQ(bitmap.record.height, 7);
      EXPECT_EQ(test::FirstDifference(test::ReadPixels(bitmap.get()), image), "");
    }
  }
}

// Calls RotateAnyAngle directly, so the refusals are its own and not those of RotateBitmap.
TEST(RotateAnyAngle, RefusesRecordsItCannotSample) {
  EXPECT_EQ(RotateAnyAngle(nullptr, 100, 0, 0, 0, 100), RESULT_BAD_BITMAP);
  BitmapRecord unallocated;
  ASSERT_EQ(InitBitmap(&unallocated, 4, 4, 8), RESULT_OK);
  EXPECT_EQ(RotateAnyAngle(&unallocated, 100, 0, 0, 0, 100), RESULT_BAD_BITMAP);
  ModelBitmap lying(StorageKind::kSingle, 8, 4, 8);
  // The storage was made for 8 pixels a row, so sampling at a width of 64 would read past the end
  // of each row.
  lying.record.width = 64;  // rows too short for the width
  EXPECT_EQ(RotateAnyAngle(lying.get(), 100, 0, 0, 0, 100), RESULT_BAD_BITMAP);
  // The true width is back before the bitmap is destroyed.
  lying.record.width = 8;
}

TEST(RotateAnyAngle, AResultTooLargeForTheRecordIsRefused) {
  // 40000 x 40000 pixels of 64 bits turned by 45 degrees would need more
  // than 2^31 bytes: refused before anything is allocated.
  BitmapRecord huge;
  ASSERT_EQ(InitBitmap(&huge, 40000, 2, 64), RESULT_OK);
  // The flags claim allocated user memory although this test provides none, so the refusal has to
  // come before any row is touched. The turned square is about 56568 pixels on a side, which at 8
  // bytes a pixel is some 25.6 billion bytes.
  huge.flags = BITMAP_ALLOCATED | BITMAP_USER_DATA | BITMAP_MEMORY;
  huge.height = 40000;  // the rows are never read
  EXPECT_EQ(RotateAnyAngle(&huge, 4500, ROTATE_RESIZE, 0, 0, 100), RESULT_NO_MEMORY);
}

}  // namespace
}  // namespace cut

// Cubic and linear rotation against models written here from the rules: a
// table of turns over the depths that interpolation serves, several angles,
// sizes and storage kinds, each compared by a hash of all its pixels. Both
// models share the fixed-point walk and the fill rule. The cubic one takes
// the 4 x 4 window and evaluates the natural spline operation by operation
// in single precision, every intermediate stored as a float (so the model
// is strict on any floating-point unit, even one with wider registers):
// cubic results are exactly those of single-precision arithmetic. The
// linear one mixes three pixels in integers, dividing toward zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/colour.h"
#include "platform/palette.h"
#include "runtime/result.h"
#include "tests/support/pixel_model.h"
#include "transform/any_angle.h"
#include "transform/colour_fill.h"
#include "transform/rotate.h"

namespace cut {
namespace {

using test::ModelBitmap;
using test::PixelImage;
using test::StorageKind;

// ---- strict single precision -------------------------------------------
//
// Each result passes through a float in memory before it is used: one
// rounding to single precision. (A unit that first rounds to a wider format
// gives the same float for + - * /, as that format has more than twice the
// bits plus two.)
float Stored(float value) {
  volatile float stored = value;
  return stored;
}
float Add(float a, float b) { return Stored(a + b); }
float Sub(float a, float b) { return Stored(a - b); }
float Mul(float a, float b) { return Stored(a * b); }
float Div(float a, float b) { return Stored(a / b); }

// The natural cubic spline through (0, p0) .. (3, p3) at t/16384 between p1
// and p2, rounded by adding 0.5 and truncating, clamped to 0..maxValue.
int32_t Spline(const int32_t p[4], int32_t t, int32_t maxValue) {
  const float p0 = static_cast<float>(p[0]);
  const float p1 = static_cast<float>(p[1]);
  const float p2 = static_cast<float>(p[2]);
  const float p3 = static_cast<float>(p[3]);
  const float u = Div(static_cast<float>(t), 16384.0f);
  const float d1 = Mul(6.0f, Add(Sub(p0, Mul(2.0f, p1)), p2));
  const float d2 = Mul(6.0f, Add(Sub(p1, Mul(2.0f, p2)), p3));
  const float m2 = Div(Sub(Mul(4.0f, d2), d1), 15.0f);
  const float m1 = Sub(Div(d1, 4.0f), Div(m2, 4.0f));
  const float w = Sub(1.0f, u);
  const float cubeW = Mul(Mul(w, w), w);
  const float cubeU = Mul(Mul(u, u), u);
  float s = Add(Mul(w, p1), Mul(u, p2));
  s = Add(s, Mul(Div(Sub(cubeW, w), 6.0f), m1));
  s = Add(s, Mul(Div(Sub(cubeU, u), 6.0f), m2));
  const float rounded = Add(s, 0.5f);
  if (!(rounded > 0.0f)) return 0;
  if (rounded >= static_cast<float>(maxValue)) return maxValue;
  return static_cast<int32_t>(rounded);
}

// ---- channels of each pixel format -------------------------------------

struct Format {
  int32_t bpp;
  bool grey;  // 16 bits: one grey sample rather than three 5-bit channels
};

int32_t ChannelCount(const Format& f) {
  switch (f.bpp) {
    case 16: return f.grey ? 1 : 3;
    case 24: case 48: return 3;
    case 32: case 64: return 4;
    default: return 1;
  }
}

int32_t ChannelMax(const Format& f) {
  if (f.bpp == 12 || f.bpp == 48 || f.bpp == 64 || (f.bpp == 16 && f.grey)) return 65535;
  return 255;
}

int32_t Widen5(uint64_t v) { return static_cast<int32_t>(8 * v + (v >> 2)); }

void Decode(const Format& f, uint64_t pixel, int32_t* ch) {
  switch (f.bpp) {
    case 16:
      if (f.grey) {
        ch[0] = static_cast<int32_t>(pixel);
      } else {
        ch[0] = Widen5((pixel >> 10) & 31);
        ch[1] = Widen5((pixel >> 5) & 31);
        ch[2] = Widen5(pixel & 31);
      }
      return;
    case 24: case 32:
      for (int32_t c = 0; c < ChannelCount(f); ++c) ch[c] = static_cast<int32_t>((pixel >> (8 * c)) & 0xFF);
      return;
    case 48: case 64:
      for (int32_t c = 0; c < ChannelCount(f); ++c) ch[c] = static_cast<int32_t>((pixel >> (16 * c)) & 0xFFFF);
      return;
    default:
      ch[0] = static_cast<int32_t>(pixel);
      return;
  }
}

// The destination pixel from its channels; `centre` is source pixel (X, Y).
uint64_t Encode(const Format& f, const int32_t* ch, uint64_t centre) {
  switch (f.bpp) {
    case 12: return static_cast<uint64_t>(std::min(ch[0], 4095));  // 12-bit range
    case 16:
      if (f.grey) return static_cast<uint64_t>(ch[0]);
      return (centre & 0x8000) | (static_cast<uint64_t>(ch[0] >> 3) << 10) |
             (static_cast<uint64_t>(ch[1] >> 3) << 5) | static_cast<uint64_t>(ch[2] >> 3);
    case 24: case 32: {
      uint64_t v = 0;
      for (int32_t c = 0; c < ChannelCount(f); ++c) v |= static_cast<uint64_t>(ch[c]) << (8 * c);
      return v;
    }
    case 48: case 64: {
      uint64_t v = 0;
      for (int32_t c = 0; c < ChannelCount(f); ++c) v |= static_cast<uint64_t>(ch[c]) << (16 * c);
      return v;
    }
    default: return static_cast<uint64_t>(ch[0]);
  }
}

// ---- the rotation model ------------------------------------------------

// Half a pixel or more moves the coordinate; one way or the other, so that
// a fraction of exactly 8192 becomes -8192 and -8192 becomes 8192.
void Renormalise(int32_t& coordinate, int32_t& fraction) {
  if (fraction >= 8192) {
    while (fraction >= 8192) fraction -= 16384, ++coordinate;
  } else {
    while (fraction <= -8192) fraction += 16384, --coordinate;
  }
}

// Integer division by 16384 toward zero, and its remainder.
int32_t Div14(int64_t n) { return static_cast<int32_t>(n / 16384); }
int32_t Rem14(int64_t n) { return static_cast<int32_t>(n % 16384); }

enum class Method { kLinear, kCubic };

PixelImage ModelTurn(const PixelImage& source, const Format& f, Method method, int32_t theta,
                     int32_t newW, int32_t newH, uint64_t fillPixel) {
  const int32_t w = source.width;
  const int32_t h = source.height;
  const int32_t channels = ChannelCount(f);
  const int32_t maxValue = ChannelMax(f);
  int32_t fill[4] = {};
  Decode(f, fillPixel, fill);
  auto sample = [&](int32_t px, int32_t py, int32_t* ch) {
    if (px < 0 || px >= w || py < 0 || py >= h) {
      for (int32_t c = 0; c < channels; ++c) ch[c] = fill[c];
    } else {
      Decode(f, source.at(px, py), ch);
    }
  };

  const int64_t s = FixedSin(theta);
  const int64_t c = FixedCos(theta);
  const int64_t startX = s * (newH / 2) - c * (newW / 2);
  const int64_t startY = -(c * (newH / 2) + s * (newW / 2));
  int32_t rowX = w / 2 + Div14(startX), rowFx = Rem14(startX);
  int32_t rowY = h / 2 + Div14(startY), rowFy = Rem14(startY);

  PixelImage out{newW, newH, std::vector<uint64_t>(static_cast<size_t>(newW) * newH)};
  for (int32_t v = 0; v < newH; ++v) {
    int32_t x = rowX, fx = rowFx, y = rowY, fy = rowFy;
    for (int32_t u = 0; u < newW; ++u) {
      if (x < 0 || x >= w || y < 0 || y >= h) {
        out.at(u, v) = fillPixel;
      } else if (method == Method::kLinear) {
        // P toward the horizontal neighbour, then toward the plain pixel
        // above or below (X, Y): P + f x (Q - P) / 16384, or f x (P - Q)
        // for a negative fraction.
        int32_t p[4];
        int32_t q[4];
        Decode(f, source.at(x, y), p);
        const auto mix = [&](int32_t fraction) {
          for (int32_t ch = 0; ch < channels; ++ch) {
            const int64_t delta = fraction > 0 ? int64_t{fraction} * (q[ch] - p[ch])
                                               : int64_t{fraction} * (p[ch] - q[ch]);
            p[ch] += static_cast<int32_t>(delta / 16384);
          }
        };
        if (fx != 0) {
          sample(fx > 0 ? x + 1 : x - 1, y, q);
          mix(fx);
        }
        if (fy != 0) {
          sample(x, fy > 0 ? y + 1 : y - 1, q);
          mix(fy);
        }
        out.at(u, v) = Encode(f, p, source.at(x, y));
      } else {
        const int32_t x0 = fx < 0 ? x - 1 : x;
        const int32_t tx = fx < 0 ? fx + 16384 : fx;
        const int32_t y0 = fy < 0 ? y - 1 : y;
        const int32_t ty = fy < 0 ? fy + 16384 : fy;
        int32_t rows[4][4];  // [row][channel]: each row's spline along x
        for (int32_t r = 0; r < 4; ++r) {
          int32_t window[4][4];  // [column][channel]
          for (int32_t k = 0; k < 4; ++k) sample(x0 - 1 + k, y0 - 1 + r, window[k]);
          for (int32_t ch = 0; ch < channels; ++ch) {
            const int32_t p[4] = {window[0][ch], window[1][ch], window[2][ch], window[3][ch]};
            rows[r][ch] = Spline(p, tx, maxValue);
          }
        }
        int32_t result[4];
        for (int32_t ch = 0; ch < channels; ++ch) {
          const int32_t p[4] = {rows[0][ch], rows[1][ch], rows[2][ch], rows[3][ch]};
          result[ch] = Spline(p, ty, maxValue);
        }
        out.at(u, v) = Encode(f, result, source.at(x, y));
      }
      fx += static_cast<int32_t>(c);
      fy += static_cast<int32_t>(s);
      Renormalise(x, fx);
      Renormalise(y, fy);
    }
    rowFx -= static_cast<int32_t>(s);
    rowFy += static_cast<int32_t>(c);
    Renormalise(rowX, rowFx);
    Renormalise(rowY, rowFy);
  }
  return out;
}

uint64_t Hash(const PixelImage& image) {
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over every pixel's eight bytes
  for (uint64_t p : image.pixels) {
    for (int b = 0; b < 8; ++b) {
      hash ^= (p >> (8 * b)) & 0xFF;
      hash *= 0x100000001b3ull;
    }
  }
  return hash;
}

struct SamplingCase {
  Format format;
  int32_t width, height;
  int32_t angle;  // requested, hundredths of a degree
  bool resize;
  StorageKind kind;
  uint32_t fillColour;
};

std::string Describe(const SamplingCase& c) {
  return std::to_string(c.format.bpp) + (c.format.bpp == 16 ? (c.format.grey ? " grey" : " rgb") : "") +
         " bits " + std::to_string(c.width) + "x" + std::to_string(c.height) + " angle " +
         std::to_string(c.angle) + (c.resize ? " resize " : " ") + test::StorageKindName(c.kind);
}

constexpr uint32_t kIndex = COLOUR_INDEX_FLAG;
const SamplingCase kCases[] = {
    {{8, false}, 97, 61, 1250, true, StorageKind::kSingle, kIndex | 40},
    {{8, false}, 50, 50, -3333, false, StorageKind::kTiled, kIndex | 200},
    {{12, false}, 45, 38, 2000, true, StorageKind::kSingle, 0x02000ABC},
    {{16, true}, 120, 90, 1250, true, StorageKind::kSingle, kIndex | 0x1234},
    {{16, true}, 80, 70, -4500, true, StorageKind::kSingle, COLOUR_GREY_FLAG | 0xFFFF},
    {{16, true}, 64, 64, 17999, false, StorageKind::kGlobalMemory, kIndex | 7},
    {{16, false}, 60, 41, 700, true, StorageKind::kSingle, 0x00336699},
    {{24, false}, 90, 70, 1250, true, StorageKind::kSingle, 0x00FF8000},
    {{24, false}, 31, 47, 9001, true, StorageKind::kTiled, 0x00123456},
    {{24, false}, 40, 25, 33333, false, StorageKind::kUserData, 0},
    {{24, false}, 13, 9, 12345, true, StorageKind::kDisk, 0x00FFFFFF},
    {{32, false}, 70, 55, -1250, true, StorageKind::kSingle, 0x00808080},
    {{48, false}, 75, 60, 3000, true, StorageKind::kSingle, 0x00AA5511},
    {{48, false}, 33, 50, -27000, false, StorageKind::kTiled, 0x00010203},
    {{64, false}, 66, 60, 26789, true, StorageKind::kSingle, 0x00FEDCBA},
    {{64, false}, 1, 1, 4500, true, StorageKind::kSingle, 0x00102030},
};

// Turns every case with `method` and compares the result with the model.
void CheckCases(Method method) {
  uint32_t seed = 500;
  for (const SamplingCase& c : kCases) {
    SCOPED_TRACE(Describe(c));
    ModelBitmap bitmap(c.kind, c.width, c.height, c.format.bpp);
    ASSERT_TRUE(bitmap.ok());
    bitmap.record.viewPerspective = 0;
    uint32_t palette = 0;
    if (c.format.bpp == 8) {
      palette = CreateGreyPalette(8);  // 8 bits interpolate over an ascending grey ramp only
      bitmap.record.palette = palette;
    }
    if (c.format.bpp == 16 && c.format.grey) bitmap.record.colourOrder = COLOUR_ORDER_GREY;
    const PixelImage source = test::RandomImage(c.width, c.height, c.format.bpp, seed++);
    test::WritePixels(bitmap.get(), source);
    uint8_t fill[8] = {};
    FillWithColour(bitmap.get(), c.fillColour, fill, 1);
    const uint64_t fillPixel = test::PixelFromRow(fill, c.format.bpp, 0);

    const uint32_t flags = (method == Method::kCubic ? ROTATE_CUBIC : ROTATE_LINEAR) |
                           (c.resize ? ROTATE_RESIZE : 0u);
    ASSERT_EQ(RotateBitmap(bitmap.get(), c.angle, flags, c.fillColour), RESULT_OK);
    const int32_t theta = ((-c.angle) % 36000 + 36000) % 36000;
    const PixelImage want = ModelTurn(source, c.format, method, theta, bitmap.record.width,
                                      bitmap.record.height, fillPixel);
    const PixelImage have = test::ReadPixels(bitmap.get());
    EXPECT_EQ(Hash(have), Hash(want)) << test::FirstDifference(have, want);
    if (palette != 0) platform::DeleteDrawingObject(palette);
  }
}

TEST(CubicRotation, EveryResultIsThatOfStrictSinglePrecision) { CheckCases(Method::kCubic); }

TEST(LinearRotation, EveryResultIsThatOfTheIntegerMix) { CheckCases(Method::kLinear); }

// The model itself, on the worked values of the spline.
TEST(CubicRotation, ModelSplineGivesTheWorkedValues) {
  const int32_t flat[4] = {77, 77, 77, 77};
  const int32_t line[4] = {0, 85, 170, 255};
  const int32_t peak[4] = {0, 255, 255, 0};
  EXPECT_EQ(Spline(flat, 5000, 255), 77);
  EXPECT_EQ(Spline(line, 8192, 255), 128);
  EXPECT_EQ(Spline(peak, 8192, 65535), 293);
  EXPECT_EQ(Spline(peak, 8192, 255), 255);
}

}  // namespace
}  // namespace cut

// Rotation resampling by depth.
#include "transform/resample.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "bitmap/row_access.h"
#include "transform/colour_fill.h"
#include "transform/rotate.h"

namespace cut {
namespace {

constexpr int kMaxChannels = 4;

uint32_t Load16(const uint8_t* at) { return at[0] | (static_cast<uint32_t>(at[1]) << 8); }

void Store16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Pixels of whole bytes in one mapping are read from their address: the
// same bytes the row access would copy, without a call for every sample
// (the cubic method takes sixteen per destination pixel). Null for every
// other storage and depth.
const uint8_t* DirectPixels(const BitmapRecord* source) {
  const int32_t bpp = source->bitsPerPixel;
  if ((source->flags & (BITMAP_MEMORY | BITMAP_TILED | BITMAP_COMPRESSED)) != BITMAP_MEMORY ||
      source->data == nullptr || bpp < 8 || bpp % 8 != 0 || source->width <= 0 ||
      source->height <= 0 || source->bytesPerLine <= 0 ||
      static_cast<int64_t>(source->height) * source->bytesPerLine > INT32_MAX ||
      static_cast<int64_t>(source->width) * (bpp / 8) > source->bytesPerLine) {
    return nullptr;
  }
  return static_cast<const uint8_t*>(source->data);
}

// The walk along one destination row.
struct Walk {
  int32_t x, fx, y, fy, dx, dy;
  int32_t width, height;  // of the source
  const uint8_t* direct;  // DirectPixels of the source
  size_t stride;
  uint32_t pixelBytes;

  explicit Walk(const RowRequest& r)
      : x(r.x), fx(r.fx), y(r.y), fy(r.fy), dx(r.dx), dy(r.dy), width(r.source->width),
        height(r.source->height), direct(DirectPixels(r.source)),
        stride(static_cast<uint32_t>(r.source->bytesPerLine)),
        pixelBytes(static_cast<uint32_t>(r.source->bitsPerPixel) / 8) {}
  bool Inside() const { return x >= 0 && x < width && y >= 0 && y < height; }
  bool Inside(int32_t px, int32_t py) const {
    return px >= 0 && px < width && py >= 0 && py < height;
  }
  void Advance() {
    fx += dx;
    fy += dy;
    Renormalise(x, fx);
    Renormalise(y, fy);
  }
};

// The byte(s) that hold source pixel (px, py); px and py lie inside.
void ReadRaw(BitmapRecord* source, int32_t px, int32_t py, uint8_t* raw) {
  std::memset(raw, 0, 8);
  (void)GetPixelBytes(source, raw, py, static_cast<uint32_t>(px));
}

// The same through the walk's direct address when there is one; the
// formats read only the pixel's own bytes of raw.
inline void ReadRaw(const Walk& walk, BitmapRecord* source, int32_t px, int32_t py,
                    uint8_t* raw) {
  if (walk.direct != nullptr) {
    const uint8_t* at = walk.direct + static_cast<size_t>(py) * walk.stride +
                        static_cast<size_t>(px) * walk.pixelBytes;
    if (walk.pixelBytes == 1) {
      raw[0] = at[0];
    } else {
      std::memcpy(raw, at, walk.pixelBytes);
    }
    return;
  }
  ReadRaw(source, px, py, raw);
}

// ---- depths below 8: nearest pixel only -------------------------------

template <int Bpp>
void ResampleSubByte(const RowRequest& r) {
  // 1, 2 and 4 bits: several whole pixels share a byte, so a read byte is
  // reused while the walk stays in it; the fill pixel is the field of the
  // fill byte (which repeats the fill index) at the pixel's place.
  constexpr bool kWholeFields = (8 % Bpp) == 0;
  constexpr uint32_t kPerByte = 8 / Bpp;
  if constexpr (Bpp == 1 || Bpp == 4) {
    std::memset(r.row, 0, (static_cast<uint32_t>(r.width) * Bpp + 7) / 8);
  }
  Walk walk(r);
  int32_t cachedRow = -1;
  int32_t cachedKey = -1;  // byte index (whole fields) or pixel (straddling depths)
  uint8_t raw[8] = {};
  uint32_t cachedValue = 0;
  for (int32_t i = 0; i < r.width; ++i) {
    const uint32_t pixel = static_cast<uint32_t>(i);
    uint32_t value;
    if (walk.Inside()) {
      const int32_t key = kWholeFields ? walk.x / static_cast<int32_t>(kPerByte) : walk.x;
      if (key != cachedKey || walk.y != cachedRow) {
        ReadRaw(r.source, walk.x, walk.y, raw);
        cachedKey = key;
        cachedRow = walk.y;
        if constexpr (!kWholeFields) cachedValue = ExtractPackedPixel(raw, static_cast<uint32_t>(walk.x), Bpp);
      }
      value = kWholeFields ? ExtractPackedPixel(raw, static_cast<uint32_t>(walk.x), Bpp) : cachedValue;
    } else if constexpr (kWholeFields) {
      value = ExtractPackedPixel(r.fill, pixel % kPerByte, Bpp);
    } else {
      value = ExtractPackedPixel(r.fill, 0, Bpp);
    }
    MergePackedPixel(r.row, pixel, Bpp, value);
    walk.Advance();
  }
}

// ---- 8 bits and deeper: pixel formats ---------------------------------
//
// Each format says how a pixel is taken apart into channels and put back:
//   Decode(raw, pixel, ch)      channels of the pixel whose bytes are raw
//   Put(row, i, ch, centre)     destination pixel i from channel values;
//                               centre is the raw source pixel (X, Y)
//   Copy(row, i, raw, pixel)    destination pixel i as source pixel `pixel`

struct Format8 {
  static constexpr int kChannels = 1;
  static constexpr int32_t kMax = 255;
  static void Decode(const uint8_t* raw, uint32_t, int32_t* ch) { ch[0] = raw[0]; }
  static void Put(uint8_t* row, uint32_t i, const int32_t* ch, const uint8_t*) {
    row[i] = static_cast<uint8_t>(ch[0]);
  }
  static void Copy(uint8_t* row, uint32_t i, const uint8_t* raw, uint32_t) { row[i] = raw[0]; }
};

// 12-bit samples go through the 16-bit channel arithmetic; a cubic result
// above the 12-bit range is clamped to 4095 rather than wrapped.
struct Format12 {
  static constexpr int kChannels = 1;
  static constexpr int32_t kMax = 65535;
  static void Decode(const uint8_t* raw, uint32_t pixel, int32_t* ch) {
    ch[0] = static_cast<int32_t>(ExtractSample12(raw, pixel));
  }
  static void Put(uint8_t* row, uint32_t i, const int32_t* ch, const uint8_t*) {
    MergeSample12(row, i, static_cast<uint32_t>(std::min(ch[0], 4095)));
  }
  static void Copy(uint8_t* row, uint32_t i, const uint8_t* raw, uint32_t pixel) {
    MergeSample12(row, i, ExtractSample12(raw, pixel));
  }
};

struct Format16Grey {
  static constexpr int kChannels = 1;
  static constexpr int32_t kMax = 65535;
  static void Decode(const uint8_t* raw, uint32_t, int32_t* ch) {
    ch[0] = static_cast<int32_t>(Load16(raw));
  }
  static void Put(uint8_t* row, uint32_t i, const int32_t* ch, const uint8_t*) {
    Store16(row + 2 * i, static_cast<uint32_t>(ch[0]));
  }
  static void Copy(uint8_t* row, uint32_t i, const uint8_t* raw, uint32_t) {
    std::memcpy(row + 2 * i, raw, 2);
  }
};

// Three 5-bit channels (bits 10-14, 5-9, 0-4) widened to 8 bits; bit 15 of
// a result is bit 15 of the source pixel (X, Y).
struct Format16Rgb {
  static constexpr int kChannels = 3;
  static constexpr int32_t kMax = 255;
  static int32_t Widen(uint32_t v) { return static_cast<int32_t>(8 * v + (v >> 2)); }
  static void Decode(const uint8_t* raw, uint32_t, int32_t* ch) {
    const uint32_t v = Load16(raw);
    ch[0] = Widen((v >> 10) & 31);
    ch[1] = Widen((v >> 5) & 31);
    ch[2] = Widen(v & 31);
  }
  static void Put(uint8_t* row, uint32_t i, const int32_t* ch, const uint8_t* centre) {
    const uint32_t value = (Load16(centre) & 0x8000) | ((static_cast<uint32_t>(ch[0]) >> 3) << 10) |
                           ((static_cast<uint32_t>(ch[1]) >> 3) << 5) |
                           (static_cast<uint32_t>(ch[2]) >> 3);
    Store16(row + 2 * i, value);
  }
  static void Copy(uint8_t* row, uint32_t i, const uint8_t* raw, uint32_t) {
    std::memcpy(row + 2 * i, raw, 2);
  }
};

template <int Channels>
struct FormatBytes {
  static constexpr int kChannels = Channels;
  static constexpr int32_t kMax = 255;
  static void Decode(const uint8_t* raw, uint32_t, int32_t* ch) {
    for (int c = 0; c < Channels; ++c) ch[c] = raw[c];
  }
  static void Put(uint8_t* row, uint32_t i, const int32_t* ch, const uint8_t*) {
    for (int c = 0; c < Channels; ++c) row[i * Channels + c] = static_cast<uint8_t>(ch[c]);
  }
  static void Copy(uint8_t* row, uint32_t i, const uint8_t* raw, uint32_t) {
    std::memcpy(row + i * Channels, raw, Channels);
  }
};

template <int Channels>
struct FormatWords {
  static constexpr int kChannels = Channels;
  static constexpr int32_t kMax = 65535;
  static void Decode(const uint8_t* raw, uint32_t, int32_t* ch) {
    for (int c = 0; c < Channels; ++c) ch[c] = static_cast<int32_t>(Load16(raw + 2 * c));
  }
  static void Put(uint8_t* row, uint32_t i, const int32_t* ch, const uint8_t*) {
    for (int c = 0; c < Channels; ++c)
      Store16(row + 2 * (i * Channels + c), static_cast<uint32_t>(ch[c]));
  }
  static void Copy(uint8_t* row, uint32_t i, const uint8_t* raw, uint32_t) {
    std::memcpy(row + 2 * i * Channels, raw, 2 * Channels);
  }
};

// Channels of source pixel (px, py), or of the fill pixel when it lies outside.
template <class F>
void Channels(const Walk& walk, BitmapRecord* source, const int32_t* fill, int32_t px,
              int32_t py, int32_t* ch) {
  if (!walk.Inside(px, py)) {
    std::copy(fill, fill + F::kChannels, ch);
    return;
  }
  uint8_t raw[8];
  ReadRaw(walk, source, px, py, raw);
  F::Decode(raw, static_cast<uint32_t>(px), ch);
}

// P moves toward Q by |f|/16384 of the way, the division toward zero.
inline int32_t Lerp(int32_t p, int32_t q, int32_t f) {
  const int64_t delta = f > 0 ? static_cast<int64_t>(f) * (q - p) : static_cast<int64_t>(f) * (p - q);
  return p + static_cast<int32_t>(delta / RESAMPLE_ONE);
}

template <class F>
void SampleLinear(const Walk& walk, BitmapRecord* source, const int32_t* fill,
                  const uint8_t* centre, int32_t* ch) {
  F::Decode(centre, static_cast<uint32_t>(walk.x), ch);
  int32_t q[kMaxChannels];
  if (walk.fx != 0) {
    Channels<F>(walk, source, fill, walk.fx > 0 ? walk.x + 1 : walk.x - 1, walk.y, q);
    for (int c = 0; c < F::kChannels; ++c) ch[c] = Lerp(ch[c], q[c], walk.fx);
  }
  // The vertical neighbour is the plain pixel in column X.
  if (walk.fy != 0) {
    Channels<F>(walk, source, fill, walk.x, walk.fy > 0 ? walk.y + 1 : walk.y - 1, q);
    for (int c = 0; c < F::kChannels; ++c) ch[c] = Lerp(ch[c], q[c], walk.fy);
  }
}

template <class F>
void CubicAt(const Walk& walk, BitmapRecord* source, const int32_t* fill, int32_t x0, int32_t y0,
             int32_t tx, int32_t ty, int32_t* out) {
  constexpr int C = F::kChannels;
  int32_t columns[4 * C];  // one spline value per row of the 4 x 4 block
  for (int r = 0; r < 4; ++r) {
    int32_t samples[4 * C];
    for (int k = 0; k < 4; ++k) {
      Channels<F>(walk, source, fill, x0 - 1 + k, y0 - 1 + r, samples + k * C);
    }
    SplineRow(C, samples, columns + r * C, tx, F::kMax);
  }
  SplineRow(C, columns, out, ty, F::kMax);
}

template <class F>
void SampleCubicFromWalk(const Walk& walk, BitmapRecord* source, const int32_t* fill,
                         int32_t* ch) {
  const int32_t x0 = walk.fx < 0 ? walk.x - 1 : walk.x;
  const int32_t tx = walk.fx < 0 ? walk.fx + RESAMPLE_ONE : walk.fx;
  const int32_t y0 = walk.fy < 0 ? walk.y - 1 : walk.y;
  const int32_t ty = walk.fy < 0 ? walk.fy + RESAMPLE_ONE : walk.fy;
  CubicAt<F>(walk, source, fill, x0, y0, tx, ty, ch);
}

enum class Method { kNearest, kLinear, kCubic };

// The integer part of a float in (0, 2^31), from its bits: the same value
// as a conversion toward zero, without switching the x87 unit's rounding
// mode twice per conversion, which cost the cubic method most of its time.
inline int32_t TruncatePositive(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const int32_t exponent = static_cast<int32_t>(bits >> 23) - 127;
  if (exponent < 0) return 0;
  const uint32_t mantissa = (bits & 0x7FFFFFu) | 0x800000u;
  return static_cast<int32_t>(exponent >= 23 ? mantissa << (exponent - 23)
                                             : mantissa >> (23 - exponent));
}

template <class F, Method M>
void ResampleDeepWith(const RowRequest& r) {
  Walk walk(r);
  int32_t fill[kMaxChannels];
  F::Decode(r.fill, 0, fill);
  if constexpr (M == Method::kNearest) {
    // Straight from the mapping: a read there costs no more than the test
    // of whether the walk has moved, and gives the same pixel.
    if (walk.direct != nullptr) {
      for (int32_t i = 0; i < r.width; ++i) {
        const uint32_t pixel = static_cast<uint32_t>(i);
        if (walk.Inside()) {
          F::Copy(r.row, pixel,
                  walk.direct + static_cast<size_t>(walk.y) * walk.stride +
                      static_cast<size_t>(walk.x) * walk.pixelBytes,
                  static_cast<uint32_t>(walk.x));
        } else {
          F::Copy(r.row, pixel, r.fill, 0);
        }
        walk.Advance();
      }
      return;
    }
  }
  // Nearest: a source pixel is read only when the walk has moved onto another.
  int32_t lastX = -1;
  int32_t lastY = -1;
  uint8_t raw[8] = {};
  for (int32_t i = 0; i < r.width; ++i) {
    const uint32_t pixel = static_cast<uint32_t>(i);
    if (!walk.Inside()) {
      F::Copy(r.row, pixel, r.fill, 0);
    } else {
      if (walk.x != lastX || walk.y != lastY) {
        ReadRaw(walk, r.source, walk.x, walk.y, raw);
        lastX = walk.x;
        lastY = walk.y;
      }
      if constexpr (M == Method::kNearest) {
        F::Copy(r.row, pixel, raw, static_cast<uint32_t>(walk.x));
      } else {
        int32_t ch[kMaxChannels];
        if constexpr (M == Method::kLinear) {
          SampleLinear<F>(walk, r.source, fill, raw, ch);
        } else {
          SampleCubicFromWalk<F>(walk, r.source, fill, ch);
        }
        F::Put(r.row, pixel, ch, raw);
      }
    }
    walk.Advance();
  }
}

template <class F>
void ResampleDeep(const RowRequest& r) {
  if ((r.flags & ROTATE_CUBIC) != 0) {
    ResampleDeepWith<F, Method::kCubic>(r);
  } else if ((r.flags & ROTATE_LINEAR) != 0) {
    ResampleDeepWith<F, Method::kLinear>(r);
  } else {
    ResampleDeepWith<F, Method::kNearest>(r);
  }
}

}  // namespace

void SplineRow(int32_t channels, const int32_t* samples, int32_t* out, int32_t t,
               int32_t maxValue) {
  const float u = static_cast<float>(t) / 16384.0f;
  const float v = 1.0f - u;
  for (int32_t c = 0; c < channels; ++c) {
    const float p0 = static_cast<float>(samples[c]);
    const float p1 = static_cast<float>(samples[channels + c]);
    const float p2 = static_cast<float>(samples[2 * channels + c]);
    const float p3 = static_cast<float>(samples[3 * channels + c]);
    // Second derivatives of the natural spline (zero at both ends).
    const float d1 = 6.0f * (p0 - 2.0f * p1 + p2);
    const float d2 = 6.0f * (p1 - 2.0f * p2 + p3);
    const float m2 = (4.0f * d2 - d1) / 15.0f;
    const float m1 = d1 / 4.0f - m2 / 4.0f;
    const float s = v * p1 + u * p2 + (v * v * v - v) / 6.0f * m1 + (u * u * u - u) / 6.0f * m2;
    const float rounded = s + 0.5f;
    // Clamp before converting, so that no float outside int range is cast.
    if (!(rounded > 0.0f)) {
      out[c] = 0;
    } else if (rounded >= static_cast<float>(maxValue)) {
      out[c] = maxValue;
    } else {
      out[c] = TruncatePositive(rounded);
    }
  }
}

void SampleCubic(BitmapRecord* source, const uint8_t* fill, int32_t* out, int32_t x0,
                 int32_t y0, int32_t tx, int32_t ty, int32_t channels) {
  if (source == nullptr || fill == nullptr || out == nullptr) return;
  RowRequest request{};
  request.source = source;
  const Walk walk(request);
  int32_t fillChannels[kMaxChannels] = {};
  int32_t result[kMaxChannels] = {};
  int32_t count = 0;
  auto run = [&]<class F>() {
    F::Decode(fill, 0, fillChannels);
    CubicAt<F>(walk, source, fillChannels, x0, y0, tx, ty, result);
    count = F::kChannels;
  };
  switch (source->bitsPerPixel) {
    case 8: run.operator()<Format8>(); break;
    case 12:
      run.operator()<Format12>();
      result[0] = std::min(result[0], 4095);
      break;
    case 16:
      if (source->colourOrder == COLOUR_ORDER_GREY) {
        run.operator()<Format16Grey>();
      } else {
        run.operator()<Format16Rgb>();
      }
      break;
    case 24: run.operator()<FormatBytes<3>>(); break;
    case 32: run.operator()<FormatBytes<4>>(); break;
    case 48: run.operator()<FormatWords<3>>(); break;
    case 64: run.operator()<FormatWords<4>>(); break;
    default: break;
  }
  std::copy(result, result + std::min(std::max(channels, 0), count), out);
}

void ResampleRow1(const RowRequest& r) { ResampleSubByte<1>(r); }
void ResampleRow2(const RowRequest& r) { ResampleSubByte<2>(r); }
void ResampleRow3(const RowRequest& r) { ResampleSubByte<3>(r); }
void ResampleRow4(const RowRequest& r) { ResampleSubByte<4>(r); }
void ResampleRow5(const RowRequest& r) { ResampleSubByte<5>(r); }
void ResampleRow6(const RowRequest& r) { ResampleSubByte<6>(r); }
void ResampleRow7(const RowRequest& r) { ResampleSubByte<7>(r); }
void ResampleRow8(const RowRequest& r) { ResampleDeep<Format8>(r); }
void ResampleRow12(const RowRequest& r) { ResampleDeep<Format12>(r); }
void ResampleRow16(const RowRequest& r) {
  if (r.source->colourOrder == COLOUR_ORDER_GREY) {
    ResampleDeep<Format16Grey>(r);
  } else {
    ResampleDeep<Format16Rgb>(r);
  }
}
void ResampleRow24(const RowRequest& r) { ResampleDeep<FormatBytes<3>>(r); }
void ResampleRow32(const RowRequest& r) { ResampleDeep<FormatBytes<4>>(r); }
void ResampleRow48(const RowRequest& r) { ResampleDeep<FormatWords<3>>(r); }
void ResampleRow64(const RowRequest& r) { ResampleDeep<FormatWords<4>>(r); }

bool ResampleRow(const RowRequest& r) {
  if (r.row == nullptr || r.source == nullptr || r.fill == nullptr || r.width <= 0) return false;
  switch (r.source->bitsPerPixel) {
    case 1: ResampleRow1(r); return true;
    case 2: ResampleRow2(r); return true;
    case 3: ResampleRow3(r); return true;
    case 4: ResampleRow4(r); return true;
    case 5: ResampleRow5(r); return true;
    case 6: ResampleRow6(r); return true;
    case 7: ResampleRow7(r); return true;
    case 8: ResampleRow8(r); return true;
    case 12: ResampleRow12(r); return true;
    case 16: ResampleRow16(r); return true;
    case 24: ResampleRow24(r); return true;
    case 32: ResampleRow32(r); return true;
    case 48: ResampleRow48(r); return true;
    case 64: ResampleRow64(r); return true;
    default: return false;
  }
}

}  // namespace cut

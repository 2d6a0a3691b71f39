// Rotation resampling by depth.
#include "transform/resample.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <type_traits>

#include "bitmap/colour.h"
#include "bitmap/row_access.h"
#include "runtime/byte_order.h"
#include "transform/colour_fill.h"
#include "transform/rotate_flags.h"
#include "transform/row_addresses.h"

// The cubic method is defined in single precision, and its results must be
// the same in every build: SSE2 arithmetic rounds every operation to single
// precision, where the x87 unit keeps wider intermediates.
#if !defined(__SSE2__) || (defined(__i386__) && !defined(__SSE2_MATH__))
#error "the resamplers need SSE2 floating point (-msse2 -mfpmath=sse)"
#endif

namespace cut {
namespace {

constexpr int kMaxChannels = 4;

// Pixels in one mapping are read from their address: the same bytes the row
// access would copy, without a call for every sample (the cubic method takes
// sixteen per destination pixel). Null for every other storage.
const uint8_t* DirectPixels(const BitmapRecord* source) {
  if (!RowsInMemory(source) || (source->flags & BITMAP_TILED) != 0 ||
      static_cast<int64_t>(source->height) * source->bytesPerLine > INT32_MAX) {
    return nullptr;
  }
  return static_cast<const uint8_t*>(source->data);
}

// The walk along one destination row.
struct Walk {
  int32_t x, fx, y, fy, dx, dy;
  int32_t width, height;       // of the source
  const uint8_t* const* rows;  // the request's row addresses, or null
  const uint8_t* direct;       // else DirectPixels of the source
  size_t stride;
  int32_t bpp;
  uint32_t pixelBytes;

  explicit Walk(const RowRequest& r)
      : x(r.x), fx(r.fx), y(r.y), fy(r.fy), dx(r.dx), dy(r.dy), width(r.source->width),
        height(r.source->height), rows(r.sourceRows),
        direct(r.sourceRows != nullptr ? nullptr : DirectPixels(r.source)),
        stride(static_cast<uint32_t>(r.source->bytesPerLine)), bpp(r.source->bitsPerPixel),
        pixelBytes(static_cast<uint32_t>(r.source->bitsPerPixel) / 8) {}
  bool Inside() const { return x >= 0 && x < width && y >= 0 && y < height; }
  bool Inside(int32_t px, int32_t py) const {
    return px >= 0 && px < width && py >= 0 && py < height;
  }
  // Whether pixels are read in place rather than through the row access.
  bool Addressable() const { return rows != nullptr || direct != nullptr; }
  const uint8_t* Row(int32_t py) const {
    return rows != nullptr ? rows[py] : direct + static_cast<size_t>(py) * stride;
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

// The same in place when the walk can: the bytes of the pixel's own (for a
// packed pixel that crosses into the next byte, both bytes; for 12 bits the
// two at its offset), which are all the formats read of raw.
inline void ReadRaw(const Walk& walk, BitmapRecord* source, int32_t px, int32_t py,
                    uint8_t* raw) {
  if (!walk.Addressable()) {
    ReadRaw(source, px, py, raw);
    return;
  }
  const uint32_t pixel = static_cast<uint32_t>(px);
  const uint8_t* row = walk.Row(py);
  if (walk.bpp == 8) {
    raw[0] = row[pixel];
  } else if (walk.bpp > 8 && walk.bpp != 12) {
    std::memcpy(raw, row + static_cast<size_t>(pixel) * walk.pixelBytes, walk.pixelBytes);
  } else {
    const uint8_t* at = row + PixelBytes(walk.bpp, pixel);
    const uint32_t bit = (pixel * static_cast<uint32_t>(walk.bpp)) % 8;
    raw[0] = at[0];
    if (walk.bpp == 12 || bit + static_cast<uint32_t>(walk.bpp) > 8) raw[1] = at[1];
  }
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
        ReadRaw(walk, r.source, walk.x, walk.y, raw);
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
// and, for the cubic method, how the 4 x 4 window is read in place:
//   Window(rows, first, lanes)  the sixteen pixels from columns first ..
//                               first + 3 of the four rows, as float lanes
//                               (see CubicLanes below); only where a
//                               format has a faster way than Decode.

// Channel values (integers) as four float lanes.
inline __m128 Lanes(__m128i values) { return _mm_cvtepi32_ps(values); }

inline __m128i Load32(const uint8_t* at) {
  int32_t v;
  std::memcpy(&v, at, 4);
  return _mm_cvtsi32_si128(v);
}
inline __m128i Load64(const uint8_t* at) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
}
inline __m128i Load128(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
// The low four bytes, or words, of a vector as 32-bit lanes.
inline __m128i BytesToLanes(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
}
inline __m128i WordsToLanes(__m128i v) { return _mm_unpacklo_epi16(v, _mm_setzero_si128()); }

struct Format8 {
  static constexpr int kChannels = 1;
  static constexpr int32_t kMax = 255;
  static constexpr bool kUsesCentre = false;
  static constexpr bool kHasWindow = true;
  static void Decode(const uint8_t* raw, uint32_t, int32_t* ch) { ch[0] = raw[0]; }
  static void Put(uint8_t* row, uint32_t i, const int32_t* ch, const uint8_t*) {
    row[i] = static_cast<uint8_t>(ch[0]);
  }
  static void Copy(uint8_t* row, uint32_t i, const uint8_t* raw, uint32_t) { row[i] = raw[0]; }
  // Lane r of column k is row r's pixel: the four rows' four bytes
  // interleaved into column order.
  static void Window(const uint8_t* const rows[4], uint32_t first, __m128 lanes[4][4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i r01 = _mm_unpacklo_epi8(Load32(rows[0] + first), Load32(rows[1] + first));
    const __m128i r23 = _mm_unpacklo_epi8(Load32(rows[2] + first), Load32(rows[3] + first));
    const __m128i columns = _mm_unpacklo_epi16(r01, r23);  // k0: r0 r1 r2 r3, k1: ...
    const __m128i low = _mm_unpacklo_epi8(columns, zero);
    const __m128i high = _mm_unpackhi_epi8(columns, zero);
    lanes[0][0] = Lanes(_mm_unpacklo_epi16(low, zero));
    lanes[0][1] = Lanes(_mm_unpackhi_epi16(low, zero));
    lanes[0][2] = Lanes(_mm_unpacklo_epi16(high, zero));
    lanes[0][3] = Lanes(_mm_unpackhi_epi16(high, zero));
  }
};

// 12-bit samples go through the 16-bit channel arithmetic; a cubic result
// above the 12-bit range is clamped to 4095 rather than wrapped.
struct Format12 {
  static constexpr int kChannels = 1;
  static constexpr int32_t kMax = 65535;
  static constexpr bool kUsesCentre = false;
  static constexpr bool kHasWindow = false;
  static void Decode(const uint8_t* raw, uint32_t pixel, int32_t* ch) {
    ch[0] = static_cast<int32_t>(ExtractSample12(raw, pixel));
  }
  static void Put(uint8_t* row, uint32_t i, const int32_t* ch, const uint8_t*) {
    MergeSample12(row, i, static_cast<uint32_t>(std::min(ch[0], 4095)));
  }
  static void Copy(uint8_t* row, uint32_t i, const uint8_t* raw, uint32_t pixel) {
    MergeSample12(row, i, ExtractSample12(raw, pixel));
  }
  static void Window(const uint8_t* const[4], uint32_t, __m128[4][4]) {}
};

struct Format16Grey {
  static constexpr int kChannels = 1;
  static constexpr int32_t kMax = 65535;
  static constexpr bool kUsesCentre = false;
  static constexpr bool kHasWindow = true;
  static void Decode(const uint8_t* raw, uint32_t, int32_t* ch) {
    ch[0] = static_cast<int32_t>(LoadLe16(raw));
  }
  static void Put(uint8_t* row, uint32_t i, const int32_t* ch, const uint8_t*) {
    StoreLe16(row + 2 * i, static_cast<uint32_t>(ch[0]));
  }
  static void Copy(uint8_t* row, uint32_t i, const uint8_t* raw, uint32_t) {
    std::memcpy(row + 2 * i, raw, 2);
  }
  // As for 8 bits, with the four rows' four words.
  static void Window(const uint8_t* const rows[4], uint32_t first, __m128 lanes[4][4]) {
    const __m128i zero = _mm_setzero_si128();
    const size_t at = 2 * static_cast<size_t>(first);
    const __m128i r01 = _mm_unpacklo_epi16(Load64(rows[0] + at), Load64(rows[1] + at));
    const __m128i r23 = _mm_unpacklo_epi16(Load64(rows[2] + at), Load64(rows[3] + at));
    const __m128i low = _mm_unpacklo_epi32(r01, r23);   // k0: r0 r1 r2 r3, k1: ...
    const __m128i high = _mm_unpackhi_epi32(r01, r23);  // k2, k3
    lanes[0][0] = Lanes(_mm_unpacklo_epi16(low, zero));
    lanes[0][1] = Lanes(_mm_unpackhi_epi16(low, zero));
    lanes[0][2] = Lanes(_mm_unpacklo_epi16(high, zero));
    lanes[0][3] = Lanes(_mm_unpackhi_epi16(high, zero));
  }
};

// Three 5-bit channels (bits 10-14, 5-9, 0-4) widened to 8 bits; bit 15 of
// a result is bit 15 of the source pixel (X, Y).
struct Format16Rgb {
  static constexpr int kChannels = 3;
  static constexpr int32_t kMax = 255;
  static constexpr bool kUsesCentre = true;
  static constexpr bool kHasWindow = false;
  static int32_t Widen(uint32_t v) { return static_cast<int32_t>(8 * v + (v >> 2)); }
  static void Decode(const uint8_t* raw, uint32_t, int32_t* ch) {
    const uint32_t v = LoadLe16(raw);
    ch[0] = Widen((v >> 10) & 31);
    ch[1] = Widen((v >> 5) & 31);
    ch[2] = Widen(v & 31);
  }
  static void Put(uint8_t* row, uint32_t i, const int32_t* ch, const uint8_t* centre) {
    const uint32_t value = (LoadLe16(centre) & 0x8000) | ((static_cast<uint32_t>(ch[0]) >> 3) << 10) |
                           ((static_cast<uint32_t>(ch[1]) >> 3) << 5) |
                           (static_cast<uint32_t>(ch[2]) >> 3);
    StoreLe16(row + 2 * i, value);
  }
  static void Copy(uint8_t* row, uint32_t i, const uint8_t* raw, uint32_t) {
    std::memcpy(row + 2 * i, raw, 2);
  }
  static void Window(const uint8_t* const[4], uint32_t, __m128[4][4]) {}
};

template <int Channels>
struct FormatBytes {
  static constexpr int kChannels = Channels;
  static constexpr int32_t kMax = 255;
  static constexpr bool kUsesCentre = false;
  static constexpr bool kHasWindow = true;
  static void Decode(const uint8_t* raw, uint32_t, int32_t* ch) {
    for (int c = 0; c < Channels; ++c) ch[c] = raw[c];
  }
  static void Put(uint8_t* row, uint32_t i, const int32_t* ch, const uint8_t*) {
    for (int c = 0; c < Channels; ++c) row[i * Channels + c] = static_cast<uint8_t>(ch[c]);
  }
  static void Copy(uint8_t* row, uint32_t i, const uint8_t* raw, uint32_t) {
    std::memcpy(row + i * Channels, raw, Channels);
  }
  // Lane c of pixel k is channel c. Exactly the window's bytes are read.
  static void Window(const uint8_t* const rows[4], uint32_t first, __m128 lanes[4][4]) {
    const size_t at = static_cast<size_t>(first) * Channels;
    for (int r = 0; r < 4; ++r) {
      const uint8_t* p = rows[r] + at;
      if constexpr (Channels == 4) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i v = Load128(p);
        const __m128i low = _mm_unpacklo_epi8(v, zero);
        const __m128i high = _mm_unpackhi_epi8(v, zero);
        lanes[r][0] = Lanes(_mm_unpacklo_epi16(low, zero));
        lanes[r][1] = Lanes(_mm_unpackhi_epi16(low, zero));
        lanes[r][2] = Lanes(_mm_unpacklo_epi16(high, zero));
        lanes[r][3] = Lanes(_mm_unpackhi_epi16(high, zero));
      } else {
        static_assert(Channels == 3);
        // Twelve bytes; pixel k starts at byte 3k (its fourth lane is the
        // next pixel's first byte, or 0, and is never used).
        const __m128i v = _mm_unpacklo_epi64(Load64(p), Load32(p + 8));
        lanes[r][0] = Lanes(BytesToLanes(v));
        lanes[r][1] = Lanes(BytesToLanes(_mm_srli_si128(v, 3)));
        lanes[r][2] = Lanes(BytesToLanes(_mm_srli_si128(v, 6)));
        lanes[r][3] = Lanes(BytesToLanes(_mm_srli_si128(v, 9)));
      }
    }
  }
};

template <int Channels>
struct FormatWords {
  static constexpr int kChannels = Channels;
  static constexpr int32_t kMax = 65535;
  static constexpr bool kUsesCentre = false;
  static constexpr bool kHasWindow = true;
  static void Decode(const uint8_t* raw, uint32_t, int32_t* ch) {
    for (int c = 0; c < Channels; ++c) ch[c] = static_cast<int32_t>(LoadLe16(raw + 2 * c));
  }
  static void Put(uint8_t* row, uint32_t i, const int32_t* ch, const uint8_t*) {
    for (int c = 0; c < Channels; ++c)
      StoreLe16(row + 2 * (i * Channels + c), static_cast<uint32_t>(ch[c]));
  }
  static void Copy(uint8_t* row, uint32_t i, const uint8_t* raw, uint32_t) {
    std::memcpy(row + 2 * i * Channels, raw, 2 * Channels);
  }
  static void Window(const uint8_t* const rows[4], uint32_t first, __m128 lanes[4][4]) {
    const size_t at = static_cast<size_t>(first) * 2 * Channels;
    for (int r = 0; r < 4; ++r) {
      const uint8_t* p = rows[r] + at;
      if constexpr (Channels == 4) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i a = Load128(p);
        const __m128i b = Load128(p + 16);
        lanes[r][0] = Lanes(_mm_unpacklo_epi16(a, zero));
        lanes[r][1] = Lanes(_mm_unpackhi_epi16(a, zero));
        lanes[r][2] = Lanes(_mm_unpacklo_epi16(b, zero));
        lanes[r][3] = Lanes(_mm_unpackhi_epi16(b, zero));
      } else {
        static_assert(Channels == 3);
        // Twelve words in 16 + 8 bytes; pixel k starts at word 3k.
        const __m128i a = Load128(p);
        const __m128i b = Load64(p + 16);
        lanes[r][0] = Lanes(WordsToLanes(a));
        lanes[r][1] = Lanes(WordsToLanes(_mm_srli_si128(a, 6)));
        lanes[r][2] = Lanes(WordsToLanes(_mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4))));
        lanes[r][3] = Lanes(WordsToLanes(_mm_srli_si128(b, 2)));
      }
    }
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
  uint8_t raw[8] = {};  // a failed row read gives zeros, not stack bytes
  ReadRaw(walk, source, px, py, raw);
  F::Decode(raw, static_cast<uint32_t>(px), ch);
}

// P moves toward Q by |f|/16384 of the way, the division toward zero. The
// product fits 32 bits: |f| < 16384 and |q - p| <= 65535.
inline int32_t Lerp(int32_t p, int32_t q, int32_t f) {
  const int32_t delta = f > 0 ? f * (q - p) : f * (p - q);
  return p + delta / RESAMPLE_ONE;
}

// The first byte of pixel (px, py) in place, 8 bits and deeper.
inline const uint8_t* PixelAt(const Walk& walk, int32_t px, int32_t py) {
  const size_t x = static_cast<uint32_t>(px);
  return walk.Row(py) + (walk.bpp == 12 ? x + x / 2 : x * walk.pixelBytes);
}

template <class F>
void SampleLinear(const Walk& walk, BitmapRecord* source, const int32_t* fill,
                  const uint8_t* centre, int32_t* ch) {
  F::Decode(centre, static_cast<uint32_t>(walk.x), ch);
  // Away from the border both neighbours lie inside: read in place.
  const bool interior = walk.Addressable() && walk.x >= 1 && walk.x < walk.width - 1 &&
                        walk.y >= 1 && walk.y < walk.height - 1;
  int32_t q[kMaxChannels];
  if (walk.fx != 0) {
    const int32_t px = walk.fx > 0 ? walk.x + 1 : walk.x - 1;
    if (interior) {
      F::Decode(PixelAt(walk, px, walk.y), static_cast<uint32_t>(px), q);
    } else {
      Channels<F>(walk, source, fill, px, walk.y, q);
    }
    for (int c = 0; c < F::kChannels; ++c) ch[c] = Lerp(ch[c], q[c], walk.fx);
  }
  // The vertical neighbour is the plain pixel in column X.
  if (walk.fy != 0) {
    const int32_t py = walk.fy > 0 ? walk.y + 1 : walk.y - 1;
    if (interior) {
      F::Decode(PixelAt(walk, walk.x, py), static_cast<uint32_t>(walk.x), q);
    } else {
      Channels<F>(walk, source, fill, walk.x, py, q);
    }
    for (int c = 0; c < F::kChannels; ++c) ch[c] = Lerp(ch[c], q[c], walk.fy);
  }
}

// ---- the cubic method ---------------------------------------------------
//
// Four splines at a time, one per float lane, each operation the single-
// precision operation the scalar spline (SplineRow) performs, in the same
// order: the lanes give the same values as four scalar evaluations.
//
// Lanes. With several channels, lane c is channel c: each of the four rows
// of the window is one vector spline across its four pixels (lanes[r][k] is
// pixel k of row r), and the four row results make the vertical spline.
// With one channel, lane r is row r: one vector spline gives all four row
// values (lanes[0][k] is column k of the four rows), and the vertical spline
// runs on those four values, broadcast.

// What the spline needs of the fraction, computed once per destination pixel.
struct SplineWeights {
  __m128 v, u;  // 1 - t/16384 and t/16384
  __m128 a, b;  // ((1 - u)^3 - (1 - u)) / 6 and (u^3 - u) / 6
};

inline __m128 Broadcast(__m128 v, int lane) {
  switch (lane) {
    case 0: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    case 1: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    case 2: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    default: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
  }
}

// The weights of tx and ty together: the lanes (1 - ux, ux, 1 - uy, uy)
// cubed, less themselves, divided by 6.
inline void WeightsFor(int32_t tx, int32_t ty, SplineWeights* x, SplineWeights* y) {
  // t / 16384 is exact, as a product with 2^-14 is.
  const __m128 u = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(tx, ty, 0, 0)),
                              _mm_set1_ps(1.0f / 16384.0f));
  const __m128 v = _mm_sub_ps(_mm_set1_ps(1.0f), u);
  const __m128 w = _mm_unpacklo_ps(v, u);  // (vx, ux, vy, uy)
  const __m128 cubic =
      _mm_div_ps(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(w, w), w), w), _mm_set1_ps(6.0f));
  *x = {Broadcast(w, 0), Broadcast(w, 1), Broadcast(cubic, 0), Broadcast(cubic, 1)};
  *y = {Broadcast(w, 2), Broadcast(w, 3), Broadcast(cubic, 2), Broadcast(cubic, 3)};
}

// Natural cubic spline through p0..p3 per lane, at the weights' fraction
// between p1 and p2; rounded by adding 0.5 and truncating, clamped to
// 0..maxValue (still as floats, whole numbers).
inline __m128 Spline4(__m128 p0, __m128 p1, __m128 p2, __m128 p3, const SplineWeights& w,
                      __m128 maxValue) {
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 six = _mm_set1_ps(6.0f);
  // Second derivatives, zero at both ends. A quarter is exact as a product.
  const __m128 d1 = _mm_mul_ps(six, _mm_add_ps(_mm_sub_ps(p0, _mm_mul_ps(two, p1)), p2));
  const __m128 d2 = _mm_mul_ps(six, _mm_add_ps(_mm_sub_ps(p1, _mm_mul_ps(two, p2)), p3));
  const __m128 m2 =
      _mm_div_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(4.0f), d2), d1), _mm_set1_ps(15.0f));
  const __m128 quarter = _mm_set1_ps(0.25f);
  const __m128 m1 = _mm_sub_ps(_mm_mul_ps(d1, quarter), _mm_mul_ps(m2, quarter));
  __m128 s = _mm_add_ps(_mm_mul_ps(w.v, p1), _mm_mul_ps(w.u, p2));
  s = _mm_add_ps(s, _mm_mul_ps(w.a, m1));
  s = _mm_add_ps(s, _mm_mul_ps(w.b, m2));
  const __m128 rounded = _mm_add_ps(s, _mm_set1_ps(0.5f));
  // max first: a lane at or below 0 becomes 0, as the scalar test does.
  const __m128 clamped = _mm_min_ps(_mm_max_ps(rounded, _mm_setzero_ps()), maxValue);
  return _mm_cvtepi32_ps(_mm_cvttps_epi32(clamped));
}

// The two passes over a window; the result's lanes are the channels.
template <class F>
__m128 CubicOfWindow(const __m128 lanes[4][4], const SplineWeights& wx, const SplineWeights& wy) {
  const __m128 maxValue = _mm_set1_ps(static_cast<float>(F::kMax));
  if constexpr (F::kChannels == 1) {
    const __m128 rows = Spline4(lanes[0][0], lanes[0][1], lanes[0][2], lanes[0][3], wx, maxValue);
    return Spline4(Broadcast(rows, 0), Broadcast(rows, 1), Broadcast(rows, 2), Broadcast(rows, 3),
                   wy, maxValue);
  } else {
    __m128 rows[4];
    for (int r = 0; r < 4; ++r) {
      rows[r] = Spline4(lanes[r][0], lanes[r][1], lanes[r][2], lanes[r][3], wx, maxValue);
    }
    return Spline4(rows[0], rows[1], rows[2], rows[3], wy, maxValue);
  }
}

// The channels of a window's sixteen pixels: [row][column][channel].
struct alignas(16) Samples {
  int32_t at[4][4][kMaxChannels];
};

template <class F>
void LanesOfSamples(const Samples& samples, __m128 lanes[4][4]) {
  if constexpr (F::kChannels == 1) {
    for (int k = 0; k < 4; ++k) {
      lanes[0][k] = Lanes(_mm_setr_epi32(samples.at[0][k][0], samples.at[1][k][0],
                                         samples.at[2][k][0], samples.at[3][k][0]));
    }
  } else {
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 4; ++k) {
        lanes[r][k] = Lanes(_mm_load_si128(reinterpret_cast<const __m128i*>(samples.at[r][k])));
      }
    }
  }
}

// The window of rows y0-1 .. y0+2 and columns x0-1 .. x0+2 sample by
// sample, pixels outside being the fill pixel.
template <class F>
void GatherWindow(const Walk& walk, BitmapRecord* source, const int32_t* fill, int32_t x0,
                  int32_t y0, __m128 lanes[4][4]) {
  Samples samples = {};
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 4; ++k) {
      Channels<F>(walk, source, fill, x0 - 1 + k, y0 - 1 + r, samples.at[r][k]);
    }
  }
  LanesOfSamples<F>(samples, lanes);
}

// The same for a window wholly inside the source, read in place: no pixel
// needs the inside test.
template <class F>
void ReadWindow(const Walk& walk, int32_t x0, int32_t y0, __m128 lanes[4][4]) {
  const uint8_t* const rows[4] = {walk.Row(y0 - 1), walk.Row(y0), walk.Row(y0 + 1),
                                  walk.Row(y0 + 2)};
  const uint32_t first = static_cast<uint32_t>(x0 - 1);
  if constexpr (F::kHasWindow) {
    F::Window(rows, first, lanes);
  } else {
    Samples samples = {};
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 4; ++k) {
        uint8_t raw[8] = {};
        ReadRaw(walk, nullptr, static_cast<int32_t>(first) + k, y0 - 1 + r, raw);
        F::Decode(raw, first + static_cast<uint32_t>(k), samples.at[r][k]);
      }
    }
    LanesOfSamples<F>(samples, lanes);
  }
}

// The cubic value at (x0 + tx/16384, y0 + ty/16384), one value per channel.
template <class F>
void CubicAt(const Walk& walk, BitmapRecord* source, const int32_t* fill, int32_t x0, int32_t y0,
             int32_t tx, int32_t ty, int32_t* out) {
  SplineWeights wx;
  SplineWeights wy;
  WeightsFor(tx, ty, &wx, &wy);
  __m128 lanes[4][4];
  // Unsigned compares: x0 - 1 >= 0 and x0 + 2 < width, and the same for y0.
  const bool interior = walk.Addressable() && walk.width >= 4 && walk.height >= 4 &&
                        static_cast<uint32_t>(x0 - 1) <= static_cast<uint32_t>(walk.width - 4) &&
                        static_cast<uint32_t>(y0 - 1) <= static_cast<uint32_t>(walk.height - 4);
  if (interior) {
    ReadWindow<F>(walk, x0, y0, lanes);
  } else {
    GatherWindow<F>(walk, source, fill, x0, y0, lanes);
  }
  alignas(16) int32_t result[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(result),
                  _mm_cvttps_epi32(CubicOfWindow<F>(lanes, wx, wy)));
  std::copy(result, result + F::kChannels, out);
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

template <class F, Method M>
void ResampleDeepWith(const RowRequest& r) {
  Walk walk(r);
  int32_t fill[kMaxChannels];
  F::Decode(r.fill, 0, fill);
  if constexpr (M == Method::kNearest) {
    // Straight from memory: a read there costs no more than the test of
    // whether the walk has moved, and gives the same pixel.
    if (walk.Addressable()) {
      for (int32_t i = 0; i < r.width; ++i) {
        const uint32_t pixel = static_cast<uint32_t>(i);
        if (!walk.Inside()) {
          F::Copy(r.row, pixel, r.fill, 0);
        } else if constexpr (std::is_same_v<F, Format12>) {
          uint8_t raw[8];
          ReadRaw(walk, r.source, walk.x, walk.y, raw);
          F::Copy(r.row, pixel, raw, static_cast<uint32_t>(walk.x));
        } else {
          F::Copy(r.row, pixel,
                  walk.Row(walk.y) + static_cast<size_t>(walk.x) * walk.pixelBytes,
                  static_cast<uint32_t>(walk.x));
        }
        walk.Advance();
      }
      return;
    }
  }
  if constexpr (M == Method::kCubic) {
    // The window is read for every pixel; the centre only where the format
    // takes a bit of it.
    for (int32_t i = 0; i < r.width; ++i) {
      const uint32_t pixel = static_cast<uint32_t>(i);
      if (!walk.Inside()) {
        F::Copy(r.row, pixel, r.fill, 0);
      } else {
        int32_t ch[kMaxChannels];
        SampleCubicFromWalk<F>(walk, r.source, fill, ch);
        uint8_t centre[8] = {};
        if constexpr (F::kUsesCentre) ReadRaw(walk, r.source, walk.x, walk.y, centre);
        F::Put(r.row, pixel, ch, centre);
      }
      walk.Advance();
    }
    return;
  }
  // Linear, and nearest where the rows are not in memory: the pixel under the
  // walk is read only when the walk has moved onto another.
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
        SampleLinear<F>(walk, r.source, fill, raw, ch);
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
      out[c] = static_cast<int32_t>(rounded);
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

bool ResamplesByNearestOnly(const BitmapRecord* bitmap) {
  return bitmap->bitsPerPixel < 8 ||
         (bitmap->bitsPerPixel == 8 && GetBitmapGreyKind(bitmap) != GREY_ASCENDING) ||
         (bitmap->colourOrder == COLOUR_ORDER_GREY && bitmap->greyLut != nullptr);
}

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

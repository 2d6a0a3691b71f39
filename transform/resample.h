// Rotation resampling by depth: one destination row is made by walking a
// line through the source in 14-bit fixed point (16384 = one pixel) and
// sampling each position by the nearest, linear or cubic method, channel by
// channel in the pixel format of the depth.
//
// Invariant: a source pixel is read only at a position inside the source
// (0 <= X < W, 0 <= Y < H); every other position, and every neighbour that
// lies outside, takes the fill pixel. The row buffer receives exactly the
// bytes of `width` pixels.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"

namespace cut {

inline constexpr int32_t RESAMPLE_ONE = 16384;   // one pixel in fraction units
inline constexpr int32_t RESAMPLE_HALF = 8192;   // half a pixel

// Keeps a coordinate on the nearest pixel: a fraction of half a pixel or
// more moves the coordinate by one (a fraction of exactly -8192 becomes
// +8192 and the reverse, as either names the same position). The loops only
// matter for a fraction more than one pixel and a half off, which a single
// step from a start position can reach.
inline void Renormalise(int32_t& coordinate, int32_t& fraction) {
  if (fraction >= RESAMPLE_HALF) {
    while (fraction >= RESAMPLE_HALF) {
      fraction -= RESAMPLE_ONE;
      ++coordinate;
    }
  } else {
    while (fraction <= -RESAMPLE_HALF) {
      fraction += RESAMPLE_ONE;
      --coordinate;
    }
  }
}

// Whether the resampler takes the nearest pixel of `bitmap` whatever method
// a rotation asks for: depths below 8 bits, 8-bit pictures whose palette is
// not an ascending grey ramp, and grey samples read through a table, whose
// values mean something at whole pixels only. The rotation and the hosts
// that report the method used all ask here.
bool ResamplesByNearestOnly(const BitmapRecord* bitmap);

// One destination row to resample.
struct RowRequest {
  uint8_t* row;          // destination row buffer
  int32_t width;         // destination pixels in the row
  BitmapRecord* source;  // read with GetPixelBytes; its access is open
  int32_t x;             // source column and row of the first pixel, with
  int32_t fx;            // their fractions in 1/16384 pixel
  int32_t y;
  int32_t fy;
  int32_t dx;            // added to fx from one pixel to the next
  int32_t dy;            // added to fy
  const uint8_t* fill;   // one pixel in the source's format (8 bytes)
  uint32_t flags;        // ROTATE_LINEAR / ROTATE_CUBIC; read from 8 bits up
  // The address of every source row (RowAddresses), or null: the
  // source is then read through the row access, or in place when it is one
  // mapping. With addresses the resampler never touches the record's row
  // cache, so several threads may resample rows of one source at once.
  const uint8_t* const* sourceRows = nullptr;
};

// The resampler of each depth: fills request.row with `width` pixels sampled
// along the request's line through the source.
void ResampleRow1(const RowRequest& request);
void ResampleRow2(const RowRequest& request);
void ResampleRow3(const RowRequest& request);
void ResampleRow4(const RowRequest& request);
void ResampleRow5(const RowRequest& request);
void ResampleRow6(const RowRequest& request);
void ResampleRow7(const RowRequest& request);
void ResampleRow8(const RowRequest& request);
void ResampleRow12(const RowRequest& request);
void ResampleRow16(const RowRequest& request);
void ResampleRow24(const RowRequest& request);
void ResampleRow32(const RowRequest& request);
void ResampleRow48(const RowRequest& request);
void ResampleRow64(const RowRequest& request);

// The resampler of the source's depth; false (nothing written) for a depth
// that has none.
bool ResampleRow(const RowRequest& request);

// The cubic value at (x0 + tx/16384, y0 + ty/16384), 0 <= tx, ty < 16384,
// one value per channel of the source's pixel format in `out` (as many as
// `channels`, at most 4): the 8-bit channels, widened 5-bit channels for
// 16 bits without grey order, or 16-bit channels (12-bit samples clamped to
// 4095). Pixels outside the source are the fill pixel.
void SampleCubic(BitmapRecord* source, const uint8_t* fill, int32_t* out, int32_t x0,
                 int32_t y0, int32_t tx, int32_t ty, int32_t channels);

// Natural cubic spline through four samples of each channel (samples[k *
// channels + c] is sample k of channel c), evaluated at t/16384 between the
// second and the third, rounded and clamped to 0..maxValue, into out[c].
void SplineRow(int32_t channels, const int32_t* samples, int32_t* out, int32_t t,
               int32_t maxValue);

}  // namespace cut

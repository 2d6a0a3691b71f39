// Row fill with a colour: converts a colour value (RGB, palette index, grey
// request, or for 12 bits a 16-bit grey sample) into a bitmap's pixel format
// and writes that pixel `count` times into a buffer laid out like a row.
//
// Invariant: the buffer receives exactly the bytes that `count` pixels of
// the bitmap's depth occupy (ceil(count x depth / 8)); nothing beyond them.
#pragma once

#include <cstdint>

#include "bitmap/bitmap_record.h"
#include "runtime/byte_order.h"
#include "runtime/result.h"

namespace cut {

// Top byte 2 of a colour value: for 12-bit bitmaps the low 16 bits are a
// 16-bit grey sample.
inline constexpr uint32_t COLOUR_GREY16_TOP = 2;

// RESULT_OK always. Reads bitsPerPixel, colourOrder, palette, greyLut,
// greyLutCount, lowBit, highBit and BITMAP_LUT_VALID of the bitmap. Sub-byte
// depths 3, 5, 6, 7 and depth 12 merge each pixel into its bits, keeping
// the other bits of the buffer.
ResultCode FillWithColour(const BitmapRecord* bitmap, uint32_t colour, void* buffer,
                          uint32_t count);

// Pixel packing shared with the resamplers.
//
// Depths below 8: pixels packed from the most significant bit; a pixel that
// crosses a byte boundary is handled as a big-endian 16-bit value. Replaces
// the pixel's bits in `row`, keeping the others; touches only the byte or
// two that hold the pixel.
inline void MergePackedPixel(uint8_t* row, uint32_t pixel, int32_t bitsPerPixel, uint32_t value) {
  const uint32_t firstBit = pixel * static_cast<uint32_t>(bitsPerPixel);
  uint8_t* at = row + firstBit / 8;
  const uint32_t bit = firstBit % 8;
  const uint32_t mask = (1u << bitsPerPixel) - 1;
  value &= mask;
  if (bit + static_cast<uint32_t>(bitsPerPixel) > 8) {
    const uint32_t shift = 16 - bit - static_cast<uint32_t>(bitsPerPixel);
    const uint32_t word = LoadBe16(at);
    StoreBe16(at, (word & ~(mask << shift)) | (value << shift));
  } else {
    const uint32_t shift = 8 - bit - static_cast<uint32_t>(bitsPerPixel);
    at[0] = static_cast<uint8_t>((at[0] & ~(mask << shift)) | (value << shift));
  }
}

// The value of pixel `pixel` of a depth below 8, from the byte(s) that hold
// it (`bytes[0]` is the byte at PixelBytes(bitsPerPixel, pixel); a second
// byte is read only when the pixel crosses into it).
inline uint32_t ExtractPackedPixel(const uint8_t* bytes, uint32_t pixel, int32_t bitsPerPixel) {
  const uint32_t bit = (pixel * static_cast<uint32_t>(bitsPerPixel)) % 8;
  const uint32_t mask = (1u << bitsPerPixel) - 1;
  if (bit + static_cast<uint32_t>(bitsPerPixel) > 8) {
    return (LoadBe16(bytes) >> (16 - bit - static_cast<uint32_t>(bitsPerPixel))) & mask;
  }
  return (bytes[0] >> (8 - bit - static_cast<uint32_t>(bitsPerPixel))) & mask;
}

// 12-bit pixels in little-endian pairs of 3 bytes: an even pixel is the low
// 12 bits of the 16-bit value at its byte offset, an odd one the high 12.
inline void MergeSample12(uint8_t* row, uint32_t pixel, uint32_t sample) {
  uint8_t* at = row + pixel + pixel / 2;
  const uint32_t word = LoadLe16(at);
  sample &= 0xFFF;
  StoreLe16(at, (pixel & 1) ? ((word & 0x000F) | (sample << 4)) : ((word & 0xF000) | sample));
}

// The sample of 12-bit pixel `pixel` from the two bytes at its offset.
inline uint32_t ExtractSample12(const uint8_t* bytes, uint32_t pixel) {
  const uint32_t word = LoadLe16(bytes);
  return (pixel & 1) ? (word >> 4) : (word & 0xFFF);
}

}  // namespace cut

// The sizes cutconv accepts, and the checked arithmetic that every size read
// from a file goes through before anything is allocated.
//
// Invariant: an image whose pixel count passed CheckImageSize, and whose
// byte count passed BytesFor, can be indexed with size_t arithmetic (row
// offsets y * rowBytes included) without wrapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cutconv {

// The default of --max-pixels: 8192 x 8192. An encode streams its rows, but
// what holds an image whole (an interlaced PNG of up to 8 bytes a pixel
// with its indexed copy, a rotation's bitmaps) takes about 10 bytes a
// pixel, so the default stays near 640 MB, within reach of a 32-bit
// process. Users with more memory raise it.
inline constexpr uint64_t kDefaultMaxPixels = uint64_t{8192} * 8192;

// The largest block this process can allocate at all (std::vector's
// max_size for bytes); sizes above it are refused as "too large for this
// process" rather than left to throw.
inline constexpr uint64_t kMaxBlockBytes = static_cast<uint64_t>(PTRDIFF_MAX);

struct ImageLimits {
  uint64_t maxPixels = kDefaultMaxPixels;  // width x height
  uint32_t maxWidth = UINT32_MAX;
  uint32_t maxHeight = UINT32_MAX;
};

// a * b, or false when the product does not fit 64 bits.
[[nodiscard]] inline bool MultiplyFits(uint64_t a, uint64_t b, uint64_t* product) {
  return !__builtin_mul_overflow(a, b, product);
}

// Empty when a width x height image is within the limits; otherwise the
// words for the user, naming the option that raises the limit.
inline std::string CheckImageSize(uint64_t width, uint64_t height, const ImageLimits& limits) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width == 0 || height == 0) return "an image of " + size + " pixels is empty";
  if (width > limits.maxWidth || height > limits.maxHeight)
    return "an image of " + size + " pixels is larger than " + std::to_string(limits.maxWidth) +
           " x " + std::to_string(limits.maxHeight);
  uint64_t pixels = 0;
  if (!MultiplyFits(width, height, &pixels) || pixels > limits.maxPixels)
    return "an image of " + size + " pixels is above the limit of " +
           std::to_string(limits.maxPixels) + " pixels (raise it with --max-pixels)";
  return {};
}

// The bytes of `rows` rows of `rowBytes`, or false when they exceed what
// this process can allocate in one block.
[[nodiscard]] inline bool BytesFor(uint64_t rowBytes, uint64_t rows, size_t* bytes) {
  uint64_t total = 0;
  if (!MultiplyFits(rowBytes, rows, &total) || total > kMaxBlockBytes) return false;
  *bytes = static_cast<size_t>(total);
  return true;
}

// The words for an image that passed the pixel limit but whose bytes this
// process cannot hold in one block.
inline std::string TooLargeForProcess(uint64_t width, uint64_t height) {
  return "an image of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels needs more memory than this process can address";
}

}  // namespace cutconv

/*
 * Encodes lines into scratch memory and compares their byte counts with a record's limit. A bound
 * from the width alone tells whether rows need checking; the check then stops at the first
 * overlong row. Its message also quotes a limit measured on synthetic lines.
 */
#include "tools/cutconv/image/line_fit.h"

#include <vector>

#include "filter/cut_codec.h"
#include "filter/cut_format.h"

namespace cutconv {

bool LinesMayOverflow(uint32_t width) { return cut::CutEncodeBound(width) > cut::CUT_MAX_LINE_BYTES; }

namespace {

// The bytes of a line of `width` pixels that never repeat one another.
uint32_t RunFreeBytes(uint32_t width, std::vector<uint8_t>* pixels, std::vector<uint8_t>* encoded) {
  pixels->resize(width);
  // Neighbours differ even at the wrap: pixel 250 holds 250, pixel 251 holds 0.
  for (uint32_t x = 0; x < width; ++x) (*pixels)[x] = static_cast<uint8_t>(x % 251);
  encoded->resize(cut::CutEncodeBound(width));
  uint32_t count = 0;
  (void)cut::EncodeCutLine(width, pixels->data(), encoded->data(), static_cast<uint32_t>(encoded->size()), &count);
  return count;
}

}  // namespace

uint32_t WidestRunFreeLine() {
  static const uint32_t widest = [] {
    std::vector<uint8_t> pixels, encoded;
    // A run-free line's bytes grow with its width: the last width whose bytes fit.
    uint32_t fits = 1, fails = cut::CUT_MAX_DIMENSION + 1;
    // Neither starting value is encoded: 1 is taken to fit and CUT_MAX_DIMENSION + 1 to fail, so
    // the result stays within that range.
    while (fails - fits > 1) {
      const uint32_t middle = fits + (fails - fits) / 2;
      (RunFreeBytes(middle, &pixels, &encoded) <= cut::CUT_MAX_LINE_BYTES ? fits : fails) = middle;
    }
    return fits;
  }();
  return widest;
}

std::string CheckLineFit(RowSource* rows, uint32_t width, uint32_t height, Outcome* failure) {
  // Sized by the codec's bound, not the record limit, so an overlong line's full count can be
  // reported.
  std::vector<uint8_t> pixels(width), encoded(cut::CutEncodeBound(width));
  for (uint32_t y = 0; y < height; ++y) {
    if (Outcome read = rows->Row(y, pixels.data()); !read.ok()) {
      *failure = read;
      // Empty here too, so callers must check `failure` before reading an empty result as a fit.
      return {};
    }
    uint32_t count = 0;
    (void)cut::EncodeCutLine(width, pixels.data(), encoded.data(), static_cast<uint32_t>(encoded.size()), &count);
    if (count > cut::CUT_MAX_LINE_BYTES)
      return "line " + std::to_string(y + 1) + " of " + std::to_string(height) + " encodes to " +
             std::to_string(count) + " bytes, more than the " + std::to_string(cut::CUT_MAX_LINE_BYTES) +
             " a CUT line holds: it has too few runs for its " + std::to_string(width) +
             " pixels (a line without runs fits up to " + std::to_string(WidestRunFreeLine()) +
             " pixels); nothing was written";
  }
  return {};
}

}  // namespace cutconv

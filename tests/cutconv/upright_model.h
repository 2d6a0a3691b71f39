// The model of upright rows: a stored image's rows as a row source, and
// where a viewer sees each stored pixel in every orientation. Shared by the
// tests and the fuzz target of tools/cutconv/image/upright_rows.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "tools/cutconv/module/save.h"

namespace cutconv_test {

using cutconv::Outcome;

// Rows of a stored image, top first, failing at `failAt`.
class StoredRows final : public cutconv::RowSource {
 public:
  StoredRows(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t failAt = UINT32_MAX)
      : pixels_(pixels), width_(width), failAt_(failAt) {}
  Outcome Row(uint32_t index, uint8_t* indices) override {
    if (index != next_) return {cut::RESULT_BAD_PARAMETER, "out of order"};
    if (index == failAt_) return {cut::RESULT_READ_FAILED, "the stored rows failed"};
    std::copy_n(pixels_.begin() + size_t{index} * width_, width_, indices);
    ++next_;
    return {};
  }

 private:
  const std::vector<uint8_t>& pixels_;
  uint32_t width_, failAt_, next_ = 0;
};

// Where a viewer sees stored pixel (x, y) of a w x h image: the upright
// column and row, and whether the upright image is h wide.
struct View {
  uint32_t perspective;
  bool exchanged;
  uint32_t (*column)(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
  uint32_t (*row)(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
};
const View kViews[] = {
    {cut::PERSPECTIVE_TOP_LEFT, false, [](uint32_t x, uint32_t, uint32_t, uint32_t) { return x; },
     [](uint32_t, uint32_t y, uint32_t, uint32_t) { return y; }},
    {cut::PERSPECTIVE_TOP_RIGHT, false, [](uint32_t x, uint32_t, uint32_t w, uint32_t) { return w - 1 - x; },
     [](uint32_t, uint32_t y, uint32_t, uint32_t) { return y; }},
    {cut::PERSPECTIVE_BOTTOM_LEFT, false, [](uint32_t x, uint32_t, uint32_t, uint32_t) { return x; },
     [](uint32_t, uint32_t y, uint32_t, uint32_t h) { return h - 1 - y; }},
    {cut::PERSPECTIVE_BOTTOM_RIGHT, false, [](uint32_t x, uint32_t, uint32_t w, uint32_t) { return w - 1 - x; },
     [](uint32_t, uint32_t y, uint32_t, uint32_t h) { return h - 1 - y; }},
    {cut::PERSPECTIVE_RIGHT_TOP, true, [](uint32_t, uint32_t y, uint32_t, uint32_t h) { return h - 1 - y; },
     [](uint32_t x, uint32_t, uint32_t, uint32_t) { return x; }},
    {cut::PERSPECTIVE_LEFT_TOP, true, [](uint32_t, uint32_t y, uint32_t, uint32_t) { return y; },
     [](uint32_t x, uint32_t, uint32_t, uint32_t) { return x; }},
    {cut::PERSPECTIVE_RIGHT_BOTTOM, true, [](uint32_t, uint32_t y, uint32_t, uint32_t h) { return h - 1 - y; },
     [](uint32_t x, uint32_t, uint32_t w, uint32_t) { return w - 1 - x; }},
    {cut::PERSPECTIVE_LEFT_BOTTOM, true, [](uint32_t, uint32_t y, uint32_t, uint32_t) { return y; },
     [](uint32_t x, uint32_t, uint32_t w, uint32_t) { return w - 1 - x; }},
};

}  // namespace cutconv_test

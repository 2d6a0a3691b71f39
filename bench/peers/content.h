// Content of the side-by-side comparison, the same in every one of its
// programs (the module's driver, built for i386, and the peer programs,
// built natively): the pictures the rotations turn and the 1-bit pages of
// the page turn. Plain C++17 with no dependencies, so that each program
// makes bit-identical sources.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace compare {

// One row of a rotation picture: `channels` 8-bit samples per pixel, a slow
// diagonal ramp with a little seeded noise (so that linear and cubic
// sampling have something to interpolate, and nothing compresses).
inline void PictureRow(uint8_t* out, int32_t width, int32_t channels, int32_t y) {
  uint32_t state = static_cast<uint32_t>(y + 1) * 2654435761u;
  for (int32_t x = 0; x < width; ++x) {
    for (int32_t c = 0; c < channels; ++c) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      out[x * channels + c] = static_cast<uint8_t>(((x + y + 48 * c) >> 4) + (state & 7));
    }
  }
}

enum class Page { kMostlyWhite, kHalftone };

inline const char* PageName(Page page) {
  return page == Page::kMostlyWhite ? "mostly-white" : "halftone";
}

// Rows of a 1-bit page, packed from the most significant bit, 1 = ink.
//
// Mostly white: margins of a twentieth of the page, a line of type every
// 100 rows (glyphs 24 rows tall: vertical strokes of 2 to 5 pixels with gaps
// of 12 to 40 between them, a bar across the top of every third glyph).
// Halftone: a picture of soft waves screened with a 16-pixel clustered-dot
// screen (each 16 x 16 cell holds one dot whose area follows the picture's
// darkness at the cell), ink over the whole page.
class PageRows {
 public:
  PageRows(Page page, int32_t width, int32_t height)
      : page_(page), width_(width), height_(height), bytes_((width + 7) / 8) {
    if (page == Page::kMostlyWhite) {
      typeLine_.assign(bytes_, 0);
      barLine_.assign(bytes_, 0);
      uint32_t seed = 11;
      auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
      };
      const int32_t margin = width / 20;
      int32_t x = margin, glyph = 0;
      while (x < width - margin) {
        x += 12 + static_cast<int32_t>(next() % 29);
        const int32_t stroke = 2 + static_cast<int32_t>(next() % 4);
        const int32_t start = x;
        for (int32_t i = 0; i < stroke && x < width - margin; ++i, ++x) Set(typeLine_, x);
        if (++glyph % 3 == 0)
          for (int32_t b = start; b < start + 10 && b < width - margin; ++b) Set(barLine_, b);
      }
      blank_.assign(bytes_, 0);
    } else {
      // Cell ranks: the 256 positions of a 16 x 16 cell ordered by their
      // distance from the cell's centre, so that a dot grows from the middle.
      struct Cell {
        float distance;
        int32_t index;
      };
      std::vector<Cell> cells;
      for (int32_t i = 0; i < 256; ++i) {
        const float dx = static_cast<float>(i % 16) - 7.5f, dy = static_cast<float>(i / 16) - 7.5f;
        cells.push_back({dx * dx + dy * dy + 0.001f * static_cast<float>(i), i});
      }
      for (size_t i = 1; i < cells.size(); ++i)  // insertion sort: no <algorithm> needed
        for (size_t j = i; j > 0 && cells[j].distance < cells[j - 1].distance; --j) {
          const Cell t = cells[j];
          cells[j] = cells[j - 1];
          cells[j - 1] = t;
        }
      for (int32_t r = 0; r < 256; ++r) rank_[cells[r].index] = static_cast<uint8_t>(r);
      const int32_t columns = (width + 15) / 16;
      waveX_.resize(columns);
      for (int32_t c = 0; c < columns; ++c)
        waveX_[c] = std::sin(6.2831853 * 3.0 * c / columns);
    }
    row_.assign(bytes_, 0);
  }

  int32_t bytesPerRow() const { return bytes_; }

  // Row y of the page (valid until the next call).
  const uint8_t* Row(int32_t y) {
    if (page_ == Page::kMostlyWhite) {
      const int32_t inLine = y % 100;
      if (y < height_ / 20 || y >= height_ - height_ / 20 || inLine < 40 || inLine >= 64)
        return blank_.data();
      if (inLine < 43) {
        for (int32_t i = 0; i < bytes_; ++i) row_[i] = typeLine_[i] | barLine_[i];
        return row_.data();
      }
      return typeLine_.data();
    }
    std::memset(row_.data(), 0, row_.size());
    const double waveY = std::cos(6.2831853 * 2.0 * (y / 16) / ((height_ + 15) / 16));
    const uint8_t* ranks = rank_ + (y % 16) * 16;
    for (int32_t c = 0; c * 16 < width_; ++c) {
      // darkness 0..256: how many of the cell's 256 positions carry ink
      const int32_t dark = static_cast<int32_t>(128.0 + 120.0 * waveX_[c] * waveY);
      for (int32_t i = 0; i < 16 && c * 16 + i < width_; ++i)
        if (ranks[i] < dark) Set(row_, c * 16 + i);
    }
    return row_.data();
  }

 private:
  static void Set(std::vector<uint8_t>& line, int32_t x) {
    line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }

  Page page_;
  int32_t width_, height_, bytes_;
  std::vector<uint8_t> typeLine_, barLine_, blank_, row_;
  std::vector<double> waveX_;
  uint8_t rank_[256] = {};
};

}  // namespace compare

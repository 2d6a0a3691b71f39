// A picture with the statistics of real content, for the benchmarks, the
// comparison with the peer tools and the real-content sample: glass marbles
// on a dithered cloth, 1419 x 1001. Its lines hold short runs and short
// literals mixed (about 5.9 pixels a packet once encoded), as scanned and
// rendered pictures do, unlike synthetic lines of one kind each.
// Integer arithmetic only, so every build draws the same pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/palette.h"

namespace samples {

inline constexpr int32_t kMarblesWidth = 1419;
inline constexpr int32_t kMarblesHeight = 1001;

// Glass marbles on a dithered cloth: 8 hues of 28 shades (224 entries) and
// 32 cloth colours. Shading with a little grain gives short literals, the
// highlights and the cloth's flat stretches runs.
inline std::vector<platform::PaletteEntry> MarblePalette() {
  static const uint8_t hues[8][3] = {{200, 40, 40}, {40, 160, 60}, {50, 80, 210}, {220, 190, 40},
                                     {150, 60, 180}, {40, 180, 190}, {230, 120, 30}, {180, 180, 190}};
  std::vector<platform::PaletteEntry> p;
  for (const auto& h : hues)
    for (int s = 0; s < 28; ++s) {
      // shade 0 dark .. 27 light, the last ones towards white
      auto mix = [s](int c) {
        const int base = c * (s + 4) / 24;
        return static_cast<uint8_t>(base > 255 ? 255 : base);
      };
      p.push_back({mix(h[0]), mix(h[1]), mix(h[2]), 0});
    }
  for (int i = 0; i < 32; ++i)
    p.push_back({static_cast<uint8_t>(60 + i * 3), static_cast<uint8_t>(50 + i * 2),
                 static_cast<uint8_t>(30 + i), 0});
  return p;
}

inline std::vector<std::vector<uint8_t>> MarbleRows() {
  struct Marble {
    int32_t x, y, r, hue;
  };
  std::vector<Marble> marbles;
  uint32_t seed = 20261224;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int i = 0; i < 60; ++i)
    marbles.push_back({static_cast<int32_t>(next() % kMarblesWidth),
                       static_cast<int32_t>(next() % kMarblesHeight),
                       30 + static_cast<int32_t>(next() % 90), static_cast<int32_t>(next() % 8)});
  static const uint8_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<std::vector<uint8_t>> rows(kMarblesHeight, std::vector<uint8_t>(kMarblesWidth));
  for (int32_t y = 0; y < kMarblesHeight; ++y) {
    for (int32_t x = 0; x < kMarblesWidth; ++x) {
      // cloth: a slow gradient with a little noise, ordered-dithered between
      // neighbouring colours
      int32_t level = (x + 2 * y) * 16 * 31 / (kMarblesWidth + 2 * kMarblesHeight) +
                      static_cast<int32_t>(next() % 9) - 4;
      level = level < 0 ? 0 : (level > 16 * 31 - 1 ? 16 * 31 - 1 : level);
      uint8_t v = static_cast<uint8_t>(224 + level / 16 + ((level % 16) > bayer[y % 4][x % 4]));
      for (const Marble& m : marbles) {  // later marbles lie on top
        const int32_t dx = x - m.x, dy = y - m.y;
        const int32_t d2 = dx * dx + dy * dy;
        if (d2 >= m.r * m.r) continue;
        // light from the upper left: brighter towards (-r/3, -r/3)
        const int32_t lx = dx + m.r / 3, ly = dy + m.r / 3;
        int32_t shade = 27 - (lx * lx + ly * ly) * 27 / (m.r * m.r * 2);
        if (shade < 26) shade += static_cast<int32_t>(next() % 3) - 1;  // grain of the glass
        shade = shade < 0 ? 0 : (shade > 27 ? 27 : shade);
        v = static_cast<uint8_t>(m.hue * 28 + shade);
      }
      rows[y][x] = v;
    }
  }
  return rows;
}

}  // namespace samples

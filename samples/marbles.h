// A picture with the statistics of real content, for the benchmarks and the
// real-content sample: glass marbles on a cloth, shaded, with highlights and
// a swirl inside each, and a little grain. Its lines hold short runs and
// short literals (about 5.5 pixels a packet once encoded), as scanned and
// rendered pictures do, unlike the synthetic lines of one kind each.
//
// Pixels index a 6 x 6 x 6 colour cube (36 r + 6 g + b, levels 0 to 5).
// Deterministic: the same size always gives the same pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace samples {

inline constexpr int kMarblesWidth = 1419;
inline constexpr int kMarblesHeight = 1001;

inline std::vector<std::vector<uint8_t>> RenderMarbles(int width = kMarblesWidth,
                                                       int height = kMarblesHeight) {
  struct Marble {
    double x, y, radius, red, green, blue, swirl;
  };
  uint32_t seed = 20261224u;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  auto unit = [&] { return (next() & 0xFFFF) / 65536.0; };
  std::vector<Marble> marbles;
  const int count = std::max(1, width * height / 9000);
  for (int i = 0; i < count; ++i) {
    const double x = unit() * width, y = unit() * height, radius = 18 + unit() * 60;
    const double red = unit(), green = unit(), blue = unit();
    marbles.push_back({x, y, radius, red, green, blue, unit() * 6.28});
  }
  std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width));
  std::vector<const Marble*> onRow;
  for (int y = 0; y < height; ++y) {
    onRow.clear();  // in their order: later marbles lie on top
    for (const Marble& m : marbles) {
      if (std::abs(y - m.y) < m.radius) onRow.push_back(&m);
    }
    for (int x = 0; x < width; ++x) {
      // The cloth: a slow gradient with a faint weave.
      const double weave = ((x / 3 + y / 3) % 2) ? 0.03 : 0.0;
      double r = 0.35 + 0.25 * y / height + weave;
      double g = 0.30 + 0.1 * x / width + weave;
      double b = 0.45 + weave;
      for (const Marble* m : onRow) {
        const double dx = (x - m->x) / m->radius, dy = (y - m->y) / m->radius;
        const double d2 = dx * dx + dy * dy;
        if (d2 >= 1.0) continue;
        const double dz = std::sqrt(1.0 - d2);
        const double light = 0.25 + 0.75 * std::fmax(0.0, -0.5 * dx - 0.6 * dy + 0.62 * dz);
        const double shine = std::pow(std::fmax(0.0, -0.4 * dx - 0.5 * dy + 0.77 * dz), 40.0);
        const double band = 0.5 + 0.5 * std::sin(8.0 * std::atan2(dy, dx) + m->swirl + 6.0 * d2);
        const double shade = light * (0.6 + 0.4 * band);
        r = m->red * shade + shine;
        g = m->green * shade + shine;
        b = m->blue * shade + shine;
      }
      const double grain = ((next() & 0xFF) / 255.0 - 0.5) * 0.055;
      auto level = [&](double v) {
        const long q = std::lround((v + grain) * 5.0);
        return static_cast<int>(q < 0 ? 0 : q > 5 ? 5 : q);
      };
      rows[y][x] = static_cast<uint8_t>(36 * level(r) + 6 * level(g) + level(b));
    }
  }
  return rows;
}

}  // namespace samples

#include "tools/cutconv/image/quantise.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cutconv {

namespace {

// The histogram's grid: 64 levels a channel (the top 6 bits of a sample),
// and one more on each axis for the zero border of the cumulative moments.
constexpr int kLevelBits = 6;
constexpr int kSide = (1 << kLevelBits) + 1;  // 65
constexpr size_t kCells = size_t{kSide} * kSide * kSide;

constexpr size_t CellAt(int r, int g, int b) { return (size_t(r) * kSide + size_t(g)) * kSide + size_t(b); }
// The histogram cell of a colour (grid coordinates 1 to 64).
constexpr size_t CellOf(uint32_t red, uint32_t green, uint32_t blue) {
  return CellAt(int(red >> 2) + 1, int(green >> 2) + 1, int(blue >> 2) + 1);
}

// Sums over an image fit: 65535 x 65535 pixels of at most 3 x 255^2 squares
// is below 2^50, far from int64's range.
static_assert(uint64_t{65535} * 65535 * 3 * 255 * 255 < (uint64_t{1} << 50));

// The distinct colours kept, in a table twice as large, which stays sparse.
constexpr size_t kDistinctMax = size_t{1} << 16;
constexpr int kSlotBits = 17;
constexpr size_t kSlots = size_t{1} << kSlotBits;
// A count per colour fits 32 bits: a CUT image has at most 65535^2 pixels.
static_assert(uint64_t{65535} * 65535 <= UINT32_MAX);

Rgb ColourOf(uint32_t code) { return {uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16)}; }

}  // namespace

ColourHistogram::ColourHistogram()
    : cells_(kCells, Moments{0, 0, 0, 0, 0}), codes_(kSlots, 0), counts_(kSlots, 0) {}

uint32_t ColourHistogram::Slot(uint32_t code) {
  size_t at = (code * 2654435761u) >> (32 - kSlotBits);
  while (codes_[at] != 0 && codes_[at] != code + 1) at = (at + 1) & (kSlots - 1);
  if (codes_[at] == 0) {
    codes_[at] = code + 1;
    order_.push_back(code);
  }
  return uint32_t(at);
}

std::vector<Rgb> ColourHistogram::exactColours() const {
  std::vector<Rgb> colours;
  if (exact())
    for (const uint32_t code : order_) colours.push_back(ColourOf(code));
  return colours;
}

void ColourHistogram::Add(const uint8_t* rgb, size_t count) {
  for (size_t i = 0; i < count; ++i, rgb += 3) {
    const uint32_t r = rgb[0], g = rgb[1], b = rgb[2];
    Moments& m = cells_[CellOf(r, g, b)];
    m.weight += 1;
    m.red += r;
    m.green += g;
    m.blue += b;
    m.squares += int64_t(r * r + g * g + b * b);
    if (!distinct_) continue;
    const uint32_t code = r | g << 8 | b << 16;
    if (code != last_) {
      last_ = code;
      lastSlot_ = Slot(code);
      if (order_.size() > kDistinctMax) {  // an image of many colours: the cells alone serve
        distinct_ = false;
        codes_ = {}, counts_ = {}, order_ = {};
        continue;
      }
    }
    counts_[lastSlot_] += 1;
  }
}

namespace {

// A box of the grid: lower bounds exclusive, upper inclusive, as Wu's
// cumulative moments take them.
struct Box {
  int r0, r1, g0, g1, b0, b1;
};

enum Axis { kRed, kGreen, kBlue };

struct Sums {
  double weight = 0, red = 0, green = 0, blue = 0;
  Sums operator-(const Sums& o) const { return {weight - o.weight, red - o.red, green - o.green, blue - o.blue}; }
  Sums operator+(const Sums& o) const { return {weight + o.weight, red + o.red, green + o.green, blue + o.blue}; }
  // The part of the squared error a split cannot change, to be maximised.
  double Score() const { return (red * red + green * green + blue * blue) / weight; }
};

// Wu's cuts over the cumulative moments.
class WuCuts {
 public:
  explicit WuCuts(const std::vector<ColourHistogram::Moments>* cumulative) : m_(*cumulative) {}

  Sums Volume(const Box& x) const {
    Sums s;
    s.weight = Vol(x, &ColourHistogram::Moments::weight);
    s.red = Vol(x, &ColourHistogram::Moments::red);
    s.green = Vol(x, &ColourHistogram::Moments::green);
    s.blue = Vol(x, &ColourHistogram::Moments::blue);
    return s;
  }
  // The box's summed squared error about its mean.
  double Variance(const Box& x) const {
    const Sums s = Volume(x);
    if (s.weight <= 0) return 0;
    return Vol(x, &ColourHistogram::Moments::squares) - s.Score();
  }
  // Splits `a` in two along the axis and position that most lower the
  // error, the upper part into `b`; false when no cut divides its pixels.
  bool Cut(Box* a, Box* b) const {
    const Sums whole = Volume(*a);
    int cut[3];
    double best[3];
    for (int axis = 0; axis < 3; ++axis) best[axis] = Maximize(*a, Axis(axis), whole, &cut[axis]);
    int axis = kRed;
    if (best[kGreen] > best[axis]) axis = kGreen;
    if (best[kBlue] > best[axis]) axis = kBlue;
    if (cut[axis] < 0) return false;
    *b = *a;
    switch (axis) {
      case kRed: a->r1 = b->r0 = cut[axis]; break;
      case kGreen: a->g1 = b->g0 = cut[axis]; break;
      default: a->b1 = b->b0 = cut[axis]; break;
    }
    return true;
  }

 private:
  using Field = int64_t ColourHistogram::Moments::*;
  int64_t At(int r, int g, int b, Field f) const { return m_[CellAt(r, g, b)].*f; }
  double Vol(const Box& x, Field f) const {
    return double(At(x.r1, x.g1, x.b1, f) - At(x.r1, x.g1, x.b0, f) - At(x.r1, x.g0, x.b1, f) +
                  At(x.r1, x.g0, x.b0, f) - At(x.r0, x.g1, x.b1, f) + At(x.r0, x.g1, x.b0, f) +
                  At(x.r0, x.g0, x.b1, f) - At(x.r0, x.g0, x.b0, f));
  }
  // The box's sums below and including plane `at` of `axis`.
  double Below(const Box& x, Axis axis, int at, Field f) const {
    Box part = x;
    switch (axis) {
      case kRed: part.r1 = at; break;
      case kGreen: part.g1 = at; break;
      default: part.b1 = at; break;
    }
    return Vol(part, f);
  }
  // The best score of a cut along `axis` and its plane in `*cut` (-1 for none).
  double Maximize(const Box& x, Axis axis, const Sums& whole, int* cut) const {
    const int lower = axis == kRed ? x.r0 : axis == kGreen ? x.g0 : x.b0;
    const int upper = axis == kRed ? x.r1 : axis == kGreen ? x.g1 : x.b1;
    double best = 0;
    *cut = -1;
    for (int at = lower + 1; at < upper; ++at) {
      Sums half;
      half.weight = Below(x, axis, at, &ColourHistogram::Moments::weight);
      if (half.weight <= 0) continue;
      if (whole.weight - half.weight <= 0) break;  // the upper part only shrinks from here
      half.red = Below(x, axis, at, &ColourHistogram::Moments::red);
      half.green = Below(x, axis, at, &ColourHistogram::Moments::green);
      half.blue = Below(x, axis, at, &ColourHistogram::Moments::blue);
      const double score = half.Score() + (whole - half).Score();
      if (score > best) {
        best = score;
        *cut = at;
      }
    }
    return best;
  }

  const std::vector<ColourHistogram::Moments>& m_;
};

struct Point {
  float red, green, blue;
  float weight;
};

float Distance(const float* a, const Point& p) {
  const float dr = a[0] - p.red, dg = a[1] - p.green, db = a[2] - p.blue;
  return dr * dr + dg * dg + db * db;
}

// Lloyd's k-means over the histogram's cells, each at its mean colour with
// its pixel count as weight, from the given centres. A point keeps its
// centre without a search while it is nearer to it than half the distance
// to any other centre (then no other can be nearer).
void RefineByKMeans(const std::vector<Point>& points, std::vector<std::array<float, 3>>* centres) {
  constexpr int kIterations = 8;
  const size_t k = centres->size();
  std::vector<uint16_t> owner(points.size(), 0);
  std::vector<float> reach(k);         // a quarter of the squared distance to the nearest other centre
  std::vector<uint16_t> byGreen(k), rank(k);
  std::vector<std::array<double, 4>> sums(k);
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    const std::vector<std::array<float, 3>>& c = *centres;
    for (size_t i = 0; i < k; ++i) byGreen[i] = uint16_t(i);
    std::sort(byGreen.begin(), byGreen.end(), [&](uint16_t a, uint16_t b) {
      return c[a][1] != c[b][1] ? c[a][1] < c[b][1] : a < b;
    });
    for (size_t i = 0; i < k; ++i) rank[byGreen[i]] = uint16_t(i);
    for (size_t i = 0; i < k; ++i) {
      float nearest = INFINITY;
      for (size_t j = 0; j < k; ++j) {
        if (j == i) continue;
        const float d = Distance(c[j].data(), {c[i][0], c[i][1], c[i][2], 0});
        nearest = std::min(nearest, d);
      }
      reach[i] = nearest / 4;
    }
    bool moved = false;
    for (auto& s : sums) s = {0, 0, 0, 0};
    for (size_t p = 0; p < points.size(); ++p) {
      const Point& point = points[p];
      uint16_t best = owner[p];
      float bestDistance = Distance(c[best].data(), point);
      if (iteration == 0 || bestDistance > reach[best]) {
        const size_t from = rank[best];
        for (size_t i = from + 1; i < k; ++i) {
          const float dg = c[byGreen[i]][1] - point.green;
          if (dg > 0 && dg * dg >= bestDistance) break;
          const float d = Distance(c[byGreen[i]].data(), point);
          if (d < bestDistance) bestDistance = d, best = byGreen[i];
        }
        for (size_t i = from; i-- > 0;) {
          const float dg = point.green - c[byGreen[i]][1];
          if (dg > 0 && dg * dg >= bestDistance) break;
          const float d = Distance(c[byGreen[i]].data(), point);
          if (d < bestDistance) bestDistance = d, best = byGreen[i];
        }
        moved |= best != owner[p];
        owner[p] = best;
      }
      std::array<double, 4>& s = sums[best];
      s[0] += point.weight;
      s[1] += double(point.weight) * point.red;
      s[2] += double(point.weight) * point.green;
      s[3] += double(point.weight) * point.blue;
    }
    for (size_t i = 0; i < k; ++i)
      if (sums[i][0] > 0)
        for (int ch = 0; ch < 3; ++ch) (*centres)[i][ch] = float(sums[i][ch + 1] / sums[i][0]);
    if (!moved && iteration > 0) break;
  }
}

// Where Wu's boxes are fewer than `colours` (the image's colours fill
// fewer cells), more centres, each at the point that adds most squared
// error (its pixels times its distance to the nearest centre), while any
// point is off every centre.
void SeedTheRest(const std::vector<Point>& points, size_t colours, std::vector<std::array<float, 3>>* centres) {
  if (centres->size() >= colours || points.size() <= centres->size()) return;
  std::vector<float> nearest(points.size(), INFINITY);
  auto take = [&](const std::array<float, 3>& c) {
    for (size_t p = 0; p < points.size(); ++p) nearest[p] = std::min(nearest[p], Distance(c.data(), points[p]));
  };
  for (const auto& c : *centres) take(c);
  while (centres->size() < colours) {
    size_t worst = 0;
    float most = 0;
    for (size_t p = 0; p < points.size(); ++p)
      if (nearest[p] * points[p].weight > most) most = nearest[p] * points[p].weight, worst = p;
    if (most <= 0) break;
    centres->push_back({points[worst].red, points[worst].green, points[worst].blue});
    take(centres->back());
  }
}

uint8_t Level(float value) { return uint8_t(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

std::vector<Rgb> ColourHistogram::TakePalette(uint32_t colours) {
  colours = std::clamp(colours, kQuantiseColoursMin, kQuantiseColoursMax);
  if (exact() && order_.size() <= colours) return exactColours();
  // The points of k-means: the occupied cells at their means, taken before
  // the moments are summed up.
  std::vector<Point> points;
  for (size_t i = 0; i < kCells; ++i) {
    const Moments& m = cells_[i];
    if (m.weight == 0) continue;
    const double w = double(m.weight);
    points.push_back({float(m.red / w), float(m.green / w), float(m.blue / w), float(w)});
  }
  // Cumulative moments: each cell the sum of every cell at or below it on all three axes.
  for (int r = 1; r < kSide; ++r) {
    std::vector<Moments> area(size_t{kSide}, Moments{0, 0, 0, 0, 0});
    for (int g = 1; g < kSide; ++g) {
      Moments line{0, 0, 0, 0, 0};
      for (int b = 1; b < kSide; ++b) {
        Moments& cell = cells_[CellAt(r, g, b)];
        line.weight += cell.weight, line.red += cell.red, line.green += cell.green;
        line.blue += cell.blue, line.squares += cell.squares;
        Moments& column = area[size_t(b)];
        column.weight += line.weight, column.red += line.red, column.green += line.green;
        column.blue += line.blue, column.squares += line.squares;
        const Moments& below = cells_[CellAt(r - 1, g, b)];
        cell = {below.weight + column.weight, below.red + column.red, below.green + column.green,
                below.blue + column.blue, below.squares + column.squares};
      }
    }
  }
  WuCuts wu(&cells_);
  std::vector<Box> boxes(colours);
  std::vector<double> variance(colours, 0);
  boxes[0] = {0, kSide - 1, 0, kSide - 1, 0, kSide - 1};
  size_t made = 1, next = 0;
  while (made < colours) {
    if (wu.Cut(&boxes[next], &boxes[made])) {
      variance[next] = wu.Variance(boxes[next]);
      variance[made] = wu.Variance(boxes[made]);
      ++made;
    } else {
      variance[next] = 0;
    }
    next = size_t(std::max_element(variance.begin(), variance.begin() + made) - variance.begin());
    if (variance[next] <= 0) break;
  }
  std::vector<std::array<float, 3>> centres;
  for (size_t i = 0; i < made; ++i) {
    const Sums s = wu.Volume(boxes[i]);
    if (s.weight <= 0) continue;
    centres.push_back({float(s.red / s.weight), float(s.green / s.weight), float(s.blue / s.weight)});
  }
  cells_ = {};
  if (centres.size() < colours && distinct_) {
    // Fewer cells than entries: the image's own colours are the points,
    // and the rest of the entries go to them. (Elsewhere the cells serve:
    // as points they cost a third of the time for 0.1 to 0.2 dB less.)
    points.clear();
    for (size_t i = 0; i < kSlots; ++i) {
      if (codes_[i] == 0) continue;
      const Rgb c = ColourOf(codes_[i] - 1);
      points.push_back({float(c.red), float(c.green), float(c.blue), float(counts_[i])});
    }
  }
  codes_ = {}, counts_ = {}, order_ = {};
  SeedTheRest(points, colours, &centres);
  RefineByKMeans(points, &centres);
  std::vector<Rgb> palette;
  for (const auto& c : centres) palette.push_back({Level(c[0]), Level(c[1]), Level(c[2])});
  return palette;
}

namespace {
constexpr uint16_t kNoStart = UINT16_MAX;
constexpr float kDitherStrength = 0.75f;
constexpr size_t kStartCells = size_t{1} << (3 * kLevelBits);
size_t StartCell(int32_t r, int32_t g, int32_t b) {
  return size_t(r >> 2) << (2 * kLevelBits) | size_t(g >> 2) << kLevelBits | size_t(b >> 2);
}
}  // namespace

RowMapper::RowMapper(const std::vector<Rgb>& palette, uint32_t width, bool dither)
    : start_(kStartCells, kNoStart), width_(width), dither_(dither) {
  for (size_t i = 0; i < palette.size() && i < 256; ++i)
    sorted_.push_back({palette[i].green, palette[i].red, palette[i].blue, uint8_t(i)});
  if (sorted_.empty()) sorted_.push_back({0, 0, 0, 0});
  std::sort(sorted_.begin(), sorted_.end(), [](const Entry& a, const Entry& b) {
    return a.green != b.green ? a.green < b.green : a.index < b.index;
  });
  if (dither_) {
    errors_.assign((size_t(width) + 2) * 3, 0.0f);
    nextErrors_ = errors_;
  }
}

size_t RowMapper::Search(size_t from, int32_t red, int32_t green, int32_t blue) const {
  auto distance = [&](const Entry& e) {
    const int32_t dr = e.red - red, dg = e.green - green, db = e.blue - blue;
    return dr * dr + dg * dg + db * db;
  };
  // Outward from `from` in green order: past a green difference whose
  // square is the best distance so far, no entry can be nearer. Ties go to
  // the lower index.
  size_t best = from;
  int32_t bestDistance = distance(sorted_[from]);
  auto consider = [&](size_t i) {
    const int32_t d = distance(sorted_[i]);
    if (d < bestDistance || (d == bestDistance && sorted_[i].index < sorted_[best].index)) bestDistance = d, best = i;
  };
  for (size_t i = from + 1; i < sorted_.size() && bestDistance > 0; ++i) {
    const int32_t dg = sorted_[i].green - green;
    if (dg > 0 && dg * dg > bestDistance) break;
    consider(i);
  }
  for (size_t i = from; i-- > 0 && bestDistance > 0;) {
    const int32_t dg = green - sorted_[i].green;
    if (dg > 0 && dg * dg > bestDistance) break;
    consider(i);
  }
  return best;
}

size_t RowMapper::Nearest(int32_t red, int32_t green, int32_t blue) {
  // Each cell's search starts at the entry nearest its centre, found once.
  uint16_t& start = start_[StartCell(red, green, blue)];
  if (start == kNoStart) {
    const int32_t centreGreen = (green & ~3) + 2;
    const auto first = std::lower_bound(sorted_.begin(), sorted_.end(), centreGreen,
                                        [](const Entry& e, int32_t g) { return e.green < g; });
    const size_t from = std::min(size_t(first - sorted_.begin()), sorted_.size() - 1);
    start = uint16_t(Search(from, (red & ~3) + 2, centreGreen, (blue & ~3) + 2));
  }
  return Search(start, red, green, blue);
}

void RowMapper::Map(const uint8_t* rgb, uint8_t* indices) {
  if (!dither_) {
    uint32_t last = UINT32_MAX;
    uint8_t lastIndex = 0;
    for (uint32_t x = 0; x < width_; ++x, rgb += 3) {
      const uint32_t code = rgb[0] | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16;
      if (code != last) lastIndex = sorted_[Nearest(rgb[0], rgb[1], rgb[2])].index, last = code;
      indices[x] = lastIndex;
    }
    return;
  }
  // Floyd-Steinberg: 7/16 of a pixel's error to the next pixel of the row,
  // 3/16, 5/16 and 1/16 to the three below, rows taken in alternating
  // directions. errors_[3 * (x + 1) + c] is pixel x's incoming error.
  std::fill(nextErrors_.begin(), nextErrors_.end(), 0.0f);
  const int step = rightToLeft_ ? -1 : 1;
  for (uint32_t n = 0; n < width_; ++n) {
    const uint32_t x = rightToLeft_ ? width_ - 1 - n : n;
    const size_t at = 3 * (size_t(x) + 1);
    int32_t value[3];
    for (int c = 0; c < 3; ++c)
      value[c] = int32_t(std::clamp(std::lround(rgb[3 * size_t(x) + c] + errors_[at + c]), 0L, 255L));
    const Entry& chosen = sorted_[Nearest(value[0], value[1], value[2])];
    indices[x] = chosen.index;
    const int32_t got[3] = {chosen.red, chosen.green, chosen.blue};
    for (int c = 0; c < 3; ++c) {
      // From the clamped value, so that errors cannot build up past the
      // cube, and damped by kDitherStrength, which keeps gradients smooth
      // without most of the noise full diffusion leaves (on photographs
      // about 2 dB of PSNR better than undamped).
      const float error = float(value[c] - got[c]) * kDitherStrength;
      errors_[at + 3 * step + c] += error * (7.0f / 16);
      nextErrors_[at - 3 * step + c] += error * (3.0f / 16);
      nextErrors_[at + c] += error * (5.0f / 16);
      nextErrors_[at + 3 * step + c] += error * (1.0f / 16);
    }
  }
  errors_.swap(nextErrors_);
  rightToLeft_ = !rightToLeft_;
}

}  // namespace cutconv

// General-angle rotation.
#include "transform/any_angle.h"

#include <algorithm>
#include <cstdint>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "bitmap/clone.h"
#include "bitmap/colour.h"
#include "bitmap/row_access.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "transform/colour_fill.h"
#include "transform/progress.h"
#include "transform/resample.h"
#include "transform/rotate_flags.h"
#include "transform/row_addresses.h"
#include "transform/temporary_bitmap.h"
#include "transform/worker_crew.h"

namespace cut {
namespace {

// ---- the quadrant sine table ------------------------------------------
//
// Entry i = round(16384 x sin(i / 100 degrees)), i = 0..9000, computed at
// compile time by a Taylor series in long double (the argument never
// exceeds pi/2, where 30 terms are far below the rounding step).

constexpr long double kPi = 3.141592653589793238462643383279502884L;

constexpr long double TaylorSin(long double x) {
  long double term = x;
  long double sum = x;
  const long double x2 = x * x;
  for (int n = 1; n < 30; ++n) {
    term *= -x2 / static_cast<long double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

constexpr int32_t kTableSize = 9001;

constexpr std::array<int32_t, kTableSize> MakeSineTable() {
  std::array<int32_t, kTableSize> table{};
  for (int32_t i = 0; i < kTableSize; ++i) {
    const long double value = 16384.0L * TaylorSin(static_cast<long double>(i) * kPi / 18000.0L);
    table[static_cast<size_t>(i)] = static_cast<int32_t>(value + 0.5L);
  }
  return table;
}

constexpr std::array<int32_t, kTableSize> kSineTable = MakeSineTable();
static_assert(kSineTable[0] == 0);
static_assert(kSineTable[3000] == 8192);
static_assert(kSineTable[4500] == 11585);
static_assert(kSineTable[9000] == 16384);

int32_t NormaliseAngle(int32_t angle) {
  int32_t a = angle % 36000;
  if (a < 0) a += 36000;
  return a;
}

// Integer division by 16384 toward zero.
int64_t FixedDiv(int64_t n) { return n / FIXED_ONE; }
int64_t FixedRem(int64_t n) { return n % FIXED_ONE; }

// Sets BITMAP_COMPRESSED on a record for the guard's lifetime, then puts
// the bit back as it was.
class CompressedBitDuring {
 public:
  CompressedBitDuring(BitmapRecord* record, bool set)
      : record_(record), saved_(record->flags & BITMAP_COMPRESSED) {
    if (set) record_->flags |= BITMAP_COMPRESSED;
  }
  ~CompressedBitDuring() { record_->flags = (record_->flags & ~BITMAP_COMPRESSED) | saved_; }
  CompressedBitDuring(const CompressedBitDuring&) = delete;
  CompressedBitDuring& operator=(const CompressedBitDuring&) = delete;

 private:
  BitmapRecord* record_;
  uint32_t saved_;
};

// Turned bounding box of the source's corner pixels about its centre.
struct Extent {
  int64_t width;
  int64_t height;
};

Extent TurnedExtent(int32_t width, int32_t height, int32_t angle) {
  const int32_t centreX = static_cast<int32_t>((static_cast<int64_t>(width) + 1) / 2);
  const int32_t centreY = static_cast<int32_t>((static_cast<int64_t>(height) + 1) / 2);
  const Point corners[4] = {{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}};
  int32_t minX = std::numeric_limits<int32_t>::max();
  int32_t maxX = std::numeric_limits<int32_t>::min();
  int32_t minY = minX;
  int32_t maxY = maxX;
  for (Point corner : corners) {
    RotatePoint(&corner, centreX, centreY, angle);
    minX = std::min(minX, corner.x);
    maxX = std::max(maxX, corner.x);
    minY = std::min(minY, corner.y);
    maxY = std::max(maxY, corner.y);
  }
  return {static_cast<int64_t>(maxX) - minX + 1, static_cast<int64_t>(maxY) - minY + 1};
}

// Whether a width x height bitmap of this depth has a row and a data size
// that the record's 32-bit fields can describe; the clone computes them in
// 32-bit arithmetic, and a wrapped row size would be smaller than the row.
bool FitsRecord(int64_t width, int64_t height, int32_t bitsPerPixel) {
  if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() ||
      height > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  const uint64_t rowBits = static_cast<uint64_t>(width) * static_cast<uint32_t>(bitsPerPixel) + 31;
  if (rowBits > std::numeric_limits<uint32_t>::max()) return false;
  const uint64_t bytesPerLine = (rowBits >> 3) & ~uint64_t{3};
  return bytesPerLine * static_cast<uint64_t>(height) <=
         static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
}

// Resolutions of the turned picture: the source's pixels per unit along the
// turned axes, weighted by how much of each axis the new axis covers.
void TurnResolutions(BitmapRecord* destination, const BitmapRecord& source, int32_t angle) {
  if (source.xResolution == 0 || source.yResolution == 0) return;
  const double s = std::abs(FixedSin(angle));
  const double c = std::abs(FixedCos(angle));
  const double w = source.width;
  const double h = source.height;
  const double rx = source.xResolution;
  const double ry = source.yResolution;
  const auto store = [](int32_t* field, double numerator, double denominator) {
    if (denominator == 0.0) return;
    const double value = numerator / denominator + 0.5;
    if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0) return;
    *field = static_cast<int32_t>(value);
  };
  store(&destination->xResolution, h * s + w * c, w * c / rx + h * s / ry);
  store(&destination->yResolution, w * s + h * c, w * s / rx + h * c / ry);
}

// The record's rows must hold its pixels, or sampling would read past them.
bool HasSampleableGeometry(const BitmapRecord& bitmap) {
  if (bitmap.width <= 0 || bitmap.height <= 0 || !IsSupportedDepth(bitmap.bitsPerPixel)) return false;
  const uint64_t span =
      (static_cast<uint64_t>(bitmap.width) * static_cast<uint32_t>(bitmap.bitsPerPixel) + 7) / 8;
  if (bitmap.bytesPerLine <= 0 || span > static_cast<uint64_t>(bitmap.bytesPerLine)) return false;
  if ((bitmap.flags & BITMAP_COMPRESSED) != 0) return bitmap.bitsPerPixel == 1 && bitmap.data != nullptr;
  return true;
}

// One row down the destination: the source position moves by (-S, C).
void NextRow(RowRequest& request) {
  request.fx -= request.dy;
  request.fy += request.dx;
  Renormalise(request.x, request.fx);
  Renormalise(request.y, request.fy);
}

// ---- destination rows on several threads ----------------------------------
//
// The destination is cut into bands of rows that the threads take in turn;
// each thread resamples its band's rows into a row buffer of its own and
// copies them into the destination's rows in memory. The calling thread
// takes bands too and, between them, reports the progress of every row that
// is done, in row order: the same reports as one thread makes. A stop ends
// the taking of bands.

constexpr int32_t kBandRows = 8;

struct BandStart {
  int32_t x, fx, y, fy;
};

struct Bands {
  RowRequest request;            // of row 0; position and row buffer per band
  const BandStart* starts;       // position of each band's first row
  uint8_t* const* targetRows;
  uint32_t rowBytes;
  int32_t rows;
  int32_t count;                 // of bands
  std::atomic<int32_t> next{0};  // the next band to take
  std::atomic<bool> stop{false};
  std::atomic<uint8_t>* done;    // per band, set when its rows are written
  uint8_t* workerRows;           // one row buffer per worker, made by the calling thread
  std::atomic<int32_t> nextWorkerRow{0};
};

void ResampleBand(Bands& bands, int32_t band, uint8_t* row) {
  RowRequest request = bands.request;
  request.row = row;
  const BandStart& start = bands.starts[band];
  request.x = start.x;
  request.fx = start.fx;
  request.y = start.y;
  request.fy = start.fy;
  const int32_t end = std::min(bands.rows, (band + 1) * kBandRows);
  for (int32_t v = band * kBandRows; v < end; ++v) {
    (void)ResampleRow(request);
    std::memcpy(bands.targetRows[v], row, bands.rowBytes);
    NextRow(request);
  }
}

// Takes the next band and writes its rows; false when none is left or the
// work has stopped. `band` names the band taken.
bool TakeBand(Bands& bands, uint8_t* row, int32_t* band) {
  if (bands.stop.load(std::memory_order_relaxed)) return false;
  *band = bands.next.fetch_add(1, std::memory_order_relaxed);
  if (*band >= bands.count) return false;
  ResampleBand(bands, *band, row);
  bands.done[*band].store(1, std::memory_order_release);
  return true;
}

void RunBands(void* context) {
  Bands& bands = *static_cast<Bands*>(context);
  // Workers allocate nothing: a heap allocation would give each thread a
  // heap arena of its own, scattered through a 32-bit address space.
  const int32_t index = bands.nextWorkerRow.fetch_add(1, std::memory_order_relaxed);
  uint8_t* row = bands.workerRows + static_cast<size_t>(index) * bands.rowBytes;
  int32_t band = 0;
  while (TakeBand(bands, row, &band)) {
  }
}

// Resamples all rows on up to `threads` threads, `request` being that of row
// 0 (its row buffer serves the calling thread). False when the threads'
// tables cannot be allocated: nothing is done and one thread must do it.
bool ResampleOnThreads(const RowRequest& request, int32_t rows, uint8_t* const* targetRows,
                       uint32_t rowBytes, int32_t threads, ProgressStepper& progress,
                       ResultCode* result) {
  const int32_t count = (rows + kBandRows - 1) / kBandRows;
  std::unique_ptr<BandStart[]> starts(new (std::nothrow) BandStart[static_cast<size_t>(count)]);
  std::unique_ptr<std::atomic<uint8_t>[]> done(
      new (std::nothrow) std::atomic<uint8_t>[static_cast<size_t>(count)]);
  const int32_t workers = std::min(threads, count) - 1;
  const uint64_t workerBytes = static_cast<uint64_t>(workers > 0 ? workers : 0) * rowBytes;
  if (workerBytes > SIZE_MAX) return false;
  std::unique_ptr<uint8_t[]> workerRows(new (std::nothrow) uint8_t[static_cast<size_t>(workerBytes)]());
  if (starts == nullptr || done == nullptr || workerRows == nullptr) return false;
  RowRequest walk = request;
  for (int32_t v = 0; v < rows; ++v) {
    if (v % kBandRows == 0) starts[v / kBandRows] = {walk.x, walk.fx, walk.y, walk.fy};
    NextRow(walk);
  }
  for (int32_t b = 0; b < count; ++b) done[b].store(0, std::memory_order_relaxed);

  Bands bands;
  bands.request = request;
  bands.starts = starts.get();
  bands.targetRows = targetRows;
  bands.rowBytes = rowBytes;
  bands.rows = rows;
  bands.count = count;
  bands.done = done.get();
  bands.workerRows = workerRows.get();

  // Reports every finished row not yet reported, in order; false on a stop.
  int32_t reported = 0;  // bands
  auto report = [&]() {
    while (reported < count && bands.done[reported].load(std::memory_order_acquire) != 0) {
      const int32_t end = std::min(rows, (reported + 1) * kBandRows);
      for (int32_t v = reported * kBandRows; v < end; ++v) {
        *result = progress.Step();
        if (*result != RESULT_OK) {
          bands.stop.store(true);
          return false;
        }
      }
      ++reported;
    }
    return true;
  };
  {
    WorkerCrew crew(std::min(threads, count), &RunBands, &bands);
    int32_t band = 0;
    bool going = true;
    while (going && TakeBand(bands, request.row, &band)) going = report();
    while (going && reported < count) {
      WaitUntil([&] { return bands.done[reported].load(std::memory_order_acquire) != 0; });
      going = report();
    }
  }
  return true;
}

// ---- the steps of the general-angle rotation --------------------------------

// The angle as the stored picture turns: a perspective with a reflection
// turns the other way in storage.
int32_t ViewedAngle(const BitmapRecord& bitmap, int32_t angle) {
  const int32_t theta = NormaliseAngle(angle);
  return IsMirroredPerspective(bitmap.viewPerspective) ? NormaliseAngle(36000 - theta) : theta;
}

// The destination's size: the bounding box of the turned corners with
// ROTATE_RESIZE, else the source's own. False when no record can describe it.
bool DestinationExtent(const BitmapRecord& bitmap, int32_t theta, uint32_t flags, Extent* extent) {
  *extent = {bitmap.width, bitmap.height};
  if ((flags & ROTATE_RESIZE) != 0) *extent = TurnedExtent(bitmap.width, bitmap.height, theta);
  return FitsRecord(extent->width, extent->height, bitmap.bitsPerPixel);
}

// Compressed rows are sampled from a plain copy that replaces them; if none
// can be made the compressed bitmap is read as it is. True when replaced.
bool ExpandCompressedSource(BitmapRecord* bitmap) {
  if ((bitmap->flags & BITMAP_COMPRESSED) == 0) return false;
  TemporaryBitmap expanded;
  if (!expanded || ExpandBitmap(expanded.get(), bitmap) != RESULT_OK) return false;
  expanded.AdoptInto(bitmap);
  return true;
}

// The flags with the method the resampler will use for `bitmap`.
uint32_t RestrictSampling(const BitmapRecord& bitmap, uint32_t flags) {
  if (ResamplesByNearestOnly(&bitmap)) flags &= ~(ROTATE_LINEAR | ROTATE_CUBIC);
  return flags;
}

// Clones the destination of the given size into `destination`; the
// destination of a bitmap that came compressed gets compressed rows.
ResultCode CloneDestination(BitmapRecord* bitmap, const Extent& extent, bool wasCompressed,
                         TemporaryBitmap& destination) {
  if (!destination) return RESULT_NO_MEMORY;
  {
    CompressedBitDuring compressed(bitmap, wasCompressed);
    const ResultCode cloned =
        CloneBitmap(destination.get(), bitmap, static_cast<int32_t>(extent.width),
                    static_cast<int32_t>(extent.height), bitmap->bitsPerPixel, CLONE_ALLOCATE);
    if (cloned != RESULT_OK) return cloned;
  }
  return destination.get()->bytesPerLine <= 0 ? RESULT_NO_MEMORY : RESULT_OK;
}

// A zeroed buffer of one destination row; null when there is no room.
std::unique_ptr<uint8_t[]> NewRowBuffer(const BitmapRecord& target) {
  return std::unique_ptr<uint8_t[]>(
      new (std::nothrow) uint8_t[static_cast<size_t>(target.bytesPerLine)]());
}

// The request of destination row 0: the destination's centre maps onto the
// source's; one pixel along a row moves the position by (C, S).
RowRequest StartPosition(BitmapRecord* bitmap, const BitmapRecord& target, int32_t theta,
                         uint32_t flags, uint8_t* row, uint8_t** sourceRows) {
  const int64_t s = FixedSin(theta);
  const int64_t c = FixedCos(theta);
  const int64_t halfW = bitmap->width / 2;
  const int64_t halfH = bitmap->height / 2;
  const int64_t halfNewW = target.width / 2;
  const int64_t halfNewH = target.height / 2;
  const int64_t startX = s * halfNewH - c * halfNewW;
  const int64_t startY = -(c * halfNewH + s * halfNewW);
  RowRequest request{};
  request.row = row;
  request.width = target.width;
  request.source = bitmap;
  request.x = static_cast<int32_t>(halfW + FixedDiv(startX));
  request.fx = static_cast<int32_t>(FixedRem(startX));
  request.y = static_cast<int32_t>(halfH + FixedDiv(startY));
  request.fy = static_cast<int32_t>(FixedRem(startY));
  request.dx = static_cast<int32_t>(c);
  request.dy = static_cast<int32_t>(s);
  request.flags = flags;
  request.sourceRows = sourceRows;
  return request;
}

// Resamples every destination row and writes it, on several threads when
// asked for and both bitmaps' rows lie in memory, else one row at a time.
ResultCode ResampleRows(RowRequest& request, BitmapRecord* target, ProgressStepper& progress) {
  ResultCode result = RESULT_OK;
  const int32_t rows = target->height;
  if (GetWorkerThreads() > 1 && request.sourceRows != nullptr) {
    const std::unique_ptr<uint8_t*[]> targetRows = RowAddresses(target);
    if (targetRows != nullptr &&
        ResampleOnThreads(request, rows, targetRows.get(),
                          static_cast<uint32_t>(target->bytesPerLine), GetWorkerThreads(),
                          progress, &result)) {
      return result;
    }
  }
  for (int32_t v = 0; v < rows && result == RESULT_OK; ++v) {
    (void)ResampleRow(request);
    (void)PutRow(target, request.row, v, target->bytesPerLine);
    NextRow(request);
    result = progress.Step();
  }
  return result;
}

// With both bitmaps open: the start position, the progress, the fill pixel,
// then every destination row.
ResultCode ResampleDestination(BitmapRecord* bitmap, BitmapRecord* target, int32_t theta,
                            uint32_t flags, uint32_t fillColour, uint8_t* row,
                            uint32_t progressStart, uint32_t progressEnd) {
  BitmapAccess sourceAccess(bitmap);
  BitmapAccess targetAccess(target);
  // Rows in memory are read in place (tiles too), without the row access.
  const std::unique_ptr<uint8_t*[]> sourceRows = RowAddresses(bitmap);
  RowRequest request = StartPosition(bitmap, *target, theta, flags, row, sourceRows.get());

  ProgressStepper progress(progressStart, progressEnd, static_cast<uint32_t>(target->height));
  const ResultCode started = progress.Start();

  uint8_t fill[8] = {};
  (void)FillWithColour(target, fillColour, fill, 1);
  request.fill = fill;

  return started != RESULT_OK ? started : ResampleRows(request, target, progress);
}

// A bitmap that came compressed goes back into compressed rows; if that
// cannot be done it keeps the plain result.
void RecompressDestination(TemporaryBitmap& destination) {
  if ((destination.get()->flags & BITMAP_COMPRESSED) != 0) return;
  TemporaryBitmap compressed;
  if (compressed && ExpandBitmap(compressed.get(), destination.get()) == RESULT_OK) {
    destination.Swap(compressed);  // the plain destination is freed with `compressed`
  }
}

}  // namespace

int32_t FixedSin(int32_t angle) {
  const int32_t a = NormaliseAngle(angle);
  if (a <= 9000) return kSineTable[a];
  if (a <= 18000) return kSineTable[18000 - a];
  if (a <= 27000) return -kSineTable[a - 18000];
  return -kSineTable[36000 - a];
}

int32_t FixedCos(int32_t angle) {
  const int32_t a = NormaliseAngle(angle);
  if (a <= 9000) return kSineTable[9000 - a];
  if (a <= 18000) return -kSineTable[a - 9000];
  if (a <= 27000) return -kSineTable[27000 - a];
  return kSineTable[a - 27000];
}

void RotatePoint(Point* point, int32_t centreX, int32_t centreY, int32_t angle) {
  if (point == nullptr) return;
  const int64_t s = FixedSin(angle);
  const int64_t c = FixedCos(angle);
  const int64_t dx = static_cast<int64_t>(point->x) - centreX;
  const int64_t dy = static_cast<int64_t>(centreY) - point->y;
  point->x = static_cast<int32_t>(centreX + FixedDiv(c * dx - s * dy));
  point->y = static_cast<int32_t>(centreY - FixedDiv(s * dx + c * dy));
}

void AnyAngleFrame(int32_t width, int32_t height, uint32_t viewPerspective, int32_t angle,
                   uint32_t flags, int64_t* frameWidth, int64_t* frameHeight) {
  BitmapRecord shape{};
  shape.width = width;
  shape.height = height;
  shape.viewPerspective = viewPerspective;
  Extent extent{width, height};
  if ((flags & ROTATE_RESIZE) != 0) extent = TurnedExtent(width, height, ViewedAngle(shape, angle));
  *frameWidth = extent.width;
  *frameHeight = extent.height;
}

ResultCode RotateAnyAngle(BitmapRecord* bitmap, int32_t angle, uint32_t flags, uint32_t fillColour,
                          uint32_t progressStart, uint32_t progressEnd) {
  if (bitmap == nullptr || (bitmap->flags & BITMAP_ALLOCATED) == 0) return RESULT_BAD_BITMAP;
  if (!HasSampleableGeometry(*bitmap)) return RESULT_BAD_BITMAP;

  const int32_t theta = ViewedAngle(*bitmap, angle);
  Extent extent{};
  if (!DestinationExtent(*bitmap, theta, flags, &extent)) return RESULT_NO_MEMORY;
  const bool wasCompressed = ExpandCompressedSource(bitmap);
  flags = RestrictSampling(*bitmap, flags);

  TemporaryBitmap destination;
  if (const ResultCode cloned = CloneDestination(bitmap, extent, wasCompressed, destination);
      cloned != RESULT_OK) {
    return cloned;
  }
  BitmapRecord* target = destination.get();

  std::unique_ptr<uint8_t[]> row = NewRowBuffer(*target);
  if (row == nullptr) return RESULT_NO_MEMORY;

  TurnResolutions(target, *bitmap, theta);

  const ResultCode result =
      ResampleDestination(bitmap, target, theta, flags, fillColour, row.get(), progressStart,
                          progressEnd);
  row.reset();
  if (result != RESULT_OK) return result;

  if (wasCompressed) RecompressDestination(destination);
  destination.AdoptInto(bitmap);
  return RESULT_OK;
}

}  // namespace cut

// The kernel's row API on small bitmaps of every depth and storage kind,
// against a byte model of the rows: PutRow / PutRowPart and GetRow /
// GetRowPart running on across rows, GetPixelBytes, run-list packets of
// every shape in and out (PutRowRuns / GetRowRuns), CopyBitmapData into and
// out of every other storage kind, CloneBitmap and ExpandBitmap.
//
// The model holds the bytes a row was given and which of them a reader can
// know: plain storage keeps every byte of a row, compressed rows keep the
// pixels only (the bits past the last pixel read as 0, the bytes after the
// last pixel's byte are never written by a read). After every step every
// row reads back as the model says and a compressed pool keeps its
// invariants.
//
// Options come from the input's last four bytes (storage kind, depth, width,
// height); the rest is the sequence of operations with their arguments and
// data.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/block_pool.h"
#include "bitmap/clone.h"
#include "bitmap/compressed_store.h"
#include "bitmap/row_access.h"
#include "bitmap/row_codec.h"
#include "bitmap/run_limits.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "tests/support/pixel_model.h"

using namespace cut;
using namespace cut::test;

namespace {

// A broken expectation names itself, then ends the run as a crash.
#define REQUIRE(condition)                                                     \
  do {                                                                         \
    if (!(condition)) {                                                        \
      std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                        \
    }                                                                          \
  } while (0)

using Bytes = std::vector<uint8_t>;
using Runs = std::vector<uint16_t>;

constexpr uint8_t kUntouched = 0xA5;

// Rows are padded to whole 32-bit words.
uint32_t RowBytesFor(int32_t width, int32_t bpp) {
  return static_cast<uint32_t>(((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4);
}

// The byte that holds pixel x of a row.
uint32_t ByteOfPixel(int32_t bpp, uint32_t x) {
  return static_cast<uint32_t>(static_cast<uint64_t>(x) * bpp / 8);
}

// How many bytes GetPixelBytes hands over for pixel x.
uint32_t BytesOfPixel(int32_t bpp, uint32_t x) {
  switch (bpp) {
    case 3: case 5: case 6: case 7:
      return (static_cast<uint64_t>(x) * bpp) % 8 + bpp > 8 ? 2 : 1;
    case 12: case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    case 48: return 6;
    case 64: return 8;
    default: return 1;
  }
}

bool BitOf(const uint8_t* row, uint32_t x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

// A run list in the packet form: alternating runs, 0-pixels first.
Runs RunsOfBits(const uint8_t* row, uint32_t width) {
  Runs runs{0};
  bool colour = false;
  for (uint32_t x = 0; x < width; ++x) {
    if (BitOf(row, x) != colour) {
      runs.push_back(0);
      colour = !colour;
    }
    ++runs.back();
  }
  return runs;
}

// Pixels of a run list (which must add up to width) as packed bytes of a
// row of rowBytes, the bits past width 0.
Bytes BitsOfRuns(const uint16_t* runs, int32_t words, uint32_t width, uint32_t rowBytes) {
  Bytes row(rowBytes, 0);
  uint32_t x = 0;
  for (int32_t i = 0; i < words; ++i) {
    for (uint32_t n = 0; n < runs[i]; ++n, ++x) {
      REQUIRE(x < width);
      if (i % 2 == 1) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  REQUIRE(x == width);
  return row;
}

void AppendPacket(Bytes* packets, const Runs& runs, int32_t declaredWords) {
  const size_t at = packets->size();
  packets->resize(at + 4 + 2 * runs.size());
  std::memcpy(packets->data() + at, &declaredWords, 4);
  if (!runs.empty()) std::memcpy(packets->data() + at + 4, runs.data(), 2 * runs.size());
}

// A bitmap and its model.
class Subject {
 public:
  Subject(StorageKind kind, int32_t width, int32_t height, int32_t bpp)
      : bitmap_(kind, width, height, bpp), kind_(kind), width_(width), height_(height), bpp_(bpp) {
    if (!bitmap_.ok()) return;
    rowBytes_ = RowBytesFor(width, bpp);
    REQUIRE(static_cast<uint32_t>(bitmap_.record.bytesPerLine) == rowBytes_);
    bytes_.assign(static_cast<size_t>(rowBytes_) * height, 0);
    known_.assign(bytes_.size(), compressed() ? 0 : 1);
    for (int32_t row = 0; compressed() && row < height; ++row) Normalise(row);
  }

  bool ok() const { return bitmap_.ok(); }
  BitmapRecord* get() { return bitmap_.get(); }
  bool compressed() const { return kind_ == StorageKind::kCompressed; }
  StorageKind kind() const { return kind_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t bpp() const { return bpp_; }
  uint32_t rowBytes() const { return rowBytes_; }
  uint8_t* row(int32_t r) { return bytes_.data() + static_cast<size_t>(r) * rowBytes_; }
  uint32_t pixelBytes() const { return (static_cast<uint32_t>(width_) + 7) / 8; }

  // What a write of `count` bytes at `offset` of the data leaves.
  void Write(uint32_t offset, const uint8_t* data, uint32_t count) {
    std::memcpy(bytes_.data() + offset, data, count);
    if (compressed()) {
      for (uint32_t r = offset / rowBytes_; r <= (offset + count - 1) / rowBytes_; ++r)
        Normalise(static_cast<int32_t>(r));
    } else {
      std::fill_n(known_.begin() + offset, count, 1);
    }
  }

  // A row written from its pixels only (run lists, a copy from compressed
  // rows): the bytes past the pixels' bytes are unknown in plain storage.
  void SetPixelRow(int32_t r, const Bytes& pixels) {
    std::memcpy(row(r), pixels.data(), rowBytes_);
    Normalise(r);
    if (!compressed()) {
      const size_t first = static_cast<size_t>(r) * rowBytes_;
      std::fill_n(known_.begin() + first, pixelBytes(), 1);
      std::fill_n(known_.begin() + first + pixelBytes(), rowBytes_ - pixelBytes(), 0);
    }
  }

  // Row r as its pixels alone: the bits past the width and the bytes past
  // the pixels' bytes 0.
  Bytes PixelRow(int32_t r) {
    Bytes pixels(row(r), row(r) + rowBytes_);
    const uint32_t w = static_cast<uint32_t>(width_);
    if (w % 8 != 0) pixels[w / 8] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
    std::fill(pixels.begin() + pixelBytes(), pixels.end(), 0);
    return pixels;
  }

  // The copy of another subject of the same geometry.
  void CopyFrom(Subject& source) {
    for (int32_t r = 0; r < height_; ++r) {
      if (!compressed() && !source.compressed()) {
        std::memcpy(row(r), source.row(r), rowBytes_);
        const size_t first = static_cast<size_t>(r) * rowBytes_;
        std::copy_n(source.known_.begin() + first, rowBytes_, known_.begin() + first);
      } else {
        SetPixelRow(r, source.PixelRow(r));
      }
    }
  }

  // Every row through GetRow against the model; the pool and every stored
  // run list of compressed rows.
  void Check() {
    Bytes buffer(rowBytes_ + 1);
    BitmapAccess access(get());
    for (int32_t r = 0; r < height_; ++r) {
      std::fill(buffer.begin(), buffer.end(), kUntouched);
      REQUIRE(GetRow(get(), buffer.data(), r, static_cast<int32_t>(rowBytes_)) ==
              static_cast<int32_t>(rowBytes_));
      REQUIRE(buffer[rowBytes_] == kUntouched);
      CheckSegment(buffer.data(), r, 0, rowBytes_);
    }
    if (!compressed()) return;
    const char* why = nullptr;
    REQUIRE(CheckPool(StoreOf(get())->pool, &why));
    for (int32_t r = 0; r < height_; ++r) {
      const RowSlot* slot = StoreRows(StoreOf(get())) + r;
      if (slot->blockOffset == 0) continue;
      const uint16_t* runs = RowRuns(get(), r);
      REQUIRE(slot->wordCount >= 1);
      REQUIRE(BitsOfRuns(runs, slot->wordCount, static_cast<uint32_t>(width_), rowBytes_) ==
              PixelRow(r));
    }
  }

  // `count` bytes that a read handed over from byte `first` of row r.
  void CheckSegment(const uint8_t* have, int32_t r, uint32_t first, uint32_t count) {
    const uint8_t* want = row(r);
    const size_t base = static_cast<size_t>(r) * rowBytes_;
    if (!compressed()) {
      for (uint32_t i = 0; i < count; ++i)
        REQUIRE(!known_[base + first + i] || have[i] == want[first + i]);
      return;
    }
    // Compressed: the pixels' bytes as decoded, the rest untouched.
    for (uint32_t i = 0; i < count; ++i) {
      if (first + i < pixelBytes()) {
        REQUIRE(have[i] == want[first + i]);
      } else {
        REQUIRE(have[i] == kUntouched);
      }
    }
  }

 private:
  // Bits past the last pixel read back as 0 from compressed rows.
  void Normalise(int32_t r) {
    uint8_t* bytes = row(r);
    const uint32_t w = static_cast<uint32_t>(width_);
    if (w % 8 != 0) bytes[w / 8] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
    if (compressed()) std::fill(bytes + pixelBytes(), bytes + rowBytes_, 0);
  }

  ModelBitmap bitmap_;
  StorageKind kind_;
  int32_t width_, height_, bpp_;
  uint32_t rowBytes_ = 0;
  Bytes bytes_;
  Bytes known_;  // 1: a read must give bytes_ here
};

// Data for a write: bytes of the input, or for 1-bit rows long runs of one
// colour (the input's bytes are noise, which makes no long runs).
Bytes WriteData(FuzzedDataProvider& input, uint32_t count) {
  Bytes bytes(count, 0);
  switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: {
      const Bytes taken = input.ConsumeBytes<uint8_t>(count);
      std::copy(taken.begin(), taken.end(), bytes.begin());
      break;
    }
    case 1: {
      const uint8_t colour = input.ConsumeBool() ? 0xFF : 0x00;
      const uint32_t split = input.ConsumeIntegralInRange<uint32_t>(0, count * 8);
      for (uint32_t i = 0; i < count * 8; ++i) {
        const bool set = ((i < split ? colour : ~colour) & 1) != 0;
        if (set) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
      }
      break;
    }
    default:
      std::fill(bytes.begin(), bytes.end(), input.ConsumeIntegral<uint8_t>());
      break;
  }
  return bytes;
}

// The first pixel of a part: inside the row, or for compressed rows also in
// and past the last byte (where a start at or past the width is refused).
uint32_t FirstPixel(FuzzedDataProvider& input, const Subject& subject) {
  const auto w = static_cast<uint32_t>(subject.width());
  if (subject.compressed() && input.ConsumeIntegralInRange<int>(0, 7) == 0)
    return input.ConsumeIntegralInRange<uint32_t>(w, (w + 7) / 8 * 8 + 8);
  return input.ConsumeIntegralInRange<uint32_t>(0, w - 1);
}

bool RefusedStart(const Subject& subject, uint32_t first) {
  return subject.compressed() && (first & ~7u) >= static_cast<uint32_t>(subject.width());
}

void PutPart(FuzzedDataProvider& input, Subject& subject) {
  const int32_t r = input.ConsumeIntegralInRange<int32_t>(0, subject.height() - 1);
  const bool whole = input.ConsumeBool();
  const uint32_t first = whole ? 0 : FirstPixel(input, subject);
  const uint32_t at = ByteOfPixel(subject.bpp(), first);
  const uint32_t room = static_cast<uint32_t>(subject.height() - r) * subject.rowBytes() - at;
  const uint32_t count = RefusedStart(subject, first) ? 1 : input.ConsumeIntegralInRange<uint32_t>(1, room);
  const Bytes data = WriteData(input, count);
  BitmapAccess access(subject.get());
  const int32_t result = whole ? PutRow(subject.get(), data.data(), r, static_cast<int32_t>(count))
                               : PutRowPart(subject.get(), data.data(), r, first,
                                            static_cast<int32_t>(count));
  if (RefusedStart(subject, first)) {
    REQUIRE(result == RESULT_BAD_PARAMETER);
    return;
  }
  REQUIRE(result == static_cast<int32_t>(count));
  subject.Write(static_cast<uint32_t>(r) * subject.rowBytes() + at, data.data(), count);
}

void GetPart(FuzzedDataProvider& input, Subject& subject) {
  const int32_t r = input.ConsumeIntegralInRange<int32_t>(0, subject.height() - 1);
  const uint32_t first = FirstPixel(input, subject);
  const uint32_t at = ByteOfPixel(subject.bpp(), first);
  const uint32_t room = static_cast<uint32_t>(subject.height() - r) * subject.rowBytes() - at;
  const uint32_t count = RefusedStart(subject, first) ? 1 : input.ConsumeIntegralInRange<uint32_t>(1, room);
  Bytes buffer(count + 1, kUntouched);
  BitmapAccess access(subject.get());
  const int32_t result = GetRowPart(subject.get(), buffer.data(), r, first, static_cast<int32_t>(count));
  REQUIRE(buffer[count] == kUntouched);
  if (RefusedStart(subject, first)) {
    REQUIRE(result == RESULT_BAD_PARAMETER);
    REQUIRE(buffer[0] == kUntouched);
    return;
  }
  REQUIRE(result == static_cast<int32_t>(count));
  // Row by row: the rest of the first row from its byte, then whole rows.
  uint32_t done = 0, from = at;
  for (int32_t row = r; done < count; ++row, from = 0) {
    const uint32_t piece = std::min(count - done, subject.rowBytes() - from);
    subject.CheckSegment(buffer.data() + done, row, from, piece);
    done += piece;
  }
}

void GetOnePixel(FuzzedDataProvider& input, Subject& subject) {
  const int32_t r = input.ConsumeIntegralInRange<int32_t>(0, subject.height() - 1);
  const uint32_t x = input.ConsumeIntegralInRange<uint32_t>(0, static_cast<uint32_t>(subject.width()) - 1);
  uint8_t out[9];
  std::fill(std::begin(out), std::end(out), kUntouched);
  BitmapAccess access(subject.get());
  REQUIRE(GetPixelBytes(subject.get(), out, r, x) == 1);
  if (subject.compressed()) {
    // The byte of the pixel's eight, as decoded.
    REQUIRE(out[0] == subject.row(r)[x / 8]);
    REQUIRE(out[1] == kUntouched);
    return;
  }
  const uint32_t n = BytesOfPixel(subject.bpp(), x);
  const uint32_t at = ByteOfPixel(subject.bpp(), x);
  subject.CheckSegment(out, r, at, n);
  REQUIRE(out[n] == kUntouched);
}

// Packets for `rows` rows, each of a shape the input picks. Packets that are
// their row's own run list (as an encoder makes it) must be stored; packets
// whose runs do not add up to the width, or with a count of 0 or below, must
// be refused; the rest (0-length runs anywhere, more words than any row
// needs) may be either, but what is stored must then be handled everywhere.
struct PacketPlan {
  Bytes packets;
  std::vector<Bytes> rows;  // the pixels of each packet that adds up
  bool allOwnLists = true;
  bool anyMisfit = false;
};

PacketPlan MakePackets(FuzzedDataProvider& input, Subject& subject, int32_t rows) {
  PacketPlan plan;
  const auto w = static_cast<uint32_t>(subject.width());
  for (int32_t i = 0; i < rows; ++i) {
    const Bytes pixels = WriteData(input, subject.rowBytes());
    Runs runs = RunsOfBits(pixels.data(), w);
    std::optional<int32_t> declared;  // the packet's count when not its run count
    bool own = false;
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
      case 1:  // the row's own run list
        own = true;
        break;
      case 2: {  // zero-length runs spliced in anywhere (the pixels stay)
        const uint32_t extra = input.ConsumeIntegralInRange<uint32_t>(1, 2 * w + 4);
        for (uint32_t k = 0; k < extra; ++k) {
          const size_t at = input.ConsumeIntegralInRange<size_t>(0, runs.size());
          runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(at), {0, 0});
        }
        break;
      }
      case 3: {  // runs of the input, adding up to anything
        const size_t words = input.ConsumeIntegralInRange<size_t>(0, 2 * w + 4);
        runs.clear();
        for (size_t k = 0; k < words; ++k)
          runs.push_back(input.ConsumeBool() ? input.ConsumeIntegralInRange<uint16_t>(0, 3)
                                             : input.ConsumeIntegral<uint16_t>());
        break;
      }
      case 4:  // a declared count of 0 or below
        declared = input.ConsumeBool() ? 0 : input.ConsumeIntegralInRange<int32_t>(INT32_MIN, -1);
        break;
      default:  // the row's runs, the last one cut short or made longer
        runs.back() = static_cast<uint16_t>(runs.back() + (input.ConsumeBool() ? 1 : -1));
        break;
    }
    if (declared == 0) runs.clear();
    AppendPacket(&plan.packets, runs, declared.value_or(static_cast<int32_t>(runs.size())));
    const uint64_t sum = std::accumulate(runs.begin(), runs.end(), uint64_t{0});
    const bool fits = !declared && !runs.empty() && sum == w;
    if (!fits) {
      plan.anyMisfit = true;
      plan.allOwnLists = false;
      plan.rows.emplace_back();
      continue;
    }
    if (!own) plan.allOwnLists = false;
    plan.rows.push_back(BitsOfRuns(runs.data(), static_cast<int32_t>(runs.size()), w,
                                   subject.rowBytes()));
  }
  return plan;
}

// Rows a run-list transfer reaches: requests past the last row are cut there.
int32_t ClampedRows(const Subject& subject, int32_t first, int32_t count) {
  return std::min(count, subject.height() - first);
}

void PutRuns(FuzzedDataProvider& input, Subject& subject) {
  const int32_t first = input.ConsumeIntegralInRange<int32_t>(0, subject.height());
  const int32_t count = input.ConsumeIntegralInRange<int32_t>(0, subject.height() + 2);
  const int32_t rows = ClampedRows(subject, first, count);
  PacketPlan plan = MakePackets(input, subject, rows);
  Bytes scratch(subject.rowBytes(), kUntouched);
  const bool ownScratch = input.ConsumeBool();
  BitmapAccess access(subject.get());
  const int32_t result = PutRowRuns(subject.get(), ownScratch ? scratch.data() : nullptr,
                                    plan.packets.data(), first, count);
  if (rows == 0 || plan.allOwnLists) {
    REQUIRE(result == RESULT_OK);
  } else if (plan.anyMisfit) {
    REQUIRE(result == RESULT_BAD_PARAMETER);
  } else {
    REQUIRE(result == RESULT_OK || result == RESULT_BAD_PARAMETER);
  }
  if (result != RESULT_OK) return;  // refused as a whole: nothing written
  for (int32_t i = 0; i < rows; ++i) subject.SetPixelRow(first + i, plan.rows[static_cast<size_t>(i)]);
}

void GetRuns(FuzzedDataProvider& input, Subject& subject) {
  const int32_t first = input.ConsumeIntegralInRange<int32_t>(0, subject.height());
  const int32_t count = input.ConsumeIntegralInRange<int32_t>(0, subject.height() + 2);
  const int32_t rows = ClampedRows(subject, first, count);
  const auto w = static_cast<uint32_t>(subject.width());
  // The room a caller gives every row: the kernel's own bound of a packet,
  // which holds any run list of the row.
  const uint64_t packetRoom = MaxRunPacketBytes(w);
  REQUIRE(packetRoom >= 4 + 2 * (w + 1));
  Bytes packets(static_cast<size_t>(std::max(rows, 0)) * packetRoom + 1, kUntouched);
  Bytes scratch(subject.rowBytes(), kUntouched);
  const bool ownScratch = input.ConsumeBool();
  BitmapAccess access(subject.get());
  REQUIRE(GetRowRuns(subject.get(), ownScratch ? scratch.data() : nullptr, packets.data(), first,
                     count) == RESULT_OK);
  if (rows == 0) {
    REQUIRE(packets[0] == kUntouched);
    return;
  }
  size_t at = 0;
  for (int32_t i = 0; i < rows; ++i) {
    int32_t words;
    std::memcpy(&words, packets.data() + at, 4);
    REQUIRE(words >= 1 && 4 + 2 * static_cast<uint64_t>(words) <= packetRoom);
    Runs runs(static_cast<size_t>(words));
    std::memcpy(runs.data(), packets.data() + at + 4, 2 * runs.size());
    REQUIRE(BitsOfRuns(runs.data(), words, w, subject.rowBytes()) == subject.PixelRow(first + i));
    at += 4 + 2 * static_cast<size_t>(words);
  }
  REQUIRE(packets.back() == kUntouched);
}

StorageKind OtherKind(FuzzedDataProvider& input, int32_t bpp) {
  while (true) {
    const StorageKind kind = kAllStorageKinds[input.ConsumeIntegralInRange<size_t>(0, 5)];
    if (KindSupportsDepth(kind, bpp)) return kind;
  }
}

// Into a bitmap of another storage kind, something written there, and back.
void CopyAcross(FuzzedDataProvider& input, Subject& subject) {
  Subject other(OtherKind(input, subject.bpp()), subject.width(), subject.height(), subject.bpp());
  if (!other.ok()) return;
  REQUIRE(CopyBitmapData(other.get(), subject.get()) == RESULT_OK);
  other.CopyFrom(subject);
  other.Check();
  if (input.ConsumeBool()) PutPart(input, other);
  if (input.ConsumeBool() && subject.bpp() == 1) PutRuns(input, other);
  other.Check();
  if (input.ConsumeBool()) {
    REQUIRE(CopyBitmapData(subject.get(), other.get()) == RESULT_OK);
    subject.CopyFrom(other);
  }
}

// A clone of the same or another shape; with storage, rows of 0 pixels,
// and of the same shape, the copy of the data.
void Clone(FuzzedDataProvider& input, Subject& subject) {
  const uint32_t options = input.ConsumeIntegralInRange<uint32_t>(0, 7);
  const bool sameShape = input.ConsumeBool();
  const int32_t w = sameShape ? subject.width() : input.ConsumeIntegralInRange<int32_t>(1, 40);
  const int32_t h = sameShape ? subject.height() : input.ConsumeIntegralInRange<int32_t>(1, 6);
  const int32_t bpp = sameShape ? subject.bpp()
                                : kAllDepths[input.ConsumeIntegralInRange<size_t>(0, std::size(kAllDepths) - 1)];
  BitmapRecord* source = subject.get();
  BitmapRecord clone{};
  REQUIRE(CloneBitmap(&clone, source, w, h, bpp, options) == RESULT_OK);
  REQUIRE(clone.width == w && clone.height == h && clone.bitsPerPixel == bpp);
  REQUIRE(static_cast<uint32_t>(clone.bytesPerLine) == RowBytesFor(w, bpp));
  REQUIRE(clone.viewPerspective == source->viewPerspective);
  REQUIRE(clone.palette == source->palette);  // none to duplicate
  REQUIRE(clone.attachedState == ((options & CLONE_SEPARATE_STATE) ? nullptr : source->attachedState));
  if ((options & CLONE_ALLOCATE) == 0) {
    REQUIRE((clone.flags & BITMAP_ALLOCATED) == 0);
    REQUIRE(CopyBitmapData(&clone, source) == RESULT_BAD_BITMAP);
    REQUIRE(UndoClone(&clone, options) == RESULT_OK);
    return;
  }
  REQUIRE((clone.flags & BITMAP_ALLOCATED) != 0);
  REQUIRE(((clone.flags & BITMAP_COMPRESSED) != 0) == (subject.compressed() && bpp == 1));
  {
    Bytes row(clone.bytesPerLine + 1, kUntouched);
    BitmapAccess access(&clone);
    for (int32_t r = 0; r < h; ++r) {
      REQUIRE(GetRow(&clone, row.data(), r, clone.bytesPerLine) == clone.bytesPerLine);
      for (uint32_t x = 0; x < static_cast<uint32_t>(w); ++x) REQUIRE(PixelFromRow(row.data(), bpp, x) == 0);
    }
  }
  const int32_t copied = CopyBitmapData(&clone, source);
  if (!sameShape && (w != subject.width() || h != subject.height() || bpp != subject.bpp())) {
    REQUIRE(copied == RESULT_BAD_BITMAP);
  } else {
    REQUIRE(copied == RESULT_OK);
    Bytes row(clone.bytesPerLine + 1, kUntouched);
    BitmapAccess access(&clone);
    for (int32_t r = 0; r < h; ++r) {
      REQUIRE(GetRow(&clone, row.data(), r, clone.bytesPerLine) == clone.bytesPerLine);
      for (uint32_t x = 0; x < static_cast<uint32_t>(w); ++x)
        REQUIRE(PixelFromRow(row.data(), bpp, x) == PixelFromRow(subject.row(r), bpp, x));
    }
  }
  REQUIRE(FreeBitmap(&clone, 0) == RESULT_OK);
}

// The other storage form of a 1-bit bitmap, with the same pixels.
void Expand(Subject& subject) {
  BitmapRecord expanded{};
  const int32_t result = ExpandBitmap(&expanded, subject.get());
  if (subject.bpp() != 1) {
    REQUIRE(result == RESULT_BAD_BPP);
    return;
  }
  REQUIRE(result == RESULT_OK);
  REQUIRE(((expanded.flags & BITMAP_COMPRESSED) != 0) == !subject.compressed());
  REQUIRE(((subject.get()->flags & BITMAP_COMPRESSED) != 0) == subject.compressed());
  {
    Bytes row(expanded.bytesPerLine + 1, kUntouched);
    BitmapAccess access(&expanded);
    for (int32_t r = 0; r < subject.height(); ++r) {
      REQUIRE(GetRow(&expanded, row.data(), r, expanded.bytesPerLine) == expanded.bytesPerLine);
      for (uint32_t x = 0; x < static_cast<uint32_t>(subject.width()); ++x)
        REQUIRE(BitOf(row.data(), x) == BitOf(subject.row(r), x));
    }
  }
  REQUIRE(FreeBitmap(&expanded, 0) == RESULT_OK);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const StorageKind kind = kAllStorageKinds[data[size - 4] % std::size(kAllStorageKinds)];
  // Half of the plain bitmaps are 1-bit, for the run-list transfers.
  const int32_t bpp = kind == StorageKind::kCompressed || (data[size - 3] & 0x80) != 0
                          ? 1
                          : kAllDepths[data[size - 3] % std::size(kAllDepths)];
  const int32_t width = 1 + data[size - 2] % 140;
  const int32_t height = 1 + data[size - 1] % 7;
  FuzzedDataProvider input(data, size - 4);

  Subject subject(kind, width, height, bpp);
  if (!subject.ok()) return 0;
  for (int step = 0; step < 24 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
      case 1: PutPart(input, subject); break;
      case 2: GetPart(input, subject); break;
      case 3: GetOnePixel(input, subject); break;
      case 4:
        if (bpp == 1) PutRuns(input, subject);
        break;
      case 5:
        if (bpp == 1) GetRuns(input, subject);
        break;
      case 6: CopyAcross(input, subject); break;
      case 7: Clone(input, subject); break;
      case 8: Expand(subject); break;
      default:
        REQUIRE(CopyBitmapData(subject.get(), subject.get()) == RESULT_OK);
        break;
    }
    subject.Check();
  }
  return 0;
}

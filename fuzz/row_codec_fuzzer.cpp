// The run-list row codec against a plain bit array: random puts of row
// parts, splices, mirrors and reads on a compressed 1-bit bitmap. After
// every step the pool keeps its invariants, every stored row adds up to the
// width, and every row reads back as the model says.
//
// Options come from the input's last three bytes (width, height and wide
// mode); the rest is a sequence of operations with their arguments and
// pixel bytes. Wide mode makes rows a little over 65535 pixels, so that
// runs split into several words.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/block_pool.h"
#include "bitmap/compressed_store.h"
#include "bitmap/row_codec.h"
#include "bitmap/run_limits.h"
#include "bitmap/storage.h"
#include "runtime/result.h"

using namespace cut;

namespace {

using Bits = std::vector<uint8_t>;  // one pixel per entry, 0 or 1

#define REQUIRE(condition) \
  do {                     \
    if (!(condition)) __builtin_trap(); \
  } while (0)

class CompressedBitmap {
 public:
  CompressedBitmap(int32_t width, int32_t height) {
    result_ = InitBitmap(&record_, width, height, 1);
    if (result_ == RESULT_OK) result_ = AllocateBitmap(&record_, STORAGE_COMPRESSED);
  }
  ~CompressedBitmap() { ReleaseBitmapStorage(&record_); }
  BitmapRecord* get() { return &record_; }
  int32_t result() const { return result_; }
  RowSlot* slot(int32_t row) { return StoreRows(StoreOf(&record_)) + row; }

 private:
  BitmapRecord record_{};
  int32_t result_ = 0;
};

Bits Unpack(const uint8_t* bytes, uint32_t count) {
  Bits bits(count);
  for (uint32_t i = 0; i < count; ++i) bits[i] = (bytes[i / 8] >> (7 - i % 8)) & 1;
  return bits;
}

// Pixel bytes for `count` pixels: either taken from the input, or long runs
// of one colour (the input's bytes are mostly noise, which never makes runs
// long enough to need several words).
std::vector<uint8_t> PixelBytes(FuzzedDataProvider& input, uint32_t count) {
  std::vector<uint8_t> bytes((count + 7) / 8 + 1, 0);
  if (input.ConsumeBool()) {
    const auto taken = input.ConsumeBytes<uint8_t>(bytes.size());
    std::copy(taken.begin(), taken.end(), bytes.begin());
  } else {
    const uint8_t colour = input.ConsumeBool() ? 0xFF : 0x00;
    const uint32_t split = input.ConsumeIntegralInRange<uint32_t>(0, count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t bit = (i < split ? colour : ~colour) & 0x80;
      bytes[i / 8] |= static_cast<uint8_t>(bit >> (i % 8));
    }
  }
  return bytes;
}

void CheckRows(CompressedBitmap& bitmap, const std::vector<Bits>& model, uint32_t width) {
  const char* why = nullptr;
  REQUIRE(CheckPool(StoreOf(bitmap.get())->pool, &why));
  const auto rowBytes = static_cast<uint32_t>(bitmap.get()->bytesPerLine);
  std::vector<uint8_t> buffer(rowBytes + 1);
  for (size_t row = 0; row < model.size(); ++row) {
    const RowSlot* slot = bitmap.slot(static_cast<int32_t>(row));
    if (slot->blockOffset != 0) {
      const uint16_t* runs = RowRuns(bitmap.get(), static_cast<int32_t>(row));
      REQUIRE(slot->wordCount >= 1 &&
              static_cast<uint32_t>(slot->wordCount) <= MaxRunWords(width));
      REQUIRE(std::accumulate(runs, runs + slot->wordCount, 0u) == width);
    }
    buffer[rowBytes] = 0x5A;
    REQUIRE(GetCompressedRowPart(bitmap.get(), buffer.data(), bitmap.slot(static_cast<int32_t>(row)),
                                 0, static_cast<int32_t>(rowBytes)) ==
            static_cast<int32_t>(rowBytes));
    REQUIRE(buffer[rowBytes] == 0x5A);
    REQUIRE(Unpack(buffer.data(), width) == model[row]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool wide = (data[size - 1] & 0x80) != 0;
  const auto width = static_cast<int32_t>(wide ? 65530 + data[size - 3] % 24
                                               : 1 + data[size - 3] % 160);
  const int32_t height = 1 + data[size - 2] % (wide ? 2 : 6);
  FuzzedDataProvider input(data, size - 3);

  CompressedBitmap bitmap(width, height);
  if (bitmap.result() != RESULT_OK) return 0;
  BitmapRecord* record = bitmap.get();
  const auto w = static_cast<uint32_t>(width);
  const auto rowBytes = static_cast<uint32_t>(record->bytesPerLine);
  std::vector<Bits> model(static_cast<size_t>(height), Bits(w, 0));

  for (int step = 0; step < (wide ? 6 : 40) && input.remaining_bytes() > 0; ++step) {
    const int32_t row = input.ConsumeIntegralInRange<int32_t>(0, height - 1);
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: {  // a part of rows, from the byte of a pixel, running on into the next rows
        const uint32_t first = input.ConsumeIntegralInRange<uint32_t>(0, w - 1);
        const uint32_t start = first & ~7u;
        const uint32_t maxBytes = static_cast<uint32_t>(height - row) * rowBytes - start / 8;
        const uint32_t bytes = input.ConsumeIntegralInRange<uint32_t>(1, maxBytes);
        const auto packed = PixelBytes(input, bytes * 8);
        REQUIRE(PutCompressedRowPart(record, packed.data(), bitmap.slot(row), first,
                                     static_cast<int32_t>(bytes)) == static_cast<int32_t>(bytes));
        const Bits bits = Unpack(packed.data(), bytes * 8);
        uint32_t at = 0, r = static_cast<uint32_t>(row), pixel = start;
        while (at < bytes * 8) {
          for (uint32_t x = pixel; x < w && at + (x - pixel) < bytes * 8; ++x)
            model[r][x] = bits[at + (x - pixel)];
          at += (rowBytes - pixel / 8) * 8;
          ++r;
          pixel = 0;
        }
        break;
      }
      case 1: {  // a span of one row
        const uint32_t start = input.ConsumeIntegralInRange<uint32_t>(0, w - 1);
        const uint32_t count = input.ConsumeIntegralInRange<uint32_t>(1, w - start);
        const auto packed = PixelBytes(input, count);
        REQUIRE(SpliceCompressedRow(record, bitmap.slot(row), packed.data(), start, count) == 1);
        const Bits bits = Unpack(packed.data(), count);
        std::copy(bits.begin(), bits.end(), model[row].begin() + start);
        break;
      }
      case 2:
        REQUIRE(MirrorCompressedRow(record, row) == 1);
        std::reverse(model[row].begin(), model[row].end());
        break;
      case 3: {  // a part read from any byte, possibly running on
        const uint32_t first = input.ConsumeIntegralInRange<uint32_t>(0, w - 1);
        const uint32_t maxBytes = static_cast<uint32_t>(height - row) * rowBytes - first / 8;
        const uint32_t bytes = input.ConsumeIntegralInRange<uint32_t>(1, maxBytes + 2);
        std::vector<uint8_t> out(bytes + 1, 0xA5);
        const int32_t got = GetCompressedRowPart(record, out.data(), bitmap.slot(row), first,
                                                 static_cast<int32_t>(bytes));
        REQUIRE(got >= 0 && static_cast<uint32_t>(got) <= bytes);
        REQUIRE(out[bytes] == 0xA5);
        const uint32_t inRow = std::min(bytes, rowBytes - first / 8);
        const Bits have = Unpack(out.data(), std::min(inRow * 8, w - (first & ~7u)));
        REQUIRE(std::equal(have.begin(), have.end(), model[row].begin() + (first & ~7u)));
        break;
      }
      case 4: {  // decode any stretch of a row's run list
        const uint32_t skip = input.ConsumeIntegralInRange<uint32_t>(0, w - 1);
        const uint32_t count = input.ConsumeIntegralInRange<uint32_t>(1, w - skip);
        std::vector<uint8_t> out((count + 7) / 8 + 1, 0xA5);
        REQUIRE(DecodeRunList(RowRuns(record, row), out.data(), skip, count) == 1);
        REQUIRE(out.back() == 0xA5);
        const Bits have = Unpack(out.data(), count);
        REQUIRE(std::equal(have.begin(), have.end(), model[row].begin() + skip));
        break;
      }
      default: {  // a whole row out as a packet and into another row
        std::vector<uint8_t> packet(MaxRunPacketBytes(w));
        REQUIRE(CopyRunListsOut(record, packet.data(), bitmap.slot(row), 1) == 1);
        const int32_t other = input.ConsumeIntegralInRange<int32_t>(0, height - 1);
        REQUIRE(StoreRunLists(record, packet.data(), bitmap.slot(other), 1) == 1);
        model[other] = model[row];
        break;
      }
    }
    // Wide rows are costly to compare: after every step the pool only.
    if (!wide) {
      CheckRows(bitmap, model, w);
    } else {
      const char* why = nullptr;
      REQUIRE(CheckPool(StoreOf(record)->pool, &why));
    }
  }
  if (wide) CheckRows(bitmap, model, w);
  return 0;
}

// Row access over every storage kind, against a model of the data as plain
// bytes: rows, parts, pixel bytes and run lists, across row ends and tile
// boundaries, and CopyBitmapData between any two kinds.
#include "bitmap/row_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/block_pool.h"
#include "bitmap/compressed_store.h"
#include "bitmap/row_codec.h"
#include "bitmap/run_limits.h"
#include "bitmap/storage.h"
#include "runtime/result.h"
#include "platform/global_memory.h"
#include "runtime/file_io.h"
#include "tests/support/test_host.h"
#include "runtime/test_switches.h"

namespace cut {
namespace {

enum class Kind { Single, Tiled, Compressed, UserData, GlobalUnlocked, GlobalLocked, Disk };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Single: return "Single";
    case Kind::Tiled: return "Tiled";
    case Kind::Compressed: return "Compressed";
    case Kind::UserData: return "UserData";
    case Kind::GlobalUnlocked: return "GlobalUnlocked";
    case Kind::GlobalLocked: return "GlobalLocked";
    case Kind::Disk: return "Disk";
  }
  return "?";
}

constexpr Kind kAllKinds[] = {Kind::Single,   Kind::Tiled,          Kind::Compressed,
                              Kind::UserData, Kind::GlobalUnlocked, Kind::GlobalLocked,
                              Kind::Disk};

// A bitmap of one storage kind, made the way its owner makes it (the
// allocation, or a host for global memory and disk files), released at the
// end of the test.
class TestBitmap {
 public:
  TestBitmap(Kind kind, int32_t width, int32_t height, int32_t bpp) : kind_(kind) {
    EXPECT_EQ(InitBitmap(&record, width, height, bpp), RESULT_OK);
    const uint32_t bytes = static_cast<uint32_t>(record.dataSize);
    switch (kind) {
      case Kind::Single:
        EXPECT_EQ(AllocateBitmap(&record, STORAGE_NO_TILES), RESULT_OK);
        break;
      case Kind::Tiled:
        // Three rows and a bit per tile: several tiles, rows never split.
        SetInitialTileBytesForTesting(3 * static_cast<uint32_t>(record.bytesPerLine) + 1);
        EXPECT_EQ(AllocateBitmap(&record, STORAGE_TILED_ONLY), RESULT_OK);
        SetInitialTileBytesForTesting(0);
        break;
      case Kind::Compressed:
        EXPECT_EQ(AllocateBitmap(&record, STORAGE_COMPRESSED), RESULT_OK);
        EXPECT_NE(record.flags & BITMAP_COMPRESSED, 0u);
        break;
      case Kind::UserData:
        EXPECT_EQ(AllocateBitmap(&record, STORAGE_USER_DATA), RESULT_OK);
        userRows_.assign(bytes, 0);
        record.data = userRows_.data();
        break;
      case Kind::GlobalUnlocked:
      case Kind::GlobalLocked:
        record.handle = platform::GlobalAllocate(platform::kGlobalMovable | platform::kGlobalZeroInit,
                                                 kGlobalOffset + bytes);
        record.dataOffset = kGlobalOffset;
        record.flags |= BITMAP_ALLOCATED | BITMAP_MEMORY | BITMAP_GLOBAL_MEMORY;
        if (kind == Kind::GlobalLocked) {
          record.data = static_cast<uint8_t*>(platform::GlobalLockBlock(record.handle)) +
                        kGlobalOffset;
          record.flags |= BITMAP_LOCKED;
        }
        break;
      case Kind::Disk: {
        // Its own directory: test processes run side by side.
        const std::string path = directory_.File("bitmap.dat");
        const IoHandle file =
            DefaultOpen(path.c_str(), IO_OPEN_READ_WRITE | IO_OPEN_CREATE | IO_OPEN_TRUNCATE,
                        IO_PERMIT_READ | IO_PERMIT_WRITE, 0);
        EXPECT_FALSE(IoOpenFailed(file));
        const std::vector<uint8_t> zeros(bytes, 0);
        EXPECT_EQ(DefaultWrite(file, zeros.data(), static_cast<int32_t>(bytes), 0),
                  static_cast<int32_t>(bytes));
        record.handle = static_cast<uint32_t>(file);
        char* name = static_cast<char*>(std::malloc(path.size() + 1));
        std::memcpy(name, path.c_str(), path.size() + 1);
        record.data = name;
        record.flags |= BITMAP_ALLOCATED | BITMAP_DISK;
        break;
      }
    }
  }
  ~TestBitmap() { ReleaseBitmapStorage(&record); }
  TestBitmap(const TestBitmap&) = delete;
  TestBitmap& operator=(const TestBitmap&) = delete;

  Kind kind() const { return kind_; }
  int32_t total() const { return record.height * record.bytesPerLine; }

  BitmapRecord record;

 private:
  static constexpr int32_t kGlobalOffset = 20;
  test::TempDirectory directory_;
  Kind kind_;
  std::vector<uint8_t> userRows_;
};

// Where a pixel lies in its row: the byte that holds its first bit
// (floor(pixel x depth / 8)) and how many bytes hold the whole pixel.
struct PixelPlace {
  uint32_t pixel;
  int32_t offset;
  uint32_t bytes;
};

constexpr int kPlaces = 6;

struct Geometry {
  int32_t width;
  int32_t height;
  int32_t bpp;
  PixelPlace places[kPlaces];  // the first pixels that the random walk uses
};

// Widths of 1-bit bitmaps are multiples of 32, so that their rows have no
// padding bits and compressed rows read back byte for byte like plain ones.
// Compressed parts start at a multiple of 8 pixels, so 1-bit places do too.
constexpr Geometry kGeometries[] = {
    {96, 12, 1, {{0, 0, 1}, {8, 1, 1}, {16, 2, 1}, {40, 5, 1}, {64, 8, 1}, {88, 11, 1}}},
    {37, 9, 4, {{0, 0, 1}, {1, 0, 1}, {3, 1, 1}, {10, 5, 1}, {21, 10, 1}, {36, 18, 1}}},
    // 5 bits: pixel 1 is bits 5-9 and pixel 3 bits 15-19, both across a byte end.
    {29, 10, 5, {{0, 0, 1}, {1, 0, 2}, {2, 1, 1}, {3, 1, 2}, {13, 8, 1}, {28, 17, 2}}},
    {11, 10, 12, {{0, 0, 2}, {1, 1, 2}, {2, 3, 2}, {3, 4, 2}, {7, 10, 2}, {10, 15, 2}}},
    {7, 10, 24, {{0, 0, 3}, {1, 3, 3}, {2, 6, 3}, {4, 12, 3}, {5, 15, 3}, {6, 18, 3}}},
    {5, 8, 64, {{0, 0, 8}, {1, 8, 8}, {2, 16, 8}, {3, 24, 8}, {4, 32, 8}, {4, 32, 8}}},
};

struct AccessCase {
  Kind kind;
  Geometry geometry;
};

std::string CaseName(const ::testing::TestParamInfo<AccessCase>& info) {
  const AccessCase& c = info.param;
  return std::string(KindName(c.kind)) + "_" + std::to_string(c.geometry.width) + "x" +
         std::to_string(c.geometry.height) + "x" + std::to_string(c.geometry.bpp);
}

std::vector<AccessCase> AllCases() {
  std::vector<AccessCase> cases;
  for (Kind kind : kAllKinds) {
    for (const Geometry& g : kGeometries) {
      if (kind == Kind::Compressed && g.bpp != 1) continue;
      cases.push_back({kind, g});
    }
  }
  return cases;
}

// Runs of a 1-bit row: alternating 0- and 1-runs, the first a 0-run.
std::vector<uint16_t> RowToRuns(const uint8_t* row, int32_t width) {
  std::vector<uint16_t> runs{0};
  int colour = 0;
  for (int32_t x = 0; x < width; ++x) {
    const int bit = (row[x / 8] >> (7 - x % 8)) & 1;
    if (bit != colour) {
      runs.push_back(0);
      colour = bit;
    }
    ++runs.back();
  }
  return runs;
}

void AppendPacket(std::vector<uint8_t>* packets, const std::vector<uint16_t>& runs) {
  const int32_t words = static_cast<int32_t>(runs.size());
  const size_t at = packets->size();
  packets->resize(at + 4 + 2 * runs.size());
  std::memcpy(packets->data() + at, &words, 4);
  if (!runs.empty()) std::memcpy(packets->data() + at + 4, runs.data(), 2 * runs.size());
}

class RowAccess : public ::testing::TestWithParam<AccessCase> {};

// Seeded random reads and writes against a byte model of the data.
TEST_P(RowAccess, MatchesAModelOfPlainBytes) {
  const AccessCase& c = GetParam();
  TestBitmap bitmap(c.kind, c.geometry.width, c.geometry.height, c.geometry.bpp);
  BitmapRecord* record = &bitmap.record;
  ASSERT_NE(record->flags & BITMAP_ALLOCATED, 0u);
  BitmapAccess access(record);

  const int32_t line = record->bytesPerLine;
  const int32_t total = bitmap.total();
  std::vector<uint8_t> model(total, 0);
  std::mt19937 random(1234 + static_cast<int>(c.kind) * 31 + c.geometry.bpp);
  auto below = [&](int32_t n) { return static_cast<int32_t>(random() % n); };
  std::vector<uint8_t> buffer(4 * line + 8);

  for (int step = 0; step < 300; ++step) {
    const int32_t row = below(record->height);
    const PixelPlace& place = c.geometry.places[below(4) == 0 ? 0 : below(kPlaces)];
    const uint32_t first = place.pixel;
    const int32_t offset = row * line + place.offset;
    // Up to three rows and a bit: runs on across row ends, tiles and the end.
    const int32_t bytes = below(3 * line + 3) + 1;
    const int32_t expected = std::min(bytes, total - offset);
    const int op = below(3);
    SCOPED_TRACE(::testing::Message() << "step " << step << " op " << op << " row " << row
                                      << " first " << first << " bytes " << bytes);
    if (op == 0) {
      for (int32_t i = 0; i < bytes; ++i) buffer[i] = static_cast<uint8_t>(random());
      const int32_t written = first == 0 && below(2) ? PutRow(record, buffer.data(), row, bytes)
                                                     : PutRowPart(record, buffer.data(), row, first, bytes);
      ASSERT_EQ(written, expected);
      std::memcpy(model.data() + offset, buffer.data(), expected);
    } else if (op == 1) {
      std::fill(buffer.begin(), buffer.end(), 0xCD);
      const int32_t read = first == 0 && below(2) ? GetRow(record, buffer.data(), row, bytes)
                                                  : GetRowPart(record, buffer.data(), row, first, bytes);
      ASSERT_EQ(read, expected);
      ASSERT_EQ(std::memcmp(buffer.data(), model.data() + offset, expected), 0);
      ASSERT_EQ(buffer[expected], 0xCD);
    } else {
      uint8_t out[9];
      std::memset(out, 0xCD, sizeof(out));
      ASSERT_EQ(GetPixelBytes(record, out, row, first), 1);
      const uint32_t count = place.bytes;
      ASSERT_EQ(std::memcmp(out, model.data() + offset, count), 0);
      ASSERT_EQ(out[count], 0xCD);
    }
  }

  // The whole data read back row by row with the row cache walking both ways.
  std::vector<uint8_t> row(line);
  for (int32_t r = record->height - 1; r >= 0; --r) {
    ASSERT_EQ(GetRow(record, row.data(), r, line), line);
    ASSERT_EQ(std::memcmp(row.data(), model.data() + r * line, line), 0) << "row " << r;
  }
}

// Run lists describe 1-bit rows; every kind moves them.
class RunLists : public ::testing::TestWithParam<Kind> {};

TEST_P(RunLists, RoundTrip) {
  TestBitmap bitmap(GetParam(), 96, 12, 1);
  BitmapRecord* record = &bitmap.record;
  BitmapAccess access(record);
  const int32_t line = record->bytesPerLine;
  const int32_t width = record->width;

  std::mt19937 random(99 + static_cast<int>(GetParam()));
  std::vector<uint8_t> model(bitmap.total());
  for (int32_t r = 0; r < record->height; ++r) {
    // Rows of long runs, of single pixels, all 0s and all 1s.
    for (int32_t i = 0; i < line; ++i) {
      const uint8_t patterns[] = {0x00, 0xFF, 0x0F, static_cast<uint8_t>(random())};
      model[r * line + i] = patterns[(r + (r % 4 == 3 ? i : 0)) % 4];
    }
  }
  // Written as packets from row 2 on, one call, with and without a scratch row.
  std::vector<uint8_t> packets;
  for (int32_t r = 2; r < record->height; ++r) {
    AppendPacket(&packets, RowToRuns(model.data() + r * line, width));
  }
  std::vector<uint8_t> scratch(line);
  ASSERT_EQ(PutRowRuns(record, scratch.data(), packets.data(), 2, record->height), RESULT_OK);
  std::vector<uint8_t> first;
  AppendPacket(&first, RowToRuns(model.data(), width));
  ASSERT_EQ(PutRowRuns(record, nullptr, first.data(), 0, 1), RESULT_OK);
  ASSERT_EQ(PutRow(record, model.data() + line, 1, line), line);

  // Read back as packets of all rows: the words of each row's runs, which
  // decode to the row.
  std::vector<uint8_t> out(record->height * MaxRunPacketBytes(width));
  ASSERT_EQ(GetRowRuns(record, nullptr, out.data(), 0, record->height + 5), RESULT_OK);
  const uint8_t* packet = out.data();
  for (int32_t r = 0; r < record->height; ++r) {
    int32_t words;
    std::memcpy(&words, packet, 4);
    ASSERT_GT(words, 0);
    std::vector<uint16_t> runs(words);
    std::memcpy(runs.data(), packet + 4, 2 * words);
    EXPECT_EQ(runs, RowToRuns(model.data() + r * line, width)) << "row " << r;
    std::vector<uint8_t> decoded(line, 0xCD);
    DecodeRunList(runs.data(), decoded.data(), 0, width);
    ASSERT_EQ(std::memcmp(decoded.data(), model.data() + r * line, line), 0) << "row " << r;
    packet += 4 + 2 * words;
  }
}

TEST_P(RowAccess, CopiesToEveryOtherKind) {
  const AccessCase& c = GetParam();
  TestBitmap source(c.kind, c.geometry.width, c.geometry.height, c.geometry.bpp);
  const int32_t line = source.record.bytesPerLine;
  std::vector<uint8_t> model(source.total());
  std::mt19937 random(7);
  for (auto& byte : model) byte = static_cast<uint8_t>(random());
  {
    BitmapAccess access(&source.record);
    for (int32_t r = 0; r < source.record.height; ++r) {
      ASSERT_EQ(PutRow(&source.record, model.data() + r * line, r, line), line);
    }
  }
  for (Kind kind : kAllKinds) {
    if (kind == Kind::Compressed && c.geometry.bpp != 1) continue;
    SCOPED_TRACE(KindName(kind));
    TestBitmap destination(kind, c.geometry.width, c.geometry.height, c.geometry.bpp);
    ASSERT_EQ(CopyBitmapData(&destination.record, &source.record), RESULT_OK);
    // The copy brackets its own accesses: unlocked bitmaps are unlocked again.
    EXPECT_EQ(source.record.flags & BITMAP_LOCKED,
              c.kind == Kind::GlobalLocked ? BITMAP_LOCKED : 0u);
    BitmapAccess access(&destination.record);
    std::vector<uint8_t> row(line);
    for (int32_t r = 0; r < c.geometry.height; ++r) {
      ASSERT_EQ(GetRow(&destination.record, row.data(), r, line), line);
      ASSERT_EQ(std::memcmp(row.data(), model.data() + r * line, line), 0) << "row " << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RowAccess, ::testing::ValuesIn(AllCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Kinds, RunLists, ::testing::ValuesIn(kAllKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(KindName(info.param));
                         });

TEST(RowOffset, CacheFollowsNeighbours) {
  BitmapRecord record;
  ASSERT_EQ(InitBitmap(&record, 10, 20, 8), RESULT_OK);
  EXPECT_EQ(RowOffset(&record, 5), 5 * 12);
  EXPECT_EQ(RowOffset(&record, 6), 6 * 12);
  EXPECT_EQ(RowOffset(&record, 4), 4 * 12);
  EXPECT_EQ(record.cachedRow, 4);
  EXPECT_EQ(record.cachedRowOffset, 48);
  // The cache is trusted for the neighbours: a moved cache moves them too.
  record.cachedRowOffset = 1000;
  EXPECT_EQ(RowOffset(&record, 3), 1000 - 12);
  EXPECT_EQ(PixelOffset(&record, 10, 3), 123);
}

TEST(RowAccessEdges, PartsStartAtTheByteOfTheirFirstPixel) {
  TestBitmap nibbles(Kind::Single, 16, 2, 4);
  uint8_t row[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  ASSERT_EQ(PutRow(&nibbles.record, row, 0, 8), 8);
  uint8_t out[2] = {};
  ASSERT_EQ(GetRowPart(&nibbles.record, out, 0, 3, 2), 2);
  EXPECT_EQ(out[0], 0x23);  // pixel 3 lies in byte 1

  TestBitmap compressed(Kind::Compressed, 40, 2, 1);
  uint8_t bits[8] = {0x00, 0xF0, 0x0F, 0xAA, 0x80};
  ASSERT_EQ(PutRow(&compressed.record, bits, 0, 8), 8);
  ASSERT_EQ(GetRowPart(&compressed.record, out, 0, 13, 1), 1);
  EXPECT_EQ(out[0], 0xF0);  // from pixel 8, byte 1
  EXPECT_EQ(GetRowPart(&compressed.record, out, 0, 40, 1), RESULT_BAD_PARAMETER);
}

TEST(RowAccessEdges, CompressedReadLeavesThePaddingBytes) {
  TestBitmap compressed(Kind::Compressed, 20, 2, 1);  // 3 bytes of pixels, 4 per row
  const uint8_t bits[4] = {0xFF, 0x0F, 0xFF, 0xFF};
  ASSERT_EQ(PutRow(&compressed.record, bits, 0, 4), 4);  // the padding is ignored
  uint8_t out[4] = {0xCD, 0xCD, 0xCD, 0xCD};
  ASSERT_EQ(GetRow(&compressed.record, out, 0, 4), 4);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0x0F);
  EXPECT_EQ(out[2], 0xF0);  // pixels 16-19, the rest of the byte 0
  EXPECT_EQ(out[3], 0xCD);
  // An unwritten row reads as 0-pixels; dataSize follows the pool.
  ASSERT_EQ(GetRow(&compressed.record, out, 1, 3), 3);
  EXPECT_EQ(out[0] | out[1] | out[2], 0);
  EXPECT_GT(compressed.record.dataSize, 0);
}

TEST(RowAccessEdges, PixelBytesOfAFiveBitBitmap) {
  TestBitmap bitmap(Kind::Single, 8, 1, 5);
  const uint8_t row[8] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  ASSERT_EQ(PutRow(&bitmap.record, row, 0, 8), 8);
  uint8_t out[3] = {0xCD, 0xCD, 0xCD};
  ASSERT_EQ(GetPixelBytes(&bitmap.record, out, 0, 0), 1);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0xCD);
  ASSERT_EQ(GetPixelBytes(&bitmap.record, out, 0, 1), 1);  // bits 5-9 straddle bytes 0 and 1
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
  EXPECT_EQ(out[2], 0xCD);
}

TEST(RowAccessEdges, RunTransfersOfNoRowsWriteNothing) {
  TestBitmap bitmap(Kind::Compressed, 32, 4, 1);
  uint8_t packets[16];
  std::memset(packets, 0xCD, sizeof(packets));
  EXPECT_EQ(GetRowRuns(&bitmap.record, nullptr, packets, 4, 2), RESULT_OK);
  EXPECT_EQ(GetRowRuns(&bitmap.record, nullptr, packets, 0, 0), RESULT_OK);
  EXPECT_EQ(packets[0], 0xCD);
  EXPECT_EQ(GetRowRuns(&bitmap.record, nullptr, packets, 5, 1), RESULT_BAD_PARAMETER);
  // An empty row travels as the single run `width`.
  ASSERT_EQ(GetRowRuns(&bitmap.record, nullptr, packets, 3, 1), RESULT_OK);
  int32_t words;
  uint16_t run;
  std::memcpy(&words, packets, 4);
  std::memcpy(&run, packets + 4, 2);
  EXPECT_EQ(words, 1);
  EXPECT_EQ(run, 32);
}

TEST(RowAccessEdges, MalformedPacketsAreRefused) {
  for (Kind kind : {Kind::Single, Kind::Compressed}) {
    TestBitmap bitmap(kind, 32, 2, 1);
    std::vector<uint8_t> packets;
    AppendPacket(&packets, {10, 5});  // 15 pixels of 32: the decoder would run on
    EXPECT_EQ(PutRowRuns(&bitmap.record, nullptr, packets.data(), 0, 1), RESULT_BAD_PARAMETER);
    packets.clear();
    AppendPacket(&packets, {});
    EXPECT_EQ(PutRowRuns(&bitmap.record, nullptr, packets.data(), 0, 1), RESULT_BAD_PARAMETER);
  }
}

// The words of row `row` as GetRowRuns hands them out.
std::vector<uint16_t> StoredRuns(BitmapRecord* record, int32_t row) {
  std::vector<uint8_t> packet(MaxRunPacketBytes(static_cast<uint32_t>(record->width)), 0xCD);
  EXPECT_EQ(GetRowRuns(record, nullptr, packet.data(), row, 1), RESULT_OK);
  int32_t words;
  std::memcpy(&words, packet.data(), 4);
  if (words <= 0 || 4 + 2 * static_cast<size_t>(words) > packet.size()) {
    ADD_FAILURE() << "packet of " << words << " words";
    return {};
  }
  std::vector<uint16_t> runs(static_cast<size_t>(words));
  std::memcpy(runs.data(), packet.data() + 4, 2 * runs.size());
  return runs;
}

// Packets of a 10-pixel row: a row has at most 11 run words (a leading
// 0-run, then one per pixel); longer packets are refused, shorter ones are
// kept without their inner 0-length runs.
TEST(RunPackets, AreBoundedAndStoredWithoutInnerEmptyRuns) {
  struct Case {
    const char* name;
    std::vector<uint16_t> packet;
    int32_t result;
    std::vector<uint16_t> stored;  // the row's words afterwards
  };
  std::vector<uint16_t> floodThenTen(21, 0);  // 21 empty runs, then 10 1-pixels
  floodThenTen.push_back(10);
  std::vector<uint16_t> elevenWords(10, 0);  // 10 empty runs, then 10 0-pixels
  elevenWords.push_back(10);
  const Case cases[] = {
      {"twenty-two words", floodThenTen, RESULT_BAD_PARAMETER, {3, 7}},
      {"eleven words", elevenWords, RESULT_OK, {10}},
      {"alternating pixels", {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, RESULT_OK,
       {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"leading empty run kept", {0, 10}, RESULT_OK, {0, 10}},
      {"trailing empty run dropped", {10, 0}, RESULT_OK, {10}},
      {"inner empty runs joined", {1, 0, 0, 1, 0, 0, 1, 0, 0, 7}, RESULT_OK, {1, 1, 1, 7}},
      {"empty runs then 1-pixels", {0, 0, 0, 0, 0, 10}, RESULT_OK, {0, 10}},
      {"plain", {2, 3, 5}, RESULT_OK, {2, 3, 5}},
  };
  for (Kind kind : {Kind::Single, Kind::Compressed}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << KindName(kind) << ", " << c.name);
      TestBitmap bitmap(kind, 10, 1, 1);
      BitmapAccess access(&bitmap.record);
      std::vector<uint8_t> before;
      AppendPacket(&before, {3, 7});
      ASSERT_EQ(PutRowRuns(&bitmap.record, nullptr, before.data(), 0, 1), RESULT_OK);
      std::vector<uint8_t> packets;
      AppendPacket(&packets, c.packet);
      EXPECT_EQ(PutRowRuns(&bitmap.record, nullptr, packets.data(), 0, 1), c.result);
      EXPECT_EQ(StoredRuns(&bitmap.record, 0), c.stored);
    }
  }
}

// A row stored from a packet with inner empty runs, then partly rewritten
// into alternating pixels, still fits the bound of its width, and a copy
// moves it as it is.
TEST(RunPackets, RewrittenRowsStayWithinTheBoundAndCopy) {
  TestBitmap source(Kind::Compressed, 10, 1, 1);
  TestBitmap copy(Kind::Compressed, 10, 1, 1);
  {
    BitmapAccess access(&source.record);
    std::vector<uint8_t> packets;
    AppendPacket(&packets, {1, 0, 0, 1, 0, 0, 1, 0, 0, 7});  // 0 1 0 1 1 1 1 1 1 1
    ASSERT_EQ(PutRowRuns(&source.record, nullptr, packets.data(), 0, 1), RESULT_OK);
    const uint8_t alternate = 0x54;  // pixels 4 to 9: 0 1 0 1 0 1
    RowSlot* slot = StoreRows(StoreOf(&source.record));
    ASSERT_EQ(SpliceCompressedRow(&source.record, slot, &alternate, 4, 6), 1);
    EXPECT_EQ(StoredRuns(&source.record, 0),
              (std::vector<uint16_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  }
  ASSERT_EQ(CopyBitmapData(&copy.record, &source.record), RESULT_OK);
  BitmapAccess access(&copy.record);
  EXPECT_EQ(StoredRuns(&copy.record, 0), (std::vector<uint16_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(RowAccessEdges, RowsOutsideTheBitmapAreRefused) {
  for (Kind kind : kAllKinds) {
    SCOPED_TRACE(KindName(kind));
    TestBitmap bitmap(kind, 32, 3, 1);
    BitmapAccess access(&bitmap.record);
    uint8_t buffer[8] = {};
    EXPECT_EQ(GetRow(&bitmap.record, buffer, 3, 4), RESULT_BAD_PARAMETER);
    EXPECT_EQ(PutRow(&bitmap.record, buffer, -1, 4), RESULT_BAD_PARAMETER);
    EXPECT_EQ(GetPixelBytes(&bitmap.record, buffer, 0, 32), RESULT_BAD_PARAMETER);
    EXPECT_EQ(GetRow(&bitmap.record, buffer, 0, -1), RESULT_BAD_PARAMETER);
  }
}

TEST(RowAccessEdges, UnlockedGlobalMemoryIsNotAddressable) {
  TestBitmap bitmap(Kind::GlobalUnlocked, 8, 2, 8);
  uint8_t buffer[8];
  EXPECT_EQ(GetRow(&bitmap.record, buffer, 0, 8), -1);
  EXPECT_EQ(PutRow(&bitmap.record, buffer, 0, 8), -1);
  BitmapRecord nothing;
  ASSERT_EQ(InitBitmap(&nothing, 8, 2, 8), RESULT_OK);
  EXPECT_EQ(ReadAt(&nothing, buffer, 0, 8), -1);
}

TEST(RowAccessEdges, ShortDiskFileGivesAShortCount) {
  TestBitmap bitmap(Kind::Disk, 8, 4, 8);
  const IoHandle file = static_cast<IoHandle>(bitmap.record.handle);
  ASSERT_EQ(DefaultSeek(file, 20, IO_SEEK_SET, 0), 20);
  ASSERT_EQ(DefaultWrite(file, nullptr, 0, 0), 0);  // cut the file at 20 of 32 bytes
  uint8_t row[8];
  EXPECT_EQ(GetRow(&bitmap.record, row, 2, 8), 4);
  EXPECT_EQ(GetRow(&bitmap.record, row, 3, 8), 0);

  // A copy from it reads the missing bytes as 0.
  const uint8_t ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(PutRow(&bitmap.record, ones, 1, 8), 8);
  TestBitmap copy(Kind::Single, 8, 4, 8);
  std::memset(copy.record.data, 0xEE, copy.record.dataSize);
  ASSERT_EQ(CopyBitmapData(&copy.record, &bitmap.record), RESULT_OK);
  const auto* data = static_cast<uint8_t*>(copy.record.data);
  EXPECT_EQ(data[8], 1);
  EXPECT_EQ(data[20], 0);
  EXPECT_EQ(data[31], 0);
}

// A destination whose row-offset cache points near or past the end of its
// data takes fewer bytes than a row (or none): the copy and the run-list
// store fail with RESULT_WRITE_FAILED instead of passing the short write on
// as success or as a count of 0.
TEST(RowAccessEdges, ShortRowWritesFailTheCopyAndTheRunListStore) {
  struct Case {
    const char* name;
    int32_t cachedOffsetFromEnd;  // where the cache puts row 0, counted back from the end
  };
  const Case cases[] = {{"half a row left", 4}, {"nothing left", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One row, so that nothing after it hides what the short write returned.
    TestBitmap source(Kind::Single, 8, 1, 8);
    TestBitmap destination(Kind::Single, 8, 1, 8);
    destination.record.cachedRow = 0;
    destination.record.cachedRowOffset = destination.total() - c.cachedOffsetFromEnd;
    EXPECT_EQ(CopyBitmapData(&destination.record, &source.record), RESULT_WRITE_FAILED);

    TestBitmap bits(Kind::Single, 32, 1, 1);
    bits.record.cachedRow = 0;
    bits.record.cachedRowOffset = bits.total() - c.cachedOffsetFromEnd / 2;
    std::vector<uint8_t> packets;
    AppendPacket(&packets, {32});
    EXPECT_EQ(PutRowRuns(&bits.record, nullptr, packets.data(), 0, 1), RESULT_WRITE_FAILED);
  }
}

TEST(CopyBitmapData, RefusesMissingUnallocatedAndMismatchedBitmaps) {
  TestBitmap a(Kind::Single, 8, 4, 8);
  TestBitmap b(Kind::Single, 8, 5, 8);
  BitmapRecord empty;
  ASSERT_EQ(InitBitmap(&empty, 8, 4, 8), RESULT_OK);
  EXPECT_EQ(CopyBitmapData(nullptr, &a.record), RESULT_BAD_BITMAP);
  EXPECT_EQ(CopyBitmapData(&a.record, nullptr), RESULT_BAD_BITMAP);
  EXPECT_EQ(CopyBitmapData(&empty, &a.record), RESULT_BAD_BITMAP);
  EXPECT_EQ(CopyBitmapData(&a.record, &b.record), RESULT_BAD_BITMAP);
  static_cast<uint8_t*>(a.record.data)[0] = 9;
  EXPECT_EQ(CopyBitmapData(&a.record, &a.record), RESULT_OK);
  EXPECT_EQ(static_cast<uint8_t*>(a.record.data)[0], 9);
}

}  // namespace
}  // namespace cut

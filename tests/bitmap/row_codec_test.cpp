/*
 * Checks the run-list row codec of 1-bit bitmaps against expected lists and against plain bit
 * arrays. Small helpers translate between three forms: a list of 16-bit runs, a packet (a count
 * followed by runs) and one byte per pixel. SetRuns puts a known list into a row, the codec call
 * under test changes or reads it, and RowList or ReadRow fetches the result. The exact list shows
 * that runs were merged and split as expected, while the pixels show only that the picture is
 * right. The last tests repeat this with seeded random operations, mirroring each one in a model.
 */
#include "bitmap/row_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "bitmap/bitmap_record.h"
#include "bitmap/block_pool.h"
#include "bitmap/compressed_store.h"
#include "bitmap/row_access.h"
#include "bitmap/run_limits.h"
#include "bitmap/storage.h"
#include "runtime/result.h"

namespace cut {
namespace {

using Runs = std::vector<uint16_t>;
using Bits = std::vector<uint8_t>;  // one pixel per entry, 0 or 1

// A 1-bit bitmap with compressed rows (or plain ones), released on every way out.
class Bitmap {
 public:
  Bitmap(int32_t width, int32_t height, uint32_t request = STORAGE_COMPRESSED) {
    EXPECT_EQ(InitBitmap(&record_, width, height, 1), RESULT_OK);
    // The result is kept instead of asserted because gtest's fatal assertions return from the
    // function, which a constructor does not allow. A test that depends on the storage checks
    // result() itself.
    result_ = AllocateBitmap(&record_, request);
  }
  ~Bitmap() { ReleaseBitmapStorage(&record_); }
  // A copy would hold the same handles and pointers, so both destructors would release one
  // storage.
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  BitmapRecord* get() { return &record_; }
  int32_t result() const { return result_; }
  // Needs a bitmap whose storage is a run-list store. A bitmap made with STORAGE_MEMORY has no row
  // slots to point at.
  RowSlot* slot(int32_t row) { return StoreRows(StoreOf(&record_)) + row; }
  uint32_t width() const { return static_cast<uint32_t>(record_.width); }

 private:
  BitmapRecord record_{};
  int32_t result_ = 0;
};

// Layout: a 32-bit run count, then the 16-bit runs with no padding, so {0, 40} takes 4 + 2 * 2 = 8
// bytes. memcpy is used because the byte buffer is not typed as integers.
std::vector<uint8_t> Packet(const Runs& runs) {
  std::vector<uint8_t> packet(4 + 2 * runs.size());
  const int32_t count = static_cast<int32_t>(runs.size());
  std::memcpy(packet.data(), &count, 4);
  std::memcpy(packet.data() + 4, runs.data(), 2 * runs.size());
  return packet;
}

// Trusts the count at the front for the length, so it can read one packet out of a buffer that
// holds several in a row.
Runs PacketRuns(const uint8_t* packet) {
  int32_t count;
  std::memcpy(&count, packet, 4);
  Runs runs(static_cast<size_t>(count));
  std::memcpy(runs.data(), packet + 4, 2 * runs.size());
  return runs;
}

// The ASSERT leaves only this helper when it fails. The calling test goes on with the row as it
// was, and its later checks then fail too.
void SetRuns(Bitmap& bitmap, int32_t row, const Runs& runs) {
  const auto packet = Packet(runs);
  ASSERT_EQ(StoreRunLists(bitmap.get(), packet.data(), bitmap.slot(row), 1), 1);
}

// Returns a copy, so the list stays valid when a later call replaces the row's block. A row
// without a block gives an empty list, which differs from a stored row of 0-pixels such as {40}.
Runs RowList(Bitmap& bitmap, int32_t row) {
  const uint16_t* words = RowRuns(bitmap.get(), row);
  if (words == nullptr) return {};
  return Runs(words, words + bitmap.slot(row)->wordCount);
}

Bits Unpack(const uint8_t* bytes, uint32_t count) {
  Bits bits(count);
  // The leftmost pixel is the highest bit: 0x0F unpacks to 0,0,0,0,1,1,1,1. Bits of the last byte
  // beyond count are ignored.
  for (uint32_t i = 0; i < count; ++i) bits[i] = (bytes[i / 8] >> (7 - i % 8)) & 1;
  return bits;
}

std::vector<uint8_t> Pack(const Bits& bits) {
  // Rounds up to whole bytes and adds one spare zero byte, so 8 pixels give 2 bytes and an empty
  // list still gives 1.
  std::vector<uint8_t> bytes((bits.size() + 7) / 8 + 1, 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  return bytes;
}

// Runs alternate in colour and the first is always 0-pixels. A run of length 0 adds nothing but
// still flips the colour: {0, 3} is three 1-pixels, and {65535, 0, 4465} is one stretch of 70000
// 0-pixels.
Bits FromRuns(const Runs& runs) {
  Bits bits;
  uint8_t colour = 0;
  for (uint16_t run : runs) {
    bits.insert(bits.end(), run, colour);
    colour ^= 1;
  }
  return bits;
}

Bits ReadRow(Bitmap& bitmap, int32_t row) {
  std::vector<uint8_t> buffer(static_cast<size_t>(bitmap.get()->bytesPerLine));
  EXPECT_EQ(GetCompressedRowPart(bitmap.get(), buffer.data(), bitmap.slot(row), 0,
                                 bitmap.get()->bytesPerLine),
            bitmap.get()->bytesPerLine);
  return Unpack(buffer.data(), bitmap.width());
}

// A stored row adds up to the width and never takes more words than a row
// of that width can need.
void ExpectWellFormed(Bitmap& bitmap, int32_t row) {
  const Runs runs = RowList(bitmap, row);
  if (runs.empty()) {
    // An empty list is accepted only for a row with no block at all, which offset 0 marks.
    EXPECT_EQ(bitmap.slot(row)->blockOffset, 0);
    return;
  }
  EXPECT_EQ(std::accumulate(runs.begin(), runs.end(), 0u), bitmap.width()) << "row " << row;
  EXPECT_LE(runs.size(), MaxRunWords(bitmap.width())) << "row " << row;
}

TEST(RowCodec, TablesFollowTheirRules) {
  for (uint32_t b = 0; b < 256; ++b) {
    const auto& lengths = kByteRunLengths[b];
    uint32_t sum = 0, runs = 0;
    for (uint16_t length : lengths) {
      sum += length;
      // Adds 1 for each non-zero length. Unused places at the end of an entry hold 0, so this
      // count has to equal the one in kByteRunCounts.
      runs += length != 0;
    }
    EXPECT_EQ(sum, 8u) << b;
    EXPECT_EQ(runs, kByteRunCounts[b]) << b;
    // Only the size is compared, because an entry gives lengths without the starting colour. 0xF0
    // is stored as 4, 4 with no leading 0, so FromRuns would show its colours inverted.
    EXPECT_EQ(FromRuns(Runs(lengths.begin(), lengths.begin() + runs)).size(), 8u);
  }
  EXPECT_EQ(kByteRunCounts[0x02], 3u);
  EXPECT_EQ(Runs(kByteRunLengths[0x02].begin(), kByteRunLengths[0x02].begin() + 3),
            (Runs{6, 1, 1}));
  EXPECT_EQ(kByteRunLengths[0xF0][0], 4);
  EXPECT_EQ(kByteRunLengths[0xF0][1], 4);
  EXPECT_EQ(kByteRunLengths[0x00][0], 8);
  EXPECT_EQ(kByteRunLengths[0xFF][0], 8);
  // Entry n keeps the first n pixels of a byte, while the same entry of kLowBitsMask drops them.
  // For n = 3 the masks are 0xE0 and 0x1F, and each pair is complementary.
  EXPECT_EQ(kHighBitsMask, (std::array<uint8_t, 8>{0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE}));
  EXPECT_EQ(kLowBitsMask, (std::array<uint8_t, 8>{0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01}));
}

struct EncodeCase {
  std::vector<uint8_t> data;
  uint32_t bits;
  // firstValue is a stretch of pixels already counted before the data, and tail is a stretch added
  // after it. A stretch of the same colour as its neighbour extends that run: 3 bits of 0xA0 are
  // 1,0,1, and a tail of four 1-pixels makes the last run 1 + 4 = 5.
  uint32_t firstValue, tail, tailColour;
  Runs expected;
  // The colour a following run would have, so the opposite of the last one written: {4, 8, 4} ends
  // in 0-pixels and gives 0x80.
  uint32_t nextColour;
};

TEST(RowCodec, EncodeBitsToRuns) {
  // A run longer than 65535 is split with a 0 between the parts to keep the colours alternating.
  // 65530 + 8 = 65538 becomes 65535, 0, 3, and 140000 becomes two full words and 8930.
  const EncodeCase cases[] = {
      {{0x0F, 0xF0}, 16, 0, 0, 0, {4, 8, 4}, 0x80},
      {{0x80}, 8, 0, 0, 0, {0, 1, 7}, 0x80},          // starts with a 1-pixel
      {{0xFF}, 5, 3, 2, 0, {3, 5, 2}, 0x80},          // partial byte and a tail
      {{0xA0}, 3, 0, 4, 0x80, {0, 1, 1, 5}, 0},       // tail of the current colour
      {{0x00}, 8, 65530, 0, 0, {65535, 0, 3}, 0x80},  // run beyond one word
      {{}, 0, 0, 140000, 0, {65535, 0, 65535, 0, 8930}, 0x80},
  };
  for (const auto& c : cases) {
    Runs out(16, 0xEEEE);
    uint16_t* cursor = out.data();
    // Neither 0 nor 0x80, so the check of nextColour passes only if the encoder has set the
    // colour.
    uint32_t colour = 0xDEAD;
    EncodeBitsToRuns(&cursor, &colour, c.firstValue, 0, c.data.data(), c.bits, c.tail,
                     c.tailColour);
    // The encoder moves the cursor past its last word, so the cursor alone gives the length of the
    // list.
    EXPECT_EQ(Runs(out.data(), cursor), c.expected);
    EXPECT_EQ(colour, c.nextColour);
  }
}

TEST(RowCodec, DecodeWithoutBlockClearsOnlyTheRequestedBytes) {
  uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // Twelve pixels fill one byte and half of the next. Both are cleared in full, and the third must
  // keep its 0xAA.
  EXPECT_EQ(DecodeRunList(nullptr, out, 3, 12), 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0xAA);

  const Runs runs = {3, 9, 2, 6};  // 000111111111 00 111111
  uint8_t part[3] = {0x55, 0x55, 0x55};
  // Skipping 2 pixels puts pixel 2 into the top bit of part[0]. Pixels 2 to 12 are then one 0,
  // nine 1s from the run at 3..11, and one 0.
  DecodeRunList(runs.data(), part, 2, 11);
  EXPECT_EQ(Unpack(part, 11), (Bits{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(part[2], 0x55);

  uint8_t one = 0xAA;
  EXPECT_EQ(GetCompressedPixelByte(nullptr, &one, 5, 8), 1);
  EXPECT_EQ(one, 0);
  EXPECT_EQ(GetCompressedPixelByte(runs.data(), &one, 13, 8), 1);  // pixels 8..15
  EXPECT_EQ(Unpack(&one, 8), (Bits{1, 1, 1, 1, 0, 0, 1, 1}));
}

struct SpliceCase {
  Runs row;
  uint32_t start, count;
  std::vector<uint8_t> data;
  Runs expected;
};

TEST(RowCodec, SpliceReplacesOnlyTheSpan) {
  // Neighbouring stretches of one colour have to end up as one run. In the first case the new
  // 1-pixels at 8..15 join those at 4..7 and 16..23, giving {4, 20}. In the second the row now
  // starts with a 1-pixel, so a leading 0 appears.
  const SpliceCase cases[] = {
      {{4, 4, 8, 8}, 8, 8, {0xFF}, {4, 20}},
      {{8, 8, 8}, 0, 8, {0xF0}, {0, 4, 4, 8, 8}},
      // The span ends where the start run ends and its last pixel has the
      // following run's colour: the runs merge instead of breaking the
      // alternation.
      {{8, 8, 8}, 0, 8, {0x0F}, {4, 12, 8}},
      {{8, 8, 8}, 8, 8, {0x00}, {24}},
      {{0, 24}, 4, 3, {0x00}, {0, 4, 3, 17}},
      {{10, 0, 14}, 2, 4, {0xF0}, {2, 4, 18}},  // a split run joins the section
  };
  for (const auto& c : cases) {
    Bitmap bitmap(24, 1);
    ASSERT_EQ(bitmap.result(), RESULT_OK);
    SetRuns(bitmap, 0, c.row);
    Bits model = FromRuns(c.row);
    const Bits span = Unpack(c.data.data(), c.count);
    std::copy(span.begin(), span.end(), model.begin() + c.start);
    ASSERT_EQ(SpliceCompressedRow(bitmap.get(), bitmap.slot(0), c.data.data(), c.start, c.count),
              1);
    // Both checks are needed: a list with unmerged runs could still decode to the right pixels.
    EXPECT_EQ(RowList(bitmap, 0), c.expected);
    EXPECT_EQ(ReadRow(bitmap, 0), model);
  }
}

TEST(RowCodec, WritingAWholeRowReplacesItsList) {
  Bitmap bitmap(16, 2);
  // Seven words go in and only two come out, so the row's block has to be replaced or shortened.
  // The pool check below confirms that its bookkeeping still holds.
  SetRuns(bitmap, 0, {1, 1, 1, 1, 1, 1, 10});
  const uint8_t data[2] = {0x00, 0x01};
  ASSERT_EQ(SpliceCompressedRow(bitmap.get(), bitmap.slot(0), data, 0, 16), 1);
  EXPECT_EQ(RowList(bitmap, 0), (Runs{15, 1}));
  const char* why = nullptr;
  EXPECT_TRUE(CheckPool(StoreOf(bitmap.get())->pool, &why)) << why;

  // A row without a block becomes 0-pixels, the span, 0-pixels.
  const uint8_t ones = 0xFF;
  ASSERT_EQ(SpliceCompressedRow(bitmap.get(), bitmap.slot(1), &ones, 5, 3), 1);
  EXPECT_EQ(RowList(bitmap, 1), (Runs{5, 3, 8}));
  // A start equal to the width is refused, and so is a span that begins inside the row but ends
  // past it (10 + 7 = 17 of 16). Neither is clipped.
  EXPECT_EQ(SpliceCompressedRow(bitmap.get(), bitmap.slot(1), &ones, 16, 1),
            RESULT_BAD_PARAMETER);
  EXPECT_EQ(SpliceCompressedRow(bitmap.get(), bitmap.slot(1), &ones, 10, 7),
            RESULT_BAD_PARAMETER);
}

struct MirrorCase {
  Runs row, expected;
};

TEST(RowCodec, MirrorReversesTheRunList) {
  // The number of words tells the colour of the last run. With an odd count it is 0-pixels and the
  // reversed list can start with it. With an even count it is 1-pixels, so a 0 goes in front: {2,
  // 8} becomes {0, 8, 2}. An old leading 0 is dropped and does not become a trailing one.
  const MirrorCase cases[] = {
      {{2, 3, 5}, {5, 3, 2}},
      {{0, 3, 7}, {7, 3}},
      {{2, 8}, {0, 8, 2}},
      {{0, 3, 2, 5}, {0, 5, 2, 3}},
  };
  for (const auto& c : cases) {
    const uint32_t width = std::accumulate(c.row.begin(), c.row.end(), 0u);
    Bitmap bitmap(static_cast<int32_t>(width), 1);
    SetRuns(bitmap, 0, c.row);
    ASSERT_EQ(MirrorCompressedRow(bitmap.get(), 0), 1);
    EXPECT_EQ(RowList(bitmap, 0), c.expected);
  }
  Bitmap empty(10, 1);
  // Mirroring a row of nothing but 0-pixels succeeds without giving it a block.
  EXPECT_EQ(MirrorCompressedRow(empty.get(), 0), 1);
  EXPECT_EQ(empty.slot(0)->blockOffset, 0);
  EXPECT_EQ(MirrorCompressedRow(empty.get(), 1), RESULT_BAD_PARAMETER);
}

TEST(RowCodec, RowsWithoutBlocksTravelAsOneRun) {
  Bitmap bitmap(40, 3);
  SetRuns(bitmap, 1, {0, 40});
  std::vector<uint8_t> packets(3 * MaxRunPacketBytes(40));
  ASSERT_EQ(CopyRunListsOut(bitmap.get(), packets.data(), bitmap.slot(0), 3), 1);
  EXPECT_EQ(PacketRuns(packets.data()), (Runs{40}));
  // Packets follow each other without gaps, though the buffer is sized for the worst case. The
  // first takes 4 + 2 = 6 bytes and the second 4 + 4 = 8, so the third starts at 14.
  EXPECT_EQ(PacketRuns(packets.data() + 6), (Runs{0, 40}));
  EXPECT_EQ(PacketRuns(packets.data() + 14), (Runs{40}));

  // Stored back, every row gets a block with the same runs.
  Bitmap copy(40, 3);
  ASSERT_EQ(StoreRunLists(copy.get(), packets.data(), copy.slot(0), 3), 1);
  EXPECT_EQ(RowList(copy, 0), (Runs{40}));
  EXPECT_EQ(RowList(copy, 1), (Runs{0, 40}));
  // The result 1 means success and is no row count: three rows and zero rows both return it.
  EXPECT_EQ(StoreRunLists(copy.get(), packets.data(), copy.slot(0), 0), 1);

  // Reading a row without a block leaves the padding of the buffer alone.
  uint8_t buffer[8];
  std::memset(buffer, 0xAA, sizeof buffer);
  // Forty pixels take 5 of the row's 8 bytes. The return value counts all 8, although the padding
  // bytes are not written.
  EXPECT_EQ(GetCompressedRowPart(bitmap.get(), buffer, bitmap.slot(2), 0, 8), 8);
  EXPECT_EQ(Unpack(buffer, 40), Bits(40, 0));
  EXPECT_EQ(buffer[5], 0xAA);
  EXPECT_EQ(GetCompressedRowPart(bitmap.get(), buffer, bitmap.slot(2), 40, 1),
            RESULT_BAD_PARAMETER);
  EXPECT_EQ(PutCompressedRowPart(bitmap.get(), buffer, bitmap.slot(2), 41, 1),
            RESULT_BAD_PARAMETER);
}

TEST(RowCodec, PartsStartAtTheirByteAndRunOnAcrossRows) {
  Bitmap bitmap(20, 3);  // 4 bytes per row
  const uint8_t data[6] = {0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF};
  // From pixel 13 (byte 1): 2 bytes of row 0, then 4 bytes of row 1.
  ASSERT_EQ(PutCompressedRowPart(bitmap.get(), data, bitmap.slot(0), 13, 6), 6);
  // data[2] falls on row 0's padding byte and is ignored.
  EXPECT_EQ(RowList(bitmap, 0), (Runs{8, 8, 4}));
  // Row 0 uses up data[0] to data[2] for its bytes 1 to 3, so data[3] to data[5] become bytes 0 to
  // 2 of this row. Of the last one only pixels 16..19 count.
  EXPECT_EQ(RowList(bitmap, 1), (Runs{0, 20}));
  EXPECT_EQ(RowList(bitmap, 2), Runs{});
  // Zeroed beforehand, so the 0 expected in back[2] is the value set here.
  uint8_t back[6] = {};
  ASSERT_EQ(GetCompressedRowPart(bitmap.get(), back, bitmap.slot(0), 13, 6), 6);
  EXPECT_EQ(back[0], 0xFF);
  EXPECT_EQ(back[1], 0x00);  // pixels 16..19: 0x0F's first four pixels
  EXPECT_EQ(back[2], 0x00);  // the padding byte is left as it was
  EXPECT_EQ(back[3], 0xFF);
  EXPECT_EQ(back[4], 0xFF);
  EXPECT_EQ(back[5], 0xF0);
  // A request past the last row stops there.
  uint8_t rest[12];
  // Row 2 is the last and has 4 bytes, so 4 of the 12 requested are reported.
  EXPECT_EQ(GetCompressedRowPart(bitmap.get(), rest, bitmap.slot(2), 0, 12), 4);
}

TEST(RowCodec, EncodePlainRowReadsThroughRowAccess) {
  Bitmap plain(21, 1, STORAGE_MEMORY);
  ASSERT_EQ(plain.result(), RESULT_OK);
  const uint8_t row[4] = {0x3C, 0xFF, 0x81, 0x00};
  ASSERT_EQ(PutRow(plain.get(), row, 0, 4), 4);
  const Bits all = Unpack(row, 21);
  // The starts cover a byte boundary, the middle of the first and second bytes, and the very last
  // pixel of the row.
  for (uint32_t first : {0u, 3u, 13u, 20u}) {
    std::vector<uint8_t> packet(MaxRunPacketBytes(21));
    uint8_t buffer[4];
    // On success the result is the number of pixels encoded, here everything from first to the end
    // of the row.
    ASSERT_EQ(EncodePlainRow(plain.get(), buffer, packet.data(), 0, first, 21 - first),
              static_cast<int32_t>(21 - first));
    EXPECT_EQ(FromRuns(PacketRuns(packet.data())), Bits(all.begin() + first, all.end()))
        << first;
  }
  std::vector<uint8_t> packet(MaxRunPacketBytes(21));
  uint8_t buffer[4];
  EXPECT_EQ(EncodePlainRow(plain.get(), buffer, packet.data(), 0, 21, 1), RESULT_BAD_PARAMETER);
}

// Random spans of random rows through every way in and out of a stored row,
// against a model of plain bit arrays.
void RunModel(int32_t width, int32_t height, uint32_t seed, int steps) {
  Bitmap bitmap(width, height);
  ASSERT_EQ(bitmap.result(), RESULT_OK);
  BitmapRecord* record = bitmap.get();
  const auto rowBytes = static_cast<uint32_t>(record->bytesPerLine);
  std::vector<Bits> model(static_cast<size_t>(height), Bits(static_cast<size_t>(width), 0));
  // A fixed seed gives std::mt19937 the same sequence on every run, so a failing step number can
  // be reproduced.
  std::mt19937 random(seed);
  // Mostly long runs, sometimes noise: both the word splits and the
  // worst case of alternating pixels get their turn.
  auto randomBits = [&](uint32_t count) {
    Bits bits(count);
    // One pick in four gives noise with a possible flip at every second pixel on average, one
    // gives a single colour, and two give runs of about 4000 pixels.
    const uint32_t flipOneIn = std::array<uint32_t, 4>{2, 0, 4000, 4000}[random() % 4];
    uint8_t colour = random() % 2;
    for (auto& bit : bits) {
      if (flipOneIn != 0 && random() % flipOneIn == 0) colour ^= 1;
      bit = colour;
    }
    return bits;
  };

  for (int step = 0; step < steps; ++step) {
    const int32_t row = static_cast<int32_t>(random() % static_cast<uint32_t>(height));
    const uint32_t action = random() % 5;
    if (action == 0) {
      // A part of rows: from the byte of a random pixel, running on.
      const uint32_t first = random() % static_cast<uint32_t>(width);
      const uint32_t start = first & ~7u;
      // Counts the bytes from the start to the end of the bitmap, padding included. The request
      // therefore never passes the last row, and the full byte count can be expected back.
      const uint32_t maxBytes = (static_cast<uint32_t>(height - row) * rowBytes) - start / 8;
      const uint32_t bytes = 1 + random() % std::min<uint32_t>(maxBytes, 3 * rowBytes);
      const Bits bits = randomBits(bytes * 8);
      const auto packed = Pack(bits);
      ASSERT_EQ(PutCompressedRowPart(record, packed.data(), bitmap.slot(row), first,
                                     static_cast<int32_t>(bytes)),
                static_cast<int32_t>(bytes));
      uint32_t at = 0, r = static_cast<uint32_t>(row), pixel = start;
      while (at < bytes * 8) {
        for (uint32_t x = pixel; x < static_cast<uint32_t>(width) && at + (x - pixel) < bytes * 8;
             ++x) {
          model[r][x] = bits[at + (x - pixel)];
        }
        // A row consumes source bits for its padding too, so at moves on by the whole rest of the
        // row while the loop above stops at the width. At width 203 a row has 28 bytes, or 224
        // bits, of which the last 21 are skipped.
        at += (rowBytes - pixel / 8) * 8;
        ++r;
        pixel = 0;
      }
    } else if (action == 1) {
      const uint32_t start = random() % static_cast<uint32_t>(width);
      const uint32_t room = static_cast<uint32_t>(width) - start;
      const uint32_t kind = random() % 3;
      const uint32_t count = kind == 0   ? room
                             : kind == 1 ? std::min<uint32_t>(room, 1 + random() % 16)
                                         : 1 + random() % room;
      const Bits bits = randomBits(count);
      const auto packed = Pack(bits);
      ASSERT_EQ(SpliceCompressedRow(record, bitmap.slot(row), packed.data(), start, count), 1);
      std::copy(bits.begin(), bits.end(), model[row].begin() + start);
    } else if (action == 2) {
      ASSERT_EQ(MirrorCompressedRow(record, row), 1);
      std::reverse(model[row].begin(), model[row].end());
    } else if (action == 3) {
      // Whole rows out as packets and back into another row.
      std::vector<uint8_t> packet(MaxRunPacketBytes(static_cast<uint32_t>(width)));
      ASSERT_EQ(CopyRunListsOut(record, packet.data(), bitmap.slot(row), 1), 1);
      EXPECT_EQ(FromRuns(PacketRuns(packet.data())), model[row]);
      // May be the same row. The packet is a separate copy, so the list is then stored over
      // itself.
      const int32_t other = static_cast<int32_t>(random() % static_cast<uint32_t>(height));
      ASSERT_EQ(StoreRunLists(record, packet.data(), bitmap.slot(other), 1), 1);
      model[other] = model[row];
    } else {
      const uint32_t skip = random() % static_cast<uint32_t>(width);
      const uint32_t count = 1 + random() % (static_cast<uint32_t>(width) - skip);
      // One byte more than the pixels need. It has to keep its 0xA5, which shows that decoding
      // stops at the last requested byte.
      std::vector<uint8_t> out((count + 7) / 8 + 1, 0xA5);
      ASSERT_EQ(DecodeRunList(RowRuns(record, row), out.data(), skip, count), 1);
      EXPECT_EQ(Unpack(out.data(), count),
                Bits(model[row].begin() + skip, model[row].begin() + skip + count));
      EXPECT_EQ(out.back(), 0xA5);
    }
    const char* why = nullptr;
    ASSERT_TRUE(CheckPool(StoreOf(record)->pool, &why)) << "step " << step << ": " << why;
    // Every row is compared after every step, not just the one written, so damage to another row's
    // block shows at the step that caused it.
    for (int32_t r = 0; r < height; ++r) {
      ExpectWellFormed(bitmap, r);
      ASSERT_EQ(ReadRow(bitmap, r), model[r]) << "step " << step << " row " << r;
    }
  }
}

// 203 is no multiple of 8, so the last byte of a row holds 3 pixels and the row also has padding.
TEST(RowCodec, RandomSpansMatchAPlainModel) { RunModel(203, 6, 7, 2000); }

TEST(RowCodec, RowsWiderThanOneRunWord) {
  // More than 65535, so one run across the row needs two words: 65535 + 4465.
  constexpr int32_t kWidth = 70000;
  Bitmap bitmap(kWidth, 3);
  ASSERT_EQ(bitmap.result(), RESULT_OK);

  // A row without a block travels as the split width.
  std::vector<uint8_t> packet(MaxRunPacketBytes(kWidth));
  ASSERT_EQ(CopyRunListsOut(bitmap.get(), packet.data(), bitmap.slot(0), 1), 1);
  EXPECT_EQ(PacketRuns(packet.data()), (Runs{65535, 0, 4465}));

  // All 1-pixels: the one run is split as well.
  std::vector<uint8_t> ones((kWidth + 7) / 8, 0xFF);
  ASSERT_EQ(PutCompressedRowPart(bitmap.get(), ones.data(), bitmap.slot(0), 0,
                                 bitmap.get()->bytesPerLine),
            bitmap.get()->bytesPerLine);
  EXPECT_EQ(RowList(bitmap, 0), (Runs{0, 65535, 0, 4465}));

  // A first word beyond 65535: a span written into an empty row far right.
  const uint8_t black = 0xFF;
  ASSERT_EQ(SpliceCompressedRow(bitmap.get(), bitmap.slot(1), &black, 69000, 8), 1);
  // The 69000 0-pixels before the span split into 65535 and 3465, and 70000 - 69008 = 992 follow
  // it. Mirroring keeps the 0 between the two halves of the split run.
  EXPECT_EQ(RowList(bitmap, 1), (Runs{65535, 0, 3465, 8, 992}));
  ASSERT_EQ(MirrorCompressedRow(bitmap.get(), 1), 1);
  EXPECT_EQ(RowList(bitmap, 1), (Runs{992, 8, 3465, 0, 65535}));
  const uint8_t white = 0x00;
  ASSERT_EQ(SpliceCompressedRow(bitmap.get(), bitmap.slot(1), &white, 992, 8), 1);
  // Clearing the eight 1-pixels joins 992 + 8 + 3465 + 65535 into one run of 70000. It is split
  // afresh with the full word first, not left in the old pieces.
  EXPECT_EQ(RowList(bitmap, 1), (Runs{65535, 0, 4465}));

  // The alternating worst case fits the scratch buffer and the packet.
  std::vector<uint8_t> noise((kWidth + 7) / 8, 0xAA);
  ASSERT_EQ(SpliceCompressedRow(bitmap.get(), bitmap.slot(2), noise.data(), 0, kWidth), 1);
  // 0xAA begins with a 1-pixel, so the list is a leading 0 plus 70000 runs of one pixel.
  EXPECT_EQ(RowList(bitmap, 2).size(), static_cast<size_t>(kWidth + 1));
  ASSERT_EQ(CopyRunListsOut(bitmap.get(), packet.data(), bitmap.slot(2), 1), 1);
  EXPECT_EQ(PacketRuns(packet.data()).size(), static_cast<size_t>(kWidth + 1));

  RunModel(kWidth, 3, 11, 60);
}

}  // namespace
}  // namespace cut

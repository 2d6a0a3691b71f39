// The CUT line codec: worked encodings, decoder edge cases, encode then
// decode as the identity, and the encoder against a model of the format's
// packet choice. Every encode and decode runs both the module's codec and
// its scalar reference, which must agree byte for byte.
#include "filter/cut_codec.h"
#include "filter/cut_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/file_io.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace cut {
namespace {

using test::Bytes;
using test::Pixels;

std::string Hex(const Bytes& bytes) {
  std::string text;
  char digits[4];
  for (uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", byte);
    text += digits;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

// Encodes `pixels` with EncodeCutLine and with EncodeCutLineScalar into
// buffers of `capacity` bytes (0: exactly the bound, so that a write beyond
// it is caught by the sanitizer build), checks that both leave the same
// buffer and count, and returns the encoded line.
Bytes Encode(const Bytes& pixels, uint32_t* countOut = nullptr, uint32_t capacity = 0) {
  const auto width = static_cast<uint32_t>(pixels.size());
  if (capacity == 0) capacity = CutEncodeBound(width);
  Bytes encoded(capacity, 0xEE);
  Bytes reference(capacity, 0xEE);
  uint32_t count = 0xFFFF;
  uint32_t referenceCount = 0xFFFF;
  EXPECT_TRUE(EncodeCutLine(width, pixels.data(), encoded.data(), capacity, &count));
  EXPECT_TRUE(
      EncodeCutLineScalar(width, pixels.data(), reference.data(), capacity, &referenceCount));
  EXPECT_EQ(count, referenceCount) << "width " << width << ", capacity " << capacity;
  EXPECT_TRUE(encoded == reference) << "width " << width << ", capacity " << capacity
                                    << "\nfast   " << Hex(encoded) << "\nscalar " << Hex(reference);
  EXPECT_LT(count, encoded.size()) << "no room for the extra zero byte";
  if (count < encoded.size()) {
    EXPECT_EQ(encoded[count], 0) << "extra zero byte";
  }
  if (countOut != nullptr) *countOut = count;
  encoded.resize(std::min<size_t>(count, encoded.size()));
  return encoded;
}

// Decodes `encoded` into `line` (of `width` bytes and any guard bytes after
// them) with DecodeCutLine and DecodeCutLineScalar, each from an exactly
// sized copy so that a read beyond the count is caught by the sanitizer
// build; checks that both give the same result and leave the same line, and
// returns the result.
bool Decode(const Bytes& encoded, Bytes& line, uint32_t width) {
  const auto count = static_cast<uint32_t>(encoded.size());
  const auto copy = std::make_unique<uint8_t[]>(encoded.size() + 1);
  std::copy(encoded.begin(), encoded.end(), copy.get());
  Bytes reference = line;
  const bool valid = DecodeCutLine(count, copy.get(), line.data(), width);
  const bool referenceValid = DecodeCutLineScalar(count, copy.get(), reference.data(), width);
  EXPECT_EQ(valid, referenceValid) << "width " << width << ": " << Hex(encoded);
  EXPECT_TRUE(line == reference) << "width " << width << ": " << Hex(encoded);
  return valid;
}

struct Worked {
  std::string pixels;
  Bytes encoded;
};

// The format's worked encodings.
const Worked kWorkedEncodings[] = {
    {"A", {0x01, 0x41, 0x00}},
    {"AB", {0x02, 0x41, 0x42, 0x00}},
    {"AA", {0x82, 0x41, 0x00, 0x00}},
    {"AAA", {0x83, 0x41, 0x00, 0x00}},
    {"ABC", {0x03, 0x41, 0x42, 0x43, 0x00}},
    {"AAB", {0x82, 0x41, 0x81, 0x42, 0x00}},
    {"ABB", {0x03, 0x41, 0x42, 0x42, 0x00}},
    {"ABBA", {0x04, 0x41, 0x42, 0x42, 0x41, 0x00}},
    {"ABBB", {0x01, 0x41, 0x83, 0x42, 0x00, 0x00}},
    {"AAAB", {0x83, 0x41, 0x81, 0x42, 0x00}},
    {std::string(126, 'A'), {0xFE, 0x41, 0x00, 0x00}},
    {std::string(127, 'A'), {0xFE, 0x41, 0x81, 0x41, 0x00}},
    {std::string(130, 'A'), {0xFE, 0x41, 0x84, 0x41, 0x00, 0x00}},
};

class WorkedEncoding : public ::testing::TestWithParam<Worked> {};

TEST_P(WorkedEncoding, EncodesByteForByteAndDecodesBack) {
  const Worked& worked = GetParam();
  const Bytes pixels = Pixels(worked.pixels);
  const Bytes have = Encode(pixels);
  EXPECT_EQ(Hex(have), Hex(worked.encoded)) << "have " << Hex(have) << ", want "
                                            << Hex(worked.encoded);
  Bytes line(pixels.size(), 0);
  ASSERT_TRUE(Decode(have, line, static_cast<uint32_t>(line.size())));
  EXPECT_EQ(line, pixels);
}

INSTANTIATE_TEST_SUITE_P(Table, WorkedEncoding, ::testing::ValuesIn(kWorkedEncodings),
                         [](const auto& info) {
                           const std::string& pixels = info.param.pixels;
                           return pixels.size() > 8 ? std::to_string(pixels.size()) + "TimesA"
                                                    : test::CaseName(pixels);
                         });

TEST(EncodeCutLine, LiteralsHold126PixelsAndTheLastPixelMakes127) {
  Bytes pixels(127);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  Bytes encoded = Encode(pixels);
  ASSERT_EQ(encoded.size(), 129u);
  EXPECT_EQ(encoded[0], 127);  // 126 plus the folded last pixel
  EXPECT_EQ(encoded.back(), 0);

  pixels.push_back(200);  // 128 pixels: 126, then a literal of the last two
  encoded = Encode(pixels);
  ASSERT_EQ(encoded.size(), 1 + 126 + 1 + 2 + 1u);
  EXPECT_EQ(encoded[0], 126);
  EXPECT_EQ(encoded[127], 2);
}

TEST(EncodeCutLine, ClearsTheWholeBuffer) {
  Bytes encoded(16, 0xEE);
  uint32_t count = 0;
  const Bytes pixels = Pixels("AB");
  ASSERT_TRUE(EncodeCutLine(2, pixels.data(), encoded.data(), 16, &count));
  EXPECT_EQ(count, 4u);
  for (size_t i = count; i < encoded.size(); ++i) EXPECT_EQ(encoded[i], 0) << i;
}

// The bound at fixed widths: one control byte per 126 literal pixels, the
// reserved control byte, the terminator and the extra zero.
TEST(EncodeCutLine, BoundAtFixedWidths) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 2}, {1, 4}, {8, 11}, {125, 128}, {126, 130}, {128, 132}, {252, 257}, {65535, 66058}};
  for (const auto& [width, bound] : cases) EXPECT_EQ(CutEncodeBound(width), bound) << width;
}

// A line of 128 alternating pixels needs the whole bound: a literal of 126,
// then one of the last two (the last folded in), the terminator, the zero.
TEST(EncodeCutLine, AlternatingPixelsFillTheBound) {
  Bytes pixels;
  for (int i = 0; i < 128; ++i) pixels.push_back(i % 2 ? 'B' : 'A');
  Bytes encoded(132, 0xEE);
  uint32_t count = 0;
  ASSERT_TRUE(EncodeCutLine(128, pixels.data(), encoded.data(), 132, &count));
  EXPECT_EQ(count, 131u);
  EXPECT_FALSE(EncodeCutLine(128, pixels.data(), encoded.data(), 131, &count));
}

TEST(EncodeCutLine, RefusesACapacityBelowTheBound) {
  const Bytes pixels = Pixels("ABCDEFGH");
  Bytes encoded(10, 0xEE);  // 8 literal pixels, their control byte, the terminator: no zero
  uint32_t count = 77;
  EXPECT_FALSE(EncodeCutLine(8, pixels.data(), encoded.data(),
                             static_cast<uint32_t>(encoded.size()), &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(encoded[0], 0xEE) << "nothing written";
}

// A width whose bound wraps 32 bits is refused, never taken for the small
// bound the arithmetic gives (which a buffer of that size would pass).
TEST(EncodeCutLine, RefusesAWidthWhoseBoundWraps) {
  const uint32_t width = UINT32_MAX;
  const uint32_t wrapped = CutEncodeBound(width);
  ASSERT_LT(wrapped, width);
  Bytes encoded(wrapped, 0xEE);
  const Bytes pixels(16, 'A');
  for (const auto encode : {EncodeCutLine, EncodeCutLineScalar}) {
    uint32_t count = 7;
    EXPECT_FALSE(encode(width, pixels.data(), encoded.data(), wrapped, &count, CutLineForm::kModule));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(encoded[0], 0xEE) << "nothing written";
  }
}

TEST(EncodeCutLine, ZeroWidthIsALoneTerminator) {
  Bytes encoded(2, 0xEE);
  uint32_t count = 0;
  ASSERT_TRUE(EncodeCutLine(0, nullptr, encoded.data(), 2, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(encoded, (Bytes{0, 0}));
  EXPECT_FALSE(EncodeCutLine(0, nullptr, encoded.data(), 1, &count)) << "no room for the extra zero";
}

// Pixels of a given kind: long runs, all-different literals, or a mixture of
// short runs (1 to 4) and literals that exercises every packet boundary.
Bytes RandomPixels(std::mt19937& random, uint32_t width, int kind) {
  Bytes pixels;
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> small(0, 2);
  while (pixels.size() < width) {
    uint32_t run = 1;
    uint8_t value = static_cast<uint8_t>(byte(random));
    if (kind == 0) run = std::uniform_int_distribution<uint32_t>(1, 300)(random);
    if (kind == 1) value = static_cast<uint8_t>(pixels.size() * 7 + 1);
    if (kind == 2) {
      run = std::uniform_int_distribution<uint32_t>(1, 4)(random);
      value = static_cast<uint8_t>('A' + small(random));
    }
    for (uint32_t i = 0; i < run && pixels.size() < width; ++i) pixels.push_back(value);
  }
  return pixels;
}

TEST(CutCodec, EncodeThenDecodeIsTheIdentity) {
  std::mt19937 random(20240601);
  for (uint32_t width = 1; width <= 600; ++width) {
    for (int kind = 0; kind < 3; ++kind) {
      const Bytes pixels = RandomPixels(random, width, kind);
      uint32_t count = 0;
      const Bytes encoded = Encode(pixels, &count);
      ASSERT_LE(count + 1, CutEncodeBound(width)) << "width " << width;
      Bytes line(width, 0x5A);
      ASSERT_TRUE(DecodeCutLine(count, encoded.data(), line.data(), width))
          << "width " << width << " kind " << kind;
      ASSERT_EQ(line, pixels) << "width " << width << " kind " << kind;
    }
  }
}

// The encoder's packet choice as the format describes it, packet by packet:
// two equal pixels start a run, which takes the equal pixels that follow, up
// to 126; any other pixel starts a literal, which takes up to 126 pixels but
// never the last one, and ends where three equal pixels begin. The last
// pixel never starts a packet of its own: a literal that reaches it takes it
// in (127 at most), and left over after a run it is a run of one. (A line
// of one pixel is a literal of one.)
struct ModelPacket {
  bool run;
  size_t first;
  size_t length;
};

struct ModelLine {
  std::vector<ModelPacket> packets;
  bool lastPixelRule = false;  // the last packet took the last pixel by the rule above
};

ModelLine ModelPackets(const Bytes& pixels) {
  const size_t n = pixels.size();
  const auto tripleAt = [&](size_t i) {
    return i + 2 < n && pixels[i] == pixels[i + 1] && pixels[i + 1] == pixels[i + 2];
  };
  ModelLine line;
  size_t at = 0;
  while (at < n) {
    if (at + 1 == n) {  // the last pixel, left over
      line.packets.push_back({at > 0, at, 1});
      line.lastPixelRule = true;
      break;
    }
    size_t length = 1;
    const bool run = pixels[at] == pixels[at + 1];
    if (run) {
      while (length < 126 && at + length < n && pixels[at + length] == pixels[at]) ++length;
    } else {
      while (length < 126 && at + length < n - 1 && !tripleAt(at + length)) ++length;
      if (at + length == n - 1) {
        ++length;
        line.lastPixelRule = true;
      }
    }
    line.packets.push_back({run, at, length});
    at += length;
  }
  return line;
}

// The bytes of the model's packets: each control byte and its data, then a
// 0 where the next control byte would go unless the last pixel rule ended
// the line, then the terminator 0.
Bytes ModelEncode(const Bytes& pixels) {
  const ModelLine line = ModelPackets(pixels);
  Bytes out;
  for (const ModelPacket& packet : line.packets) {
    if (packet.run) {
      out.push_back(static_cast<uint8_t>(0x80 + packet.length));
      out.push_back(pixels[packet.first]);
    } else {
      out.push_back(static_cast<uint8_t>(packet.length));
      out.insert(out.end(), pixels.begin() + packet.first,
                 pixels.begin() + packet.first + packet.length);
    }
  }
  if (!line.lastPixelRule) out.push_back(0x00);
  out.push_back(0x00);
  return out;
}

// The model on its own against the format's worked encodings, so that a
// fault in it cannot hide behind the same fault in the module.
TEST(ModelEncode, GivesTheWorkedEncodings) {
  for (const Worked& worked : kWorkedEncodings) {
    EXPECT_EQ(Hex(ModelEncode(Pixels(worked.pixels))), Hex(worked.encoded))
        << worked.pixels.size() << " pixels";
  }
}

// Lines like real pictures: runs and literals of every length, long ones
// now and then, and values repeated in twos and threes at packet edges.
Bytes RealisticPixels(std::mt19937& random, uint32_t width) {
  Bytes pixels;
  while (pixels.size() < width) {
    const uint32_t kind = random() % 8;
    const uint32_t length = random() % 6 == 0 ? 1 + random() % 300 : 1 + random() % 9;
    const uint8_t value = static_cast<uint8_t>(random() % 12);
    for (uint32_t i = 0; i < length && pixels.size() < width; ++i) {
      pixels.push_back(kind < 3 ? value : static_cast<uint8_t>(random() % (kind == 3 ? 3 : 256)));
    }
  }
  return pixels;
}

TEST(EncodeCutLine, RandomLinesEncodeAsThePixelRulesSay) {
  std::mt19937 random(1724);
  for (int i = 0; i < 4000; ++i) {
    const uint32_t width = i % 4 == 0 ? 1 + random() % 40 : 1 + random() % 4000;
    const Bytes pixels = RealisticPixels(random, width);
    const Bytes want = ModelEncode(pixels);
    const Bytes have = Encode(pixels);
    ASSERT_EQ(have, want) << "line " << i << ", width " << width << "\nhave " << Hex(have)
                          << "\nwant " << Hex(want);
  }
}

TEST(CutCodec, EveryShortLineOfTwoAndThreeLevelsRoundTrips) {
  const auto check = [](uint32_t width, uint32_t levels) {
    uint32_t patterns = 1;
    for (uint32_t i = 0; i < width; ++i) patterns *= levels;
    for (uint32_t pattern = 0; pattern < patterns; ++pattern) {
      Bytes pixels(width);
      uint32_t rest = pattern;
      for (uint32_t i = 0; i < width; ++i, rest /= levels) pixels[i] = 'A' + rest % levels;
      uint32_t count = 0;
      const Bytes encoded = Encode(pixels, &count);
      Bytes line(width, 0);
      ASSERT_TRUE(DecodeCutLine(count, encoded.data(), line.data(), width));
      ASSERT_EQ(line, pixels) << "pattern " << pattern << " of width " << width;
    }
  };
  for (uint32_t width = 1; width <= 12; ++width) check(width, 2);
  for (uint32_t width = 1; width <= 8; ++width) check(width, 3);
}

struct DecodeCase {
  const char* name;
  Bytes encoded;
  uint32_t width;
  bool valid;
  std::string line;  // the line after decoding into a buffer of '.'
};

class DecodeCutLineCase : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeCutLineCase, DecodesOrRejects) {
  const DecodeCase& c = GetParam();
  // Guard bytes after the line catch a store beyond `width`.
  Bytes buffer(c.width + 8, '.');
  EXPECT_EQ(Decode(c.encoded, buffer, c.width), c.valid);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + c.width), c.line);
  EXPECT_EQ(std::string(buffer.begin() + c.width, buffer.end()), std::string(8, '.'));
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, DecodeCutLineCase,
    ::testing::Values(
        DecodeCase{"Literal", {0x01, 0x41, 0x00}, 1, true, "A"},
        DecodeCase{"TerminatorAlt", {0x01, 0x41, 0x80}, 1, true, "A"},
        DecodeCase{"LoneTerminator", {0x00}, 3, true, "..."},
        DecodeCase{"LoneAltTerminator", {0x80}, 3, true, "..."},
        DecodeCase{"BadTerminator", {0x01, 0x41, 0x01}, 1, false, "."},
        DecodeCase{"LiteralReachesTerminator", {0x02, 0x41, 0x00}, 4, false, "...."},
        DecodeCase{"RunByteIsTerminator", {0x83, 0x00}, 4, false, "...."},
        DecodeCase{"RunBeyondWidth", {0x85, 0x41, 0x00}, 4, false, "...."},
        DecodeCase{"LiteralBeyondWidth", {0x03, 0x41, 0x42, 0x43, 0x00}, 2, false, ".."},
        DecodeCase{"EmptyRunConsumesItsByte", {0x80, 0x41, 0x00}, 2, true, ".."},
        DecodeCase{"RunFillsWidth", {0x84, 0x41, 0x00}, 4, true, "AAAA"},
        DecodeCase{"EmptyPackets", {0x00, 0x00, 0x01, 0x41, 0x00, 0x00}, 2, true, "A."},
        DecodeCase{"ShortLineKeepsTheRest", {0x82, 0x42, 0x00, 0x00}, 5, true, "BB..."},
        DecodeCase{"SecondPacketBeyondWidth", {0x82, 0x41, 0x82, 0x42, 0x00}, 3, false, "AA."}),
    [](const auto& info) { return std::string(info.param.name); });

// The decoder's rules, one byte at a time: the result and what the line
// buffer holds afterwards.
bool ModelDecode(const Bytes& encoded, Bytes& line, uint32_t width) {
  if (encoded.empty()) return false;
  const size_t end = encoded.size() - 1;
  if (encoded[end] != 0x00 && encoded[end] != 0x80) return false;
  size_t position = 0;
  size_t produced = 0;
  while (position < end) {
    const uint8_t control = encoded[position];
    if (control >= 0x80) {
      if (position + 1 >= end) return false;
      const size_t repeat = control - 0x80u;
      if (produced + repeat > width) return false;
      for (size_t i = 0; i < repeat; ++i) line[produced++] = encoded[position + 1];
      position += 2;
    } else {
      if (position + control >= end) return false;
      if (produced + control > width) return false;
      for (size_t i = 0; i < control; ++i) line[produced++] = encoded[position + 1 + i];
      position += 1 + control;
    }
  }
  return true;
}

// Encoded lines of random packets, mostly short ones as in real pictures,
// now and then broken: a packet too long for the width, a bad terminator,
// a line cut short.
Bytes RandomEncodedLine(std::mt19937& random, uint32_t width) {
  Bytes encoded;
  uint32_t produced = 0;
  const uint32_t target = random() % 8 == 0 ? width - random() % (width + 1) : width;
  // One line in twelve has a packet that overruns the width somewhere.
  const uint32_t overrunAt = random() % 12 == 0 ? random() % (target + 1) : width + 1;
  while (produced < target) {
    const uint32_t kind = random() % 16;
    uint32_t length = random() % 4 == 0 ? 1 + random() % 127 : 1 + random() % 12;
    if (produced < overrunAt) length = std::min(length, target - produced);
    if (kind < 7) {
      length = std::min(length, 126u);
      encoded.push_back(static_cast<uint8_t>(0x80 + length));
      encoded.push_back(static_cast<uint8_t>(random()));
    } else if (kind < 15) {
      encoded.push_back(static_cast<uint8_t>(length));
      for (uint32_t i = 0; i < length; ++i) encoded.push_back(static_cast<uint8_t>(random()));
    } else {
      encoded.push_back(random() % 2 ? 0x00 : 0x80);  // an empty packet (or run)
      if (encoded.back() == 0x80) encoded.push_back(static_cast<uint8_t>(random()));
      length = 0;
    }
    produced += length;
  }
  encoded.push_back(random() % 32 == 0 ? static_cast<uint8_t>(random()) : random() % 2 ? 0x00 : 0x80);
  if (random() % 32 == 0) encoded.resize(random() % (encoded.size() + 1));
  return encoded;
}

TEST(DecodeCutLine, RandomLinesDecodeAsTheByteRulesSay) {
  std::mt19937 random(5150);
  int valid = 0;
  for (int i = 0; i < 6000; ++i) {
    const uint32_t width = i % 3 == 0 ? 1 + random() % 40 : 1 + random() % 5000;
    const Bytes encoded = RandomEncodedLine(random, width);
    Bytes want(width + 32);
    for (uint8_t& byte : want) byte = static_cast<uint8_t>(random());
    Bytes have = want;
    const bool expected = ModelDecode(encoded, want, width);
    ASSERT_EQ(Decode(encoded, have, width), expected)
        << "line " << i << ", width " << width << ": " << Hex(encoded);
    ASSERT_EQ(have, want) << "line " << i << ", width " << width;
    valid += expected;
  }
  EXPECT_GT(valid, 3000) << "most lines are valid";
  EXPECT_LT(valid, 5800) << "some are not";
}

// Every width up to 400 and the widths about the decoder's chunk of 2048
// pixels, lines of every kind, encoded into buffers of the bound and a
// little more (the fast paths stop short of the line's end and of the
// buffer's), then decoded, and lines of random packets decoded at the same
// widths: the module's codec and the scalar reference agree on each (Encode
// and Decode check that), and the models on each result.
TEST(CutCodec, FastAndScalarPathsAgreeNearTheMargins) {
  std::mt19937 random(4242);
  std::vector<uint32_t> widths;
  for (uint32_t width = 1; width <= 400; ++width) widths.push_back(width);
  for (uint32_t width = 2000; width <= 2100; ++width) widths.push_back(width);
  for (const uint32_t width : widths) {
    for (int kind = 0; kind < 4; ++kind) {
      SCOPED_TRACE(::testing::Message() << "width " << width << ", kind " << kind);
      const Bytes pixels =
          kind < 3 ? RandomPixels(random, width, kind) : RealisticPixels(random, width);
      const Bytes want = ModelEncode(pixels);
      for (const uint32_t extra : {0u, 1u, 16u, 17u, 143u, 144u}) {
        ASSERT_EQ(Encode(pixels, nullptr, CutEncodeBound(width) + extra), want) << "extra " << extra;
      }
      Bytes line(width + 16, 0x5A);
      ASSERT_TRUE(Decode(want, line, width));
      ASSERT_TRUE(std::equal(pixels.begin(), pixels.end(), line.begin()));

      const Bytes encoded = RandomEncodedLine(random, width);
      Bytes have(width + 16);
      for (uint8_t& byte : have) byte = static_cast<uint8_t>(random());
      Bytes model = have;
      ASSERT_EQ(Decode(encoded, have, width), ModelDecode(encoded, model, width)) << Hex(encoded);
      ASSERT_EQ(have, model);
    }
  }
}

TEST(DecodeCutLine, CountZeroIsInvalidAndReadsNothing) {
  // A count of 0 has no terminator; the byte before the buffer must not be read
  // (the sanitizer build would catch that read on this heap block).
  Bytes encoded(1, 0x00);
  Bytes line(4, '.');
  EXPECT_FALSE(DecodeCutLine(0, encoded.data(), line.data(), 4));
  EXPECT_EQ(line, Pixels("...."));
}

// The line-record walk over a file's bytes after its header: which records
// it visits (index, count, first byte) and whether it reports them whole.
struct WalkCase {
  const char* name;
  Bytes records;
  uint32_t height;
  bool whole;
  std::vector<std::string> visited;  // "index:count:first byte"
};

bool RecordVisit(void* context, const CutLineRecord& record) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%u:%02X", record.index, record.count, record.encoded[0]);
  static_cast<std::vector<std::string>*>(context)->push_back(text);
  return true;
}

class WalkCutLinesTest : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkCutLinesTest, VisitsEveryWholeRecordInOrder) {
  const WalkCase& c = GetParam();
  // An exact heap block, so that a read past its end shows in the sanitizer build.
  auto bytes = std::make_unique<uint8_t[]>(c.records.size() + 1);
  std::copy(c.records.begin(), c.records.end(), bytes.get());
  std::vector<std::string> visited;
  EXPECT_EQ(WalkCutLines(bytes.get(), c.records.size(), c.height, RecordVisit, &visited), c.whole);
  EXPECT_EQ(visited, c.visited);
}

// The same records as a file, walked through the thread's file operations,
// read as the load reads them.
TEST_P(WalkCutLinesTest, AFileWalkMeetsTheSameRecords) {
  const WalkCase& c = GetParam();
  test::MemoryFiles files;
  const test::HostSettingsBlock settings = files.Settings();
  const test::ScopedHostSettings scoped(settings.get());
  files.SetFile("records", c.records);
  const IoHandle file = files.Open("records");
  CutLineWalker lines(file);
  std::vector<std::string> visited;
  bool whole = true;
  for (uint32_t index = 0; index < c.height && whole; ++index) {
    Bytes encoded(65535);
    if (!lines.Next() || !lines.Read(encoded.data())) {
      whole = false;
    } else {
      (void)RecordVisit(&visited, CutLineRecord{index, lines.count(), encoded.data()});
    }
  }
  EXPECT_EQ(whole, c.whole);
  EXPECT_EQ(visited, c.visited);
  EXPECT_EQ(IoClose(file), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Records, WalkCutLinesTest,
    testing::Values(
        WalkCase{"TwoLines", {3, 0, 0x01, 0x41, 0x00, 4, 0, 0x82, 0x42, 0x00, 0x00}, 2, true,
                 {"0:3:01", "1:4:82"}},
        WalkCase{"BytesAfterTheLastRecordAreLeft", {1, 0, 0x00, 0xAA, 0xBB}, 1, true, {"0:1:00"}},
        WalkCase{"ZeroCountStops", {1, 0, 0x00, 0, 0, 0x00}, 2, false, {"0:1:00"}},
        WalkCase{"RecordPastTheEnd", {5, 0, 0x01, 0x41, 0x00}, 1, false, {}},
        WalkCase{"CountCutShort", {1, 0, 0x00, 0x03}, 2, false, {"0:1:00"}},
        WalkCase{"NothingAfterTheHeader", {}, 1, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WalkCutLines, AVisitorStopsTheWalk) {
  const Bytes records = {1, 0, 0x00, 1, 0, 0x80};
  int visits = 0;
  const auto stopAtOnce = [](void* context, const CutLineRecord&) {
    ++*static_cast<int*>(context);
    return false;
  };
  EXPECT_FALSE(WalkCutLines(records.data(), records.size(), 2, stopAtOnce, &visits));
  EXPECT_EQ(visits, 1);
}

}  // namespace
}  // namespace cut

// The CUT format's surface: the header check, the record reader over bytes
// and over a callback, the packet iterator against the decoder, the
// portable form against the encoder's, and the finding of each broken file
// in words.
#include "filter/cut_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "filter/cut_codec.h"
#include "bitmap/bitmap_record.h"
#include "filter/entry_points.h"
#include "platform/palette.h"
#include "runtime/result.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Bytes;
using test::CutFileFromRecords;
using test::CutFileFromRows;
using test::CutHeaderBytes;
using test::Pixels;

// A callback source that gives at most `chunk` bytes a read.
struct ChunkedSource {
  const Bytes* file;
  uint32_t chunk;
  // Offset of the next unread byte, kept between reads. One pass uses a source up, so each reader
  // needs a fresh one.
  size_t at = 0;
  static int32_t Read(void* context, uint8_t* bytes, uint32_t size) {
    auto* self = static_cast<ChunkedSource*>(context);
    // Takes the least of the space offered, the chunk and the bytes left. Asked for 6 bytes at a
    // time, a chunk of 5 over an 8-byte file gives 5, then 3, then 0; that 0 stands for the end of
    // the file, not for a failure.
    const size_t take = std::min<size_t>({size, self->chunk, self->file->size() - self->at});
    std::copy_n(self->file->begin() + static_cast<ptrdiff_t>(self->at), take, bytes);
    self->at += take;
    return static_cast<int32_t>(take);
  }
};

std::string Words(const CutFinding& finding) {
  char text[160];
  DescribeCutFinding(finding, text);
  return text;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct BrokenFile {
  const char* name;
  Bytes file;
  CutReason reason;
  uint32_t line;
  std::string words;
};

// A well-formed file and one of each thing that can be wrong with one.
std::vector<BrokenFile> BrokenFiles() {
  const Bytes good = CutFileFromRows(3, {Pixels("ABC"), Pixels("AAA"), Pixels("BBC"), Pixels("CAB")});
  const Bytes lastCut(good.begin(), good.end() - 2);
  const Bytes lastCountOnly(good.begin(), good.end() - static_cast<ptrdiff_t>(good.size() - 6 - 1));
  return {
      {"well-formed", good, CutReason::kNone, 0, "the file is a well-formed CUT file"},
      {"empty", {}, CutReason::kEmptyFile, 0, "the file is empty"},
      {"four bytes", Bytes{3, 0, 4, 0}, CutReason::kShortHeader, 0,
       "the file is 4 bytes, shorter than the 6-byte CUT header"},
      {"width 0", CutHeaderBytes(0, 4), CutReason::kZeroWidth, 0,
       "its header gives a width of 0 (0 x 4)"},
      {"height 0", CutHeaderBytes(3, 0), CutReason::kZeroHeight, 0,
       "its header gives a height of 0 (3 x 0)"},
      {"reserved word 7", Concat(CutHeaderBytes(3, 1, 7), Bytes{2, 0, 0x83, 0x41}),
       CutReason::kReservedNotZero, 0, "its header's reserved word is 7, not 0 (3 x 1)"},
      {"header alone", CutHeaderBytes(3, 4), CutReason::kHeaderAlone, 0,
       "the file is a header alone (3 x 4), without its 4 lines"},
      {"one byte of a count", lastCountOnly, CutReason::kEndsInLine, 0,
       "the file ends in line 1 of 4"},
      {"last record cut off", lastCut, CutReason::kEndsInLine, 3, "the file ends in line 4 of 4"},
      {"two lines of four", CutFileFromRecords(3, 4, {test::EncodeLine(Pixels("ABC")),
                                                      test::EncodeLine(Pixels("AAA"))}),
       CutReason::kEndsBetweenLines, 2, "the file ends after 2 of its 4 lines"},
      {"count 0", Concat(CutHeaderBytes(3, 2), Bytes{3, 0, 0x83, 0x41, 0, 0, 0}),
       CutReason::kZeroByteCount, 1, "line 2 of 2 has a byte count of 0"},
      {"too many pixels", Concat(CutHeaderBytes(3, 1), Bytes{3, 0, 0x84, 0x41, 0}),
       CutReason::kLineDoesNotDecode, 0, "line 1 of 1 does not decode"},
  };
}

TEST(CutFile, EachBrokenFileHasItsFindingAndWords) {
  for (const BrokenFile& c : BrokenFiles()) {
    SCOPED_TRACE(c.name);
    CutRecordReader overBytes{std::span<const uint8_t>(c.file)};
    const CutFinding inMemory = CheckCutFile(overBytes);
    EXPECT_EQ(CutReasonName(inMemory.reason), CutReasonName(c.reason));
    EXPECT_EQ(inMemory.line, c.line);
    EXPECT_EQ(Words(inMemory), c.words);
    // One byte a read splits the header and each count, five stops one short of the 6-byte header,
    // and 4096 takes these small files whole in one read.
    for (const uint32_t chunk : {1u, 5u, 4096u}) {
      ChunkedSource source{&c.file, chunk};
      CutRecordReader overCallback(ChunkedSource::Read, &source);
      const CutFinding streamed = CheckCutFile(overCallback);
      EXPECT_EQ(streamed.reason, inMemory.reason) << "chunks of " << chunk;
      EXPECT_EQ(Words(streamed), c.words) << "chunks of " << chunk;
    }
  }
}

// fltInfo and fltLoad, on each file, leave the finding the whole-file check
// makes, under the codes hosts have always seen. fltInfo seeks over the
// records: it sees neither a line that does not decode nor a last record
// cut off after its count (the seek may pass the end).
TEST(CutFile, TheModuleFindsWhatTheCheckFinds) {
  for (const BrokenFile& c : BrokenFiles()) {
    SCOPED_TRACE(c.name);
    test::MemoryFiles files;
    files.SetFile("in.cut", c.file);
    const test::HostSettingsBlock settings = files.Settings();
    FileInfoRecord info = test::MakeFileInfoRecord();
    InfoRequest probe = test::MakeInfoRequest(files.Open("in.cut"), &info, settings.get());
    const int32_t infoResult = fltInfo(&probe);
    const bool infoSees = c.reason != CutReason::kLineDoesNotDecode &&
                          std::string(c.name) != "last record cut off";
    // Reads as OK for a well-formed file or a fault that info cannot see, and bad format for the
    // rest, even where the load below gives another code for the same finding.
    EXPECT_EQ(infoResult, c.reason == CutReason::kNone || !infoSees ? RESULT_OK : RESULT_BAD_FORMAT);
    EXPECT_STREQ(CutReasonName(LastCutFinding().reason),
                 CutReasonName(infoSees ? c.reason : CutReason::kNone));
    EXPECT_EQ(LastCutFinding().line, infoSees ? c.line : 0);

    test::RowCollector rows(3);
    BitmapRecord bitmap{};
    LoadRequest load = rows.MakeRequest("in.cut", &bitmap, settings.get());
    const int32_t loadResult = fltLoad(&load);
    // A load that fails at a line has already stored its palette, which is the caller's, so it is
    // deleted whatever the result.
    if (bitmap.palette != 0) platform::DeleteDrawingObject(bitmap.palette);
    EXPECT_EQ(loadResult, CutReasonResult(c.reason));
    EXPECT_STREQ(CutReasonName(LastCutFinding().reason), CutReasonName(c.reason));
    EXPECT_EQ(LastCutFinding().line, c.line);
    test::ScopedHostSettings defaults(test::DefaultHostSettings().get());
  }
}

// The splitter gives the header and every record whole, whatever the
// pieces the bytes come in, and a cut-off tail as it came.
TEST(CutFile, TheSplitterGivesWholeRecordsFromPiecesOfAnySize) {
  struct Seen {
    Bytes header;
    uint32_t width = 0;
    std::vector<Bytes> records;
  };
  const auto onHeader = [](void* context, std::span<const uint8_t> header, uint32_t width) {
    auto* seen = static_cast<Seen*>(context);
    seen->header.assign(header.begin(), header.end());
    seen->width = width;
    return true;
  };
  const auto onRecord = [](void* context, std::span<const uint8_t> record) {
    static_cast<Seen*>(context)->records.emplace_back(record.begin(), record.end());
    return true;
  };
  std::mt19937 random(3030);
  for (int round = 0; round < 200; ++round) {
    std::vector<Bytes> records;
    for (uint32_t i = 0, n = random() % 6; i < n; ++i) {
      // About a third of the records are empty and the rest run from 1 to 300 bytes, so some
      // counts need their high byte. The contents are noise that need not decode: the splitter has
      // to go by the counts alone.
      Bytes record(random() % 3 == 0 ? 0 : 1 + random() % 300);
      for (uint8_t& byte : record) byte = static_cast<uint8_t>(random());
      records.push_back(record);
    }
    const Bytes whole = CutFileFromRecords(7, static_cast<uint16_t>(records.size()), records);
    // Half the rounds push the whole file; the others stop at a random byte from 0 to the full
    // size, which may fall in the header, in a count or in a record. At 0 the loop below pushes
    // nothing.
    const size_t cut = random() % 2 ? whole.size() : random() % (whole.size() + 1);
    Seen seen;
    CutRecordSplitter splitter(onHeader, onRecord, &seen);
    for (size_t at = 0; at < cut;) {
      const size_t piece = std::min<size_t>(cut - at, 1 + random() % 40);
      ASSERT_TRUE(splitter.Push(std::span<const uint8_t>(whole.data() + at, piece)));
      at += piece;
    }
    // What came out, whole parts then the tail, is what went in.
    Bytes again = seen.header;
    for (const Bytes& record : seen.records) {
      // The callback is given a record without its count, so the count is put back here from the
      // size; an empty record becomes the two bytes 0, 0.
      test::AppendLittle16(again, static_cast<uint16_t>(record.size()));
      again.insert(again.end(), record.begin(), record.end());
    }
    // Holds what no callback has been given yet: the start of an incomplete header, or an
    // incomplete record together with its count. Were that count left out, the joined bytes would
    // come up two short.
    const std::span<const uint8_t> tail = splitter.Unfinished();
    again.insert(again.end(), tail.begin(), tail.end());
    EXPECT_EQ(again, Bytes(whole.begin(), whole.begin() + cut)) << "round " << round;
    if (cut == whole.size()) {
      EXPECT_EQ(seen.records, records);
      EXPECT_EQ(seen.width, 7u);
      EXPECT_TRUE(tail.empty());
    }
  }
}

TEST(CutFile, ASourceThatFailsIsAReadFailure) {
  // A negative return is a failure, unlike the 0 that ChunkedSource gives at the end, which for an
  // empty file leads to kEmptyFile.
  CutRecordReader reader([](void*, uint8_t*, uint32_t) { return int32_t{-1}; }, nullptr);
  EXPECT_EQ(CheckCutFile(reader).reason, CutReason::kReadFailed);
}

TEST(CutFile, EveryReasonHasANameAResultAndWords) {
  // Has no upper bound of its own: a null name ends the walk, so the reasons have to be numbered
  // from 0 without gaps, or those after a gap would go unchecked.
  for (uint8_t value = 0;; ++value) {
    const auto reason = static_cast<CutReason>(value);
    if (CutReasonName(reason) == nullptr) break;
    SCOPED_TRACE(CutReasonName(reason));
    EXPECT_NE(ResultName(CutReasonResult(reason)), nullptr);
    EXPECT_FALSE(Words(CutFinding{reason}).empty());
  }
  // Words cut off to fit, with the length they need.
  char small[8];
  const CutFinding finding{CutReason::kEndsInLine, {3, 4, 0}, 3};
  // The return is the full length, 28 characters here, though the 8-byte buffer keeps only seven
  // and the closing null.
  EXPECT_EQ(DescribeCutFinding(finding, small), Words(finding).size());
  EXPECT_STREQ(small, "the fil");
}

// The packets of the worked lines, and the iterator refusing exactly what
// the decoder refuses over a random mix of valid and invalid lines.
TEST(CutFile, PacketsAreTheDecodersPackets) {
  // Packet by packet: 02 is a literal of two, 80 07 a run of no pixels that still takes its value
  // byte, 00 a literal of none, 83 43 a run of three. That makes 2 + 0 + 0 + 3 = 5 pixels, the
  // width. The final 00 ends the line by being its last byte and is not given as a packet; the 00
  // at offset 5 does not end it.
  const Bytes line = {0x02, 0x41, 0x42, 0x80, 0x07, 0x00, 0x83, 0x43, 0x00};
  CutPacketIterator packets(line, 5);
  std::vector<std::pair<CutPacketKind, uint32_t>> seen;
  CutPacket packet{};
  while (packets.Next(&packet)) seen.emplace_back(packet.kind, packet.offset);
  EXPECT_TRUE(packets.valid());
  EXPECT_EQ(seen, (std::vector<std::pair<CutPacketKind, uint32_t>>{{CutPacketKind::kLiteral, 0},
                                                                  {CutPacketKind::kEmptyRun, 3},
                                                                  {CutPacketKind::kEmpty, 5},
                                                                  {CutPacketKind::kRun, 6}}));
  std::mt19937 random(30);
  int valid = 0;
  for (int round = 0; round < 4000; ++round) {
    const uint32_t width = random() % 20;
    Bytes encoded(1 + random() % 12);
    // A quarter of the bytes are held to 0 through 3, which makes short literals and empty packets
    // common, and half the lines then get 00 or 80 set as their last byte, so that enough of them
    // decode.
    for (uint8_t& byte : encoded) byte = static_cast<uint8_t>(random() % 4 == 0 ? random() % 4 : random());
    if (random() % 2) encoded.back() = random() % 2 ? 0x00 : 0x80;
    Bytes decoded(width);
    const bool decodes = DecodeCutLine(static_cast<uint32_t>(encoded.size()), encoded.data(),
                                       decoded.data(), width);
    CutPacketIterator walk(encoded, width);
    while (walk.Next(&packet)) {
    }
    EXPECT_EQ(walk.valid(), decodes) << "round " << round;
    valid += decodes;
  }
  // Both answers have to have been compared: more than 200 lines decoded, and more than 400 of the
  // 4000 were refused.
  EXPECT_GT(valid, 200);
  EXPECT_LT(valid, 3600);
}

// The portable encode is the module's encode less the empty packet before
// the terminator, as PortableCutLineCount finds it; both decode alike.
TEST(CutFile, ThePortableFormDropsOnlyTheEmptyPacketBeforeTheTerminator) {
  const Bytes abbb = Pixels("ABBB");
  Bytes encoded(CutEncodeBound(4));
  uint32_t count = 0;
  ASSERT_TRUE(EncodeCutLine(4, abbb.data(), encoded.data(), CutEncodeBound(4), &count,
                            CutLineForm::kPortable));
  EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + count), (Bytes{0x01, 0x41, 0x83, 0x42, 0x00}));

  std::mt19937 random(27);
  int shortened = 0;
  for (int round = 0; round < 3000; ++round) {
    const uint32_t width = 1 + random() % 300;
    Bytes pixels(width);
    const uint32_t colours = 1 + random() % 3;
    for (uint8_t& pixel : pixels) pixel = static_cast<uint8_t>(random() % colours);
    const uint32_t capacity = CutEncodeBound(width);
    Bytes module(capacity), portable(capacity), scalar(capacity);
    uint32_t moduleCount = 0, portableCount = 0, scalarCount = 0;
    ASSERT_TRUE(EncodeCutLine(width, pixels.data(), module.data(), capacity, &moduleCount));
    ASSERT_TRUE(EncodeCutLine(width, pixels.data(), portable.data(), capacity, &portableCount,
                              CutLineForm::kPortable));
    ASSERT_TRUE(EncodeCutLineScalar(width, pixels.data(), scalar.data(), capacity, &scalarCount,
                                    CutLineForm::kPortable));
    // Compares the buffers to their full capacity, not just the encoded part. Each began as zeros,
    // so a byte that one encoder alone wrote past its count would show too.
    EXPECT_EQ(portable, scalar);
    EXPECT_EQ(portableCount, scalarCount);
    const std::span<const uint8_t> record(module.data(), moduleCount);
    ASSERT_EQ(PortableCutLineCount(record, width), portableCount) << "round " << round;
    if (portableCount < moduleCount) {
      ++shortened;
      // The empty packet is the byte just before the terminator: copy up to it, skip it and put
      // the terminator back, one byte less in all.
      Bytes dropped(module.begin(), module.begin() + moduleCount - 2);
      dropped.push_back(module[moduleCount - 1]);
      EXPECT_EQ(Bytes(portable.begin(), portable.begin() + portableCount), dropped);
    }
    // The pixels are 0, 1 or 2, so a position the decoder left at 0xEE cannot pass for a right
    // one.
    Bytes decoded(width, 0xEE);
    ASSERT_TRUE(DecodeCutLine(portableCount, portable.data(), decoded.data(), width));
    EXPECT_EQ(decoded, pixels);
  }
  EXPECT_GT(shortened, 300);
}

TEST(CutFile, AnEmptyPacketThatIsNotBeforeTheTerminatorStays) {
  // A 0 before the last byte is not enough to drop. In 82 00 00 it is the run's value and in 02 41
  // 00 00 the literal's second pixel. 83 41 00 00 makes three pixels in a width of 2, so its count
  // comes back unchanged. Only 82 41 00 80 goes from 4 to 3, here with 80 as its terminator.
  const struct {
    const char* name;
    Bytes record;
    uint32_t width;
    uint32_t want;
  } cases[] = {
      {"a run's value of 0", {0x82, 0x00, 0x00}, 2, 3},
      {"a literal's last byte 0", {0x02, 0x41, 0x00, 0x00}, 2, 4},
      {"a line that does not decode", {0x83, 0x41, 0x00, 0x00}, 2, 4},
      {"an empty packet before the terminator", {0x82, 0x41, 0x00, 0x80}, 2, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortableCutLineCount(c.record, c.width), c.want) << c.name;
  }
}

}  // namespace
}  // namespace cut

// ProbeCutFile: the header check and the walk over the line records, through
// host file operations.
#include <gtest/gtest.h>

#include "filter/cut_codec.h"
#include "filter/cut_file.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Bytes;
using test::CutFileFromRecords;
using test::CutHeaderBytes;
using test::IoOperation;

// One file and the answer expected for it. The walk flag says whether the line records are
// followed or the header alone is judged. The name becomes part of the test's name, so it may hold
// no spaces.
struct ProbeCase {
  const char* name;
  Bytes file;
  bool walk;
  bool accepted;
};

// The first argument is a copy, so a good file can be given a damaged tail without being changed
// itself.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One encoded line of one pixel: 0x01 announces one literal byte, 0x41 is that pixel and 0x00 ends
// the line.
const Bytes kLine = {0x01, 0x41, 0x00};

class ProbeCutFileCase : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeCutFileCase, AcceptsOrRejects) {
  const ProbeCase& c = GetParam();
  test::MemoryFiles files;
  files.SetFile("f.cut", c.file);
  const test::HostSettingsBlock settings = files.Settings();
  test::ScopedHostSettings scoped(settings.get());
  const IoHandle handle = files.Open("f.cut");
  CutHeader header{};
  EXPECT_EQ(ProbeCutFile(handle, &header, c.walk), c.accepted);
  EXPECT_EQ(files.CallCount(IoOperation::kClose), 0) << "the probe leaves the handle open";
}

// The walk goes by each record's count and skips its bytes, so a count that is zero, missing or
// cut in half fails it. What the bytes say does not matter: a line ending in 0x07 passes. In
// "LastLineBytesMissing" nothing follows the count of 5, and the file is still accepted. Without
// the walk the six header bytes alone decide.
INSTANTIATE_TEST_SUITE_P(
    Files, ProbeCutFileCase,
    ::testing::Values(
        ProbeCase{"Valid", CutFileFromRecords(1, 2, {kLine, kLine}), true, true},
        ProbeCase{"ShorterThanHeader", Bytes{1, 0, 1, 0, 0}, false, false},
        ProbeCase{"Empty", Bytes{}, false, false},
        ProbeCase{"ZeroWidth", CutFileFromRecords(0, 5, {}), false, false},
        ProbeCase{"ZeroHeight", CutFileFromRecords(5, 0, {}), false, false},
        ProbeCase{"ReservedNotZero", CutFileFromRecords(5, 5, {}, 1), false, false},
        ProbeCase{"HeaderOnlyWithoutWalk", CutHeaderBytes(1, 1), false, true},
        ProbeCase{"EndsAfterHeader", CutHeaderBytes(1, 1), true, false},
        ProbeCase{"ZeroCount", CutFileFromRecords(1, 2, {kLine, {}}), true, false},
        ProbeCase{"EndsOneByteIntoACount", Concat(CutFileFromRecords(1, 2, {kLine}), {0x03}),
                  true, false},
        ProbeCase{"FewerRecordsThanLines", CutFileFromRecords(1, 3, {kLine, kLine}), true, false},
        ProbeCase{"LastLineBytesMissing", Concat(CutHeaderBytes(4, 1), {0x05, 0x00}), true, true},
        ProbeCase{"TerminatorsAreNotChecked", CutFileFromRecords(1, 1, {{0x01, 0x41, 0x07}}),
                  true, true}),
    [](const auto& info) { return std::string(info.param.name); });

class ProbeCutFileTest : public ::testing::Test {
 protected:
  // Declared in the order of use: the settings come from the files, and the scope installs the
  // settings.
  test::MemoryFiles files;
  test::HostSettingsBlock settings = files.Settings();
  test::ScopedHostSettings scoped{settings.get()};
};

TEST_F(ProbeCutFileTest, ReadsTheHeaderFromTheStartWhereverTheHandleStands) {
  files.SetFile("f.cut", CutFileFromRecords(300, 2, {kLine, kLine}));
  const IoHandle handle = files.Open("f.cut");
  // Moves to the end of the file: 6 header bytes and two records of 2 + 3 bytes make 16. A probe
  // that read on from here would find no header. The width of 300 needs both bytes of its word,
  // and the one-pixel lines do no harm because the walk does not decode them.
  ASSERT_EQ(files.SeekCallback(handle, 0, 2, files.Callbacks().userData), 16);
  CutHeader header{};
  ASSERT_TRUE(ProbeCutFile(handle, &header, true));
  EXPECT_EQ(header.width, 300);
  EXPECT_EQ(header.height, 2);
  EXPECT_EQ(header.reserved, 0);
}

TEST_F(ProbeCutFileTest, NoHandleIsNoFile) {
  CutHeader header{};
  EXPECT_FALSE(ProbeCutFile(-1, &header, false));
  EXPECT_FALSE(ProbeCutFile(0, &header, false));
  // Neither value may reach a host operation, not even a seek.
  EXPECT_TRUE(files.Calls().empty());
}

TEST_F(ProbeCutFileTest, FailingReadsAndSeeksFailTheWalk) {
  files.SetFile("f.cut", CutFileFromRecords(1, 2, {kLine, kLine}));
  CutHeader header{};
  files.FailFrom(IoOperation::kRead, 2);  // header and first count read, then failure
  EXPECT_FALSE(ProbeCutFile(files.Open("f.cut"), &header, true));
  files.ClearFailures();
  // Skipping a record cannot end at the start of the file, so a position of 0 is a failure there
  // although it is not negative.
  files.FailFrom(IoOperation::kSeek, 1, 0);  // the seek to the start, then position 0
  EXPECT_FALSE(ProbeCutFile(files.Open("f.cut"), &header, true));
  files.ClearFailures();
  // The same file passes once nothing fails, so the two refusals above came from the failures.
  EXPECT_TRUE(ProbeCutFile(files.Open("f.cut"), &header, true));
}

// A file of more than 2 GiB: its positions past 2^31, returned in the seek's
// 32-bit result, read as negative numbers. The walk accepts them; -1 stays
// a failure.
int32_t CUT_CDECL SeekPastTwoGibibytes(IoHandle handle, int32_t offset, int32_t origin,
                                       HostWord userData) {
  const int32_t position = test::MemoryFiles::SeekCallback(handle, offset, origin, userData);
  // A failure and the rewind to the start keep their plain results, -1 and 0.
  if (position == -1 || (origin == IO_SEEK_SET && offset == 0)) return position;
  // Only the reported position is shifted; the file itself stays small. After the first record it
  // is 11, reported as 0x8000000B, which reads as -2147483637. The sum is made unsigned because a
  // signed one could overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(position) + 0x80000000u);
}

TEST(ProbeCutFileLarge, PositionsPastTwoGibibytesAreNoFailure) {
  test::MemoryFiles files;
  files.SetFile("f.cut", CutFileFromRecords(1, 2, {kLine, kLine}));
  IoCallbacks io = files.Callbacks();
  io.seek = &SeekPastTwoGibibytes;
  const test::HostSettingsBlock settings = test::MakeHostSettings(io);
  test::ScopedHostSettings scoped(settings.get());
  CutHeader header{};
  EXPECT_TRUE(ProbeCutFile(files.Open("f.cut"), &header, true));
  // The replaced seek hands -1 on unshifted, so the probe can still tell it from a large position.
  files.FailFrom(IoOperation::kSeek, 1);  // the seek to the start, then -1
  EXPECT_FALSE(ProbeCutFile(files.Open("f.cut"), &header, true));
}

}  // namespace
}  // namespace cut

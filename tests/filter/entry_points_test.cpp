// fltInfo, the null-request guards of the three entries, and DllMain's
// attach counting.
#include "filter/entry_points.h"

#include <gtest/gtest.h>

#include "runtime/result.h"
#include "runtime/file_io.h"
#include "runtime/thread_registry.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Bytes;
using test::CutFileFromRecords;
using test::CutFileFromRows;
using test::IoOperation;
using test::Pixels;

// One encoded line: the count byte 0x01 announces one literal pixel, 0x41 is that pixel and 0x00
// ends the line.
const Bytes kLine = {0x01, 0x41, 0x00};

// Member order matters: `settings` is built from `files`, so `files` has to be declared first.
// `request` is a member rather than a local of Info so that a test can still check its host bytes
// after the call.
class FltInfoTest : public ::testing::Test {
 protected:
  // fltInfo on `file` through host operations; the handle is opened as a host would.
  int32_t Info(const Bytes& file, FileInfoRecord* info) {
    files.SetFile("image.cut", file);
    request = test::MakeInfoRequest(files.Open("image.cut"), info, settings.get());
    return fltInfo(&request);
  }

  test::MemoryFiles files;
  test::HostSettingsBlock settings = files.Settings();
  test::ScopedHostSettings restore{nullptr};  // puts the defaults back afterwards
  InfoRequest request{};
};

// The width is already a multiple of four, so no padding is added and the image size is 640 * 480
// = 307200.
TEST_F(FltInfoTest, Fills640By480) {
  FileInfoRecord info = test::MakeFileInfoRecord();
  const std::vector<Bytes> rows(480, Bytes(640, 7));
  ASSERT_EQ(Info(CutFileFromRows(640, rows), &info), RESULT_OK);
  EXPECT_EQ(info.format, 108u);
  EXPECT_EQ(info.width, 640u);
  EXPECT_EQ(info.height, 480u);
  EXPECT_EQ(info.bitsPerPixel, 8u);
  EXPECT_EQ(info.imageSize, 307200u);
  EXPECT_EQ(info.byte40, 0);
  EXPECT_EQ(info.word60, 0u);
  EXPECT_EQ(info.word64, 0u);
  EXPECT_TRUE(test::HostBytesIntact(info));
  EXPECT_TRUE(test::HostBytesIntact(request));
  EXPECT_TRUE(test::HostBytesIntact(settings));
  EXPECT_EQ(files.OpenHandleCount(), 1) << "the host's handle stays open";
  EXPECT_EQ(files.CallCount(IoOperation::kClose), 0);
  EXPECT_TRUE(files.AllCallsOn(std::this_thread::get_id()));
}

TEST_F(FltInfoTest, PadsRowsToFourBytes) {
  struct Case {
    uint16_t width, height;
    uint32_t imageSize;
  };
  // Each row is rounded up to four bytes, then multiplied by the height: 3 becomes 4 and 4 * 2 =
  // 8, while 5 becomes 8. The largest case is 4294901760, which fits uint32_t but not int, hence
  // the unsigned factors.
  for (const Case& c : {Case{3, 2, 8}, Case{1, 1, 4}, Case{4, 3, 12}, Case{5, 1, 8},
                        Case{65535, 65535, 65536u * 65535u}}) {
    FileInfoRecord info = test::MakeFileInfoRecord();
    // The same one-pixel line serves every width, and the call still succeeds, because fltInfo
    // steps over lines by their byte counts and does not decode them.
    std::vector<Bytes> records(c.height, kLine);
    ASSERT_EQ(Info(CutFileFromRecords(c.width, c.height, records), &info), RESULT_OK);
    EXPECT_EQ(info.imageSize, c.imageSize) << c.width << " x " << c.height;
  }
}

TEST_F(FltInfoTest, InvalidFilesLeaveInfoUntouched) {
  // This local array hides the fixture's `files`; Info still stores each case in the member.
  const Bytes files[] = {
      CutFileFromRecords(0, 1, {kLine}),      // zero width
      CutFileFromRecords(1, 0, {}),           // zero height
      CutFileFromRecords(1, 1, {kLine}, 1),   // reserved word
      CutFileFromRecords(1, 2, {kLine}),      // walk ends before a count
      CutFileFromRecords(1, 2, {kLine, {}}),  // zero count
      Bytes{1, 0},                            // short header
  };
  for (const Bytes& file : files) {
    FileInfoRecord info = test::MakeFileInfoRecord();
    EXPECT_EQ(Info(file, &info), RESULT_BAD_FORMAT);
    EXPECT_TRUE(test::Untouched(info));
    EXPECT_TRUE(test::HostBytesIntact(request));
  }
}

TEST_F(FltInfoTest, UsesTheHostOperationsItIsGiven) {
  FileInfoRecord info = test::MakeFileInfoRecord();
  ASSERT_EQ(Info(CutFileFromRecords(2, 2, {kLine, kLine}), &info), RESULT_OK);
  EXPECT_EQ(files.CallCount(IoOperation::kOpen), 1);  // the host's own open
  // The reads are one of 6 bytes and two of 2 bytes; pixel data is skipped by seeking, so it adds
  // no reads.
  EXPECT_EQ(files.CallCount(IoOperation::kRead), 3);  // header and two counts
  EXPECT_EQ(files.CallCount(IoOperation::kSeek), 3);  // to the start and over two lines
  // The operations stay in the thread's record after the call.
  EXPECT_EQ(GetThreadSettings()->io.read, &test::MemoryFiles::ReadCallback);
}

TEST_F(FltInfoTest, NullPointersAreBadParameters) {
  EXPECT_EQ(fltInfo(nullptr), RESULT_BAD_PARAMETER);
  // Here the request itself is valid and only its info pointer is null.
  EXPECT_EQ(Info(CutFileFromRecords(1, 1, {kLine}), nullptr), RESULT_BAD_PARAMETER);
  EXPECT_EQ(fltLoad(nullptr), RESULT_BAD_PARAMETER);
  EXPECT_EQ(fltSave(nullptr), RESULT_BAD_PARAMETER);
}

// The test runs on its own thread because earlier tests may have left a settings record on the
// main one, and a null settings pointer would then pick up that record instead of the defaults.
TEST(FltInfoDefaults, NullSettingsOnAFreshThreadUseTheDefaultOperations) {
  test::TempDirectory directory;
  const std::string path = directory.File("fresh.cut");
  test::WriteWholeFile(path, CutFileFromRows(3, {Pixels("ABC"), Pixels("AAA")}));
  test::RunOnNewThread([&] {
    ASSERT_EQ(GetThreadSettings(), nullptr) << "a fresh thread has no record yet";
    // The handle has to come from the default open, since the default read and seek will be used
    // on it.
    const IoHandle handle = DefaultOpen(path.c_str(), IO_OPEN_READ, IO_PERMIT_READ, 0);
    ASSERT_NE(handle, -1);
    FileInfoRecord info = test::MakeFileInfoRecord();
    InfoRequest request = test::MakeInfoRequest(handle, &info, nullptr);
    EXPECT_EQ(fltInfo(&request), RESULT_OK);
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.imageSize, 8u);
    const ThreadSettings* record = GetThreadSettings();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->io.open, &DefaultOpen);
    EXPECT_EQ(record->defaultBitmapSetting, 7u);
    EXPECT_EQ(record->defaultXResolution, 150);
    EXPECT_EQ(record->defaultYResolution, 150);
    // fltInfo leaves the handle open, so closing it falls to the test.
    EXPECT_EQ(DefaultClose(handle, 0), 0);
  });
}

// The reasons are the Windows ones: 1 is process attach, 0 process detach, 2 thread attach and 3
// thread detach. Only the process reasons move the count.
TEST(DllMain, CountsAttachesAndTearsDownAtTheLastDetach) {
  // The process may already hold attaches, so counts are compared with this starting value, and
  // teardown is checked only when it is 0.
  const int32_t before = AttachCount();
  for (uint32_t reason : {2u, 3u}) EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1);
  EXPECT_EQ(AttachCount(), before);

  EXPECT_EQ(DllMain(nullptr, 1, nullptr), 1);
  EXPECT_EQ(DllMain(nullptr, 1, nullptr), 1);
  EXPECT_EQ(AttachCount(), before + 2);
  ASSERT_TRUE(EnsureThreadSettings());
  // The second record outlives the thread that made it, which is why at least two are live below.
  test::RunOnNewThread([] { ASSERT_TRUE(EnsureThreadSettings()); });
  const int32_t live = LiveThreadSettingsCount();
  EXPECT_GE(live, 2);

  EXPECT_EQ(DllMain(nullptr, 0, nullptr), 1);
  EXPECT_EQ(AttachCount(), before + 1);
  if (before == 0) {
    EXPECT_EQ(LiveThreadSettingsCount(), live) << "records live until the last detach";
    for (uint32_t reason : {2u, 3u}) EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1);
    EXPECT_EQ(LiveThreadSettingsCount(), live) << "thread detach destroys nothing";
  }
  EXPECT_EQ(DllMain(nullptr, 0, nullptr), 1);
  EXPECT_EQ(AttachCount(), before);
  if (before == 0) {
    EXPECT_EQ(LiveThreadSettingsCount(), 0);
    EXPECT_EQ(RegistryClientCount(), 0);
    EXPECT_EQ(GetThreadSettings(), nullptr);
  }
  // The next call on the thread starts afresh.
  EXPECT_EQ(GetDefaultXResolution(), 150);
  EXPECT_EQ(LiveThreadSettingsCount() >= 1, true);
}

}  // namespace
}  // namespace cut

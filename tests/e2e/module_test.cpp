// The entry points of the built module, loaded at run time as a host loads
// it: by name on Linux, by ordinal on Windows.
#include <gtest/gtest.h>

#include "filter/entry_points.h"
#include "runtime/result.h"
#include "platform/dynamic_module.h"
#include "runtime/file_io.h"
#include "tests/e2e/module_suite.h"
#include "tests/support/test_host.h"

namespace cut {
namespace {

using test::Bytes;
using test::Pixels;

// Calls the built module through its exported functions, mostly `info`, and checks the result
// code, the record it fills and the bytes that belong to the host. The module reaches files in two
// ways: null settings leave the calling thread on its default operations, while a settings block
// brings in those of a MemoryFiles. The module keeps this choice per thread, so the tests that
// open files make their calls on new threads. The test opens the file and passes the handle in a
// request that also points at the record, so both must stay alive during the call.
class ModuleTest : public test::ModuleSuite {};

Bytes Image640x480() { return test::CutFileFromRows(640, std::vector<Bytes>(480, Bytes(640, 9))); }

TEST_F(ModuleTest, ExportsItsFourEntryPoints) {
  EXPECT_NE(theModule.dllMain, nullptr);
  EXPECT_NE(theModule.load, nullptr);
  EXPECT_NE(theModule.save, nullptr);
  // A null request is answered with a result code, so these calls need neither a file nor host
  // settings.
  EXPECT_EQ(theModule.load(nullptr), RESULT_BAD_PARAMETER);
  EXPECT_EQ(theModule.save(nullptr), RESULT_BAD_PARAMETER);
  EXPECT_EQ(theModule.info(nullptr), RESULT_BAD_PARAMETER);
}

TEST_F(ModuleTest, InfoThroughTheDefaultOperations) {
  test::TempDirectory directory;
  const std::string good = directory.File("good.cut");
  const std::string bad = directory.File("bad.cut");
  test::WriteWholeFile(good, Image640x480());
  // One line record is supplied for an image of two lines, so a walk over the records runs out
  // before the second line.
  test::WriteWholeFile(bad, test::CutFileFromRecords(4, 2, {{0x01, 0x41, 0x00}}));

  // A fresh thread: the module's record for it starts with the defaults.
  test::RunOnNewThread([&] {
    const IoHandle handle = DefaultOpen(good.c_str(), IO_OPEN_READ, IO_PERMIT_READ, 0);
    // A failed ASSERT here returns from the lambda, not from the test body, which then carries on
    // after RunOnNewThread.
    ASSERT_NE(handle, -1);
    FileInfoRecord record = test::MakeFileInfoRecord();
    InfoRequest request = test::MakeInfoRequest(handle, &record, nullptr);
    EXPECT_EQ(theModule.info(&request), RESULT_OK);
    EXPECT_EQ(record.format, 108u);
    EXPECT_EQ(record.width, 640u);
    EXPECT_EQ(record.height, 480u);
    EXPECT_EQ(record.bitsPerPixel, 8u);
    EXPECT_EQ(record.imageSize, 307200u);
    EXPECT_TRUE(test::HostBytesIntact(record));
    EXPECT_TRUE(test::HostBytesIntact(request));
    EXPECT_EQ(DefaultClose(handle, 0), 0) << "the module leaves the handle open";

    const IoHandle badHandle = DefaultOpen(bad.c_str(), IO_OPEN_READ, IO_PERMIT_READ, 0);
    ASSERT_NE(badHandle, -1);
    // A refused file must leave the record as MakeFileInfoRecord made it, so a host cannot mistake
    // half-filled fields for an answer.
    FileInfoRecord untouched = test::MakeFileInfoRecord();
    request = test::MakeInfoRequest(badHandle, &untouched, nullptr);
    EXPECT_EQ(theModule.info(&request), RESULT_BAD_FORMAT);
    EXPECT_TRUE(test::Untouched(untouched));
    EXPECT_EQ(DefaultClose(badHandle, 0), 0);
  });
}

TEST_F(ModuleTest, InfoThroughHostOperations) {
  test::MemoryFiles files;
  files.SetFile("small.cut", test::CutFileFromRows(3, {Pixels("ABC"), Pixels("BBB")}));
  files.SetFile("bad.cut", test::CutFileFromRecords(3, 1, {{0x01, 0x41, 0x00}}, 1));
  const test::HostSettingsBlock settings = files.Settings();
  test::RunOnNewThread([&] {
    FileInfoRecord record = test::MakeFileInfoRecord();
    InfoRequest request = test::MakeInfoRequest(files.Open("small.cut"), &record, settings.get());
    EXPECT_EQ(theModule.info(&request), RESULT_OK);
    EXPECT_EQ(record.width, 3u);
    EXPECT_EQ(record.height, 2u);
    // Rows count as padded to a multiple of 4 bytes: 3 pixels take 4, and two rows give 8, not 6.
    // A row of 640 needs no padding, hence the plain 640 * 480 = 307200 above.
    EXPECT_EQ(record.imageSize, 8u);
    EXPECT_TRUE(test::HostBytesIntact(record));
    EXPECT_TRUE(test::HostBytesIntact(request));
    EXPECT_TRUE(test::HostBytesIntact(settings));

    FileInfoRecord untouched = test::MakeFileInfoRecord();
    request = test::MakeInfoRequest(files.Open("bad.cut"), &untouched, settings.get());
    EXPECT_EQ(theModule.info(&request), RESULT_BAD_FORMAT);
    EXPECT_TRUE(test::Untouched(untouched));
    // The id is taken inside the lambda, so it is that of the thread calling the module; a read
    // handed to another thread would fail here.
    EXPECT_TRUE(files.AllCallsOn(std::this_thread::get_id()));
  });
  EXPECT_GE(files.CallCount(test::IoOperation::kRead), 4);
}

TEST_F(ModuleTest, ConcurrentThreadsUseTheirOwnOperations) {
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<test::MemoryFiles>> files;
  std::vector<std::thread> threads;
  std::vector<std::thread::id> owners(kThreads);
  // Sized before the threads start, so each thread writes its own element and no lock is needed.
  std::vector<int32_t> results(kThreads, 0), widths(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    files.push_back(std::make_unique<test::MemoryFiles>());
    // Widths run from 10 to 13, one per thread, so a call that read another thread's file would
    // report the wrong width.
    files[t]->SetFile("t.cut", test::CutFileFromRows(
                                   static_cast<uint16_t>(10 + t),
                                   std::vector<Bytes>(50, Bytes(10 + t, static_cast<uint8_t>(t)))));
  }
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      owners[t] = std::this_thread::get_id();
      const test::HostSettingsBlock settings = files[t]->Settings();
      for (int round = 0; round < 20; ++round) {
        FileInfoRecord record = test::MakeFileInfoRecord();
        InfoRequest request = test::MakeInfoRequest(files[t]->Open("t.cut"), &record,
                                                    settings.get());
        results[t] = theModule.info(&request);
        widths[t] = static_cast<int32_t>(record.width);
        // Stopping at the first failure keeps its code in `results`, where a later successful
        // round would overwrite it.
        if (results[t] != RESULT_OK) return;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(results[t], RESULT_OK) << t;
    EXPECT_EQ(widths[t], 10 + t) << t;
    EXPECT_TRUE(files[t]->AllCallsOn(owners[t])) << t;
  }
}

}  // namespace
}  // namespace cut

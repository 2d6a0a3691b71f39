// Per-thread settings records: defaults, the host's block, isolation between
// threads, the progress slot, the fallback record and teardown.
#include "runtime/settings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "runtime/file_io.h"
#include "runtime/hot_key_class.h"
#include "runtime/thread_registry.h"
#include "tests/support/test_host.h"
#include "runtime/test_switches.h"

namespace cut {
namespace {

// Checks how the per-thread settings record is created, filled, read and torn down. Most bodies
// run on a new thread, because a record belongs to one thread and a new thread starts without one.
// GetThreadSettings only looks a record up, while getters such as GetDefaultXResolution create it
// on demand, so the order of calls within a test matters. The two progress callbacks serve as
// distinct addresses to store and compare.
int32_t CUT_CDECL ProgressA(int32_t, cut::HostWord) { return 1; }
int32_t CUT_CDECL ProgressB(int32_t, cut::HostWord) { return 1; }

TEST(ThreadSettings, AFreshThreadGetsTheDefaults) {
  test::RunOnNewThread([] {
    // The lookup must come first: it finds nothing and creates nothing, whereas the getter after
    // it creates the record that the remaining checks read.
    EXPECT_EQ(GetThreadSettings(), nullptr);
    EXPECT_EQ(GetDefaultBitmapSetting(), 7u);
    const ThreadSettings* record = GetThreadSettings();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->unused, 0u);
    EXPECT_EQ(record->io.open, &DefaultOpen);
    EXPECT_EQ(record->io.read, &DefaultRead);
    EXPECT_EQ(record->io.write, &DefaultWrite);
    EXPECT_EQ(record->io.seek, &DefaultSeek);
    EXPECT_EQ(record->io.close, &DefaultClose);
    EXPECT_EQ(record->io.userData, 0u);
    EXPECT_EQ(GetDefaultXResolution(), 150);
    EXPECT_EQ(GetDefaultYResolution(), 150);
    EXPECT_EQ(record->progressCallback, nullptr);
    EXPECT_EQ(record->hotKeyVirtualKey, 0u);
    EXPECT_EQ(record->hotKeyCallback, nullptr);
  });
}

TEST(ThreadSettings, EnsuringTwiceKeepsOneRecord) {
  test::RunOnNewThread([] {
    // Records of earlier tests may still be alive, so the count is compared with its value at the
    // start: two calls add one record, not two.
    const int32_t live = LiveThreadSettingsCount();
    ASSERT_TRUE(EnsureThreadSettings());
    ThreadSettings* first = GetThreadSettings();
    ASSERT_TRUE(EnsureThreadSettings());
    EXPECT_EQ(GetThreadSettings(), first);
    EXPECT_EQ(LiveThreadSettingsCount(), live + 1);
  });
}

TEST(ThreadSettings, ApplyHostSettingsCopiesWordsOneToNineOnly) {
  test::RunOnNewThread([] {
    test::MemoryFiles files;
    const test::HostSettingsBlock block = files.Settings(3, 72, 96);
    // The progress slot and the hot-key word lie outside the copied range. They are set before the
    // block is applied, so that a copy running too far would change them.
    SetProgressCallback(&ProgressA, 9);
    ThreadSettings* record = CurrentThreadSettings();
    record->hotKeyWord = 44;
    ApplyHostSettings(block.get());
    // Words 1 to 9 (bytes 4 to 40 of the 32-bit layout) stand at the same
    // offsets in both records.
    constexpr size_t kFrom = offsetof(ThreadSettings, io);
    // The end is exclusive: the offset of the last copied field plus its 4 bytes. In the 32-bit
    // layout the comparison covers 40 - 4 = 36 bytes, which is nine words.
    constexpr size_t kTo = offsetof(ThreadSettings, defaultYResolution) + 4;
    // One pair of offsets is used for both records below, which is valid only while the two
    // layouts agree at both ends.
    static_assert(kFrom == offsetof(HostSettings, io) &&
                  kTo == offsetof(HostSettings, defaultYResolution) + 4);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(record) + kFrom,
                          reinterpret_cast<const uint8_t*>(block.get()) + kFrom, kTo - kFrom), 0);
    EXPECT_EQ(record->unused, 0u);
    EXPECT_EQ(record->progressCallback, &ProgressA);
    EXPECT_EQ(record->progressUserData, 9u);
    EXPECT_EQ(record->hotKeyWord, 44u);
    EXPECT_EQ(GetDefaultBitmapSetting(), 3u);
    EXPECT_EQ(GetDefaultXResolution(), 72);
    EXPECT_EQ(GetDefaultYResolution(), 96);
    EXPECT_TRUE(test::HostBytesIntact(block));

    ApplyHostSettings(nullptr);  // leaves the record as it is
    EXPECT_EQ(GetDefaultXResolution(), 72);
  });
}

TEST(ThreadSettings, HostSettingsOnAFreshThreadCreateTheRecord) {
  test::RunOnNewThread([] {
    test::MemoryFiles files;
    const test::HostSettingsBlock block = files.Settings(1, 2, 3);
    // With no record beforehand, the one found afterwards can only have been made by
    // ApplyHostSettings.
    ASSERT_EQ(GetThreadSettings(), nullptr);
    ApplyHostSettings(block.get());
    ASSERT_NE(GetThreadSettings(), nullptr);
    // The word is the address of this MemoryFiles object, so a match shows that the block's
    // contents reached the new record.
    EXPECT_EQ(GetThreadSettings()->io.userData, files.Callbacks().userData);
  });
}

TEST(ThreadSettings, ThreadsNeverSeeEachOthersOperations) {
  test::MemoryFiles filesA;
  filesA.SetFile("only-in-a", test::Pixels("x"));
  const test::HostSettingsBlock blockA = filesA.Settings(5, 300, 300);
  std::thread::id threadA;
  // Starts as a failed open, so the check after the thread cannot pass unless the open succeeded.
  IoHandle handleA = -1;
  test::RunOnNewThread([&] {
    threadA = std::this_thread::get_id();
    ApplyHostSettings(blockA.get());
    handleA = IoOpen("only-in-a", IO_OPEN_READ, IO_PERMIT_READ);
    uint8_t byte = 0;
    EXPECT_EQ(IoRead(handleA, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(IoClose(handleA), 0);
  });
  EXPECT_GE(handleA, 0x100);
  test::RunOnNewThread([&] {
    // Thread B keeps its own defaults: the default open knows no such file.
    EXPECT_EQ(GetDefaultXResolution(), 150);
    EXPECT_EQ(CurrentThreadSettings()->io.open, &DefaultOpen);
    EXPECT_EQ(IoOpen("only-in-a", IO_OPEN_READ, IO_PERMIT_READ), -1);
  });
  // One open in total: thread B's attempt on the same name must not have reached filesA, and every
  // call recorded there carries thread A's id.
  EXPECT_EQ(filesA.CallCount(test::IoOperation::kOpen), 1);
  EXPECT_TRUE(filesA.AllCallsOn(threadA));
}

TEST(ThreadSettings, ProgressSlot) {
  test::RunOnNewThread([] {
    // The 77 makes the next check meaningful: the getter has to write 0 to the word even when no
    // callback is set.
    cut::HostWord word = 77;
    EXPECT_EQ(GetProgressCallback(&word), nullptr);
    EXPECT_EQ(word, 0u);
    // The setter returns the callback it replaces: null the first time, then ProgressA.
    EXPECT_EQ(SetProgressCallback(&ProgressA, 4), nullptr);
    EXPECT_EQ(SetProgressCallback(&ProgressB, 5), &ProgressA);
    EXPECT_EQ(GetProgressCallback(&word), &ProgressB);
    EXPECT_EQ(word, 5u);
    EXPECT_EQ(GetProgressCallback(nullptr), &ProgressB);
  });
}

TEST(ThreadSettings, WorkerThreadsAreOnePerDefaultKeptPerThreadAndBrought1To64) {
  test::RunOnNewThread([] {
    EXPECT_EQ(GetWorkerThreads(), 1);
    EXPECT_EQ(SetWorkerThreads(6), 1);
    EXPECT_EQ(GetWorkerThreads(), 6);
    test::RunOnNewThread([] { EXPECT_EQ(GetWorkerThreads(), 1); });  // another thread's own
    // The setter returns the previous value as it was stored, after clamping. The 0 is stored as
    // 1, so the following call returns 1, and 1000 is stored as 64.
    EXPECT_EQ(SetWorkerThreads(0), 6);
    EXPECT_EQ(GetWorkerThreads(), 1);
    EXPECT_EQ(SetWorkerThreads(-5), 1);
    EXPECT_EQ(GetWorkerThreads(), 1);
    EXPECT_EQ(SetWorkerThreads(1000), 1);
    EXPECT_EQ(GetWorkerThreads(), WORKER_THREADS_MAX);
    EXPECT_EQ(WORKER_THREADS_MAX, 64);
  });
}

// A thread whose record cannot be created works on the fallback record.
TEST(ThreadSettings, FallbackRecordWhenNoRecordCanBeCreated) {
  test::RunOnNewThread([] {
    // Creation fails until the switch is turned off near the end of the body; the last two checks
    // need a real record again.
    SimulateThreadSettingsAllocationFailure(true);
    EXPECT_FALSE(EnsureThreadSettings());
    EXPECT_EQ(CurrentThreadSettings(), FallbackThreadSettings());
    // The fallback record reads as zeros, not as the 7 and 150 that a fresh record holds.
    EXPECT_EQ(GetDefaultBitmapSetting(), 0u);
    EXPECT_EQ(GetDefaultXResolution(), 0);
    EXPECT_EQ(GetDefaultYResolution(), 0);
    EXPECT_EQ(GetWorkerThreads(), 1);  // the zero-filled word means one thread

    test::MemoryFiles files;
    files.SetFile("f", test::Pixels("abc"));
    const test::HostSettingsBlock block = files.Settings();
    ApplyHostSettings(block.get());  // nowhere to put it
    // The fallback keeps null operations, so each file call below has nothing to forward to and
    // returns -1. The empty call list then shows that none of them reached files.
    EXPECT_EQ(FallbackThreadSettings()->io.open, nullptr);

    uint8_t buffer[4];
    EXPECT_EQ(IoOpen("f", IO_OPEN_READ, IO_PERMIT_READ), -1);
    EXPECT_EQ(IoRead(0x100, buffer, 1), -1);
    EXPECT_EQ(IoWrite(0x100, buffer, 1), -1);
    EXPECT_EQ(IoSeek(0x100, 0, IO_SEEK_SET), -1);
    EXPECT_EQ(IoClose(0x100), -1);
    EXPECT_TRUE(files.Calls().empty());

    // Unlike the host's block, the progress slot does work on the fallback record, so the value
    // set here must be cleared again afterwards.
    EXPECT_EQ(SetProgressCallback(&ProgressA, 6), nullptr);
    cut::HostWord word = 0;
    EXPECT_EQ(GetProgressCallback(&word), &ProgressA);
    EXPECT_EQ(word, 6u);
    SetProgressCallback(nullptr, 0);  // the fallback record is shared
    SimulateThreadSettingsAllocationFailure(false);

    // Once creation works again the thread gets its own record.
    EXPECT_EQ(GetDefaultXResolution(), 150);
    EXPECT_NE(CurrentThreadSettings(), FallbackThreadSettings());
  });
}

TEST(ThreadSettings, HostBlockWithNullOperationsFailsTheCallsInsteadOfCrashing) {
  test::RunOnNewThread([] {
    // IoCallbacks{} leaves each operation null. The record exists here, unlike in the fallback
    // test, so the null check has to be made per operation.
    const test::HostSettingsBlock block = test::MakeHostSettings(IoCallbacks{});
    ApplyHostSettings(block.get());
    uint8_t byte = 0;
    EXPECT_EQ(IoOpen("x", IO_OPEN_READ, IO_PERMIT_READ), -1);
    EXPECT_EQ(IoRead(1, &byte, 1), -1);
    EXPECT_EQ(IoWrite(1, &byte, 1), -1);
    EXPECT_EQ(IoSeek(1, 0, IO_SEEK_SET), -1);
    EXPECT_EQ(IoClose(1), -1);
  });
}

TEST(ThreadSettings, TeardownDestroysEveryRecordAndTheClass) {
  ASSERT_TRUE(EnsureThreadSettings());
  // This record's thread has finished by the time of the count below, yet the record is still
  // expected to be there: it lives until teardown, not until its thread ends.
  test::RunOnNewThread([] { ASSERT_TRUE(EnsureThreadSettings()); });
  EXPECT_GE(LiveThreadSettingsCount(), 2);
  EXPECT_TRUE(platform::IsWindowClassRegistered(HOT_KEY_CLASS_NAME,
                                                platform::MainModuleInstance()));
  EXPECT_EQ(platform::WindowClassProcedure(HOT_KEY_CLASS_NAME, platform::MainModuleInstance()),
            &HotKeyWindowProcedure);

  TearDownThreadSettings();
  EXPECT_EQ(LiveThreadSettingsCount(), 0);
  EXPECT_EQ(RegistryClientCount(), 0);
  // A plain lookup does not bring the record back, so the checks up to the next getter still see
  // the state after teardown.
  EXPECT_EQ(GetThreadSettings(), nullptr);
  EXPECT_FALSE(platform::IsWindowClassRegistered(HOT_KEY_CLASS_NAME,
                                                 platform::MainModuleInstance()));

  // The next use registers a new key, a new record and the class again.
  EXPECT_EQ(GetDefaultYResolution(), 150);
  // Exactly one record returns, the calling thread's own; the other thread's record is not
  // recreated.
  EXPECT_EQ(LiveThreadSettingsCount(), 1);
  EXPECT_EQ(RegistryClientCount(), 1);
  EXPECT_TRUE(platform::IsWindowClassRegistered(HOT_KEY_CLASS_NAME,
                                                platform::MainModuleInstance()));
}

}  // namespace
}  // namespace cut

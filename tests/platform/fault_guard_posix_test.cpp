// The access-fault guard on Linux: bus errors are access faults too, and a
// fault outside any guard (or a fault signal sent by another party) goes to
// whichever handler was installed before the guard's.
#include "platform/fault_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int32_t kFaulted = -9;

volatile uintptr_t badAddress = 16;

int32_t ReadBadAddress(void*) { return *reinterpret_cast<volatile int32_t*>(badAddress); }
int32_t ReturnSeven(void*) { return 7; }

int32_t ReadPastTheEndOfAFile(void* page) { return *static_cast<volatile int32_t*>(page); }

TEST(FaultGuardPosix, BusErrorGivesTheFaultResult) {
  // A shared mapping of an empty file: touching it raises SIGBUS.
  const int fd = memfd_create("cut-empty", 0);
  ASSERT_GE(fd, 0);
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(page, MAP_FAILED);
  EXPECT_EQ(RunWithAccessFaultGuard(ReadPastTheEndOfAFile, page, kFaulted), kFaulted);
  munmap(page, 4096);
  close(fd);
}

void ExitWithInfo(int, siginfo_t*, void*) { _exit(42); }
void ExitPlain(int) { _exit(43); }

// Installs a handler, then lets the guard install its own on top.
void InstallBeforeTheGuard(struct sigaction action) {
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  if (RunWithAccessFaultGuard(ReturnSeven, nullptr, kFaulted) != 7) _exit(1);
  if (RunWithAccessFaultGuard(ReadBadAddress, nullptr, kFaulted) != kFaulted) _exit(2);
}

// Death tests that re-run the test binary, so that this process installs
// the guard's handlers on top of the test's own.
class FaultGuardChain : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FaultGuardChain, UnguardedFaultReachesAnEarlierInfoHandler) {
  EXPECT_EXIT(
      {
        struct sigaction action {};
        action.sa_sigaction = ExitWithInfo;
        action.sa_flags = SA_SIGINFO;
        InstallBeforeTheGuard(action);
        ReadBadAddress(nullptr);
      },
      ::testing::ExitedWithCode(42), "");
}

TEST_F(FaultGuardChain, UnguardedFaultReachesAnEarlierPlainHandler) {
  EXPECT_EXIT(
      {
        struct sigaction action {};
        action.sa_handler = ExitPlain;
        InstallBeforeTheGuard(action);
        ReadBadAddress(nullptr);
      },
      ::testing::ExitedWithCode(43), "");
}

int32_t RaiseSegv(void*) {
  raise(SIGSEGV);
  return 1;
}

TEST_F(FaultGuardChain, SentFaultSignalIsNotCaughtEvenInsideAGuard) {
  EXPECT_EXIT(
      {
        struct sigaction action {};
        action.sa_sigaction = ExitWithInfo;
        action.sa_flags = SA_SIGINFO;
        InstallBeforeTheGuard(action);
        RunWithAccessFaultGuard(RaiseSegv, nullptr, kFaulted);
      },
      ::testing::ExitedWithCode(42), "");
}

void FaultAfterGuarding() {
  if (RunWithAccessFaultGuard(ReadBadAddress, nullptr, kFaulted) != kFaulted) _exit(0);
  ReadBadAddress(nullptr);
  _exit(0);
}

TEST_F(FaultGuardChain, UnguardedFaultEndsTheProcessAsBefore) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's handler was there first: it reports the fault and exits.
  EXPECT_DEATH(FaultAfterGuarding(), "SEGV");
#else
  // The default action: the process dies of the fault.
  EXPECT_EXIT(FaultAfterGuarding(), ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

}  // namespace
}  // namespace platform

// The access-fault guard on Windows: the thread's exception chain (i686) is
// the same after the guard as before, nested guards (x64) each catch their
// own fault, and an exception other than an access violation passes
// through the guard to an outer frame handler.
#include "platform/fault_guard.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace platform {
namespace {

constexpr int32_t kFaulted = -9;
constexpr DWORD kTestException = 0xE0C07001;

volatile uintptr_t badAddress = 16;

int32_t ReadBadAddress(void*) { return *reinterpret_cast<volatile int32_t*>(badAddress); }

#if defined(__i386__)
void* ExceptionChain() {
  void* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

TEST(FaultGuardWin32, ExceptionChainIsRestored) {
  void* before = ExceptionChain();
  EXPECT_EQ(RunWithAccessFaultGuard(ReadBadAddress, nullptr, kFaulted), kFaulted);
  EXPECT_EQ(ExceptionChain(), before);
  EXPECT_EQ(RunWithAccessFaultGuard([](void*) { return 3; }, nullptr, kFaulted), 3);
  EXPECT_EQ(ExceptionChain(), before);
}

// A frame handler of the test's own, outside the guard: it counts the test
// exception and lets the raising code go on.
struct OuterRegistration {
  OuterRegistration* next;
  void* handler;
};
int outerSawTestException = 0;

EXCEPTION_DISPOSITION __cdecl OuterHandler(EXCEPTION_RECORD* record, void*, CONTEXT*, void*) {
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) == 0 &&
      record->ExceptionCode == kTestException) {
    ++outerSawTestException;
    return ExceptionContinueExecution;
  }
  return ExceptionContinueSearch;
}

int32_t RaiseTestException(void*) {
  RaiseException(kTestException, 0, 0, nullptr);  // continuable
  return 21;
}

__attribute__((noinline)) int32_t GuardUnderOuterHandler() {
  OuterRegistration registration{static_cast<OuterRegistration*>(ExceptionChain()),
                                 reinterpret_cast<void*>(&OuterHandler)};
  asm volatile("movl %0, %%fs:0" : : "r"(&registration) : "memory");
  const int32_t result = RunWithAccessFaultGuard(RaiseTestException, nullptr, kFaulted);
  asm volatile("movl %0, %%fs:0" : : "r"(registration.next) : "memory");
  return result;
}

TEST(FaultGuardWin32, OtherExceptionsPassToOuterHandlers) {
  outerSawTestException = 0;
  EXPECT_EQ(GuardUnderOuterHandler(), 21);
  EXPECT_EQ(outerSawTestException, 1);
}

#else  // x64: handlers come from each function's unwind data

int32_t RaiseTestException(void*) {
  RaiseException(kTestException, 0, 0, nullptr);  // continuable
  return 21;
}

// A frame handler of the test's own, named in the unwind data of the
// function that calls the guard: it counts the test exception and lets
// the raising code go on.
int outerSawTestException = 0;

extern "C" __attribute__((used)) EXCEPTION_DISPOSITION CutTestOuterHandler(EXCEPTION_RECORD* record,
                                                                           void*, CONTEXT*, void*) {
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) == 0 &&
      record->ExceptionCode == kTestException) {
    ++outerSawTestException;
    return ExceptionContinueExecution;
  }
  return ExceptionContinueSearch;
}

__attribute__((noinline)) int32_t GuardUnderOuterHandler() {
  asm volatile(".seh_handler CutTestOuterHandler, @except");
  // Kept in this frame, so that the call is not made as a tail call, which
  // would leave no frame of this function (and so no handler) on the stack.
  volatile int32_t result = RunWithAccessFaultGuard(RaiseTestException, nullptr, kFaulted);
  return result;
}

TEST(FaultGuardWin32, OtherExceptionsPassToOuterHandlers) {
  outerSawTestException = 0;
  EXPECT_EQ(GuardUnderOuterHandler(), 21);
  EXPECT_EQ(outerSawTestException, 1);
}

// Nested guards: a fault in the inner one ends the inner call only, and
// after it the outer guard still catches its own.
int32_t FaultInsideInnerGuard(void*) {
  const int32_t inner = RunWithAccessFaultGuard(ReadBadAddress, nullptr, kFaulted);
  return inner == kFaulted ? ReadBadAddress(nullptr) : inner;
}

TEST(FaultGuardWin32, NestedGuardsEachCatchTheirOwnFault) {
  EXPECT_EQ(RunWithAccessFaultGuard(FaultInsideInnerGuard, nullptr, -5), -5);
  EXPECT_EQ(RunWithAccessFaultGuard([](void*) { return 3; }, nullptr, kFaulted), 3);
}

#endif

}  // namespace
}  // namespace platform

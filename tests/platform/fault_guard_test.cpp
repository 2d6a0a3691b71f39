// The access-fault guard: a fault gives the fault result, a normal result
// passes, guards nest, and a thread can guard again and again.
#include "platform/fault_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr int32_t kFaulted = -9;

// An address no program maps (the first page), kept where the compiler
// cannot see it, so the read below is a real load.
volatile uintptr_t badAddress = 16;

__attribute__((noinline)) int32_t ReadBadAddress() {
  return *reinterpret_cast<volatile int32_t*>(badAddress);
}

struct Probe {
  int32_t value = 0;
  bool ranAfterFault = false;
  int depth = 0;
};

int32_t ReturnValue(void* context) { return static_cast<Probe*>(context)->value; }

int32_t Fault(void* context) {
  auto* probe = static_cast<Probe*>(context);
  probe->value = ReadBadAddress();
  probe->ranAfterFault = true;
  return 1;
}

__attribute__((noinline)) int32_t FaultDeep(void* context) {
  auto* probe = static_cast<Probe*>(context);
  if (probe->depth-- > 0) return FaultDeep(context) + 1;  // not a tail call
  return Fault(context);
}

TEST(FaultGuard, NormalResultPasses) {
  Probe probe{.value = 1234};
  EXPECT_EQ(RunWithAccessFaultGuard(ReturnValue, &probe, kFaulted), 1234);
  probe.value = kFaulted;  // even when it equals the fault result
  EXPECT_EQ(RunWithAccessFaultGuard(ReturnValue, &probe, 0), kFaulted);
}

TEST(FaultGuard, FaultGivesTheFaultResult) {
  Probe probe;
  EXPECT_EQ(RunWithAccessFaultGuard(Fault, &probe, kFaulted), kFaulted);
  EXPECT_FALSE(probe.ranAfterFault);
}

TEST(FaultGuard, FaultDeepInNestedCalls) {
  Probe probe{.depth = 50};
  EXPECT_EQ(RunWithAccessFaultGuard(FaultDeep, &probe, kFaulted), kFaulted);
  EXPECT_FALSE(probe.ranAfterFault);
}

struct Nested {
  int32_t innerResult = 0;
  bool faultAfterInner = false;
};

int32_t OuterBody(void* context) {
  auto* nested = static_cast<Nested*>(context);
  Probe probe;
  nested->innerResult = RunWithAccessFaultGuard(Fault, &probe, 77);
  if (nested->faultAfterInner) return Fault(&probe);
  return 5;
}

TEST(FaultGuard, GuardsNest) {
  // The inner guard takes the inner fault; the outer call goes on.
  Nested nested;
  EXPECT_EQ(RunWithAccessFaultGuard(OuterBody, &nested, kFaulted), 5);
  EXPECT_EQ(nested.innerResult, 77);
  // After the inner guard has ended, a fault belongs to the outer one.
  nested = Nested{.faultAfterInner = true};
  EXPECT_EQ(RunWithAccessFaultGuard(OuterBody, &nested, kFaulted), kFaulted);
  EXPECT_EQ(nested.innerResult, 77);
}

TEST(FaultGuard, RepeatedUse) {
  for (int i = 0; i < 200; ++i) {
    Probe probe{.value = i};
    ASSERT_EQ(RunWithAccessFaultGuard(i % 2 ? Fault : ReturnValue, &probe, kFaulted),
              i % 2 ? kFaulted : i);
  }
}

TEST(FaultGuard, EachThreadHasItsOwnGuards) {
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        Probe probe;
        if (RunWithAccessFaultGuard(Fault, &probe, kFaulted) == kFaulted) ++faults;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(faults.load(), 200);
}

}  // namespace
}  // namespace platform

// Thread identity and the interlocked counters.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(Threads, IdentityIsStableNonZeroAndPerThread) {
  const uint32_t mine = CurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(CurrentThreadId(), mine);
  uint32_t other = 0;
  std::thread([&] { other = CurrentThreadId(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
}

TEST(Threads, CountersAreAtomicAcrossThreads) {
  volatile int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        AtomicIncrement(&counter);
        AtomicIncrement(&counter);
        AtomicDecrement(&counter);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(AtomicDecrement(&counter), 39999);
}

}  // namespace
}  // namespace platform

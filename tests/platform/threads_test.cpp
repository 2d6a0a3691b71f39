// Thread identity, the interlocked counters and worker threads.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform {
namespace {

// Tests thread ids, atomic counters and worker threads. Results written by another thread are read
// only after that thread has been joined, which makes plain variables sufficient for them. Workers
// receive a function and a pointer to their own Job, and JoinWorkerThread must be called before
// the Job is inspected.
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
        // Each pass adds 1 in total, so 4 threads of 10000 passes end at 40000. A lost update
        // would change that sum.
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

struct Job {
  volatile int32_t runs = 0;
  uint32_t thread = 0;
};

// Records who ran the job and how often; a second run would show as runs == 2.
void RunJob(void* argument) {
  auto* job = static_cast<Job*>(argument);
  job->thread = CurrentThreadId();
  AtomicIncrement(&job->runs);
}

TEST(Threads, WorkersRunTheirWorkOnceOnThreadsOfTheirOwn) {
  Job jobs[5];
  WorkerThread* workers[5] = {};
  for (int i = 0; i < 5; ++i) {
    workers[i] = StartWorkerThread(&RunJob, &jobs[i]);
    ASSERT_NE(workers[i], nullptr);
  }
  for (WorkerThread* worker : workers) JoinWorkerThread(worker);
  for (const Job& job : jobs) {
    EXPECT_EQ(job.runs, 1);
    EXPECT_NE(job.thread, 0u);
    EXPECT_NE(job.thread, CurrentThreadId());
  }
}

TEST(Threads, NoWorkStartsNoThreadAndNullJoinsNothing) {
  // Without a function to run, the result is null, and joining null must return at once.
  EXPECT_EQ(StartWorkerThread(nullptr, nullptr), nullptr);
  JoinWorkerThread(nullptr);
  YieldThread();
}

TEST(Threads, AtLeastOneProcessor) { EXPECT_GE(ProcessorCount(), 1); }

}  // namespace
}  // namespace platform

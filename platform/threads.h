// Interlocked counters, thread identity, and worker threads.
//
// Worker threads serve the kernel's transforms only: a transform starts
// them, hands each a share of its work and joins every one before it
// returns, so no worker outlives the call that started it.
#pragma once

#include <cstdint>

#include "platform/abi.h"

namespace platform {

// Atomically adds one and returns the new value (full barrier).
inline int32_t AtomicIncrement(volatile int32_t* counter) {
  return __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
}

// Atomically subtracts one and returns the new value (full barrier).
inline int32_t AtomicDecrement(volatile int32_t* counter) {
  return __atomic_sub_fetch(counter, 1, __ATOMIC_SEQ_CST);
}

// Tells the processor that the caller is spinning on a shared word.
inline void CpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Reads a counter that other threads change (no barrier needed for a hint).
inline int32_t AtomicLoad(const volatile int32_t* counter) {
  return __atomic_load_n(counter, __ATOMIC_RELAXED);
}

// The platform's identifier of the calling thread; never 0.
CUT_PLATFORM_API uint32_t CurrentThreadId();

// A worker thread running work(argument); opaque.
struct WorkerThread;
using WorkerFn = void (*)(void* argument);

// The stack a worker reserves: its work is row arithmetic, with no deep calls.
inline constexpr uint32_t kWorkerStackBytes = 512u << 10;

// Starts a thread that runs work(argument) and then ends; null when no
// thread can be started (the caller then does the work itself).
CUT_PLATFORM_API WorkerThread* StartWorkerThread(WorkerFn work, void* argument);
// Waits until the thread has ended and releases it. Every started thread is
// joined exactly once.
CUT_PLATFORM_API void JoinWorkerThread(WorkerThread* thread);
// Lets other threads run while the caller waits for them.
CUT_PLATFORM_API void YieldThread();
// The number of processors the process may run on; at least 1.
CUT_PLATFORM_API int32_t ProcessorCount();

}  // namespace platform

// Interlocked counters and thread identity.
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

}  // namespace platform

// The kernel's setting for the number of worker threads of the rotations,
// when the kernel has one. bench/peers/CMakeLists.txt finds its declaration
// (a Set...Threads...(integer) function in a kernel header) and passes the
// header and the name; without them only one thread can be asked for.
#pragma once

#include <cstdint>

#if defined(CUT_COMPARE_THREADS_HEADER) && defined(CUT_COMPARE_THREADS_SETTER)
#include CUT_COMPARE_THREADS_HEADER
#endif

namespace compare {

inline constexpr bool kModuleHasThreads =
#if defined(CUT_COMPARE_THREADS_HEADER) && defined(CUT_COMPARE_THREADS_SETTER)
    true;
#else
    false;
#endif

// Asks the kernel for `threads` workers; false when it cannot be asked.
inline bool SetModuleThreads(int32_t threads) {
#if defined(CUT_COMPARE_THREADS_HEADER) && defined(CUT_COMPARE_THREADS_SETTER)
  (void)cut::CUT_COMPARE_THREADS_SETTER(threads);
  return true;
#else
  return threads == 1;
#endif
}

}  // namespace compare

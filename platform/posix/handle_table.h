// Handle tables of the Linux backend: 32-bit handle values (in pointer-sized
// handle words on 64-bit targets) for the objects that
// Windows gives out by handle (files, global blocks, drawing objects).
//
// Invariant: every handle comes from one process-wide sequence, so handles of
// different families never coincide, and none is ever 0 or all bits set.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace platform::posix {

// The next handle of the process-wide sequence: multiples of 4 from 4 up,
// wrapping past 0xFFFFFFFC back to 4 (so never 0 and never 0xFFFFFFFF).
inline uint32_t NextHandleCandidate() {
  static std::atomic<uint32_t> counter{0};
  for (;;) {
    const uint32_t handle = counter.fetch_add(4, std::memory_order_relaxed) + 4;
    if (handle != 0) return handle;
  }
}

// A table of live objects by handle. The caller holds `mutex` around every use.
template <typename Object>
struct HandleTable {
  std::mutex mutex;
  // Keyed by the pointer-sized handle word, so that a handle with high bits
  // set (never one given out) names nothing rather than a truncated one.
  std::map<uintptr_t, Object> objects;

  // Stores an object under a fresh handle (never one still in use).
  uint32_t Add(Object object) {
    uint32_t handle = NextHandleCandidate();
    while (objects.contains(handle)) handle = NextHandleCandidate();
    objects.emplace(handle, std::move(object));
    return handle;
  }

  Object* Find(uintptr_t handle) {
    const auto it = objects.find(handle);
    return it == objects.end() ? nullptr : &it->second;
  }
};

}  // namespace platform::posix

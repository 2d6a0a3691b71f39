// Heap blocks with one owner: a block from std::malloc, std::calloc or
// std::realloc held by a HeapBlock is given back with std::free on every
// way out, so that no failure path of an operation can leak it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace cut {

// Gives a block back to the C heap.
struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};

// The owner of one heap block: HeapBlock<uint8_t[]> for bytes,
// HeapBlock<Record> for a record.
template <typename T>
using HeapBlock = std::unique_ptr<T, FreeDeleter>;

// The least size of a buffer that a call allocates and writes on every
// line. A heap that the threads share (Windows') packs small blocks of
// different threads side by side; blocks of a page or more never put one
// thread's line writes in a cache line that another thread writes.
inline constexpr uint32_t kLineBufferMinBytes = 4096;

}  // namespace cut

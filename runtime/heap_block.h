// Heap blocks with one owner: a block from std::malloc, std::calloc or
// std::realloc held by a HeapBlock is given back with std::free on every
// way out, so that no failure path of an operation can leak it.
#pragma once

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

}  // namespace cut

// The heap hooks of heap_failure.h: the --wrap targets for malloc, calloc
// and realloc, and the replacement operator new and delete.
#include "tests/robustness/heap_failure.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
void* __real_malloc(size_t bytes);
void* __real_calloc(size_t count, size_t bytes);
void* __real_realloc(void* block, size_t bytes);
}

namespace cut::test {
namespace {

std::atomic<bool> armed{false};
std::atomic<int64_t> callsBeforeFailure{0};
std::atomic<bool> fired{false};
thread_local int hostDepth = 0;

}  // namespace

void ArmHeapFailure(uint32_t successfulCalls) {
  armed = false;
  fired = false;
  callsBeforeFailure = successfulCalls;
  armed = true;
}

void DisarmHeapFailure() { armed = false; }

bool HeapFailureFired() { return fired; }

HostScope::HostScope() { ++hostDepth; }
HostScope::~HostScope() { --hostDepth; }

// Whether this allocation must fail.
static bool FailThisAllocation() {
  if (!armed || hostDepth != 0) return false;
  if (callsBeforeFailure.fetch_sub(1) != 0) return false;
  fired = true;
  return true;
}

}  // namespace cut::test

// Visible to the shared libraries, so that their calls of operator new come
// here as well (the program builds with hidden visibility by default).
#define HEAP_HOOK __attribute__((visibility("default")))

extern "C" {

HEAP_HOOK void* __wrap_malloc(size_t bytes) {
  return cut::test::FailThisAllocation() ? nullptr : __real_malloc(bytes);
}

HEAP_HOOK void* __wrap_calloc(size_t count, size_t bytes) {
  return cut::test::FailThisAllocation() ? nullptr : __real_calloc(count, bytes);
}

HEAP_HOOK void* __wrap_realloc(void* block, size_t bytes) {
  // A failed realloc leaves the block as it was.
  return cut::test::FailThisAllocation() ? nullptr : __real_realloc(block, bytes);
}

}  // extern "C"

// operator new in every form, through the wrapped malloc.
static void* NewOrNull(size_t bytes) {
  if (cut::test::FailThisAllocation()) return nullptr;
  return __real_malloc(bytes == 0 ? 1 : bytes);
}

HEAP_HOOK void* operator new(size_t bytes) {
  void* block = NewOrNull(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
HEAP_HOOK void* operator new[](size_t bytes) { return operator new(bytes); }
HEAP_HOOK void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return NewOrNull(bytes); }
HEAP_HOOK void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return NewOrNull(bytes); }
HEAP_HOOK void operator delete(void* block) noexcept { std::free(block); }
HEAP_HOOK void operator delete[](void* block) noexcept { std::free(block); }
HEAP_HOOK void operator delete(void* block, size_t) noexcept { std::free(block); }
HEAP_HOOK void operator delete[](void* block, size_t) noexcept { std::free(block); }
HEAP_HOOK void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
HEAP_HOOK void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

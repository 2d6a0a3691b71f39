// Heap failure injection for the allocation-failure test program: while
// armed, the heap allocation after a chosen number of successful ones fails
// once. It covers malloc, calloc and realloc of every object linked into the
// program (the program is linked with --wrap for them) and operator new in
// every form (replaced in the program, so the shared libraries' calls come
// here too).
//
// Invariant: host code run by the module (file operations, row callbacks)
// runs inside a HostScope, where nothing is counted and nothing fails, so a
// failure always lands in the module or the platform layer.
#pragma once

#include <cstdint>

namespace cut::test {

void ArmHeapFailure(uint32_t successfulCalls);
void DisarmHeapFailure();
bool HeapFailureFired();

// Host code: allocations inside the scope are neither counted nor failed.
class HostScope {
 public:
  HostScope();
  ~HostScope();
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;
};

}  // namespace cut::test

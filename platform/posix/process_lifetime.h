// State of the Linux backend that lives as long as the process.
//
// The module and the hosts reach this library's state from their own
// teardown: a module's detach runs from the loader at exit, and a host's
// static objects may free palettes and blocks in their destructors, in
// whatever order the loader and the C++ runtime choose. So the backend's
// state is built on first use and never destroyed.
//
// Invariant: the object lives inside a static buffer of this library, so
// everything it owns stays reachable from a global and leak checkers do
// not report it.
#pragma once

#include <new>

namespace platform::posix {

// The one process-wide T, built by its default constructor on first use
// (thread-safe, as every function-local static) and never destroyed.
template <typename T>
T& ProcessWide() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* const object = ::new (static_cast<void*>(storage)) T();
  return *object;
}

}  // namespace platform::posix

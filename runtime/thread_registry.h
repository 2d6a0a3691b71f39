// ThreadRegistry: a process-wide list of keyed clients, each holding one
// value per thread and a destroy callback for those values. Every operation
// takes the registry lock itself; callers may hold the settings lock (which
// always comes first), never the other way round.
#pragma once

#include <cstdint>

namespace cut {

using RegistryKey = intptr_t;  // a client's own address
inline constexpr RegistryKey KEY_NONE = -1;
using DestroyValueFn = void (*)(void* value);

RegistryKey RegisterClient(DestroyValueFn destroy);
[[nodiscard]] bool UnregisterClient(RegistryKey key);
[[nodiscard]] bool SetThreadValue(RegistryKey key, void* value);
void* GetThreadValue(RegistryKey key);
void DestroyAllClients();

// Changes whenever a value may have been destroyed or replaced: before
// UnregisterClient and DestroyAllClients call a destroy callback, and when
// SetThreadValue replaces a value. So an answer of GetThreadValue obtained
// after reading generation g still stands while RegistryGeneration() is g;
// a thread may keep it without asking the registry (and its lock) again.
// Never repeats within one load of the module (2^32 destroys would wrap it).
uint32_t RegistryGeneration();

// For tests: clients registered, and entries of one client.
int32_t RegistryClientCount();
int32_t RegistryEntryCount(RegistryKey key);

// A busy-wait lock on an interlocked counter: 0 when free. A waiter spins
// briefly, then yields, then sleeps between tries, so that a holder that
// lost its processor gets it back instead of every waiter burning one.
struct SpinLock {
  volatile int32_t counter = 0;
};
void AcquireSpinLock(SpinLock& lock);
void ReleaseSpinLock(SpinLock& lock);

// Holds a spin lock for its scope.
class SpinLockGuard {
 public:
  explicit SpinLockGuard(SpinLock& lock) : lock_(lock) { AcquireSpinLock(lock_); }
  ~SpinLockGuard() { ReleaseSpinLock(lock_); }
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;

 private:
  SpinLock& lock_;
};

}  // namespace cut

// ThreadRegistry: clients in a doubly linked list, newest first; each client
// keeps its thread entries in a doubly linked list, newest first.
//
// Destroy callbacks run after the client is unlinked and the registry lock
// released: the settings code's destroy callback takes the settings lock,
// which must never be acquired while the registry lock is held.
#include "runtime/thread_registry.h"

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "platform/threads.h"

namespace cut {
namespace {

struct ThreadEntry {
  ThreadEntry* previous;
  ThreadEntry* next;
  void* value;
  uint32_t threadId;
};

struct Client {
  Client* previous;
  Client* next;
  ThreadEntry* entries;
  DestroyValueFn destroy;
};

SpinLock registryLock;
Client* clients = nullptr;  // guarded by registryLock
// Raised under registryLock, before any value it covers is destroyed.
std::atomic<uint32_t> generation{1};

void AdvanceGeneration() { generation.fetch_add(1, std::memory_order_acq_rel); }


RegistryKey KeyOf(const Client* client) { return reinterpret_cast<RegistryKey>(client); }

// The registered client with this key, or null. Registry lock held.
Client* FindClient(RegistryKey key) {
  if (key == KEY_NONE) return nullptr;
  for (Client* client = clients; client != nullptr; client = client->next) {
    if (KeyOf(client) == key) return client;
  }
  return nullptr;
}

ThreadEntry* FindEntry(const Client* client, uint32_t threadId) {
  for (ThreadEntry* entry = client->entries; entry != nullptr; entry = entry->next) {
    if (entry->threadId == threadId) return entry;
  }
  return nullptr;
}

void Unlink(Client* client) {
  if (client->previous != nullptr) client->previous->next = client->next;
  else clients = client->next;
  if (client->next != nullptr) client->next->previous = client->previous;
  client->previous = client->next = nullptr;
}

// Calls the destroy callback for every entry in list order and frees the
// entries and the client. The client is no longer reachable from the list.
void DestroyUnlinkedClient(Client* client) {
  ThreadEntry* entry = client->entries;
  while (entry != nullptr) {
    ThreadEntry* next = entry->next;
    if (client->destroy != nullptr) client->destroy(entry->value);
    delete entry;
    entry = next;
  }
  delete client;
}

// One wait of a spin lock's waiter, the `waits`-th in a row.
void BackOff(uint32_t waits) {
  constexpr uint32_t kSpins = 64;    // about a guarded section's length
  constexpr uint32_t kYields = 16;   // then let a preempted holder run
  if (waits < kSpins) {
    platform::CpuRelax();
  } else if (waits < kSpins + kYields) {
    std::this_thread::yield();
  } else {
    // More threads than processors, and the holder not among those running:
    // sleeping leaves it a processor.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace

void AcquireSpinLock(SpinLock& lock) {
  // The lock is held by whoever raises the counter from 0 to 1. A waiter that
  // failed takes its increment back and then only reads until the counter is
  // 0 again before it retries: with many waiters, retrying at once keeps the
  // counter above 0 almost all the time and the lock is hardly ever taken.
  uint32_t waits = 0;
  while (platform::AtomicIncrement(&lock.counter) != 1) {
    platform::AtomicDecrement(&lock.counter);
    while (platform::AtomicLoad(&lock.counter) != 0) BackOff(waits++);
  }
}

void ReleaseSpinLock(SpinLock& lock) { platform::AtomicDecrement(&lock.counter); }

RegistryKey RegisterClient(DestroyValueFn destroy) {
  auto* client = new (std::nothrow) Client{nullptr, nullptr, nullptr, destroy};
  if (client == nullptr) return KEY_NONE;
  SpinLockGuard guard(registryLock);
  client->next = clients;
  if (clients != nullptr) clients->previous = client;
  clients = client;
  return KeyOf(client);
}

bool UnregisterClient(RegistryKey key) {
  Client* client;
  {
    SpinLockGuard guard(registryLock);
    client = FindClient(key);
    if (client == nullptr) return false;
    Unlink(client);
    AdvanceGeneration();
  }
  DestroyUnlinkedClient(client);
  return true;
}

bool SetThreadValue(RegistryKey key, void* value) {
  const uint32_t threadId = platform::CurrentThreadId();
  SpinLockGuard guard(registryLock);
  Client* client = FindClient(key);
  if (client == nullptr) return false;
  if (ThreadEntry* entry = FindEntry(client, threadId)) {
    if (entry->value != value) AdvanceGeneration();
    entry->value = value;
    return true;
  }
  auto* entry = new (std::nothrow) ThreadEntry{nullptr, client->entries, value, threadId};
  if (entry == nullptr) return false;
  if (client->entries != nullptr) client->entries->previous = entry;
  client->entries = entry;
  return true;
}

void* GetThreadValue(RegistryKey key) {
  const uint32_t threadId = platform::CurrentThreadId();
  SpinLockGuard guard(registryLock);
  const Client* client = FindClient(key);
  if (client == nullptr) return nullptr;
  const ThreadEntry* entry = FindEntry(client, threadId);
  return entry != nullptr ? entry->value : nullptr;
}

void DestroyAllClients() {
  Client* detached;
  {
    SpinLockGuard guard(registryLock);
    detached = clients;
    clients = nullptr;
    AdvanceGeneration();
  }
  while (detached != nullptr) {
    Client* next = detached->next;
    DestroyUnlinkedClient(detached);
    detached = next;
  }
}

uint32_t RegistryGeneration() { return generation.load(std::memory_order_acquire); }

int32_t RegistryClientCount() {
  SpinLockGuard guard(registryLock);
  int32_t count = 0;
  for (const Client* client = clients; client != nullptr; client = client->next) ++count;
  return count;
}

int32_t RegistryEntryCount(RegistryKey key) {
  SpinLockGuard guard(registryLock);
  const Client* client = FindClient(key);
  if (client == nullptr) return 0;
  int32_t count = 0;
  for (const ThreadEntry* entry = client->entries; entry != nullptr; entry = entry->next) ++count;
  return count;
}

}  // namespace cut

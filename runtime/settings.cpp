// Per-thread settings records, kept as the module's client of the thread
// registry, and the process-wide fallback record.
//
// The settings lock guards the module's key, recordCount, the class
// registration flag and the creation, filling and destruction of records.
// It is always taken before the registry lock; nothing here calls the
// registry's destroy path while holding it.
//
// A thread finds its own record without either lock once it has found it
// once: it keeps the registry's answer with the registry's generation (read
// before the lookup) and its thread id, and the answer stands while both
// still match (the generation moves before any record is destroyed; a forked
// child's thread has an id of its own). Only the thread itself writes its
// record, and records are destroyed only when the module detaches, when no
// other thread runs in it: so the thread reads and fills its record without
// a lock too. A module loaded again starts with fresh thread-local copies.
#include "runtime/settings.h"

#include <atomic>
#include <new>

#include "platform/threads.h"
#include "runtime/file_io.h"
#include "runtime/hot_key_class.h"
#include "runtime/test_switches.h"
#include "runtime/thread_registry.h"

namespace cut {
namespace {

SpinLock settingsLock;
RegistryKey moduleKey = KEY_NONE;    // guarded by settingsLock
int32_t recordCount = 0;             // guarded by settingsLock
bool hotKeyClassRegistered = false;  // guarded by settingsLock

// Serves threads for which no record can be created: zero-filled, never
// given defaults or file operations, shared without a lock.
ThreadSettings fallbackRecord{};


// The calling thread's record as the registry last gave it (null: ask again).
struct CUT_OWN_CACHE_LINE CachedRecord {
  ThreadSettings* record;
  uint32_t generation;  // RegistryGeneration() before that lookup
  uint32_t threadId;
};
CUT_STATIC_TLS thread_local CachedRecord cachedRecord{nullptr, 0, 0};


// Settings lock held.
ThreadSettings* ThreadRecordLocked() {
  if (moduleKey == KEY_NONE) return nullptr;
  return static_cast<ThreadSettings*>(GetThreadValue(moduleKey));
}

// Settings lock held.
void UnregisterHotKeyClassLocked() {
  if (!hotKeyClassRegistered) return;
  UnregisterHotKeyClass();
  hotKeyClassRegistered = false;
}

// The registry's destroy callback for the module's values. The registry
// calls it without holding its own lock.
void DestroyThreadSettings(void* value) {
  SpinLockGuard guard(settingsLock);
  if (value == nullptr) return;  // never a record: leaves the count alone
  delete static_cast<ThreadSettings*>(value);
  if (recordCount > 0 && --recordCount == 0) {
    moduleKey = KEY_NONE;
    UnregisterHotKeyClassLocked();
  }
}

void FillDefaults(ThreadSettings* record) {
  record->io = IoCallbacks{&DefaultOpen, &DefaultRead, &DefaultWrite,
                           &DefaultSeek, &DefaultClose, 0};
  record->defaultBitmapSetting = DEFAULT_BITMAP_SETTING;
  record->defaultXResolution = DEFAULT_RESOLUTION;
  record->defaultYResolution = DEFAULT_RESOLUTION;
  record->workerThreads = 1;
}

// A record that never had the setting (the fallback record) holds 0: one thread.
int32_t ClampWorkerThreads(int32_t count) {
  return count < 1 ? 1 : (count > WORKER_THREADS_MAX ? WORKER_THREADS_MAX : count);
}

// Words 1 to 9: the five file operations, their word and the three defaults.
void CopyHostWords(ThreadSettings* record, const HostSettings* host) {
  record->io = host->io;
  record->defaultBitmapSetting = host->defaultBitmapSetting;
  record->defaultXResolution = host->defaultXResolution;
  record->defaultYResolution = host->defaultYResolution;
}

}  // namespace

ThreadSettings* GetThreadSettings() {
  const uint32_t threadId = platform::CurrentThreadId();
  CachedRecord& cached = cachedRecord;
  if (cached.record != nullptr && cached.threadId == threadId &&
      cached.generation == RegistryGeneration()) {
    return cached.record;
  }
  SpinLockGuard guard(settingsLock);
  const uint32_t generation = RegistryGeneration();  // before the lookup it covers
  ThreadSettings* record = ThreadRecordLocked();
  cached = CachedRecord{record, generation, threadId};
  return record;
}

bool EnsureThreadSettings() {
  SpinLockGuard guard(settingsLock);
  if (recordCount == 0 && !hotKeyClassRegistered) {
    hotKeyClassRegistered = RegisterHotKeyClass();
  }
  if (moduleKey == KEY_NONE) {
    moduleKey = RegisterClient(&DestroyThreadSettings);
    if (moduleKey == KEY_NONE) return false;
  }
  // A second record for the same thread would replace the first and leak it.
  if (ThreadRecordLocked() != nullptr) return true;
  ThreadSettings* record =
      ThreadSettingsCreationFails() ? nullptr : new (std::nothrow) ThreadSettings{};
  if (record == nullptr) return false;
  FillDefaults(record);
  if (!SetThreadValue(moduleKey, record)) {
    delete record;
    return false;
  }
  ++recordCount;
  return true;
}

ThreadSettings* CurrentThreadSettings() {
  ThreadSettings* record = GetThreadSettings();
  if (record == nullptr && EnsureThreadSettings()) record = GetThreadSettings();
  return record != nullptr ? record : &fallbackRecord;
}

void ApplyHostSettings(const HostSettings* hostSettings) {
  if (hostSettings == nullptr) return;
  // The thread's own record, filled by the thread alone (see the top).
  ThreadSettings* record = GetThreadSettings();
  if (record == nullptr) {
    if (!EnsureThreadSettings()) return;
    record = GetThreadSettings();
    if (record == nullptr) return;
  }
  CopyHostWords(record, hostSettings);
}

ProgressFn GetProgressCallback(HostWord* userDataOut) {
  const ThreadSettings* record = CurrentThreadSettings();
  if (userDataOut != nullptr) *userDataOut = record->progressUserData;
  return record->progressCallback;
}

ProgressFn SetProgressCallback(ProgressFn callback, HostWord userData) {
  ThreadSettings* record = CurrentThreadSettings();
  const ProgressFn previous = record->progressCallback;
  record->progressCallback = callback;
  record->progressUserData = userData;
  return previous;
}

int32_t SetWorkerThreads(int32_t count) {
  ThreadSettings* record = CurrentThreadSettings();
  const int32_t previous = ClampWorkerThreads(record->workerThreads);
  record->workerThreads = ClampWorkerThreads(count);
  return previous;
}

int32_t GetWorkerThreads() { return ClampWorkerThreads(CurrentThreadSettings()->workerThreads); }

uint32_t GetDefaultBitmapSetting() { return CurrentThreadSettings()->defaultBitmapSetting; }
int32_t GetDefaultXResolution() { return CurrentThreadSettings()->defaultXResolution; }
int32_t GetDefaultYResolution() { return CurrentThreadSettings()->defaultYResolution; }

void TearDownThreadSettings() {
  // Takes the settings lock in every destroy callback, so not held here.
  DestroyAllClients();
  SpinLockGuard guard(settingsLock);
  // The key may still name a client that held no record (creation failed).
  moduleKey = KEY_NONE;
  if (recordCount == 0) UnregisterHotKeyClassLocked();
}

int32_t LiveThreadSettingsCount() {
  SpinLockGuard guard(settingsLock);
  return recordCount;
}

const ThreadSettings* FallbackThreadSettings() { return &fallbackRecord; }

IoCallbacks CurrentIoCallbacks() { return CurrentThreadSettings()->io; }

HotKeyBinding CurrentHotKeyBinding() {
  const ThreadSettings* record = CurrentThreadSettings();
  return {record->hotKeyVirtualKey, record->hotKeyModifiers, record->hotKeyCallback,
          record->hotKeyWord};
}

}  // namespace cut

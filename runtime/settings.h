// Per-thread settings: the host's settings block, the thread's settings
// record and its progress callback slot.
//
// Words 1 to 9 of ThreadSettings and of HostSettings line up, so that
// ApplyHostSettings copies them word for word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/abi.h"
#include "runtime/hot_key_class.h"
#include "runtime/io_types.h"

namespace cut {

// Progress: (percent, progressUserData) -> RESULT_OK to go on.
using ProgressFn = int32_t(CUT_CDECL*)(int32_t value, uint32_t userData);

// The host's settings block, passed with every request (host-owned).
struct HostSettings {
  uint8_t hostOwned0[4];
  IoCallbacks io;                 // offset 4
  uint32_t defaultBitmapSetting;  // 28
  int32_t defaultXResolution;     // 32
  int32_t defaultYResolution;     // 36
  // Host-owned bytes may follow; the module reads none of them.
};
static_assert(offsetof(HostSettings, io) == 4);
static_assert(offsetof(HostSettings, io.userData) == 24);
static_assert(offsetof(HostSettings, defaultBitmapSetting) == 28);
static_assert(offsetof(HostSettings, defaultXResolution) == 32);
static_assert(offsetof(HostSettings, defaultYResolution) == 36);
static_assert(sizeof(HostSettings) == 40);

// One record per calling thread, allocated zero-filled.
struct ThreadSettings {
  uint32_t unused;                 // word 0
  IoCallbacks io;                  // words 1-6
  uint32_t defaultBitmapSetting;   // word 7
  int32_t defaultXResolution;      // word 8
  int32_t defaultYResolution;      // word 9
  ProgressFn progressCallback;     // word 10
  uint32_t progressUserData;       // word 11
  uint32_t hotKeyWindow;           // word 12
  uint32_t hotKeyVirtualKey;       // word 13
  uint32_t hotKeyModifiers;        // word 14
  HotKeyFn hotKeyCallback;         // word 15
  uint32_t hotKeyWord;             // word 16
  int32_t workerThreads;           // word 17: threads of the rotations (0 and 1: one)
};
static_assert(offsetof(ThreadSettings, io) == 4 * 1);
static_assert(offsetof(ThreadSettings, defaultBitmapSetting) == 4 * 7);
static_assert(offsetof(ThreadSettings, defaultXResolution) == 4 * 8);
static_assert(offsetof(ThreadSettings, defaultYResolution) == 4 * 9);
static_assert(offsetof(ThreadSettings, progressCallback) == 4 * 10);
static_assert(offsetof(ThreadSettings, progressUserData) == 4 * 11);
static_assert(offsetof(ThreadSettings, hotKeyWindow) == 4 * 12);
static_assert(offsetof(ThreadSettings, hotKeyWord) == 4 * 16);
static_assert(offsetof(ThreadSettings, workerThreads) == 4 * 17);
static_assert(sizeof(ThreadSettings) == 4 * 18);

inline constexpr uint32_t DEFAULT_BITMAP_SETTING = 7;
inline constexpr int32_t DEFAULT_RESOLUTION = 150;

// The calling thread's record, or null (while the module has no key, or the
// thread has none yet).
ThreadSettings* GetThreadSettings();
// Creates and registers a record with defaults for the calling thread; 1 or 0.
[[nodiscard]] bool EnsureThreadSettings();
// The record the operations of this thread act on: its own, a new one, or
// the process-wide fallback record when none can be created.
ThreadSettings* CurrentThreadSettings();
// Copies the host's file operations, their word and the three defaults into
// the calling thread's record. A null block changes nothing.
void ApplyHostSettings(const HostSettings* hostSettings);

ProgressFn GetProgressCallback(uint32_t* userDataOut);
ProgressFn SetProgressCallback(ProgressFn callback, uint32_t userData);

// The number of threads the general rotation and the quarter turn may use
// on the calling thread's behalf: the calling thread and count - 1 workers
// they start and join. 1 (the default) starts no thread. The setting
// belongs to the calling thread, as the progress callback does; results are
// the same for every count.
inline constexpr int32_t WORKER_THREADS_MAX = 64;
// Stores count, brought into 1..WORKER_THREADS_MAX; returns the previous value.
int32_t SetWorkerThreads(int32_t count);
// The calling thread's setting, 1..WORKER_THREADS_MAX.
int32_t GetWorkerThreads();

uint32_t GetDefaultBitmapSetting();
int32_t GetDefaultXResolution();
int32_t GetDefaultYResolution();

// Destroys every thread's record (process detach).
void TearDownThreadSettings();

// For tests: the number of live records.
int32_t LiveThreadSettingsCount();
// For tests: the process-wide fallback record.
const ThreadSettings* FallbackThreadSettings();

}  // namespace cut

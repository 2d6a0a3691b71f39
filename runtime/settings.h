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
using ProgressFn = int32_t(CUT_CDECL*)(int32_t value, HostWord userData);

// The host's settings block, passed with every request (host-owned).
struct HostSettings {
  uint8_t hostOwned0[4];
  IoCallbacks io;                 // offset 4
  uint32_t defaultBitmapSetting;  // 28
  int32_t defaultXResolution;     // 32
  int32_t defaultYResolution;     // 36
  // Host-owned bytes may follow; the module reads none of them.
};
static_assert(offsetof(HostSettings, io) == AbiOffset(4, 8));
static_assert(offsetof(HostSettings, io.userData) == AbiOffset(24, 48));
static_assert(offsetof(HostSettings, defaultBitmapSetting) == AbiOffset(28, 56));
static_assert(offsetof(HostSettings, defaultXResolution) == AbiOffset(32, 60));
static_assert(offsetof(HostSettings, defaultYResolution) == AbiOffset(36, 64));
static_assert(sizeof(HostSettings) == AbiOffset(40, 72));

// One record per calling thread, allocated zero-filled. On 32-bit targets
// every field is one word; on 64-bit ones the pointers, the host's words and
// the window handle are pointer-sized.
struct ThreadSettings {
  uint32_t unused;                 // word 0
  IoCallbacks io;                  // words 1-6
  uint32_t defaultBitmapSetting;   // word 7
  int32_t defaultXResolution;      // word 8
  int32_t defaultYResolution;      // word 9
  ProgressFn progressCallback;     // word 10
  HostWord progressUserData;       // word 11
  uintptr_t hotKeyWindow;          // word 12: a window handle
  uint32_t hotKeyVirtualKey;       // word 13
  uint32_t hotKeyModifiers;        // word 14
  HotKeyFn hotKeyCallback;         // word 15
  HostWord hotKeyWord;             // word 16
  int32_t workerThreads;           // word 17: threads of the rotations (0 and 1: one)
};
static_assert(offsetof(ThreadSettings, io) == AbiOffset(4 * 1, 8));
static_assert(offsetof(ThreadSettings, defaultBitmapSetting) == AbiOffset(4 * 7, 56));
static_assert(offsetof(ThreadSettings, defaultXResolution) == AbiOffset(4 * 8, 60));
static_assert(offsetof(ThreadSettings, defaultYResolution) == AbiOffset(4 * 9, 64));
static_assert(offsetof(ThreadSettings, progressCallback) == AbiOffset(4 * 10, 72));
static_assert(offsetof(ThreadSettings, progressUserData) == AbiOffset(4 * 11, 80));
static_assert(offsetof(ThreadSettings, hotKeyWindow) == AbiOffset(4 * 12, 88));
static_assert(offsetof(ThreadSettings, hotKeyVirtualKey) == AbiOffset(4 * 13, 96));
static_assert(offsetof(ThreadSettings, hotKeyCallback) == AbiOffset(4 * 15, 104));
static_assert(offsetof(ThreadSettings, hotKeyWord) == AbiOffset(4 * 16, 112));
static_assert(offsetof(ThreadSettings, workerThreads) == AbiOffset(4 * 17, 120));
static_assert(sizeof(ThreadSettings) == AbiOffset(4 * 18, 128));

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

ProgressFn GetProgressCallback(HostWord* userDataOut);
ProgressFn SetProgressCallback(ProgressFn callback, HostWord userData);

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

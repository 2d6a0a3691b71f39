// Files: the handful of file services the default file operations and the
// disk-file bitmaps need, with Windows semantics on every platform.
//
// Handles are 32-bit values; kInvalidFile (all bits set) is never a handle,
// and neither is 0.
#pragma once

#include <cstdint>

#include "platform/abi.h"

namespace platform {

using FileHandle = uintptr_t;
inline constexpr FileHandle kInvalidFile = 0xFFFFFFFFu;

// Desired access.
inline constexpr uint32_t kAccessRead = 0x80000000u;
inline constexpr uint32_t kAccessWrite = 0x40000000u;
// Share mode: what other opens of the same file may do while this one is open.
inline constexpr uint32_t kShareRead = 1;
inline constexpr uint32_t kShareWrite = 2;
// Creation disposition.
inline constexpr uint32_t kCreateNew = 1;
inline constexpr uint32_t kCreateAlways = 2;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kOpenAlways = 4;
inline constexpr uint32_t kTruncateExisting = 5;
// File attributes for a created file.
inline constexpr uint32_t kAttributeReadOnly = 1;
inline constexpr uint32_t kAttributeNormal = 0x80;
// Move methods of FileSeek.
inline constexpr uint32_t kSeekBegin = 0;
inline constexpr uint32_t kSeekCurrent = 1;
inline constexpr uint32_t kSeekEnd = 2;

// Opens or creates a file; kInvalidFile on failure (missing file, refused
// access, or a share-mode conflict with an open handle of the same file).
CUT_PLATFORM_API FileHandle FileOpen(const char* path, uint32_t access, uint32_t share,
                                     uint32_t disposition, uint32_t attributes);
// Reads up to count bytes; false on failure. *done receives the bytes read (0 at end).
CUT_PLATFORM_API bool FileRead(FileHandle file, void* buffer, uint32_t count, uint32_t* done);
// Writes count bytes; false on failure. *done receives the bytes written.
CUT_PLATFORM_API bool FileWrite(FileHandle file, const void* buffer, uint32_t count,
                                uint32_t* done);
// Cuts the file off (or extends it) at the current position.
CUT_PLATFORM_API bool FileSetEnd(FileHandle file);
// Moves the position by a signed 32-bit distance; returns the new position or
// 0xFFFFFFFF on failure. Moving past the end succeeds.
CUT_PLATFORM_API uint32_t FileSeek(FileHandle file, int32_t distance, uint32_t method);
CUT_PLATFORM_API bool FileClose(FileHandle file);
CUT_PLATFORM_API bool FileDelete(const char* path);

}  // namespace platform

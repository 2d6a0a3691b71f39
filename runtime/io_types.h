// The file operations a host may give the module: their handle, their five
// function types, the record that carries them with the host's word, and
// the flags and seek origins they take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/abi.h"

namespace cut {

using IoHandle = int32_t;  // opaque to the module; -1 (or 0 from a host) is no file

using IoOpenFn = IoHandle(CUT_CDECL*)(const char* path, int32_t openFlags,
                                      int32_t permissionFlags, HostWord userData);
using IoReadFn = int32_t(CUT_CDECL*)(IoHandle handle, void* buffer, int32_t count,
                                     HostWord userData);
using IoWriteFn = int32_t(CUT_CDECL*)(IoHandle handle, const void* buffer, int32_t count,
                                      HostWord userData);
using IoSeekFn = int32_t(CUT_CDECL*)(IoHandle handle, int32_t offset, int32_t origin,
                                     HostWord userData);
using IoCloseFn = int32_t(CUT_CDECL*)(IoHandle handle, HostWord userData);

struct IoCallbacks {
  IoOpenFn open;
  IoReadFn read;
  IoWriteFn write;
  IoSeekFn seek;
  IoCloseFn close;
  HostWord userData;
};
static_assert(offsetof(IoCallbacks, userData) == AbiOffset(20, 40));
static_assert(sizeof(IoCallbacks) == AbiOffset(24, 48));

// Open flags: access mode in bits 0-1, plus create and truncate.
inline constexpr int32_t IO_OPEN_READ = 0;
inline constexpr int32_t IO_OPEN_WRITE = 1;
inline constexpr int32_t IO_OPEN_READ_WRITE = 2;
inline constexpr int32_t IO_OPEN_CREATE = 0x100;
inline constexpr int32_t IO_OPEN_TRUNCATE = 0x200;
// Seek origins: the position the offset counts from.
enum IoSeekOrigin : int32_t {
  IO_SEEK_SET = 0,
  IO_SEEK_CURRENT = 1,
  IO_SEEK_END = 2,
};
// Permission flags: what others may do with the file while it is open.
inline constexpr int32_t IO_PERMIT_WRITE = 0x80;
inline constexpr int32_t IO_PERMIT_READ = 0x100;

}  // namespace cut

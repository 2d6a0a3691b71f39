// The redirected file operations and their defaults.
//
// Io* call the calling thread's IoCallbacks with the record's user word; the
// Default* operations work on platform files and ignore the user word. Disk
// bitmaps call the defaults directly, never the replaceable operations.
#pragma once

#include <cstdint>

#include "runtime/io_types.h"

namespace cut {

// The calling thread's operations, from its settings record; defined
// beside the records in runtime/settings.cpp, so that the operations
// depend on the settings only through this one function.
[[nodiscard]] IoCallbacks CurrentIoCallbacks();

IoHandle IoOpen(const char* path, int32_t openFlags, int32_t permissionFlags);
int32_t IoRead(IoHandle handle, void* buffer, int32_t count);
int32_t IoWrite(IoHandle handle, const void* buffer, int32_t count);
int32_t IoSeek(IoHandle handle, int32_t offset, int32_t origin);
int32_t IoClose(IoHandle handle);

// True for the results IoOpen gives when a file cannot be opened (-1 or 0).
inline bool IoOpenFailed(IoHandle handle) { return handle == -1 || handle == 0; }

// A file opened through IoOpen, closed through IoClose on every way out.
class IoFile {
 public:
  explicit IoFile(IoHandle handle) : handle_(handle) {}
  ~IoFile() {
    if (!IoOpenFailed(handle_)) IoClose(handle_);
  }
  IoFile(const IoFile&) = delete;
  IoFile& operator=(const IoFile&) = delete;
  [[nodiscard]] bool failed() const { return IoOpenFailed(handle_); }
  [[nodiscard]] IoHandle get() const { return handle_; }

 private:
  IoHandle handle_;
};

IoHandle CUT_CDECL DefaultOpen(const char* path, int32_t openFlags, int32_t permissionFlags,
                               HostWord userData);
int32_t CUT_CDECL DefaultRead(IoHandle handle, void* buffer, int32_t count, HostWord userData);
int32_t CUT_CDECL DefaultWrite(IoHandle handle, const void* buffer, int32_t count,
                               HostWord userData);
int32_t CUT_CDECL DefaultSeek(IoHandle handle, int32_t offset, int32_t origin,
                              HostWord userData);
int32_t CUT_CDECL DefaultClose(IoHandle handle, HostWord userData);
// Deletes a file: 0 on success, -1 on failure.
int32_t DefaultDelete(const char* path);

}  // namespace cut

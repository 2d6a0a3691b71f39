// Redirected file operations and the default operations on platform files.
//
// The redirected calls copy the operation and its word out of the thread's
// record and call it with no lock held. A record without the operation (the
// fallback record, or a host block that left it null) fails the call with -1.
#include "runtime/file_io.h"

#include "platform/files.h"

namespace cut {
namespace {

constexpr int32_t IO_FAILED = -1;

platform::FileHandle ToFile(IoHandle handle) { return static_cast<platform::FileHandle>(handle); }

uint32_t DesiredAccess(int32_t openFlags) {
  switch (openFlags & 3) {
    case IO_OPEN_READ: return platform::kAccessRead;
    case IO_OPEN_WRITE: return platform::kAccessWrite;
    default: return platform::kAccessRead | platform::kAccessWrite;
  }
}

uint32_t Attributes(int32_t openFlags) {
  return (openFlags & 3) == IO_OPEN_READ ? platform::kAttributeReadOnly
                                         : platform::kAttributeNormal;
}

uint32_t Disposition(int32_t openFlags) {
  if (openFlags & IO_OPEN_CREATE) return platform::kCreateAlways;
  if (openFlags & IO_OPEN_TRUNCATE) return platform::kTruncateExisting;
  return platform::kOpenExisting;
}

uint32_t ShareMode(int32_t permissionFlags) {
  const bool write = (permissionFlags & IO_PERMIT_WRITE) != 0;
  const bool read = (permissionFlags & IO_PERMIT_READ) != 0;
  if (write && read) return platform::kShareRead | platform::kShareWrite;
  if (read) return platform::kShareRead;
  return 0;  // write only, and (never asked for by the module) neither
}

}  // namespace

IoHandle IoOpen(const char* path, int32_t openFlags, int32_t permissionFlags) {
  const IoCallbacks io = CurrentThreadSettings()->io;
  if (io.open == nullptr) return IO_FAILED;
  return io.open(path, openFlags, permissionFlags, io.userData);
}

int32_t IoRead(IoHandle handle, void* buffer, int32_t count) {
  const IoCallbacks io = CurrentThreadSettings()->io;
  if (io.read == nullptr) return IO_FAILED;
  return io.read(handle, buffer, count, io.userData);
}

int32_t IoWrite(IoHandle handle, const void* buffer, int32_t count) {
  const IoCallbacks io = CurrentThreadSettings()->io;
  if (io.write == nullptr) return IO_FAILED;
  return io.write(handle, buffer, count, io.userData);
}

int32_t IoSeek(IoHandle handle, int32_t offset, int32_t origin) {
  const IoCallbacks io = CurrentThreadSettings()->io;
  if (io.seek == nullptr) return IO_FAILED;
  return io.seek(handle, offset, origin, io.userData);
}

int32_t IoClose(IoHandle handle) {
  const IoCallbacks io = CurrentThreadSettings()->io;
  if (io.close == nullptr) return IO_FAILED;
  return io.close(handle, io.userData);
}

IoHandle CUT_CDECL DefaultOpen(const char* path, int32_t openFlags, int32_t permissionFlags,
                               uint32_t) {
  if (path == nullptr) return IO_FAILED;
  const platform::FileHandle file =
      platform::FileOpen(path, DesiredAccess(openFlags), ShareMode(permissionFlags),
                         Disposition(openFlags), Attributes(openFlags));
  return file == platform::kInvalidFile ? IO_FAILED : static_cast<IoHandle>(file);
}

int32_t CUT_CDECL DefaultRead(IoHandle handle, void* buffer, int32_t count, uint32_t) {
  if (count < 0) return IO_FAILED;
  uint32_t done = 0;
  if (!platform::FileRead(ToFile(handle), buffer, static_cast<uint32_t>(count), &done)) {
    return IO_FAILED;
  }
  return static_cast<int32_t>(done);
}

int32_t CUT_CDECL DefaultWrite(IoHandle handle, const void* buffer, int32_t count, uint32_t) {
  if (count == 0) {
    platform::FileSetEnd(ToFile(handle));  // cuts the file off at the position
    return 0;
  }
  if (count < 0) return IO_FAILED;
  uint32_t done = 0;
  if (!platform::FileWrite(ToFile(handle), buffer, static_cast<uint32_t>(count), &done)) {
    return IO_FAILED;
  }
  return static_cast<int32_t>(done);
}

int32_t CUT_CDECL DefaultSeek(IoHandle handle, int32_t offset, int32_t origin, uint32_t) {
  const uint32_t method = origin == 1   ? platform::kSeekCurrent
                          : origin == 0 ? platform::kSeekBegin
                                        : platform::kSeekEnd;
  return static_cast<int32_t>(platform::FileSeek(ToFile(handle), offset, method));
}

int32_t CUT_CDECL DefaultClose(IoHandle handle, uint32_t) {
  return platform::FileClose(ToFile(handle)) ? 0 : IO_FAILED;
}

int32_t DefaultDelete(const char* path) {
  if (path == nullptr) return IO_FAILED;
  return platform::FileDelete(path) ? 0 : IO_FAILED;
}

}  // namespace cut

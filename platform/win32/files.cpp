// Files on Windows: thin calls into the kernel's file services.
#include "platform/files.h"

#include <windows.h>

namespace platform {
namespace {

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(file)); }

}  // namespace

FileHandle FileOpen(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                    uint32_t attributes) {
  // A null path leaves the thread's last error untouched, unlike the failures below.
  if (path == nullptr) return kInvalidFile;
  // Truncating needs write access. Windows says so; Wine does not check.
  if (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) {
    // Set by hand because CreateFileA is not reached, so a caller reading GetLastError still finds
    // a reason.
    SetLastError(ERROR_INVALID_PARAMETER);
    return kInvalidFile;
  }
  const HANDLE file = CreateFileA(path, access, share, nullptr, disposition, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return kInvalidFile;
  return static_cast<FileHandle>(reinterpret_cast<uintptr_t>(file));
}

bool FileRead(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  DWORD got = 0;
  const bool ok = ReadFile(ToHandle(file), buffer, count, &got, nullptr) != FALSE;
  // At the end of a file ReadFile succeeds with zero bytes, so true with a count of 0 means the
  // end, not an error.
  if (done != nullptr) *done = got;
  return ok;
}

bool FileWrite(FileHandle file, const void* buffer, uint32_t count, uint32_t* done) {
  DWORD put = 0;
  const bool ok = WriteFile(ToHandle(file), buffer, count, &put, nullptr) != FALSE;
  if (done != nullptr) *done = put;
  return ok;
}

// The file ends at the current file pointer, so seek to the wanted length first; this can shorten
// or extend it.
bool FileSetEnd(FileHandle file) { return SetEndOfFile(ToHandle(file)) != FALSE; }

uint32_t FileSeek(FileHandle file, int32_t distance, uint32_t method) {
  // With no high word the distance is a signed 32-bit value, and the result is the low half of the
  // new position, or 0xFFFFFFFF on failure.
  return SetFilePointer(ToHandle(file), distance, nullptr, method);
}

bool FileClose(FileHandle file) { return CloseHandle(ToHandle(file)) != FALSE; }

bool FileDelete(const char* path) { return path != nullptr && DeleteFileA(path) != FALSE; }

}  // namespace platform

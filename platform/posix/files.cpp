// Files with Windows semantics on POSIX: 32-bit handles, the five creation
// dispositions, the read-only attribute and share modes checked across every
// open handle of the process.
//
// No lock is held across a system call that may wait: an open runs its
// `open`, `fstat` and truncation outside the handle table's mutex, which it
// takes only to check sharing and publish the handle (a truncation happens
// after publishing, so a conflicting open in between is refused as it would
// be after the open). Opens share the open gate; a delete holds it alone,
// so that no file is deleted between its open and its publication.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <utility>

#include "platform/posix/handle_table.h"
#include "platform/posix/process_lifetime.h"

namespace platform {
namespace {

struct OpenFile {
  int fd;
  uint64_t device;
  uint64_t inode;
  uint32_t access;
  uint32_t share;
};

// Never destroyed: a host's static objects may close files at exit, after
// this library's own statics are gone.
using FileTable = posix::HandleTable<OpenFile>;
FileTable& Files() { return posix::ProcessWide<FileTable>(); }

// Shared by opens from their first look at the path until their handle is
// published; held alone by a delete (and always before the table's mutex).
std::shared_mutex& OpenGate() { return posix::ProcessWide<std::shared_mutex>(); }

constexpr uint32_t kAccessBoth = kAccessRead | kAccessWrite;

// Windows's read-only attribute: nobody may write the file.
bool IsReadOnly(const struct stat64& info) { return (info.st_mode & 0222) == 0; }

// Windows sharing rules: each side must permit what the other side does.
bool SharingAllows(const OpenFile& existing, uint32_t access, uint32_t share) {
  if ((access & kAccessRead) && !(existing.share & kShareRead)) return false;
  if ((access & kAccessWrite) && !(existing.share & kShareWrite)) return false;
  if ((existing.access & kAccessRead) && !(share & kShareRead)) return false;
  if ((existing.access & kAccessWrite) && !(share & kShareWrite)) return false;
  return true;
}

// Whether any open handle refers to the file (device, inode); the table's
// mutex must be held.
template <typename Predicate>
bool AnyOpenOf(uint64_t device, uint64_t inode, Predicate predicate) {
  for (const auto& [handle, file] : Files().objects) {
    if (file.device == device && file.inode == inode && predicate(file)) return true;
  }
  return false;
}

int OpenFlagsFor(uint32_t access) {
  switch (access & kAccessBoth) {
    case kAccessRead: return O_RDONLY;
    case kAccessWrite: return O_WRONLY;
    case kAccessBoth: return O_RDWR;
    default: return O_PATH;  // no data access: the handle can only be closed
  }
}

// Closes a descriptor unless it has been handed over.
struct DescriptorGuard {
  int fd;
  ~DescriptorGuard() {
    if (fd >= 0) ::close(fd);
  }
  int Release() { return std::exchange(fd, -1); }
};

}  // namespace

FileHandle FileOpen(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                    uint32_t attributes) {
  if (path == nullptr || *path == '\0') return kInvalidFile;
  const bool writes = (access & kAccessWrite) != 0;
  int flags = OpenFlagsFor(access) | O_CLOEXEC;
  bool truncate = false;
  switch (disposition) {
    case kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: flags |= O_CREAT; truncate = true; break;
    case kOpenExisting: break;
    case kOpenAlways: flags |= O_CREAT; break;
    case kTruncateExisting:
      if (!writes) return kInvalidFile;
      truncate = true;
      break;
    default: return kInvalidFile;
  }
  if (flags & O_CREAT) flags &= ~O_PATH;  // creating needs a real descriptor
  const mode_t mode = (attributes & kAttributeReadOnly) ? 0444 : 0666;

  const std::shared_lock gate(OpenGate());
  // Whether the file exists before the open decides whether its read-only
  // attribute applies (a file created read-only is still writable through
  // the handle that created it).
  struct stat64 before {};
  const bool existed = ::stat64(path, &before) == 0;
  if (existed) {
    // Only files and character devices: a directory is not a file, and
    // opening a pipe or socket would block or fail.
    if (!S_ISREG(before.st_mode) && !S_ISCHR(before.st_mode)) return kInvalidFile;
    if ((writes || truncate) && IsReadOnly(before)) return kInvalidFile;
  }

  // Never with O_TRUNC: a file this process holds without sharing must stay whole.
  DescriptorGuard fd{::open64(path, flags, mode)};
  if (fd.fd < 0) return kInvalidFile;
  struct stat64 info {};
  if (::fstat64(fd.fd, &info) != 0 || S_ISDIR(info.st_mode)) return kInvalidFile;
  auto& table = Files();
  FileHandle handle = kInvalidFile;
  {
    std::lock_guard lock(table.mutex);
    if (AnyOpenOf(info.st_dev, info.st_ino, [&](const OpenFile& file) {
          return !SharingAllows(file, access, share);
        })) {
      return kInvalidFile;
    }
    try {
      handle = table.Add(OpenFile{fd.fd, info.st_dev, info.st_ino, access, share});
    } catch (const std::bad_alloc&) {
      return kInvalidFile;
    }
  }
  const int descriptor = fd.Release();  // the table's now
  if (truncate && info.st_size != 0) {
    // A handle without write access cannot cut the file itself.
    if ((writes ? ::ftruncate64(descriptor, 0) : ::truncate64(path, 0)) != 0) {
      (void)FileClose(handle);
      return kInvalidFile;
    }
  }
  return handle;
}

namespace {

// The descriptor of a handle, or -1. The descriptor stays valid while the
// caller uses it only if the handle is not closed meanwhile, as on Windows.
int DescriptorOf(FileHandle file) {
  auto& table = Files();
  std::lock_guard lock(table.mutex);
  const OpenFile* open = table.Find(file);
  return open == nullptr ? -1 : open->fd;
}

}  // namespace

bool FileRead(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  uint32_t total = 0;
  if (done != nullptr) *done = 0;
  const int fd = DescriptorOf(file);
  if (fd < 0 || (buffer == nullptr && count != 0)) return false;
  auto* bytes = static_cast<char*>(buffer);
  while (total < count) {
    const ssize_t got = ::read(fd, bytes + total, count - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (done != nullptr) *done = total;
      return false;
    }
    if (got == 0) break;  // end of file
    total += static_cast<uint32_t>(got);
  }
  if (done != nullptr) *done = total;
  return true;
}

bool FileWrite(FileHandle file, const void* buffer, uint32_t count, uint32_t* done) {
  uint32_t total = 0;
  if (done != nullptr) *done = 0;
  const int fd = DescriptorOf(file);
  if (fd < 0 || (buffer == nullptr && count != 0)) return false;
  const auto* bytes = static_cast<const char*>(buffer);
  while (total < count) {
    const ssize_t put = ::write(fd, bytes + total, count - total);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (done != nullptr) *done = total;
      return false;
    }
    total += static_cast<uint32_t>(put);
  }
  if (done != nullptr) *done = total;
  return true;
}

bool FileSetEnd(FileHandle file) {
  const int fd = DescriptorOf(file);
  if (fd < 0) return false;
  const off64_t position = ::lseek64(fd, 0, SEEK_CUR);
  return position >= 0 && ::ftruncate64(fd, position) == 0;
}

uint32_t FileSeek(FileHandle file, int32_t distance, uint32_t method) {
  constexpr uint32_t kFailed = 0xFFFFFFFFu;
  const int fd = DescriptorOf(file);
  if (fd < 0) return kFailed;
  off64_t base = 0;
  switch (method) {
    case kSeekBegin: break;
    case kSeekCurrent: base = ::lseek64(fd, 0, SEEK_CUR); break;
    case kSeekEnd: {
      struct stat64 info {};
      base = ::fstat64(fd, &info) == 0 ? info.st_size : -1;
      break;
    }
    default: return kFailed;
  }
  if (base < 0) return kFailed;
  // Without a high part the position must stay within 32 bits.
  const int64_t target = static_cast<int64_t>(base) + distance;
  if (target < 0 || target >= static_cast<int64_t>(kFailed)) return kFailed;
  if (::lseek64(fd, target, SEEK_SET) != target) return kFailed;
  return static_cast<uint32_t>(target);
}

bool FileClose(FileHandle file) {
  auto& table = Files();
  int fd = -1;
  {
    std::lock_guard lock(table.mutex);
    const auto it = table.objects.find(file);
    if (it == table.objects.end()) return false;
    fd = it->second.fd;
    table.objects.erase(it);
  }
  return ::close(fd) == 0 || errno == EINTR;
}

bool FileDelete(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  const std::unique_lock gate(OpenGate());
  auto& table = Files();
  std::lock_guard lock(table.mutex);
  struct stat64 info {};
  if (::lstat64(path, &info) != 0 || S_ISDIR(info.st_mode)) return false;
  // Windows refuses to delete a read-only file, and a file that is open
  // anywhere (no open here shares deletion).
  if (IsReadOnly(info) && !S_ISLNK(info.st_mode)) return false;
  if (AnyOpenOf(info.st_dev, info.st_ino, [](const OpenFile&) { return true; })) return false;
  return ::unlink(path) == 0;
}

}  // namespace platform

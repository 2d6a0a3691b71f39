// File identity and the folder lock on POSIX systems: stat, and flock on the
// folder's own descriptor (flock locks belong to the open file, so two
// threads of one process exclude each other too).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tools/cutconv/publish/file_identity.h"

namespace cutconv {


bool IdentityOf(const std::string& path, FileIdentity* identity) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return false;
  identity->volume = static_cast<uint64_t>(status.st_dev);
  identity->index = static_cast<uint64_t>(status.st_ino);
  return true;
}

bool IsDeviceOrPipe(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 &&
         (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

std::error_code MoveReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

std::error_code RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

FolderLock::FolderLock(const std::string& folder, bool shared, bool wait) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    int locked;
    do locked = ::flock(fd, (shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB));
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  handle_ = fd >= 0 ? fd : kNone;
}

const bool FolderLock::kSharedByEachThread = true;  // a shared flock of each open folder

FolderLock::~FolderLock() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));  // closing releases the lock
}

}  // namespace cutconv

// What the file system knows a file or folder by, whatever name reaches it:
// device and inode number on POSIX systems, volume serial number and file
// index on Windows. Two names with one identity are one file, through
// links, case folding and every other spelling.
//
// Also the lock that serialises the publications into one folder.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "tools/cutconv/common/native_path.h"

namespace cutconv {


struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what stands at `path`, links followed; false when nothing
// does (or it cannot be looked at).
bool IdentityOf(const std::string& path, FileIdentity* identity);

// True when `path` names a device or a pipe (/dev/null, NUL, CON), which
// the system may report as neither a file nor missing.
bool IsDeviceOrPipe(const std::string& path);

// The moves and removals of a publication. On Windows a file that another
// process holds open without sharing its deletion (a reader, an indexer, a
// virus scanner) refuses to be replaced or removed for that moment, which a
// POSIX system never does: there each is tried again for up to two
// seconds, while the error is an access or sharing violation.
std::error_code MoveReplacing(const std::string& from, const std::string& to);
std::error_code RemoveFile(const std::string& path);

// An advisory lock on a folder, held from construction to destruction. Every
// cutconv that publishes an output in the folder holds it for the
// publication's steps (its threads share it: folder_turn.h), so that two
// publications onto one name never interleave. Two of these in one process
// exclude each other too. The system releases it when the process ends in
// any way, so a killed writer cannot leave it held; nothing is created in
// the folder for it. Where the system cannot lock the folder, the
// publication goes ahead unlocked, as if no other writer were there.
//
// Taken `shared`, it keeps publications out but not other holders of the
// shared lock: readers of a pair take it so (on Windows, whose named mutex
// has no shared mode, the lock is taken whole all the same).
class FolderLock {
 public:
  // Whether every thread may take the shared lock on its own, without
  // waiting for another thread's (POSIX: each holder its own open folder);
  // where not (Windows), the threads of a process share one holder.
  static const bool kSharedByEachThread;

  // Without `wait`, the lock is taken only if it is free now: see held().
  explicit FolderLock(const std::string& folder, bool shared = false, bool wait = true);
  ~FolderLock();
  // Whether the lock is held (false where the folder cannot be locked).
  bool held() const { return handle_ != kNone; }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;
};

}  // namespace cutconv

// The folder's lock as the threads of one process share it, and what
// cutconv holds it for: a publication, a check made where no writer is
// half way, a read of a pair.
#pragma once

#include <compare>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tools/cutconv/module/outcome.h"
#include "tools/cutconv/publish/file_identity.h"

namespace cutconv {

// The folder's lock (file_identity.h), shared by the threads of this
// process: they never publish one output (a batch whose inputs would share
// one is refused before it starts), so only other processes are kept out,
// and a batch into one folder does not publish one pair at a time. The
// first thread takes the system's lock and holds it until every thread
// that joined meanwhile is done; threads that come after it is done wait
// until the lock has been released and taken again, so that a process
// waiting for the folder gets its turn, and the thread that took the
// system's lock is the one that releases it (as a Windows mutex must be).
//
// Readers of a pair take turns of their own (`reading`), which hold the
// system's lock shared: they keep publications out, not each other.
class FolderTurn {
 public:
  explicit FolderTurn(const std::string& folder, bool reading = false) {
    Key identity;
    identity.reading = reading;
    if (!IdentityOf(folder.empty() ? "." : folder, &identity.folder)) {
      lock_.emplace(folder, reading);  // not shared; it fails as this does
      return;
    }
    Turns& turns = All();
    std::unique_lock<std::mutex> held(turns.mutex);
    for (;;) {
      const auto at = turns.folders.find(identity);
      if (at == turns.folders.end()) break;
      if (at->second.open) {
        ++at->second.users;
        key_ = identity;
        return;
      }
      turns.changed.wait(held);
    }
    turns.folders[identity];  // being taken: others wait for it
    held.unlock();
    lock_.emplace(folder, reading);
    held.lock();
    turns.folders[identity] = {true, 1};
    key_ = identity;
    owner_ = true;
    turns.changed.notify_all();
  }
  ~FolderTurn() {
    if (!key_) return;
    Turns& turns = All();
    std::unique_lock<std::mutex> held(turns.mutex);
    Turn& turn = turns.folders[*key_];
    --turn.users;
    turns.changed.notify_all();
    if (!owner_) return;
    turn.open = false;
    turns.changed.wait(held, [&] { return turn.users == 0; });
    held.unlock();
    lock_.reset();
    held.lock();
    turns.folders.erase(*key_);
    turns.changed.notify_all();
  }
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;

 private:
  struct Key {
    FileIdentity folder;
    bool reading = false;
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  struct Turn {
    bool open = false;  // the system's lock is held and others may join
    int users = 0;
  };
  // A folder is here from the moment its lock is being taken until it is released.
  struct Turns {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<Key, Turn> folders;
  };
  static Turns& All() {
    static Turns* turns = new Turns;  // never destroyed, as the registry
    return *turns;
  }

  std::optional<Key> key_;
  bool owner_ = false;
  std::optional<FolderLock> lock_;
};

// Runs `work` under the publication lock of the folder of `path`, where no
// writer is half way through a publication.
Outcome UnderFolderLock(const std::string& path, const std::function<Outcome()>& work);

// Held while cutconv reads a CUT file and its PAL companion (info, decode):
// the folder's lock (file_identity.h) taken shared, so that no publication
// of a pair in the folder runs meanwhile and the pair read is one picture,
// never a CUT file with the PAL file of another. Readers do not wait for
// each other (but on Windows, whose folder lock has no shared mode,
// readers in other processes do).
class PairReadLock {
 public:
  explicit PairReadLock(const std::string& cutPath);
  ~PairReadLock();
  PairReadLock(const PairReadLock&) = delete;
  PairReadLock& operator=(const PairReadLock&) = delete;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

}  // namespace cutconv

#include "tools/cutconv/publish/folder_turn.h"

#include "tools/cutconv/publish/path_parts.h"

namespace cutconv {

Outcome UnderFolderLock(const std::string& path, const std::function<Outcome()>& work) {
  const FolderTurn turn(FolderOf(path));
  return work();
}

// Where each thread can hold the shared lock on its own, it does: a turn
// would make the readers that joined it wait for its slowest one before
// another turn begins, and a batch's threads read one after the other.
struct PairReadLock::Held {
  std::optional<FolderLock> own;
  std::optional<FolderTurn> turn;
  explicit Held(const std::string& folder) {
    if (FolderLock::kSharedByEachThread) {
      own.emplace(folder, true);
    } else {
      turn.emplace(folder, true);
    }
  }
};

PairReadLock::PairReadLock(const std::string& cutPath) : held_(std::make_unique<Held>(FolderOf(cutPath))) {}
PairReadLock::~PairReadLock() = default;

}  // namespace cutconv

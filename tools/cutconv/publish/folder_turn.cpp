#include "tools/cutconv/publish/folder_turn.h"

#include "tools/cutconv/publish/path_parts.h"

namespace cutconv {

Outcome UnderFolderLock(const std::string& path, const std::function<Outcome()>& work) {
  const FolderTurn turn(FolderOf(path));
  return work();
}

struct PairReadLock::Held {
  FolderTurn turn;
  explicit Held(const std::string& folder) : turn(folder, true) {}
};

PairReadLock::PairReadLock(const std::string& cutPath) : held_(std::make_unique<Held>(FolderOf(cutPath))) {}
PairReadLock::~PairReadLock() = default;

}  // namespace cutconv

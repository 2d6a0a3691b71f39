// What an interruption undoes: every temporary of the process and every
// pair being published, each publication step taken under the registry so
// that the undoing finds it done or not begun.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>

namespace cutconv {

// A pair's publication under way, as far as undoing it goes: the old pair's
// names aside, and which steps are done.
struct PairInFlight {
  std::string finalCut, finalPal, asideCut, asidePal;
  bool palCopied = false;     // the old PAL file's bytes are at asidePal
  bool cutAside = false;      // the old CUT file is at asideCut
  bool palPublished = false;  // the new PAL file stands at finalPal
};

// Every temporary of the process and every pair being published, for the
// undoing of an interruption. Each step of a publication holds `steps`
// (shared: the threads of a batch change their own files side by side)
// while it changes the files, and the interruption holds it alone, so that
// it finds each step done or not begun. `mutex` guards the sets. Never
// destroyed: an interruption may come while the process ends.
struct Registry {
  std::shared_mutex steps;
  std::atomic<bool> ending{false};
  std::mutex mutex;
  std::set<std::string> temporaries;
  std::set<PairInFlight*> pairs;
};
Registry& Files();

using Held = std::lock_guard<std::mutex>;

// One step's changes to the files. Once the interruption has begun, no step
// begins: the thread waits for the process to end.
class Step {
 public:
  Step() : held_(Files().steps) {
    if (!Files().ending.load()) return;
    held_.unlock();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

 private:
  std::shared_lock<std::shared_mutex> held_;
};

void Remember(const std::string& path);

// False when the path was not (or no longer) a temporary.
bool Forget(const std::string& path);

// Puts the old pair of `p` back, with the registry's sets locked. What cannot be
// put back stays aside, no longer a temporary; the words name it, or are
// empty when everything is back.
std::string RestoreLocked(Registry& registry, PairInFlight& p);

// RestoreLocked during a step, with the sets locked for it.
std::string Restore(PairInFlight& p);

// A registered pair for the length of one publication.
class PairGuard {
 public:
  explicit PairGuard(PairInFlight* pair) : pair_(pair) {
    const Held held(Files().mutex);
    Files().pairs.insert(pair_);
  }
  ~PairGuard() {
    const Held held(Files().mutex);
    Files().pairs.erase(pair_);
  }
  PairGuard(const PairGuard&) = delete;
  PairGuard& operator=(const PairGuard&) = delete;

 private:
  PairInFlight* pair_;
};

// For an interruption: puts back every old pair set aside by a publication
// under way and removes every temporary, then holds the publications' lock
// for good, so that no step follows. Words for what could not be put back,
// one line each, or empty. Called once, as the process ends.
std::string UndoForInterruption();

}  // namespace cutconv

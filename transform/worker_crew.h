// Worker threads for one transform call: the calling thread does a share of
// the work itself and starts the others, and every worker is joined before
// the crew goes out of scope.
//
// Invariant: workers only compute and write bytes of rows that belong to
// them; host callbacks (the progress callback) run on the calling thread
// alone, and a stop is passed to the workers through `stop`.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/threads.h"
#include "runtime/settings.h"

namespace cut {

// The workers of one call, started on construction and joined on destruction.
class WorkerCrew {
 public:
  // Starts up to `threads` - 1 workers, each running work(context); fewer
  // when not all can be started (their shares then fall to the others).
  WorkerCrew(int32_t threads, platform::WorkerFn work, void* context);
  // Joins every worker.
  ~WorkerCrew();
  WorkerCrew(const WorkerCrew&) = delete;
  WorkerCrew& operator=(const WorkerCrew&) = delete;

  // Workers started, not counting the calling thread.
  int32_t started() const { return started_; }
  // Joins every worker now.
  void Join();

 private:
  static constexpr int32_t kMaxWorkers = WORKER_THREADS_MAX - 1;
  platform::WorkerThread* workers_[kMaxWorkers] = {};
  int32_t started_ = 0;
};

// Waits (letting the workers run) until ready() holds.
template <class Ready>
void WaitUntil(Ready ready) {
  while (!ready()) platform::YieldThread();
}

}  // namespace cut

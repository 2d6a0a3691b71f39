// Worker threads for one transform call.
#include "transform/worker_crew.h"

namespace cut {

// With threads at 4 the loop starts at most 3 workers; at 1 or less, none.
WorkerCrew::WorkerCrew(int32_t threads, platform::WorkerFn work, void* context) {
  const int32_t wanted = threads - 1 < kMaxWorkers ? threads - 1 : kMaxWorkers;
  for (int32_t i = 0; i < wanted; ++i) {
    platform::WorkerThread* worker = platform::StartWorkerThread(work, context);
    if (worker == nullptr) break;
    workers_[started_++] = worker;
  }
}

WorkerCrew::~WorkerCrew() { Join(); }

void WorkerCrew::Join() {
  for (int32_t i = 0; i < started_; ++i) platform::JoinWorkerThread(workers_[i]);
  // Zeroing the count keeps the destructor's Join, after an explicit one, from joining a thread
  // twice.
  started_ = 0;
}

}  // namespace cut

// Thread identity and worker threads on Windows.
#include "platform/threads.h"

#include <windows.h>

#include <new>

#include "platform/failure_injection.h"

namespace platform {

// Allocated by StartWorkerThread, read by the new thread and freed by JoinWorkerThread, so it must
// stay alive until the thread has ended.
struct WorkerThread {
  HANDLE thread;
  WorkerFn work;
  void* argument;
};

namespace {

DWORD WINAPI RunWorker(LPVOID context) {
  auto* worker = static_cast<WorkerThread*>(context);
  worker->work(worker->argument);
  return 0;
}

}  // namespace

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

WorkerThread* StartWorkerThread(WorkerFn work, void* argument) {
  if (work == nullptr || ShouldFailAllocation(kFailThreads)) return nullptr;
  auto* worker = new (std::nothrow) WorkerThread{};
  if (worker == nullptr) return nullptr;
  // Both fields are filled before CreateThread, since the new thread may read them before that
  // call returns.
  worker->work = work;
  worker->argument = argument;
  // A small reserved stack, as on Linux: a crew's stacks come out of a 32-bit address space.
  worker->thread = CreateThread(nullptr, kWorkerStackBytes, &RunWorker, worker,
                                STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (worker->thread == nullptr) {
    // No thread exists to use the record, so it is freed here; the caller gets null and must not
    // join.
    delete worker;
    return nullptr;
  }
  return worker;
}

void JoinWorkerThread(WorkerThread* thread) {
  if (thread == nullptr) return;
  (void)WaitForSingleObject(thread->thread, INFINITE);
  (void)CloseHandle(thread->thread);
  // Freed after the wait, because RunWorker reads the work and its argument from this record.
  delete thread;
}

void YieldThread() { (void)SwitchToThread(); }

int32_t ProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int32_t count = 0;
    // Each step clears the lowest set bit, so the loop runs once per allowed processor: 1011
    // becomes 1010, 1000, then 0, giving 3.
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  // Reached when the affinity call fails or reports an empty mask; the system's processor count
  // then stands in, with 1 as the floor.
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int32_t>(info.dwNumberOfProcessors) : 1;
}

}  // namespace platform

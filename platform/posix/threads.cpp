// Thread identity (the kernel's thread id, which is never 0) and worker
// threads on POSIX threads.
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>

#include "platform/failure_injection.h"

namespace platform {
namespace {

// Asked of the kernel once per thread: the settings registry looks the
// calling thread up on every file operation, and a system call each time
// cost a load of small lines a quarter of its time. A forked child's thread
// has an id of its own, so the child forgets the copy it inherited.
thread_local uint32_t cachedThreadId = 0;

void ForgetThreadId() { cachedThreadId = 0; }

[[maybe_unused]] const int kForgetInForkedChild = ::pthread_atfork(nullptr, nullptr, &ForgetThreadId);

}  // namespace

struct WorkerThread {
  pthread_t thread;
  WorkerFn work;
  void* argument;
};

namespace {

void* RunWorker(void* context) {
  auto* worker = static_cast<WorkerThread*>(context);
  worker->work(worker->argument);
  return nullptr;
}

}  // namespace

uint32_t CurrentThreadId() {
  if (cachedThreadId == 0) cachedThreadId = static_cast<uint32_t>(::syscall(SYS_gettid));
  return cachedThreadId;
}

WorkerThread* StartWorkerThread(WorkerFn work, void* argument) {
  if (work == nullptr || ShouldFailAllocation(kFailThreads)) return nullptr;
  auto* worker = new (std::nothrow) WorkerThread{};
  if (worker == nullptr) return nullptr;
  worker->work = work;
  worker->argument = argument;
  // A worker computes rows and calls nothing deep: a small stack keeps a
  // crew from taking 8 MiB of a 32-bit address space per thread.
  pthread_attr_t attributes;
  const bool small = ::pthread_attr_init(&attributes) == 0;
  if (small) (void)::pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
  const int created = ::pthread_create(&worker->thread, small ? &attributes : nullptr, &RunWorker, worker);
  if (small) (void)::pthread_attr_destroy(&attributes);
  if (created != 0) {
    delete worker;
    return nullptr;
  }
  return worker;
}

void JoinWorkerThread(WorkerThread* thread) {
  if (thread == nullptr) return;
  (void)::pthread_join(thread->thread, nullptr);
  delete thread;
}

void YieldThread() { (void)::sched_yield(); }

int32_t ProcessorCount() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int32_t>(online) : 1;
}

}  // namespace platform

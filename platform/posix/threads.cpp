// Thread identity: the kernel's thread id, which is never 0.
#include "platform/threads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

// Asked of the kernel once per thread: the settings registry looks the
// calling thread up on every file operation, and a system call each time
// cost a load of small lines a quarter of its time. A forked child's thread
// has an id of its own, so the child forgets the copy it inherited.
thread_local uint32_t t_threadId = 0;

void ForgetThreadId() { t_threadId = 0; }

[[maybe_unused]] const int kForgetInForkedChild = ::pthread_atfork(nullptr, nullptr, &ForgetThreadId);

}  // namespace

uint32_t CurrentThreadId() {
  if (t_threadId == 0) t_threadId = static_cast<uint32_t>(::syscall(SYS_gettid));
  return t_threadId;
}

}  // namespace platform

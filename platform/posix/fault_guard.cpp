// The access-fault guard on POSIX: a per-thread chain of guards and one
// SIGSEGV/SIGBUS handler per process that jumps back to the innermost guard
// of the faulting thread.
//
// Invariant: a thread's innermost guard is set only while its guarded call
// runs; a fault on a thread without one goes to the handler that was there
// before ours, exactly as if ours did not exist.
#include "platform/fault_guard.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

namespace platform {
namespace {

struct Guard {
  sigjmp_buf resume;
  Guard* outer;
};

// Initial-exec TLS: the handler reads it without any lazy allocation, which
// would not be safe in a signal handler.
__thread Guard* innermostGuard __attribute__((tls_model("initial-exec"))) = nullptr;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS};
struct sigaction previousActions[2];
bool handlersInstalled = false;
pthread_once_t installOnce = PTHREAD_ONCE_INIT;

struct sigaction* PreviousActionFor(int signal) {
  return &previousActions[signal == SIGSEGV ? 0 : 1];
}

void OnFault(int signal, siginfo_t* info, void* context) {
  // Only faults raised by the kernel for this thread's own access count; a
  // fault signal sent by kill() or raise() is not an access fault.
  const bool accessFault = info != nullptr && info->si_code > 0;
  if (Guard* guard = innermostGuard; guard != nullptr && accessFault) {
    siglongjmp(guard->resume, 1);
  }
  const struct sigaction& previous = *PreviousActionFor(signal);
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    // The kernel does not let an access fault be ignored: with the default
    // action back in place the faulting instruction runs again and the
    // process ends as it would have without us.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (!accessFault) raise(signal);  // a sent signal does not repeat by itself
    return;
  }
  previous.sa_handler(signal);
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 2; ++i) {
    // The previous action is read before ours goes in, so that a fault on
    // another thread never finds it unset.
    if (sigaction(kFaultSignals[i], nullptr, &previousActions[i]) != 0) {
      previousActions[i] = {};
      previousActions[i].sa_handler = SIG_DFL;
    }
    sigaction(kFaultSignals[i], &action, nullptr);
  }
  handlersInstalled = true;
}

// Puts the previous handlers back when the library is unloaded, unless
// someone has replaced ours meanwhile.
__attribute__((destructor)) void RestoreHandlers() {
  if (!handlersInstalled) return;
  for (int i = 0; i < 2; ++i) {
    struct sigaction current {};
    if (sigaction(kFaultSignals[i], nullptr, &current) == 0 &&
        (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnFault) {
      sigaction(kFaultSignals[i], &previousActions[i], nullptr);
    }
  }
  handlersInstalled = false;
}

}  // namespace

int32_t RunWithAccessFaultGuard(GuardedFunction fn, void* context, int32_t faultResult) {
  pthread_once(&installOnce, InstallHandlers);
  Guard guard;
  guard.outer = innermostGuard;
  // The signal mask is saved so that the jump back unblocks the signal again.
  if (sigsetjmp(guard.resume, 1) != 0) {
    innermostGuard = guard.outer;
    return faultResult;
  }
  innermostGuard = &guard;
  const int32_t result = fn(context);
  innermostGuard = guard.outer;
  return result;
}

}  // namespace platform

// Interruptions on POSIX systems: the signals are blocked in every thread
// and taken by one thread of their own with sigwait, which can then do the
// undoing with ordinary calls (locks, strings) rather than in a handler.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "tools/cutconv/publish/interrupt.h"
#include "tools/cutconv/publish/undo_registry.h"

namespace cutconv {

namespace {

sigset_t watched;

void* WaitForSignal(void*) {
  int signal = 0;
  while (sigwait(&watched, &signal) != 0) {
  }
  const std::string kept = UndoForInterruption();
  const std::string words = "cutconv: interrupted\n" + kept;
  // Straight to the descriptor: another thread may hold standard error's lock.
  (void)!::write(STDERR_FILENO, words.data(), words.size());
  EndProcessAtOnce(128 + signal);
}

}  // namespace

void EndProcessAtOnce(int status) { _exit(status); }

void WatchInterruptions() {
  // A write to a closed pipe or past the file-size limit would end the
  // process by SIGPIPE or SIGXFSZ in the middle of a publication. Ignored,
  // the write fails instead (EPIPE, EFBIG): the file, or standard output,
  // fails as on a full disk, and its old pair stays.
  for (const int signal : {SIGPIPE, SIGXFSZ}) {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signal, &ignore, nullptr);
  }
  sigemptyset(&watched);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current{};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&watched, signal);
  }
  if (pthread_sigmask(SIG_BLOCK, &watched, nullptr) != 0) return;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, WaitForSignal, nullptr) != 0)
    pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);  // no watcher: the signals end the process as before
  pthread_attr_destroy(&attributes);
}

}  // namespace cutconv

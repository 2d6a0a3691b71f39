// The access-fault guard on Windows: a structured-exception handler for the
// duration of the call, on the thread's exception chain (i686) or named in
// the guard's own unwind data (x64).
//
// Invariant: on every way out of RunWithAccessFaultGuard the thread's
// exception chain (fs:[0]) on i686, or its innermost guard on x64, is the
// one that was current on entry.
#include "platform/fault_guard.h"

#include <windows.h>

namespace platform {

#if defined(__i386__)
namespace {

// Starts with the system's exception registration record (next, handler);
// the rest is ours. It lives in the guard's stack frame, as the system
// requires of a registration.
struct GuardFrame {
  GuardFrame* next;
  void* handler;
  void* resume[5];  // __builtin_setjmp buffer
};

GuardFrame* CurrentRegistration() {
  GuardFrame* frame;
  asm volatile("movl %%fs:0, %0" : "=r"(frame));
  return frame;
}

void SetCurrentRegistration(GuardFrame* frame) {
  asm volatile("movl %0, %%fs:0" : : "r"(frame) : "memory");
}

// Where a faulting thread continues: back into its guard, on the faulting
// stack (which stays valid: the guard's frame lies above it). The frame
// comes in eax.
[[noreturn]] __attribute__((regparm(1), noinline, used)) void ResumeAtGuard(GuardFrame* frame) {
  __builtin_longjmp(frame->resume, 1);
}

EXCEPTION_DISPOSITION __cdecl OnException(EXCEPTION_RECORD* record, void* establisherFrame,
                                          CONTEXT* context, void* dispatcherContext) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
    return ExceptionContinueSearch;
  }
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return ExceptionContinueSearch;
  // Let the dispatch finish normally, then continue in ResumeAtGuard.
  context->Eax = reinterpret_cast<DWORD>(establisherFrame);
  context->Eip = reinterpret_cast<DWORD>(&ResumeAtGuard);
  return ExceptionContinueExecution;
}

}  // namespace

__attribute__((noinline)) int32_t RunWithAccessFaultGuard(GuardedFunction fn, void* context,
                                                          int32_t faultResult) {
  GuardFrame frame;
  frame.handler = reinterpret_cast<void*>(&OnException);
  frame.next = CurrentRegistration();
  volatile int32_t result = faultResult;
  if (__builtin_setjmp(frame.resume) == 0) {
    SetCurrentRegistration(&frame);
    result = fn(context);
  }
  // After a fault the chain may still hold registrations of the abandoned
  // frames above ours; they are gone with them.
  SetCurrentRegistration(frame.next);
  return result;
}

#else  // x64: handlers are found through each function's unwind data

// There is no chain of registrations: the system finds a frame's handler
// in the unwind data of its function. The guard names its handler in its
// own unwind data (.seh_handler), so the handler is asked exactly when a
// fault's dispatch reaches the guard's frame, after every frame below it
// (a host callback's own handler among them) has let it pass. The thread's
// innermost guard is the one whose frame that is.
namespace {

struct GuardFrame {
  GuardFrame* outer;  // the thread's previous innermost guard
  void* resume[5];    // __builtin_setjmp buffer
};

thread_local GuardFrame* innermostGuard = nullptr;

// Where a faulting thread continues: back into its guard, on the faulting
// stack (which stays valid: the guard's frame lies above it). The frame
// comes in rcx, the first argument.
[[noreturn]] __attribute__((noinline, used)) void ResumeAtGuard(GuardFrame* frame) {
  __builtin_longjmp(frame->resume, 1);
}

extern "C" __attribute__((used)) EXCEPTION_DISPOSITION CutAccessFaultGuardHandler(
    EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
    return ExceptionContinueSearch;
  }
  GuardFrame* frame = innermostGuard;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || frame == nullptr) {
    return ExceptionContinueSearch;
  }
  // Let the dispatch finish normally, then continue in ResumeAtGuard as if
  // called there: a 16-byte aligned stack below the faulting frame's.
  context->Rcx = reinterpret_cast<DWORD64>(frame);
  context->Rsp = ((context->Rsp - 128) & ~DWORD64{15}) - 8;
  context->Rip = reinterpret_cast<DWORD64>(&ResumeAtGuard);
  return ExceptionContinueExecution;
}

}  // namespace

__attribute__((noinline)) int32_t RunWithAccessFaultGuard(GuardedFunction fn, void* context,
                                                          int32_t faultResult) {
  asm volatile(".seh_handler CutAccessFaultGuardHandler, @except");
  GuardFrame frame;
  frame.outer = innermostGuard;
  volatile int32_t result = faultResult;
  if (__builtin_setjmp(frame.resume) == 0) {
    innermostGuard = &frame;
    result = fn(context);
  }
  innermostGuard = frame.outer;
  return result;
}

#endif

}  // namespace platform

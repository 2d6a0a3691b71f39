// The access-fault guard on Windows: a frame-based structured-exception
// handler on the thread's exception chain for the duration of the call.
//
// Invariant: on every way out of RunWithAccessFaultGuard the thread's
// exception chain (fs:[0]) is the registration that was current on entry.
#include "platform/fault_guard.h"

#include <windows.h>

namespace platform {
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

}  // namespace platform

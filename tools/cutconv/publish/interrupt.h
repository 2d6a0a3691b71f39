// Interruptions: Ctrl-C, SIGTERM and SIGHUP on POSIX systems; Ctrl-C,
// Ctrl-Break and a closed console window on Windows. cutconv then puts back
// an old pair set aside by a publication under way, removes its temporaries
// and ends with 128 + the signal's number: 130 (SIGINT, Ctrl-C, Ctrl-Break),
// 143 (SIGTERM), 129 (SIGHUP, a closed console). SIGPIPE and SIGXFSZ are
// ignored, so that a closed output stream or a file-size limit fails a
// write (and with it the run or the file) rather than ending the process.
#pragma once

namespace cutconv {

// Starts watching; called once, before any other thread is started (every
// thread then leaves these signals to the one that waits for them). A
// signal ignored when cutconv starts (nohup, a shell's background job)
// stays ignored.
void WatchInterruptions();

// Ends the process at once with `status`, running nothing more: no exit
// handlers and, on Windows, no module's detach code, which could wait for
// good on a lock that another thread, stopped half way, holds.
[[noreturn]] void EndProcessAtOnce(int status);

}  // namespace cutconv

// How the process ends and what each signal does, decided here and nowhere else (one
// table, process.cpp). Each part registers what it needs undone: the console its terminal
// settings (first, and again around a stop), the desktop host its window, somrun the
// staging places of its files. Every way out (normal end, run-time error, failed set-up,
// fatal signal) runs them: first the hooks registered with on_end_first, then the others
// in reverse order of registration.
//
// The signals:
// - SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU,
//   SIGXFSZ, SIGVTALRM, SIGPROF, and the program's own faults SIGABRT, SIGBUS, SIGILL,
//   SIGSEGV, SIGSYS, SIGTRAP: once anything is registered, the end hooks, then death by
//   the same signal, so that the parent sees what happened. A signal that was ignored or
//   already had a handler on entry is left as it was.
// - SIGFPE: a trapped floating-point fault, the run-time error's (on_float_fault); its
//   report goes out through the same end (end_with_report).
// - SIGTSTP: the stop hooks, the stop, and the continue hooks when continued; SIGCONT, after
//   any stop (SIGSTOP's too): the continue hooks. A SIGTSTP ignored on entry stays so.
// - SIGXFSZ: ignored instead, for a program that says a failed write itself
//   (file_size_limit_fails_writes): the write then fails with "File too large".
// - SIGPIPE: ignored while the last output goes out (the run-time error's report, the final
//   flush): a reader that has gone cannot change the exit status.
//
// A fatal signal that comes while the end hooks run still runs the first hooks again,
// then ends the process: at once where it cut a hook short on the thread running them
// (the hooks not yet begun run first), or, taken on another thread, once they are done.
// A hook registered as running to its end is never cut short: the signal waits for it.
//
// The process leaves through _exit, so no library destructor runs against a display that
// may already be gone. Registering more hooks than there is room for is a fault of the
// program: it is said on standard error and the process aborts.
#pragma once

#include <csignal>

namespace som {

// A hook runs from a signal handler of a dying process too: it must be async-signal-safe
// (no allocation, no lock the interrupted thread may hold for long). A first hook may run
// more than once and must not mind.
enum class EndHook { may_be_cut_short, runs_to_its_end };
void on_end(void (*hook)(), EndHook kind = EndHook::may_be_cut_short);
void on_end_first(void (*hook)());

#ifndef _WIN32  // Windows neither stops a process nor signals its faults
// Around a stop (SIGTSTP, and SIGCONT after any stop): `before_stop` as the stop begins,
// `after_continue` when the process runs again. Async-signal-safe, both.
void on_stop(void (*before_stop)(), void (*after_continue)());

// SIGFPE goes to `handler` (the run-time error's), with nothing else let in meanwhile.
void on_float_fault(void (*handler)(int, siginfo_t*, void*));
#endif

// SIGXFSZ is ignored from now on: a write past the file-size limit fails instead.
void file_size_limit_fails_writes();

// Runs the hooks, flushes standard output and standard error, and _exits.
[[noreturn]] void end_process(int status);

// Runs the hooks, writes `report` to standard output in one piece, and _exits with
// `status`: the run-time error's end.
[[noreturn]] void end_with_report(int status, const char* report, int length);

// Holds off the fatal signals for its scope (on this thread), so that something a hook
// acts on and its record of it change together.
class FatalSignalsHeld {
public:
    FatalSignalsHeld();
    ~FatalSignalsHeld();
    FatalSignalsHeld(const FatalSignalsHeld&) = delete;
    FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

private:
#ifndef _WIN32  // on Windows the hold is a lock that the console's event handler takes too
    sigset_t before_;
#endif
};

}  // namespace som

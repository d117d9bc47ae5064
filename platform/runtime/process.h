// How the process ends, decided here and nowhere else. Each part registers what it needs
// undone: the console its terminal settings, the desktop host its window, somrun the
// temporary file it is writing. Every way out (normal end, run-time error, failed set-up,
// fatal signal) runs them: first the hooks registered with on_end_first (the terminal's
// settings back before anything else), then the others in reverse order of registration.
//
// Once anything is registered, every catchable signal that would end the process (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ,
// SIGVTALRM, SIGPROF, and the faults SIGABRT, SIGBUS, SIGILL, SIGSEGV, SIGSYS, SIGTRAP)
// runs the hooks and then ends the process by the same signal, so the parent sees what
// happened; a signal that was ignored or already had a handler is left as it was.
// SIGFPE belongs to the run-time error (platform/runtime/runtime_error.h). A fatal signal that arrives while the hooks already run
// still runs the first hooks again before the process dies of it.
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
void on_end(void (*hook)());
void on_end_first(void (*hook)());

// Runs the hooks, flushes standard output and standard error, and _exits.
[[noreturn]] void end_process(int status);

// Runs the hooks without ending, for paths that end in a way of their own (the run-time
// error's report). The first hooks run at every call; the others only once.
void run_end_hooks();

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

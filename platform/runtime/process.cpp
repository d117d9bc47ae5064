#include "platform/runtime/process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

namespace som {
namespace {

// Every signal whose default action ends the process and that a handler may catch: the
// ones a user or another program sends, the limits (CPU time, file size, timers), a
// broken pipe, and the faults of the program itself. SIGFPE is the run-time error's.
constexpr int fatal_signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM, SIGUSR1,
                                 SIGUSR2, SIGPIPE, SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF,
                                 SIGABRT, SIGBUS,  SIGILL,    SIGSEGV, SIGSYS,  SIGTRAP};

// Registered in normal context, read from signal handlers: a fixed table and an atomic
// count, filled in before the count that shows an entry grows past it.
class Hooks {
public:
    void add(void (*hook)()) {
        const int slot = count_.load();
        if (slot == capacity) {
            std::fputs("som: too many end hooks\n", stderr);
            std::abort();
        }
        hooks_[slot] = hook;
        count_.store(slot + 1);
    }
    void run_in_order() const {
        for (int i = 0, n = count_.load(); i < n; ++i) hooks_[i]();
    }
    void run_in_reverse() const {
        for (int i = count_.load() - 1; i >= 0; --i) hooks_[i]();
    }

private:
    static constexpr int capacity = 8;
    void (*hooks_[capacity])() = {};
    std::atomic<int> count_{0};
};

Hooks first_hooks, end_hooks;
std::atomic<bool> end_hooks_ran{false};
std::atomic<bool> signals_caught{false};

sigset_t fatal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : fatal_signals) sigaddset(&set, signal);
    return set;
}

void set_default(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void unblock(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// The hooks (the first ones even if the others are already running elsewhere and would
// return at once), then death by the same signal.
void on_fatal_signal(int signal) {
    run_end_hooks();
    set_default(signal);
    raise(signal);
    unblock(signal);
    _exit(128 + signal);  // not reached: the default action ends the process
}

// Nothing else interrupts a handler that is ending the process: not another fatal
// signal, and no stop (SIGTSTP) or continue (SIGCONT) half way.
void catch_fatal_signals() {
    if (signals_caught.exchange(true)) return;
    for (int signal : fatal_signals) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0) continue;
        // Ignored on entry (nohup, a background job of a non-interactive shell): the
        // caller meant it so. Handled already (a sanitizer, a profiler): theirs.
        if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO) != 0) continue;
        struct sigaction action {};
        action.sa_handler = on_fatal_signal;
        action.sa_flags = SA_RESTART;
        action.sa_mask = fatal_set();
        sigaddset(&action.sa_mask, SIGTSTP);
        sigaddset(&action.sa_mask, SIGCONT);
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

void on_end(void (*hook)()) {
    end_hooks.add(hook);
    catch_fatal_signals();
}

void on_end_first(void (*hook)()) {
    first_hooks.add(hook);
    catch_fatal_signals();
}

void run_end_hooks() {
    first_hooks.run_in_order();
    if (end_hooks_ran.exchange(true)) return;
    end_hooks.run_in_reverse();
}

void end_process(int status) {
    run_end_hooks();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

FatalSignalsHeld::FatalSignalsHeld() {
    const sigset_t held = fatal_set();
    pthread_sigmask(SIG_BLOCK, &held, &before_);
}

FatalSignalsHeld::~FatalSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace som

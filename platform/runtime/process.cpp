#include "platform/runtime/process.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace som {
namespace {

// ---- Which signal does what --------------------------------------------------------------

enum class Role {
    ends,         // the end hooks, then death by the same signal
    float_fault,  // the run-time error's report (on_float_fault)
    stop,         // the stop hooks, the stop, the continue hooks
    resume,       // the continue hooks
};

struct SignalRole {
    int signal;
    Role role;
};

constexpr SignalRole signal_table[] = {
    // Sent by a user or another program.
    {SIGINT, Role::ends}, {SIGTERM, Role::ends}, {SIGHUP, Role::ends}, {SIGQUIT, Role::ends},
    {SIGALRM, Role::ends}, {SIGUSR1, Role::ends}, {SIGUSR2, Role::ends},
    // A broken pipe (ignored for the last output), the limits (SIGXFSZ ignored where writes
    // fail instead), the timers.
    {SIGPIPE, Role::ends}, {SIGXCPU, Role::ends}, {SIGXFSZ, Role::ends},
    {SIGVTALRM, Role::ends}, {SIGPROF, Role::ends},
    // The program's own faults.
    {SIGABRT, Role::ends}, {SIGBUS, Role::ends}, {SIGILL, Role::ends}, {SIGSEGV, Role::ends},
    {SIGSYS, Role::ends}, {SIGTRAP, Role::ends},
    // A trapped floating-point fault: the run-time error.
    {SIGFPE, Role::float_fault},
    // Job control.
    {SIGTSTP, Role::stop}, {SIGCONT, Role::resume},
};

sigset_t with_role(Role role) {
    sigset_t set;
    sigemptyset(&set);
    for (const SignalRole& row : signal_table)
        if (row.role == role) sigaddset(&set, row.signal);
    return set;
}

// Nothing interrupts a handler of the table: not a fatal signal, not a stop or a continue
// half way.
sigset_t handler_mask() {
    sigset_t set = with_role(Role::ends);
    for (const SignalRole& row : signal_table)
        if (row.role != Role::ends) sigaddset(&set, row.signal);
    return set;
}

void unblock(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void set_action(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    action.sa_mask = handler_mask();
    sigaction(signal, &action, nullptr);
}

// A signal that was ignored on entry (nohup, a background job of a non-interactive shell)
// stays so, as the caller meant; one handled already (a sanitizer, a profiler) stays theirs.
bool left_as_it_was(int signal) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0) return true;
    return old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO) != 0;
}

void pause_a_moment() {
    const timespec step{0, 1000000};
    nanosleep(&step, nullptr);
}

// ---- The hooks -------------------------------------------------------------------------------

// Registered in normal context, read from signal handlers: a fixed table and an atomic
// count, filled in before the count that shows an entry grows past it.
struct Hook {
    void (*run)();
    EndHook kind;
};

class Hooks {
public:
    void add(Hook hook) {
        const int slot = count_.load();
        if (slot == capacity) {
            std::fputs("som: too many end hooks\n", stderr);
            std::abort();
        }
        hooks_[slot] = hook;
        count_.store(slot + 1);
    }
    int count() const { return count_.load(); }
    const Hook& operator[](int i) const { return hooks_[i]; }
    void run_in_order() const {
        for (int i = 0, n = count(); i < n; ++i) hooks_[i].run();
    }

private:
    static constexpr int capacity = 8;
    Hook hooks_[capacity] = {};
    std::atomic<int> count_{0};
};

Hooks first_hooks, end_hooks, stop_hooks, continue_hooks;

// Who runs the end hooks (a thread id; 0 before anyone), how far they have come (the next
// to begin, counted from the last registered), and whether they are done.
std::atomic<pid_t> end_runner{0};
std::atomic<int> next_end_hook{0};
std::atomic<bool> end_hooks_done{false};

// The first hooks at every call. The others once: by the first thread to come; by a signal
// handler that cut them short on that thread, on from the next one; by any other thread,
// waited for.
void run_end_hooks() {
    first_hooks.run_in_order();
    const pid_t me = gettid();
    pid_t runner = 0;
    if (!end_runner.compare_exchange_strong(runner, me) && runner != me) {
        while (!end_hooks_done.load()) pause_a_moment();
        return;
    }
    for (int i; (i = next_end_hook.fetch_add(1)) < end_hooks.count();) {
        const Hook& hook = end_hooks[end_hooks.count() - 1 - i];
        if (hook.kind == EndHook::runs_to_its_end) {
            const FatalSignalsHeld held;
            hook.run();
        } else {
            hook.run();
        }
    }
    end_hooks_done.store(true);
}

// The hooks, then death by the same signal.
void on_fatal_signal(int signal) {
    run_end_hooks();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    unblock(signal);
    _exit(128 + signal);  // not reached: the default action ends the process
}

void catch_fatal_signals() {
    static std::atomic<bool> caught{false};
    if (caught.exchange(true)) return;
    for (const SignalRole& row : signal_table)
        if (row.role == Role::ends && !left_as_it_was(row.signal)) set_action(row.signal, on_fatal_signal);
}

// SIGTSTP: the stop hooks, stop the default way, the continue hooks once continued. In an
// orphaned process group the kernel discards the stop and raise returns at once; the
// continue hooks run all the same.
void on_stop_signal(int) {
    const int saved_errno = errno;
    stop_hooks.run_in_order();
    struct sigaction stop {}, mine {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    if (sigaction(SIGTSTP, &stop, &mine) == 0) {
        raise(SIGTSTP);
        unblock(SIGTSTP);  // the stop happens here
        sigaction(SIGTSTP, &mine, nullptr);
    }
    continue_hooks.run_in_order();
    errno = saved_errno;
}

void on_continue_signal(int) {
    const int saved_errno = errno;
    continue_hooks.run_in_order();
    errno = saved_errno;
}

// The last output: a reader that has gone must not turn the status into SIGPIPE's.
void ignore_broken_pipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace

void on_end(void (*hook)(), EndHook kind) {
    end_hooks.add({hook, kind});
    catch_fatal_signals();
}

void on_end_first(void (*hook)()) {
    first_hooks.add({hook, EndHook::may_be_cut_short});
    catch_fatal_signals();
}

void on_stop(void (*before_stop)(), void (*after_continue)()) {
    stop_hooks.add({before_stop, EndHook::may_be_cut_short});
    continue_hooks.add({after_continue, EndHook::may_be_cut_short});
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    struct sigaction old {};
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) set_action(SIGTSTP, on_stop_signal);
    set_action(SIGCONT, on_continue_signal);
}

void on_float_fault(void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    action.sa_mask = handler_mask();
    if (sigaction(SIGFPE, &action, nullptr) != 0) std::perror("cannot trap floating-point faults");
}

void file_size_limit_fails_writes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void end_process(int status) {
    run_end_hooks();
    ignore_broken_pipes();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

void end_with_report(int status, const char* report, int length) {
    run_end_hooks();  // the window goes first, the terminal gets its settings back
    ignore_broken_pipes();
    std::fflush(stdout);
    for (int done = 0; done < length;) {
        const ssize_t n = write(STDOUT_FILENO, report + done, static_cast<std::size_t>(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int>(n);
    }
    _exit(status);
}

FatalSignalsHeld::FatalSignalsHeld() {
    const sigset_t held = with_role(Role::ends);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
}

FatalSignalsHeld::~FatalSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace som

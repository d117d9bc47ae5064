// How the process ends on Windows (process.h). Windows has no signals to catch: what ends a
// process from outside is a console event (Ctrl+C, Ctrl+Break, the console closed, the
// user logging off, shutdown), and from inside a fault no one handles. Once anything is
// registered, both run the hooks first: a console event then ends the process with
// STATUS_CONTROL_C_EXIT, as Windows' own handler would, and a fault with its exception
// code, without a dialog (SetErrorMode; the run-time's faults are its report,
// runtime_error.h). The handler of a console event runs on a thread of its own; a
// FatalSignalsHeld makes it wait, so what a hook acts on and its record of it change
// together.
//
// The process leaves through TerminateProcess, the counterpart of _exit: no DLL is told
// to detach while another thread may hold its locks.
#include "platform/runtime/process.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace som {
namespace {

// Registered in normal context, read on the way out: a fixed table and an atomic count,
// filled in before the count that shows an entry grows past it.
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
std::atomic<bool> events_caught{false};

// Held by a FatalSignalsHeld, on its thread, for its scope (recursively); the handler of a
// console event takes it before the hooks and never lets it go.
class Hold {
public:
    Hold() { InitializeCriticalSection(&section_); }
    void take() { EnterCriticalSection(&section_); }
    void release() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};
Hold hold;

void run_end_hooks() {
    first_hooks.run_in_order();
    if (end_hooks_ran.exchange(true)) return;
    end_hooks.run_in_reverse();
}

[[noreturn]] void leave(UINT status) {
    TerminateProcess(GetCurrentProcess(), status);
    ExitProcess(status);  // not reached
}

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            hold.take();
            run_end_hooks();
            leave(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
        default:
            return FALSE;
    }
}

// A fault no one handled: the hooks, then the end the fault would have had, without a
// dialog or a debugger.
LONG WINAPI on_unhandled_fault(EXCEPTION_POINTERS* fault) {
    run_end_hooks();
    leave(fault->ExceptionRecord->ExceptionCode);
}

void catch_ways_out() {
    if (events_caught.exchange(true)) return;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    SetUnhandledExceptionFilter(on_unhandled_fault);
}

}  // namespace

// On Windows no hook is cut short: a console event's handler runs on a thread of its own.
void on_end(void (*hook)(), EndHook) {
    end_hooks.add(hook);
    catch_ways_out();
}

void on_end_first(void (*hook)()) {
    first_hooks.add(hook);
    catch_ways_out();
}

void file_size_limit_fails_writes() {}  // Windows has no such limit

void end_process(int status) {
    run_end_hooks();
    std::fflush(stdout);
    std::fflush(stderr);
    leave(static_cast<UINT>(status));
}

void end_with_report(int status, const char* report, int length) {
    run_end_hooks();  // the window goes first, the console gets its mode back
    std::fflush(stdout);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    for (int done = 0; done < length;) {
        DWORD written = 0;
        if (!WriteFile(out, report + done, static_cast<DWORD>(length - done), &written, nullptr) || written == 0) break;
        done += static_cast<int>(written);
    }
    leave(static_cast<UINT>(status));
}

FatalSignalsHeld::FatalSignalsHeld() { hold.take(); }

FatalSignalsHeld::~FatalSignalsHeld() { hold.release(); }

}  // namespace som

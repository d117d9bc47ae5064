#include "platform/runtime/runtime_error.h"

#include <cfenv>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>
#include <unwind.h>
#if defined(__x86_64__)
#include <ucontext.h>
#endif

#include "platform/runtime/process.h"

namespace som {
namespace {

constexpr int max_frames = 64;
constexpr int terminal_frame_limit = 9;

// The executable's own load address: frames are reported as offsets from it.
std::uintptr_t executable_base() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&executable_base), &info) == 0) return 0;
    return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

bool in_executable(std::uintptr_t address) {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(address), &info) != 0 &&
           reinterpret_cast<std::uintptr_t>(info.dli_fbase) == executable_base();
}

// The report goes out in one write, after the end hooks, so that nothing interleaves
// with it.
[[noreturn]] void report_and_end(int number, std::uintptr_t fault, void* const* trace,
                                 int trace_count) {
    const std::uintptr_t base = executable_base();
    int first = 0;
    // A fault inside a library (in the C library's x87 code for e^x, say) is reported
    // where the program called it: only an address in the executable means anything to
    // a reader with the program's own symbols.
    if (!in_executable(fault))
        for (; first < trace_count; ++first) {
            const auto address = reinterpret_cast<std::uintptr_t>(trace[first]);
            if (in_executable(address)) {
                fault = address;
                ++first;
                break;
            }
        }
    std::uintptr_t frames[max_frames];
    int count = 0;
    const int limit = isatty(STDOUT_FILENO) ? terminal_frame_limit : max_frames;
    for (int i = first; i < trace_count && count < limit; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(trace[i]);
        if (in_executable(address)) frames[count++] = address - base;
    }

    static char report[4096];
    const int length = format_report(report, sizeof report, number, fault - base, frames, count);
    end_with_report(number, report, length);
}

// Whether `address` lies in a function other than `fault`'s, by the unwinder's tables;
// false where they do not tell.
bool in_another_function(void* address, std::uintptr_t fault) {
    void* const mine = _Unwind_FindEnclosingFunction(reinterpret_cast<void*>(fault));
    void* const its = _Unwind_FindEnclosingFunction(address);
    return mine != nullptr && its != nullptr && mine != its;
}

int number_for(int si_code) {
    switch (si_code) {
        case FPE_INTDIV:
        case FPE_FLTDIV: return division_by_zero;
        case FPE_FLTOVF: return float_overflow;
        case FPE_INTOVF: return integer_overflow;
        default: return invalid_float_op;
    }
}

void report_float_fault(int, siginfo_t* info, void* context) {
    feclearexcept(FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT);

    auto fault = reinterpret_cast<std::uintptr_t>(info->si_addr);
#if defined(__x86_64__)
    // x87 faults are delayed to the next x87 instruction, which is what si_addr names;
    // the faulting instruction is the FPU's saved instruction pointer. SSE faults are
    // precise.
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (uc->uc_mcontext.fpregs != nullptr) {
        const auto& fpu = *uc->uc_mcontext.fpregs;
        const unsigned pending = fpu.swd & ~fpu.cwd & 0x3F;
        if (pending != 0) fault = fpu.rip;
    }
#else
    (void)context;  // elsewhere the faulting instruction is si_addr itself
#endif

    void* trace[max_frames];
    const int depth = backtrace(trace, max_frames);
    // Frames 0 and 1 are this handler and the signal trampoline; 2 is the interrupted
    // instruction. That lies in the fault's own function, unless the x87 delivered the
    // fault after that function returned, at the next x87 instruction of its caller: it
    // is then the caller's frame, and kept.
    const int first = depth > 2 && in_another_function(trace[2], fault) ? 2 : 3;
    report_and_end(number_for(info->si_code), fault, trace + first, depth > first ? depth - first : 0);
}

}  // namespace

void runtime_error(int number) {
    // The call is often the last instruction of its block (this function does not
    // return), so the return address may already lie past it: name the call itself.
    const auto fault = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) - 1;
    void* trace[max_frames];
    const int depth = backtrace(trace, max_frames);
    // Frame 0 is this function, frame 1 the failed check itself.
    report_and_end(number, fault, trace + 2, depth > 2 ? depth - 2 : 0);
}

void trap_float_faults() {
    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder now: it cannot be loaded inside a handler

    on_float_fault(report_float_fault);

    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

}  // namespace som

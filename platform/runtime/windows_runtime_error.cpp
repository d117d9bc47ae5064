// Run-time errors on Windows (runtime_error.h): a failed check reports where it was called;
// a trapped x87 or SSE fault, an integer division by zero or overflow and a stack overflow
// come as exceptions to a vectored handler, which reports before anything else sees them.
// The frames are found by unwinding the stack with the executable's own unwind tables
// (x64 code has them for every function), and each address is reported as an offset
// from the executable's base, which is the same from run to run whatever address the
// loader chose.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/runtime/process.h"
#include "platform/runtime/runtime_error.h"

namespace som {
namespace {

constexpr int max_frames = 64;
constexpr int terminal_frame_limit = 9;
// Room kept on the program's thread for the handler after a stack overflow, and the stack
// of the thread that reports it.
constexpr ULONG overflow_room = 16 * 1024;
constexpr SIZE_T reporter_stack = 256 * 1024;

// The x87 control word and MXCSR bits that mask invalid operation, zero divide and
// overflow, and the MXCSR flags that say which fault happened.
constexpr std::uint16_t x87_masks = 0x01 | 0x04 | 0x08;
constexpr std::uint32_t sse_masks = (1u << 7) | (1u << 9) | (1u << 10);
constexpr std::uint32_t sse_flags = 0x3F;
constexpr std::uint32_t sse_invalid = 1u << 0, sse_zero_divide = 1u << 2, sse_overflow = 1u << 3;

std::uintptr_t executable_base() { return reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)); }

bool in_executable(std::uintptr_t address) {
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(address), &module) &&
           reinterpret_cast<std::uintptr_t>(module) == executable_base();
}

// The instruction of each frame from `context` outwards: where it stands, then the return
// address of every call under it.
int walk_stack(CONTEXT context, std::uintptr_t* addresses, int capacity) {
    int count = 0;
    while (count < capacity && context.Rip != 0) {
        addresses[count++] = context.Rip;
        DWORD64 image_base = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
        if (function == nullptr) {
            // A leaf function, which has no unwind entry: its return address is on top.
            context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
            context.Rsp += 8;
            continue;
        }
        void* handler_data = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                         &establisher, nullptr);
    }
    return count;
}

bool to_console(HANDLE out) {
    DWORD mode = 0;
    return GetConsoleMode(out, &mode) != 0;
}

// `trace` holds the fault's callers, innermost first. The report goes out in one write so
// that nothing interleaves with it.
[[noreturn]] void report_and_end(int number, std::uintptr_t fault, const std::uintptr_t* trace, int trace_count) {
    const std::uintptr_t base = executable_base();
    int first = 0;
    // A fault inside a system library is reported where the program called it: only an
    // address in the executable means anything to a reader with the program's symbols.
    if (!in_executable(fault))
        for (; first < trace_count; ++first)
            if (in_executable(trace[first])) {
                fault = trace[first++];
                break;
            }
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::uintptr_t frames[max_frames];
    int count = 0;
    const int limit = to_console(out) ? terminal_frame_limit : max_frames;
    for (int i = first; i < trace_count && count < limit; ++i)
        if (in_executable(trace[i])) frames[count++] = trace[i] - base;

    static char report[4096];
    const int length = format_report(report, sizeof report, number, fault - base, frames, count);
    end_with_report(number, report, length);
}

// The run-time error an exception stands for, or 0 for one that is not a run-time error.
int number_for(const EXCEPTION_RECORD& record, const CONTEXT& context) {
    switch (record.ExceptionCode) {
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return division_by_zero;
        case EXCEPTION_FLT_OVERFLOW: return float_overflow;
        case EXCEPTION_INT_OVERFLOW: return integer_overflow;
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_STACK_CHECK: return invalid_float_op;
        case EXCEPTION_STACK_OVERFLOW: return stack_overflow;
        case STATUS_FLOAT_MULTIPLE_FAULTS:
        case STATUS_FLOAT_MULTIPLE_TRAPS: {  // SSE: its flags tell
            const std::uint32_t raised = context.MxCsr & sse_flags & ~(context.MxCsr >> 7);
            if (raised & sse_invalid) return invalid_float_op;
            if (raised & sse_zero_divide) return division_by_zero;
            if (raised & sse_overflow) return float_overflow;
            return invalid_float_op;
        }
        default: return 0;
    }
}

// Floating-point faults off on this thread, their flags cleared: the way out computes
// nothing in floating point, but a library on it might.
void quiet_float_faults() {
    __asm__ volatile("fnclex");
    const std::uint16_t control = 0x037F;  // every x87 fault masked, 64-bit precision
    __asm__ volatile("fldcw %0" : : "m"(control));
    const std::uint32_t mxcsr = 0x1F80;  // every SSE fault masked, no flags
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

// The fault's report: where it struck, and the frames under it.
[[noreturn]] void report_fault(int number, const EXCEPTION_POINTERS& exception) {
    const EXCEPTION_RECORD& record = *exception.ExceptionRecord;
    const CONTEXT& context = *exception.ContextRecord;
    auto fault = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
    // An x87 fault is delivered at the next x87 instruction; the faulting one is the
    // FPU's saved instruction pointer (64 bits wide in the saved state). SSE faults are
    // precise.
    const XMM_SAVE_AREA32& fpu = context.FltSave;
    const unsigned pending = fpu.StatusWord & ~fpu.ControlWord & 0x3F;
    if (pending != 0 && record.ExceptionCode != STATUS_FLOAT_MULTIPLE_TRAPS &&
        record.ExceptionCode != STATUS_FLOAT_MULTIPLE_FAULTS)
        fault = static_cast<std::uintptr_t>(fpu.ErrorOffset) |
                static_cast<std::uintptr_t>(fpu.ErrorSelector) << 32 |
                static_cast<std::uintptr_t>(fpu.Reserved1) << 48;

    std::uintptr_t trace[max_frames];
    const int depth = walk_stack(context, trace, max_frames);
    // Frame 0 is the faulting function itself.
    report_and_end(number, fault, trace + 1, depth > 1 ? depth - 1 : 0);
}

// A stack overflow leaves its thread too little stack for the report (wine a page or
// two, whatever it was asked to keep): a thread of its own, waiting from the start,
// reports it while the overflowed one waits for the end.
HANDLE overflow_seen = nullptr;
const EXCEPTION_POINTERS* overflowed = nullptr;

DWORD WINAPI report_overflow(void*) {
    WaitForSingleObject(overflow_seen, INFINITE);
    report_fault(stack_overflow, *overflowed);
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
    const int number = number_for(*exception->ExceptionRecord, *exception->ContextRecord);
    if (number == 0) return EXCEPTION_CONTINUE_SEARCH;
    quiet_float_faults();
    if (number == stack_overflow && overflow_seen != nullptr) {
        overflowed = exception;
        SetEvent(overflow_seen);
        for (;;) Sleep(INFINITE);
    }
    report_fault(number, *exception);
}

}  // namespace

void runtime_error(int number) {
    // The call is often the last instruction of its block (this function does not
    // return), so the return address may already lie past it: name the call itself.
    const auto fault = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) - 1;
    CONTEXT context{};
    RtlCaptureContext(&context);
    std::uintptr_t trace[max_frames];
    const int depth = walk_stack(context, trace, max_frames);
    // Frame 0 is this function, frame 1 the failed check itself.
    report_and_end(number, fault, trace + 2, depth > 2 ? depth - 2 : 0);
}

void trap_float_faults() {
    // No dialog of Windows' own for any fault: the report is the program's.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    static const bool handling = AddVectoredExceptionHandler(1, on_exception) != nullptr;
    if (!handling) std::fputs("cannot trap floating-point faults\n", stderr);
    ULONG room = overflow_room;
    SetThreadStackGuarantee(&room);
    if (overflow_seen == nullptr) {
        overflow_seen = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        const HANDLE reporter = overflow_seen == nullptr ? nullptr
                              : CreateThread(nullptr, reporter_stack, report_overflow, nullptr, 0, nullptr);
        if (reporter != nullptr) CloseHandle(reporter);
        else overflow_seen = nullptr;  // then the overflowed thread reports, if it can
    }

    std::uint16_t control = 0;
    __asm__ volatile("fnclex\n\tfnstcw %0" : "=m"(control));
    control = static_cast<std::uint16_t>(control & ~x87_masks);
    __asm__ volatile("fldcw %0" : : "m"(control));
    std::uint32_t mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr = (mxcsr & ~sse_flags) & ~sse_masks;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

}  // namespace som

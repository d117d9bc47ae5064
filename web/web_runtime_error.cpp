// Run-time errors in the browser: the report's text shown on the page, and the program
// stopped there. Addresses are offsets into the WebAssembly module's code, as a desktop
// report's are offsets into the executable.
#include <emscripten.h>

#include <cstdint>
#include <utility>

#include "platform/runtime/runtime_error.h"

namespace som {
namespace {

// As many calling frames as a terminal is shown.
constexpr int max_frames = 9;

// The return addresses of the frames above runtime_error (levels 1 … max_frames): the
// level of __builtin_return_address must be a constant. In WebAssembly they are read from
// the engine's own stack trace, not by walking frames in memory, so any level is safe.
#pragma clang diagnostic ignored "-Wframe-address"
bool is_program_frame(std::uintptr_t address) {
    return address != 0 && (address & 0x80000000u) == 0;
}

template <std::size_t... Level>
int calling_frames(std::uintptr_t* frames, std::index_sequence<Level...>) {
    int count = 0;
    bool more = true;
    // A frame of the page's own script (marked by the top bit) ends the program's frames.
    ((more = more && is_program_frame(frames[count] = reinterpret_cast<std::uintptr_t>(
                                          __builtin_return_address(Level + 1))),
      count += more ? 1 : 0),
     ...);
    return count;
}

// Shows the report and stops the program: the exception unwinds the WebAssembly stack
// back to the worker's script, and the page has already said what happened.
EM_JS(void, page_report_and_stop, (const char* report), {
    somWorker.report(UTF8ToString(report));
    somWorker.stop();
});

}  // namespace

void runtime_error(int number) {
    const auto fault = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    std::uintptr_t frames[max_frames];
    const int count = calling_frames(frames, std::make_index_sequence<max_frames>{});
    static char report[4096];
    format_report(report, sizeof report, number, fault, frames, count);
    page_report_and_stop(report);
    __builtin_unreachable();
}

// The software real finds its faults itself; there is nothing to trap.
void trap_float_faults() {}

}  // namespace som

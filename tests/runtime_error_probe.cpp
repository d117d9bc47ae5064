// Test-only: ends with the run-time error named on the command line (201, 215, 200, 207,
// 205), raised the way the programs raise it: a failed check, or a trapped x87 fault; and,
// on Windows, 202: calls that never return until the stack is gone (on Linux that is a
// fault, SIGSEGV, and no run-time error).
// With --window it runs as a program does, on the terminal with its canvas window open,
// and waits for a key (as chainanim's painting does) before the error, so that a test
// can see the window first; the window must be gone and the terminal restored before
// the report. With --deep the error strikes 20 calls down, for the cap on the frames a
// terminal is shown; with --in-library, 205 strikes inside the C library's e^x, with
// --exp in EXP's own check, inlined where the probe calls it; with --soft-real, 200, 205
// and 207 strike in the software real's operators.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/lattice.h"
#include "platform/hosts/desktop.h"
#include "platform/real/extended_text.h"
#include "platform/procedures/procedures.h"
#include "platform/real/numeric.h"
#include "platform/runtime/checked_integer.h"
#include "platform/runtime/process.h"
#include "platform/runtime/runtime_error.h"
#include "platform/real/soft_real.h"

namespace {

volatile long double zero = 0.0L;
volatile long double huge = 1.0e4000L;
volatile int index_out = 11;
volatile long double too_big_for_exp = 20000.0L;
volatile int too_big_for_EXP = 20000;

// A frame of its own on the stack for every call, never made a loop.
volatile int no_bottom = 1 << 30;
[[gnu::noinline]] int overflow_the_stack(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return depth < no_bottom ? overflow_the_stack(depth + 1) + frame[0] : 0;
}

[[gnu::noinline]] void fail_with(int number) {
    som::Grid<10, 10> grid;
    switch (number) {
        case 201: grid(index_out, 1) = 1; break;
        case 215: som::mul32(65536, index_out * 10000); break;
        case 200: std::printf("%Lf\n", 1.0L / zero); break;
        case 207: std::printf("%Lf\n", zero / zero); break;
        case 205: std::printf("%Lf\n", huge * huge); break;
        case 202: std::printf("%d\n", overflow_the_stack(0)); break;
        default: std::fprintf(stderr, "no such error\n"); std::exit(3);
    }
}

// The software real's faults: no trap, a check in the operator itself.
volatile int soft_zero = 0;

[[gnu::noinline]] void fail_in_soft_real(int number) {
    const som::SoftReal zero(soft_zero), one(1);
    const som::SoftReal largest = som::SoftReal::from_bits({~0ull, 0x7FFE});
    som::SoftReal r;
    switch (number) {
        case 200: r = one / zero; break;
        case 207: r = zero / zero; break;
        case 205: r = largest * largest; break;
        default: std::fprintf(stderr, "no such error\n"); std::exit(3);
    }
    std::printf("%d\n", r.bits().sign_exponent);
}

int number = 0;

// 205 inside the C library: e^20000 overflows in its x87 code.
[[gnu::noinline]] void overflow_in_library() { std::printf("%Lf\n", expl(too_big_for_exp)); }

// 205 from EXP: e^20000 is beyond the largest extended real.
[[gnu::noinline]] void overflow_in_exp() {
    std::printf("%s\n", som::hex_text(som::bits_of(som::EXP(som::Real(too_big_for_EXP)))).c_str());
}

[[gnu::noinline]] void fail_deep(int depth) {
    if (depth == 0) fail_with(number);
    else fail_deep(depth - 1);
    __asm__ volatile("");  // keeps the call a call, not a jump
}

// As a program would meet it: the console set up, the canvas window open.
void with_window() {
    std::int16_t driver, mode;
    som::DETECTGRAPH(driver, mode);
    som::INITGRAPH(driver, mode, "");
    som::CIRCLE(300, 300, 300);
    while (!som::KEYPRESSED()) som::DELAY(10);
    fail_with(number);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 3;
    number = std::atoi(argv[1]);
    const char* mode = argc > 2 ? argv[2] : "";
    if (std::strcmp(mode, "--window") == 0) som::run_program("runtime_error_probe", with_window);
    som::trap_float_faults();
    if (std::strcmp(mode, "--deep") == 0) fail_deep(20);
    if (std::strcmp(mode, "--in-library") == 0) overflow_in_library();
    if (std::strcmp(mode, "--exp") == 0) overflow_in_exp();
    if (std::strcmp(mode, "--soft-real") == 0) fail_in_soft_real(number);
    fail_with(number);
    std::puts("no error");
    som::end_process(0);
}

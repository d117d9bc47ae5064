// Test-only: ends with the run-time error of the fault named on the command line, met the
// way the programs meet it: a failed check of the arithmetic or of a value handed on, or a
// trapped floating-point fault, in whichever real this build computes with (the x87's
// trapped faults, or the software real's own checks). tests/fault_test.cpp runs it as a
// process of its own, under emulation too, where a forked child of a test never ends.
//
//   fault_probe FAULT              the fault, with the floating-point traps on
//   fault_probe --window FAULT     as a program meets it: the console set up, the canvas
//                                  window open; the fault strikes at the first key (where
//                                  the build has a window)
//   fault_probe --list             the faults this build has, one a line
//
// Each fault is a function of its own, called through the table by meet(), so that the
// report's addresses name it and its caller. Status 3: no such fault, or none met.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/drawing.h"
#include "engine/lattice.h"
#include "platform/real/extended_text.h"
#include "platform/real/numeric.h"
#include "platform/real/real.h"
#include "platform/real/soft_real.h"
#include "platform/runtime/checked_integer.h"
#include "platform/runtime/process.h"
#include "platform/runtime/runtime_error.h"
#if SOM_PROBE_WINDOW
#include "platform/hosts/desktop.h"
#include "platform/procedures/procedures.h"
#endif

namespace {

using som::Real;
using som::SoftReal;

// Volatile, so that no fault is met, or left out, at compile time.
volatile int zero_int = 0;
volatile int index_out = 11;
volatile int beyond_exp = 20000;
volatile int largest_whole_exp = 11357;
volatile unsigned short largest_exponent = 0x7FFE;
volatile long double zero_x87 = 0.0L;
volatile long double huge_x87 = 1.0e4000L;

Real largest() { return som::real_of({~0ull, largest_exponent}); }
Real infinity() { return som::real_of({1ull << 63, 0x7FFF}); }
Real half() { return Real(1) / Real(2); }

// ---- Through the real this build computes with ---------------------------------------------

[[gnu::noinline]] Real real_divide_by_zero() { return Real(1) / Real(zero_int); }
[[gnu::noinline]] Real real_zero_by_zero() { return Real(zero_int) / Real(zero_int); }
[[gnu::noinline]] Real real_overflow() { return largest() * largest(); }
[[gnu::noinline]] Real exp_overflow() { return som::EXP(Real(beyond_exp)); }
[[gnu::noinline]] Real exp_just_beyond() { return som::EXP(Real(largest_whole_exp)); }
[[gnu::noinline]] Real exp_of_the_largest() { return som::EXP(largest()); }
[[gnu::noinline]] Real ln_of_zero() { return som::LN(Real(zero_int)); }
[[gnu::noinline]] Real ln_of_minus_zero() { return som::LN(-Real(zero_int)); }
[[gnu::noinline]] Real ln_of_a_negative_subnormal() { return som::LN(som::real_of({1, 0x8000})); }
[[gnu::noinline]] Real ln_of_minus_infinity() { return som::LN(-infinity()); }
[[gnu::noinline]] Real sin_of_infinity() { return som::SIN(infinity()); }
[[gnu::noinline]] Real cos_of_minus_infinity() { return som::COS(-infinity()); }
// ROUND is the run-time's for the x87 real, the software real's own (found with it) for that.
using namespace som;
[[gnu::noinline]] Real round_above_the_range() { return Real(ROUND(Real(2147483647) + half())); }
[[gnu::noinline]] Real round_below_the_range() { return Real(ROUND(Real(-2147483647 - zero_int) - Real(2))); }
[[gnu::noinline]] Real round_of_a_nan() { return Real(ROUND(real_of({0xC000000000000000, 0x7FFF}))); }
[[gnu::noinline]] Real add_overflow() { return Real(som::add32(INT32_MAX, 1 + zero_int)); }
[[gnu::noinline]] Real sub_overflow() { return Real(som::sub32(INT32_MIN, 1 + zero_int)); }
[[gnu::noinline]] Real mul_overflow() { return Real(som::mul32(65536, index_out * 10000)); }
[[gnu::noinline]] Real int16_out_of_range() { return Real(som::to_int16(32768 + zero_int)); }
[[gnu::noinline]] Real uint16_out_of_range() { return Real(som::to_uint16(-1 - zero_int)); }
[[gnu::noinline]] Real coordinate_out_of_range() { return Real(som::canvas_coordinate(Real(40000 + zero_int))); }
[[gnu::noinline]] Real index_out_of_range() {
    som::Grid<10, 10> grid;
    grid(index_out, 1) = Real(1);
    return grid(1, 1);
}

// 20 calls down, for the cap on the frames a terminal is shown.
[[gnu::noinline]] Real deep(int depth) {
    const Real r = depth == 0 ? index_out_of_range() : deep(depth - 1);
    __asm__ volatile("");  // keeps the call a call, not a jump
    return r;
}
[[gnu::noinline]] Real index_out_of_range_deep() { return deep(20); }

#if defined(_WIN32)
// A frame of its own on the stack for every call, never made a loop: on Windows the stack
// overflow is a run-time error of its own.
[[gnu::noinline]] int deeper_without_bottom(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return depth < index_out << 26 ? deeper_without_bottom(depth + 1) + frame[0] : 0;
}
[[gnu::noinline]] Real stack_without_bottom() { return Real(deeper_without_bottom(zero_int)); }
#endif

// ---- Through the software real's operators, in every build --------------------------------

const SoftReal soft_zero(0), soft_one(1), soft_three(3);
SoftReal soft_largest() { return SoftReal::from_bits({~0ull, largest_exponent}); }
SoftReal soft_infinity() { return SoftReal::from_bits({1ull << 63, 0x7FFF}); }
SoftReal soft_quiet_nan() { return SoftReal::from_bits({0xC000000000000001ull, 0x7FFF}); }
SoftReal soft_signalling_nan() { return SoftReal::from_bits({0x8000000000000001ull, 0x7FFF}); }
SoftReal soft(int v) { return SoftReal(v + zero_int); }
Real out(SoftReal r) { return Real(r.bits().sign_exponent); }
Real out(bool b) { return Real(b ? 1 : 0); }

[[gnu::noinline]] Real soft_zero_by_zero() { return out(soft(0) / soft_zero); }
[[gnu::noinline]] Real soft_infinity_minus_infinity() { return out(soft_infinity() - soft_infinity()); }
[[gnu::noinline]] Real soft_zero_times_infinity() { return out(soft(0) * soft_infinity()); }
[[gnu::noinline]] Real soft_root_of_minus_one() { return out(sqrt(-soft(1))); }
[[gnu::noinline]] Real soft_divide_by_zero() { return out(soft(1) / soft_zero); }
[[gnu::noinline]] Real soft_sum_overflow() { return out(soft_largest() + soft_largest()); }
[[gnu::noinline]] Real soft_product_overflow() { return out(soft_largest() * soft_three); }
[[gnu::noinline]] Real soft_nan_below_one() { return out(soft_quiet_nan() < soft_one); }
[[gnu::noinline]] Real soft_one_at_least_nan() { return out(soft_one >= soft_quiet_nan()); }
[[gnu::noinline]] Real soft_signalling_nan_equals_one() { return out(soft_signalling_nan() == soft_one); }
[[gnu::noinline]] Real soft_signalling_nan_plus_one() { return out(soft_signalling_nan() + soft_one); }
[[gnu::noinline]] Real soft_round_beyond() { return Real(ROUND(soft(INT32_MAX) + soft_one / SoftReal(2))); }
[[gnu::noinline]] Real soft_round_of_a_nan() { return Real(ROUND(soft_quiet_nan())); }

// ---- The x87's own traps, where there is one ----------------------------------------------

#if defined(__x86_64__)
[[gnu::noinline]] Real x87_divide_by_zero() { return Real(std::printf("%Lf\n", 1.0L / zero_x87)); }
[[gnu::noinline]] Real x87_zero_by_zero() { return Real(std::printf("%Lf\n", zero_x87 / zero_x87)); }
[[gnu::noinline]] Real x87_overflow() { return Real(std::printf("%Lf\n", huge_x87 * huge_x87)); }
// Inside the C library's x87 code for e^x, whose symbols no reader of the report has.
[[gnu::noinline]] Real x87_overflow_in_the_library() {
    return Real(std::printf("%Lf\n", expl(static_cast<long double>(beyond_exp))));
}
#endif

struct Fault {
    const char* name;
    Real (*meet)();
};

#define FAULT(function) {#function, function}
const Fault faults[] = {
    FAULT(real_divide_by_zero), FAULT(real_zero_by_zero), FAULT(real_overflow),
    FAULT(exp_overflow), FAULT(exp_just_beyond), FAULT(exp_of_the_largest),
    FAULT(ln_of_zero), FAULT(ln_of_minus_zero), FAULT(ln_of_a_negative_subnormal), FAULT(ln_of_minus_infinity),
    FAULT(sin_of_infinity), FAULT(cos_of_minus_infinity),
    FAULT(round_above_the_range), FAULT(round_below_the_range), FAULT(round_of_a_nan),
    FAULT(add_overflow), FAULT(sub_overflow), FAULT(mul_overflow),
    FAULT(int16_out_of_range), FAULT(uint16_out_of_range), FAULT(coordinate_out_of_range),
    FAULT(index_out_of_range), FAULT(index_out_of_range_deep),
    FAULT(soft_zero_by_zero), FAULT(soft_infinity_minus_infinity), FAULT(soft_zero_times_infinity),
    FAULT(soft_root_of_minus_one), FAULT(soft_divide_by_zero), FAULT(soft_sum_overflow),
    FAULT(soft_product_overflow), FAULT(soft_nan_below_one), FAULT(soft_one_at_least_nan),
    FAULT(soft_signalling_nan_equals_one), FAULT(soft_signalling_nan_plus_one), FAULT(soft_round_beyond),
    FAULT(soft_round_of_a_nan),
#if defined(__x86_64__)
    FAULT(x87_divide_by_zero), FAULT(x87_zero_by_zero), FAULT(x87_overflow), FAULT(x87_overflow_in_the_library),
#endif
#if defined(_WIN32)
    FAULT(stack_without_bottom),
#endif
};
#undef FAULT

const Fault* chosen = nullptr;

// The caller of every fault: the x87 delivers a fault of the last instruction of the
// function that met it at the next x87 instruction, here.
[[gnu::noinline]] void meet() {
    const Real r = chosen->meet();
    std::printf("no fault: %s\n", som::hex_text(som::bits_of(r)).c_str());
    std::fflush(stdout);
}

#if SOM_PROBE_WINDOW
// As a program meets it: the canvas drawn on, a key awaited, as chainanim's painting does.
void with_window() {
    std::int16_t driver, mode;
    som::DETECTGRAPH(driver, mode);
    som::INITGRAPH(driver, mode, "");
    som::CIRCLE(300, 300, 300);
    while (!som::KEYPRESSED()) som::DELAY(10);
    meet();
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const bool window = argc == 3 && std::strcmp(argv[1], "--window") == 0;
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Fault& fault : faults) std::puts(fault.name);
        return 0;
    }
    const char* name = argc == 2 ? argv[1] : window ? argv[2] : nullptr;
    for (const Fault& fault : faults)
        if (name != nullptr && std::strcmp(fault.name, name) == 0) chosen = &fault;
    if (chosen == nullptr) {
        std::fputs("usage: fault_probe [--window] FAULT, FAULT one of fault_probe --list\n", stderr);
        return 3;
    }
    if (window) {
#if SOM_PROBE_WINDOW
        som::run_program("fault_probe", with_window);
#else
        std::fputs("fault_probe: no window in this build\n", stderr);
        return 3;
#endif
    }
    som::trap_float_faults();
    meet();
    som::end_process(3);
}

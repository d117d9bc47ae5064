// Test-only, and portable: ends with the run-time error of the fault named on the command
// line, met the way the programs meet it, in whichever real this build computes with (the
// x87's trapped faults, or the software real's own checks). tests/check-faults runs it,
// under emulation too, where a test cannot start a process of its own.
//
//   fault_probe division-by-zero | invalid | overflow | exp | ln | round | index | integer
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/lattice.h"
#include "platform/real/extended_text.h"
#include "platform/real/numeric.h"
#include "platform/real/real.h"
#include "platform/runtime/runtime_error.h"

namespace {

// Volatile, so that no fault is met, or left out, at compile time.
volatile int zero_int = 0;
volatile int index_out = 11;
volatile int beyond_exp = 20000;
volatile unsigned short largest_exponent = 0x7FFE;

[[gnu::noinline]] som::Real meet(const char* fault) {
    using namespace som;
    const Real zero(zero_int), one(1), largest = real_of({~0ull, largest_exponent});
    if (std::strcmp(fault, "division-by-zero") == 0) return one / zero;
    if (std::strcmp(fault, "invalid") == 0) return zero / zero;
    if (std::strcmp(fault, "overflow") == 0) return largest * largest;
    if (std::strcmp(fault, "exp") == 0) return EXP(Real(beyond_exp));
    if (std::strcmp(fault, "ln") == 0) return LN(zero);
    if (std::strcmp(fault, "round") == 0) return ROUND(largest);
    if (std::strcmp(fault, "index") == 0) {
        Grid<10, 10> grid;
        grid(index_out, 1) = one;
        return grid(1, 1);
    }
    if (std::strcmp(fault, "integer") == 0) return mul32(65536, index_out * 10000);
    std::fprintf(stderr, "fault_probe: no such fault: %s\n", fault);
    std::exit(3);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fault_probe FAULT\n", stderr);
        return 3;
    }
    som::trap_float_faults();
    const som::Real r = meet(argv[1]);
    std::printf("no fault: %s\n", som::hex_text(som::bits_of(r)).c_str());
    return 0;
}

// ROUND, EXP, LN, SIN and COS of extended reals as the programs call them: a result the
// program cannot use ends it with its run-time error (207 an invalid operation, 205 an
// overflow), reported in the caller.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/real/maths.h"
#include "platform/real/real_literal.h"
#include "platform/runtime/runtime_error.h"

namespace som {

// Nearest integer, an exact half going to the even neighbour; 207 outside 32 bits.
// (SoftReal brings its own.)
#if !SOM_SOFT_REAL
inline std::int32_t ROUND(Real x) {
    const Real r = rintl(x);  // the rounding mode is always to nearest
    if (!(r >= -2147483648.0_x && r <= 2147483647.0_x)) runtime_error(invalid_float_op);
    return static_cast<std::int32_t>(r);
}
#endif

// e^x, ln, sin and cos of extended reals, correctly rounded and the same on every processor
// (platform/real/maths.h). An overflow of e^x is run-time error 205; ln of x ≤ 0 (−0 and +0
// included) and sin or cos of ±∞ are invalid operations, 207. The checks stand here, inline,
// so that the report names the caller.
inline Real EXP(Real x) {
    const ExtendedBits r = exp_bits(bits_of(x));
    if (is_infinite(r) && !is_infinite(bits_of(x))) runtime_error(float_overflow);
    return real_of(r);
}

inline Real LN(Real x) {
    const ExtendedBits b = bits_of(x);
    if (!is_nan(b) && (b.sign() || is_zero(b))) runtime_error(invalid_float_op);
    return real_of(ln_bits(b));
}

inline Real SIN(Real x) {
    const ExtendedBits b = bits_of(x);
    if (is_infinite(b)) runtime_error(invalid_float_op);
    return real_of(sin_bits(b));
}

inline Real COS(Real x) {
    const ExtendedBits b = bits_of(x);
    if (is_infinite(b)) runtime_error(invalid_float_op);
    return real_of(cos_bits(b));
}

}  // namespace som

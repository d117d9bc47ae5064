// The one real type of the suite: the x87 80-bit extended format (64-bit significand),
// rounding to nearest. Every weight, sample and schedule value is a Real.
//
// Two implementations, one meaning. Where long double is the x87 format, Real is long
// double and the processor does the arithmetic. Everywhere else, or when the build asks
// for it (SOM_SOFT_REAL=1), Real is SoftReal: the same format and rounding in software,
// with integer operations only, so that every processor gives the same bits.
//
//   + − × ÷, comparisons, sqrt, fabs, ROUND, exact conversion from integers, and
//   bits_of / real_of between a Real and its bits. Constants are written as exact
//   literals (0.065_x, platform/real/real_literal.h), never as host floating constants.
//   sum_of_squares(a, b) = a · a + b · b, plus_square(s, c) = s + c · c,
//   product_plus(h, e, w) = h · e + w and Toward(X)'s h · (X − W) + W: each operation
//   rounded as written, in that order; the software real takes shorter ways where the
//   operands allow.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/real/extended_bits.h"
#include "platform/real/soft_real.h"

#ifndef SOM_SOFT_REAL
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
#define SOM_SOFT_REAL 0
#else
#define SOM_SOFT_REAL 1
#endif
#endif

namespace som {

#if SOM_SOFT_REAL

using Real = SoftReal;
using Toward = SoftToward;

inline ExtendedBits bits_of(Real x) { return x.bits(); }
inline Real real_of(ExtendedBits b) { return Real::from_bits(b); }

#else

static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384,
              "long double must be the x87 80-bit extended format (64-bit significand)");

using Real = long double;

// The names SoftReal answers to, for the processor's own real.
inline long double sqrt(long double x) { return sqrtl(x); }
inline long double fabs(long double x) { return fabsl(x); }
inline long double sum_of_squares(long double a, long double b) { return a * a + b * b; }
inline long double plus_square(long double s, long double c) { return s + c * c; }
inline long double product_plus(long double h, long double e, long double w) { return h * e + w; }

// A weight moved toward a sample's component, W ← h · (X − W) + W: E = difference(W),
// then move(h, E, W).
class Toward {
public:
    using Difference = long double;
    explicit Toward(long double x) : X_(x) {}
    long double difference(long double W) const { return X_ - W; }
    long double move(long double h, long double E, long double W) const { return h * E + W; }

private:
    long double X_;
};

inline ExtendedBits bits_of(Real x) {
    ExtendedBits b;
    std::memcpy(&b.significand, &x, 8);
    std::memcpy(&b.sign_exponent, reinterpret_cast<const char*>(&x) + 8, 2);
    return b;
}

inline Real real_of(ExtendedBits b) {
    Real x = 0;
    std::memcpy(&x, &b.significand, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &b.sign_exponent, 2);
    return x;
}

#endif

// Whether a result is better kept than computed again: the software real's operations cost
// more than a store and a load, while the x87's 80-bit stores and loads cost more than its
// arithmetic.
inline constexpr bool results_worth_keeping = SOM_SOFT_REAL != 0;

// Whether a training step first bounds its distances in whole numbers and works out only
// what the bounds leave open (engine/screening.h): for the software real, whose operations
// cost several times such a bound.
inline constexpr bool distances_screened = SOM_SOFT_REAL != 0;

}  // namespace som

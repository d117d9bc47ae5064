// The one real type of the suite: the x87 80-bit extended format (64-bit mantissa),
// rounding to nearest. Every weight, sample and schedule value is a Real.
#pragma once

#include <cfloat>
#include <cstring>

#include "platform/extended_bits.h"

static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384,
              "long double must be the x87 80-bit extended format (64-bit mantissa)");

namespace som {

using Real = long double;

inline constexpr Real PI = 3.141592653589793238462643383279502884L;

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

}  // namespace som

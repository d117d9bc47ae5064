// The suite's Real in tests, whichever implementation it is: as a double for tolerances
// and messages, printed by its bits in failures; and, on x86, the processor's own x87
// long double beside it, for the tests that compare with it.
#pragma once

#include <cfloat>
#include <cstring>
#include <ostream>

#include "platform/real/extended_text.h"
#include "platform/real/host_float.h"
#include "platform/real/real.h"

namespace som {

inline double as_double(Real x) { return nearest_double(bits_of(x)); }

#if SOM_SOFT_REAL
inline void PrintTo(SoftReal x, std::ostream* out) { *out << hex_text(x.bits()); }
#endif

#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
#if SOM_SOFT_REAL
inline ExtendedBits bits_of(long double x) {
    ExtendedBits b;
    std::memcpy(&b.significand, &x, 8);
    std::memcpy(&b.sign_exponent, reinterpret_cast<const char*>(&x) + 8, 2);
    return b;
}
#endif

// The x87 long double with these bits.
inline long double x87_of(ExtendedBits b) {
    long double x = 0;
    std::memcpy(&x, &b.significand, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &b.sign_exponent, 2);
    return x;
}
#endif

}  // namespace som

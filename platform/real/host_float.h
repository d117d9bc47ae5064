// An extended real handed on to the host's own floating types, from its bits alone, with
// no floating arithmetic (so that the software real needs none):
//
//   nearest_double     the double nearest the value (an exact half to even), as the x87's
//                      own conversion gives it: ±∞ beyond the double range, subnormals
//                      and ±0 below it, a NaN stays a quiet NaN with its sign.
//   printable_long_double
//                      the same value as a long double, exactly, for the C library's
//                      decimal formats (%Lg). Exact where long double is the x87 format
//                      or binary128 (the same exponent range and a wider significand).
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "platform/real/extended_bits.h"

namespace som {

constexpr double nearest_double(ExtendedBits b) {
    using u64 = std::uint64_t;
    const u64 sign = static_cast<u64>(b.sign()) << 63;
    if (b.exponent() == ExtendedBits::max_exponent) {
        if (is_infinite(b)) return __builtin_bit_cast(double, sign | 0x7FF0000000000000);
        return __builtin_bit_cast(double, sign | 0x7FF8000000000000 | ((b.significand << 1) >> 12));
    }
    if (b.significand == 0) return __builtin_bit_cast(double, sign);
    // value = significand · 2^(power − 63), the significand's top bit set.
    const int shift = std::countl_zero(b.significand);
    const u64 significand = b.significand << shift;
    int power = (b.exponent() == 0 ? 1 : b.exponent()) - ExtendedBits::bias - shift;
    if (power > 1023) return __builtin_bit_cast(double, sign | 0x7FF0000000000000);
    // 53 bits kept of a normal double, fewer of a subnormal one (which sits at 2^−1022).
    const int dropped = power >= -1022 ? 11 : 11 + (-1022 - power);
    if (dropped > 64) return __builtin_bit_cast(double, sign);  // below half the least subnormal
    u64 q = dropped == 64 ? 0 : significand >> dropped;
    const u64 rest = dropped == 64 ? significand : significand & ((u64{1} << dropped) - 1);
    const u64 half = u64{1} << (dropped - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
    if (power < -1022) return __builtin_bit_cast(double, sign | q);  // q = 2^52: the least normal
    if (q >> 53) {  // rounded up to the next power of two
        q >>= 1;
        ++power;
        if (power > 1023) return __builtin_bit_cast(double, sign | 0x7FF0000000000000);
    }
    return __builtin_bit_cast(double, sign | static_cast<u64>(power + 1023) << 52 | (q & ((u64{1} << 52) - 1)));
}

inline long double printable_long_double(ExtendedBits b) {
    long double x = 0;
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
    std::memcpy(&x, &b.significand, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &b.sign_exponent, 2);
#elif LDBL_MANT_DIG == 113 && LDBL_MAX_EXP == 16384 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The same sign, exponent and bias; the fraction (the significand without its integer
    // bit) at the top of binary128's 112 bits. A subnormal is a subnormal in both.
    const std::uint64_t low = b.significand << 49;
    const std::uint64_t high = static_cast<std::uint64_t>(b.sign_exponent) << 48 | ((b.significand << 1) >> 16);
    std::memcpy(&x, &low, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &high, 8);
#else
#error "long double cannot hold every extended real exactly here"
#endif
    return x;
}

}  // namespace som

// 64 × 64 → 128-bit products, unsigned and signed, for the software real and the maths.
// WebAssembly has no such multiplication and makes a 128-bit product a call; there the
// product is taken from four 32 × 32 → 64 products in line, the same number.
#pragma once

#include <cstdint>

namespace som::wide {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 s128;
using u64 = std::uint64_t;

// x · y from 32-bit halves.
constexpr u128 product_by_halves(u64 x, u64 y) {
    const u64 x0 = x & 0xFFFFFFFF, x1 = x >> 32, y0 = y & 0xFFFFFFFF, y1 = y >> 32;
    const u64 p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
    const u64 middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
    return static_cast<u128>(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32)) << 64 | (middle << 32 | (p00 & 0xFFFFFFFF));
}

// a · b from the unsigned product of their two's complements, less b · 2^64 for a negative
// a and a · 2^64 for a negative b (modulo 2^128).
constexpr s128 signed_product_by_halves(std::int64_t a, std::int64_t b) {
    const u64 ua = static_cast<u64>(a), ub = static_cast<u64>(b);
    const u64 high = (ua & (0 - (ub >> 63))) + (ub & (0 - (ua >> 63)));
    return static_cast<s128>(product_by_halves(ua, ub) - (static_cast<u128>(high) << 64));
}

constexpr u128 product(u64 x, u64 y) {
#if defined(__wasm__)
    return product_by_halves(x, y);
#else
    return static_cast<u128>(x) * y;
#endif
}

constexpr s128 product(std::int64_t a, std::int64_t b) {
#if defined(__wasm__)
    return signed_product_by_halves(a, b);
#else
    return static_cast<s128>(a) * b;
#endif
}

}  // namespace som::wide

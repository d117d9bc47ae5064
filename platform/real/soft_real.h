// SoftReal: the 80-bit extended real of the x87 unit in software, with integer operations
// only, so that a processor without that unit gives the same bits. Its arithmetic is the
// x87's rounding to nearest (an exact half to the even neighbour) with 64-bit precision,
// gradual underflow to subnormals, signed zeros, infinities and NaNs.
//
//   + − × ÷ and their compound forms, unary −, sqrt, fabs, == != < <= > >=, ROUND,
//   exact conversion from any integer, and from_bits/bits for the encoding.
//   sum_of_squares, plus_square, product_plus: a · a + b · b, s + c · c, h · e + w, each
//   operation rounded as written, with shorter ways for what the training step meets;
//   SoftToward(X): h · (X − W) + W so, X made ready once for many weights.
//   There is no conversion from or to the host's floating types: no host floating
//   arithmetic can slip in. Constants are written as literals (platform/real/real_literal.h).
//
// Faults are those of the x87 with invalid operation, division by zero and overflow
// unmasked: an operator that meets one ends the program with run-time error 207, 200 or
// 205, named at the operator's place in its caller. Underflow, denormal operands and
// inexact results stay silent. `<` `<=` `>` `>=` are ordered comparisons, as the x87's
// fcomi: a NaN operand is an invalid operation. `==` and `!=` are quiet, as fucomi: only
// a signalling NaN is. The `…_checked` functions give the result and the faults it would
// raise instead, for tests and for callers that decide themselves.
//
// NaN results are the x87's: an invalid operation gives the real indefinite (sign set,
// significand C000…0); a NaN operand comes out quieted, and of two NaNs the result is the
// quiet one of a signalling and a quiet NaN, else the larger significand, else the
// positive one. Only canonical encodings are produced (the integer bit set exactly when the
// exponent is not 0); the x87's unnormal and pseudo encodings are taken not to arise.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "platform/real/extended_bits.h"
#include "platform/real/wide_product.h"
#include "platform/runtime/runtime_error.h"

// The operators are inlined where they are used. A profiling build (SOM_SOFT_REAL_OUTLINED)
// keeps each one a function of its own, so that a profiler counts instructions by operation.
#ifdef SOM_SOFT_REAL_OUTLINED
#define SOM_SOFT_OPERATOR [[gnu::noinline]]
#else
#define SOM_SOFT_OPERATOR [[gnu::always_inline]]
#endif

namespace som {

// The faults an operation can raise, as the x87 status word's exception bits.
enum FloatFault : unsigned {
    fault_invalid = 0x01,
    fault_zero_divide = 0x04,
    fault_overflow = 0x08,
};

// The run-time error for what an operation raised (never more than one fault at a time).
constexpr int run_error_for(unsigned faults) {
    if (faults & fault_invalid) return invalid_float_op;
    if (faults & fault_zero_divide) return division_by_zero;
    return float_overflow;
}

namespace soft_real_detail {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;
using u64 = std::uint64_t;

constexpr u64 integer_bit = 1ull << 63;
constexpr u64 quiet_bit = 1ull << 62;
constexpr int bias = ExtendedBits::bias;
constexpr int max_exponent = ExtendedBits::max_exponent;

// How an exact half is rounded. The x87 rounds it to even; `away` (from zero) exists only
// so that the tests can show they catch a wrong rounding.
enum class Tie { to_even, away };

// A result with the faults it raised, packed in 16 bytes so that it comes back in two
// registers.
struct Flagged {
    u64 significand;
    std::uint16_t sign_exponent;
    std::uint16_t faults;

    constexpr Flagged(ExtendedBits b, unsigned f)
        : significand(b.significand), sign_exponent(b.sign_exponent), faults(static_cast<std::uint16_t>(f)) {}
    constexpr ExtendedBits bits() const { return {significand, sign_exponent}; }
};

constexpr ExtendedBits make(bool sign, int exponent, u64 significand) {
    return {significand, static_cast<std::uint16_t>((sign ? 0x8000 : 0) | exponent)};
}
constexpr ExtendedBits zero(bool sign) { return make(sign, 0, 0); }
constexpr ExtendedBits infinity(bool sign) { return make(sign, max_exponent, integer_bit); }
constexpr ExtendedBits indefinite = make(true, max_exponent, integer_bit | quiet_bit);
constexpr ExtendedBits negated(ExtendedBits b) {
    b.sign_exponent ^= 0x8000;
    return b;
}

constexpr bool is_signalling(ExtendedBits b) { return is_nan(b) && (b.significand & quiet_bit) == 0; }
// Neither zero, subnormal, infinite nor NaN: the operands of the common case.
constexpr bool normal(ExtendedBits b) { return static_cast<unsigned>(b.exponent() - 1) < max_exponent - 1; }

constexpr u64 high(u128 v) { return static_cast<u64>(v >> 64); }
constexpr u64 low(u128 v) { return static_cast<u64>(v); }
constexpr int leading_zeros(u128 v) {
    return high(v) != 0 ? std::countl_zero(high(v)) : 64 + std::countl_zero(low(v));
}
// x · y exactly (platform/real/wide_product.h).
constexpr u128 wide_product(u64 x, u64 y) { return wide::product(x, y); }

// v / 2^d with every bit shifted out kept as a 1 in the lowest place (it only has to say
// "something was lost" to the rounding below it).
constexpr u128 shift_right_sticky(u128 v, int d) {
    if (d == 0) return v;
    if (d < 128) return (v >> d) | static_cast<u128>((v << (128 - d)) != 0);
    return v != 0;
}

// A finite nonzero operand: the significand with its top bit set and the biased exponent
// that goes with it (below 1 for a subnormal).
struct Finite {
    bool sign;
    int exponent;
    u64 significand;
};

constexpr Finite finite(ExtendedBits b) {
    if (b.exponent() != 0) return {b.sign(), b.exponent(), b.significand};
    const int shift = std::countl_zero(b.significand);
    return {b.sign(), 1 - shift, b.significand << shift};
}

// Whether the significand goes up by one, without branches (which way a result rounds is
// as good as random): rest + (half − 1 + the last bit) carries exactly when rest is above
// one half, or at one half with the last bit odd.
template <Tie T>
constexpr bool rounds_up(u64 significand, u64 rest) {
    u64 sum = 0;
    if constexpr (T == Tie::to_even) return __builtin_add_overflow(rest, (integer_bit - 1) + (significand & 1), &sum);
    else return __builtin_add_overflow(rest, integer_bit, &sum);
}

// A value below the smallest normal: the significand shifted to exponent 1 and rounded
// there (a subnormal, 0, or the smallest normal if it rounds up to it).
template <Tie T>
constexpr Flagged round_tiny(bool sign, int exponent, u64 significand, u64 rest) {
    const int shift = 1 - exponent;
    if (shift < 64) {
        rest = (significand << (64 - shift)) | (rest != 0);
        significand >>= shift;
    } else if (shift == 64) {
        rest = significand | (rest != 0);
        significand = 0;
    } else {  // below a quarter of the smallest subnormal
        rest = 1;
        significand = 0;
    }
    if (rounds_up<T>(significand, rest)) ++significand;
    return {make(sign, (significand & integer_bit) ? 1 : 0, significand), 0};
}

// The value sign · (significand + rest / 2^64) · 2^(exponent − bias − 63), significand's
// top bit set, rounded to the format. Overflow gives the infinity and its fault.
template <Tie T>
constexpr Flagged round_anywhere(bool sign, int exponent, u64 significand, u64 rest) {
    if (exponent < 1) return round_tiny<T>(sign, exponent, significand, rest);
    significand += rounds_up<T>(significand, rest);
    if (significand == 0) {  // rounded up past all ones
        significand = integer_bit;
        ++exponent;
    }
    if (exponent >= max_exponent) return {infinity(sign), fault_overflow};
    return {make(sign, exponent, significand), 0};
}

template <Tie T>
[[gnu::noinline]] constexpr Flagged round_outside(bool sign, int exponent, u64 significand, u64 rest) {
    return round_anywhere<T>(sign, exponent, significand, rest);
}

// The same, the exponents that can neither underflow nor overflow inline.
template <Tie T>
[[gnu::always_inline]] constexpr Flagged round_pack(bool sign, int exponent, u64 significand, u64 rest) {
    if (static_cast<unsigned>(exponent - 1) >= max_exponent - 2) [[unlikely]]  // outside 1 … 7FFD
        return round_outside<T>(sign, exponent, significand, rest);
    significand += rounds_up<T>(significand, rest);
    if (significand == 0) [[unlikely]] {
        significand = integer_bit;
        ++exponent;
    }
    return {make(sign, exponent, significand), 0};
}

// For a sequence's common way: hi rounded by lo at an exponent in 1 … 7FFD, or false
// outside it (for the general way).
template <Tie T>
[[gnu::always_inline]] constexpr bool rounded_in_range(u64& hi, u64 lo, int& exponent) {
    if (static_cast<unsigned>(exponent - 1) >= max_exponent - 2) [[unlikely]]
        return false;
    hi += rounds_up<T>(hi, lo);
    if (hi == 0) [[unlikely]] {
        hi = integer_bit;
        ++exponent;
    }
    return true;
}

// ---- The four operations on finite nonzero operands ----

template <Tie T>
[[gnu::noinline]] constexpr Flagged sum(Finite x, Finite y) {
    if (x.exponent < y.exponent || (x.exponent == y.exponent && x.significand < y.significand)) {
        const Finite larger = y;
        y = x;
        x = larger;
    }
    const u128 X = static_cast<u128>(x.significand) << 64;
    const u128 Y = shift_right_sticky(static_cast<u128>(y.significand) << 64, x.exponent - y.exponent);
    if (x.sign == y.sign) {
        u128 S = X + Y;
        int exponent = x.exponent;
        if (S < X) {  // carried out: one place down, the lost bit kept as sticky
            S = (S >> 1) | (S & 1) | (static_cast<u128>(1) << 127);
            ++exponent;
        }
        return round_pack<T>(x.sign, exponent, high(S), low(S));
    }
    u128 D = X - Y;
    if (D == 0) return {zero(false), 0};  // x − x is +0 when rounding to nearest
    const int shift = leading_zeros(D);
    D <<= shift;
    return round_pack<T>(x.sign, x.exponent - shift, high(D), low(D));
}

// A sum exactly: (hi + lo / 2^64) · 2^(exponent − bias − 63), hi's top bit set; hi = 0 for
// an exact zero.
struct Exact {
    u64 hi, lo;
    int exponent;
};

// x ± y · 2^−d exactly, x the larger in magnitude with biased exponent ex, y's significand my,
// d below 64, and `differ` all ones when the signs differ.
[[gnu::always_inline]] constexpr Exact aligned(int ex, u64 mx, u64 my, int d, u64 differ) {
    // In 128 bits, one bit of headroom above for a carry: x · 2^63 and y · 2^(63 − d), the
    // difference as the complement of the complement's sum (x − y = ~(~x + y)).
    u64 lo = 0;
    const bool carry = __builtin_add_overflow((mx << 63) ^ differ, my << (63 - d), &lo);
    u64 hi = (((mx >> 1) ^ differ) + ((my >> 1) >> d) + carry) ^ differ;
    lo ^= differ;
    // A sum that carried has its top bit in the headroom; a difference may have lost many.
    int exponent = ex + 1;
    if (hi == 0) [[unlikely]] {
        if (lo == 0) return {0, 0, 0};
        hi = lo;
        lo = 0;
        exponent -= 64;
    }
    const int shift = std::countl_zero(hi);
    return {(hi << shift) | ((lo >> 1) >> (63 - shift)), lo << shift, exponent - shift};
}

// The same, rounded; sx: x's sign and exponent.
template <Tie T>
[[gnu::always_inline]] constexpr Flagged aligned_sum(u64 sx, u64 mx, u64 my, int d, u64 differ) {
    const Exact r = aligned(static_cast<int>(sx & 0x7FFF), mx, my, d, differ);
    if (r.hi == 0) [[unlikely]]
        return {zero(false), 0};  // x − x is +0 when rounding to nearest
    return round_pack<T>((sx & 0x8000) != 0, r.exponent, r.hi, r.lo);
}

// a + b, or a − b when `minus`, for any normal operands. Which operand is larger and whether
// the signs differ are as good as random in a computation, so they are handled with masks
// rather than branches; exponents 64 or more apart take the general way.
template <Tie T>
[[gnu::always_inline]] constexpr Flagged sum_of_normals(ExtendedBits a, ExtendedBits b, bool minus) {
    const u64 sa = a.sign_exponent, sb = b.sign_exponent ^ (minus ? 0x8000u : 0u);
    // x: the operand of larger magnitude, y the other; `swap` is all ones when x is b.
    const u64 swap = 0 - static_cast<u64>((static_cast<u128>(sb & 0x7FFF) << 64 | b.significand) >
                                          (static_cast<u128>(sa & 0x7FFF) << 64 | a.significand));
    const u64 significands = (a.significand ^ b.significand) & swap;
    const u64 mx = a.significand ^ significands, my = b.significand ^ significands;
    const u64 sx = sa ^ ((sa ^ sb) & swap);
    const int ex = static_cast<int>(sx & 0x7FFF);
    const int d = ex - static_cast<int>((sa ^ sb ^ sx) & 0x7FFF);
    // 66 places down y is less than a quarter of x's last place (of the last place below
    // x when x is a power of two and y is taken off): x is the rounded result. Common where
    // a tiny step is added to a weight.
    if (d >= 66) return {make((sx & 0x8000) != 0, ex, mx), 0};
    if (d >= 64) [[unlikely]]
        return sum<T>({(sx & 0x8000) != 0, ex, mx}, {((sa ^ sb ^ sx) & 0x8000) != 0, ex - d, my});
    return aligned_sum<T>(sx, mx, my, d, 0 - (((sa ^ sb) >> 15) & 1));
}

// The operands whose sum is worked out in fixed point: magnitudes from 2^−50 up to below
// 2^14, which holds a training's weights, samples and their differences; each one's place
// in that range, 0 … 63.
constexpr int fixed_lowest = bias - 50;
constexpr u64 fixed_place(ExtendedBits b) { return static_cast<u64>((b.sign_exponent & 0x7FFF) - fixed_lowest); }
constexpr bool in_fixed_range(ExtendedBits a, ExtendedBits b) { return (fixed_place(a) | fixed_place(b)) < 64; }

// A magnitude in units of 2^−113, as the sums below give it (hi:lo, below 2^128),
// normalized and rounded: its significand and biased exponent, or significand 0 for a
// zero. The top bit is at 2^(14 − shift), whatever the shift: the exponent stays normal.
struct Rounded {
    u64 significand;
    int exponent;
};

template <Tie T>
[[gnu::always_inline]] constexpr Rounded fixed_point_rounded(u64 hi, u64 lo) {
    int exponent = bias + 14;
    if (hi == 0) [[unlikely]] {
        if (lo == 0) return {0, 0};
        hi = lo;
        lo = 0;
        exponent -= 64;
    }
    const int shift = std::countl_zero(hi);
    hi = (hi << shift) | ((lo >> 1) >> (63 - shift));
    lo <<= shift;
    exponent -= shift;
    hi += rounds_up<T>(hi, lo);
    if (hi == 0) [[unlikely]] {
        hi = integer_bit;
        ++exponent;
    }
    return {hi, exponent};
}

// a + b, or a − b when `minus`, for operands in that range: each significand as a 128-bit
// number in units of 2^−113 (below 2^127) and their sum exactly (below 2^128, or a
// difference within ±2^127), with no operand to find the larger and nothing shifted out
// before the rounding.
template <Tie T>
[[gnu::always_inline]] constexpr Flagged fixed_point_sum(ExtendedBits a, ExtendedBits b, bool minus) {
    const u64 sa = a.sign_exponent, sb = b.sign_exponent ^ (minus ? 0x8000u : 0u);
    const u64 ua = fixed_place(a), ub = fixed_place(b);
    const u64 ahi = (a.significand >> 1) >> (63 - ua), alo = a.significand << ua;
    const u64 bhi = (b.significand >> 1) >> (63 - ub), blo = b.significand << ub;
    // The difference when the signs differ as the complement of the complement's sum
    // (a − b = ~(~a + b)); it is negative when b is the larger.
    const u64 differ = 0 - ((sa ^ sb) >> 15 & 1);
    u64 lo = 0;
    const bool carry = __builtin_add_overflow(alo ^ differ, blo, &lo);
    u64 hi = ((ahi ^ differ) + bhi + carry) ^ differ;
    lo ^= differ;
    const u64 negative = differ & (0 - (hi >> 63));
    hi ^= negative;
    lo ^= negative;
    hi += __builtin_add_overflow(lo, negative & 1, &lo);
    const bool sign = ((sa >> 15) ^ negative) & 1;
    const Rounded r = fixed_point_rounded<T>(hi, lo);
    if (r.significand == 0) [[unlikely]]
        return {zero(false), 0};  // x − x is +0 when rounding to nearest
    return {make(sign, r.exponent, r.significand), 0};
}

// The product of two significands normalized: the top bit of x · y is at 127 or 126 (as
// good as random), one place up if 126; the exponent goes with it.
[[gnu::always_inline]] constexpr Exact product_exact(int ex, u64 x, int ey, u64 y) {
    const u128 P = wide_product(x, y);
    const u64 low_top = ~high(P) >> 63;
    return {(high(P) << low_top) | ((low(P) >> 63) & low_top), low(P) << low_top,
            ex + ey - bias + 1 - static_cast<int>(low_top)};
}

template <Tie T>
[[gnu::always_inline]] constexpr Flagged product(bool sign, int ex, u64 x, int ey, u64 y) {
    const Exact p = product_exact(ex, x, ey, y);
    return round_pack<T>(sign, p.exponent, p.hi, p.lo);
}

// ⌊n / d⌋ and the remainder, for d's top bit set and a quotient that fits in 64 bits
// (high(n) < d), by two divisions of 64 by 32 bits: each 32-bit digit estimated from d's top
// half and corrected (Knuth's algorithm D).
constexpr u64 divide_by_digits(u128 n, u64 d, u64& remainder) {
    constexpr u64 base = 1ull << 32;
    const u64 d1 = d >> 32, d0 = d & (base - 1);
    // One digit of u / d, for u (top, then the digit `next`) below d · 2^32.
    const auto digit = [&](u64 top, u64 next) {
        u64 q = top / d1, rest = top - q * d1;
        while (q >= base || q * d0 > (rest << 32 | next)) {
            --q;
            rest += d1;
            if (rest >= base) break;
        }
        return q;
    };
    const u64 lo = low(n);
    const u64 q1 = digit(high(n), lo >> 32);
    const u64 middle = (high(n) << 32 | lo >> 32) - q1 * d;
    const u64 q0 = digit(middle, lo & (base - 1));
    remainder = (middle << 32 | (lo & (base - 1))) - q0 * d;
    return q1 << 32 | q0;
}

// The same with the processor's own 128-by-64 division where it has one (x86-64; not 64-bit
// ARM nor WebAssembly, where a 128-bit division is a call).
[[gnu::always_inline]] constexpr u64 divide(u128 n, u64 d, u64& remainder) {
#if defined(__x86_64__)
    if (!std::is_constant_evaluated()) {
        u64 q, r;
        __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(low(n)), "d"(high(n)), "rm"(d));
        remainder = r;
        return q;
    }
#endif
    return divide_by_digits(n, d, remainder);
}

// x · 2^63, or x · 2^64 for `more` 1, in 64-bit halves: a 128-bit shift by a count chosen
// at run time is a call on some processors (WebAssembly).
constexpr u128 times_2_63(u64 x, u64 more) { return static_cast<u128>(x >> (1 - more)) << 64 | ((x << 63) << more); }

template <Tie T>
[[gnu::always_inline]] constexpr Flagged quotient(bool sign, int ex, u64 x, int ey, u64 y) {
    // x / y with x ≥ y lies in [1, 2): 2^63 · x / y is the 64-bit significand; otherwise one
    // place more.
    const u64 below = x < y ? 1 : 0;
    const int exponent = ex - ey + bias - static_cast<int>(below);
    const u128 n = times_2_63(x, below);
    u64 remainder = 0;
    const u64 q = divide(n, y, remainder);
    u64 rest = 0;  // the rounding only needs: below, at or above half, and whether exact
    if (remainder != 0) {
        const u64 other = y - remainder;
        rest = remainder > other ? integer_bit | 1 : remainder == other ? integer_bit : 1;
    }
    return round_pack<T>(sign, exponent, q, rest);
}

// ⌊√x⌋ of a 64-bit x, bit by bit: for the table below, at compile time.
constexpr u64 root_of(u64 x) {
    u64 root = 0;
    for (u64 bit = 1ull << 62; bit != 0; bit >>= 2) {
        if (x >= root + bit) {
            x -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return root;
}

// 1/√a in units of 2^−15, for a in [k/1024, (k + 1)/1024), k = 256 … 1023, taken at the
// interval's middle: √(2^45 / (2k + 1)) / 4, rounded. Within 2^−10 of 1/√a on the whole interval.
struct ReciprocalRoots {
    std::uint16_t at[768];
    constexpr ReciprocalRoots() : at{} {
        for (int k = 256; k < 1024; ++k)
            at[k - 256] = static_cast<std::uint16_t>((root_of((1ull << 45) / (2 * k + 1)) + 2) >> 2);
    }
};
inline constexpr ReciprocalRoots reciprocal_roots;

// ⌊√n⌋ for n in [2^126, 2^128), and n − ⌊√n⌋².
constexpr u64 integer_root(u128 n, u128& remainder) {
    // With a = n / 2^128 in [1/4, 1): y ≈ 1/√a from the table, then two of Newton's steps
    // y ← y · (3 − a·y²) / 2, each of which leaves y below 1/√a and doubles its correct
    // bits (10, 19, 37); a few units off y make sure of "below" despite the truncations.
    // Then r = a·y · 2^64 ≤ √n, and Heron's step r ← r + (n − r²) / 2r, with 1/2r taken as
    // y / 2^127, leaves r at most two below ⌊√n⌋; the remainder settles those.
    const u64 t = high(n);
    const u64 y0 = reciprocal_roots.at[(t >> 54) - 256];  // units of 2^−15
    const u64 a32 = t >> 32;
    const u64 y1 = (y0 * ((3ull << 30) - ((a32 * (y0 * y0)) >> 32))) >> 16;  // units of 2^−30
    const u64 w = (3ull << 60) - high(wide_product(t, y1 * y1));
    const u64 y2 = static_cast<u64>(wide_product(y1, w) >> 29) - 8;  // units of 2^−62
    const u128 ty = wide_product(t, y2);
    u64 r = high(ty) << 2 | low(ty) >> 62;
    const u128 below = n - wide_product(r, r);
    r += static_cast<u64>(wide_product(static_cast<u64>(below >> 29), y2 >> 31) >> 67);
    remainder = n - wide_product(r, r);
    while (remainder > 2 * static_cast<u128>(r)) {  // (r + 1)² not above n: one up
        remainder -= 2 * static_cast<u128>(r) + 1;
        ++r;
    }
    return r;
}

template <Tie T>
constexpr Flagged root(int exponent, u64 x) {
    // value = x · 2^(e − 63), e unbiased; an even power of two is taken out of the root.
    const int e = exponent - bias;
    const u128 n = times_2_63(x, static_cast<u64>(e & 1));
    u128 remainder = 0;
    const u64 r = integer_root(n, remainder);
    // √n is never exactly halfway between integers: above half exactly when remainder > r.
    const u64 rest = remainder == 0 ? 0 : remainder > r ? integer_bit | 1 : 1;
    return round_pack<T>(false, (e >> 1) + bias, r, rest);
}

// ---- NaNs, infinities, zeros and subnormals: out of line, the common case stays small ----

constexpr ExtendedBits quieted(ExtendedBits b) {
    b.significand |= quiet_bit;
    return b;
}

// The x87's choice between NaN operands; invalid when either signals.
[[gnu::noinline]] constexpr Flagged nan_result(ExtendedBits a, ExtendedBits b) {
    const unsigned faults = is_signalling(a) || is_signalling(b) ? fault_invalid : 0u;
    if (!is_nan(b)) return {quieted(a), faults};
    if (!is_nan(a)) return {quieted(b), faults};
    const bool a_quiet = (a.significand & quiet_bit) != 0, b_quiet = (b.significand & quiet_bit) != 0;
    if (a_quiet != b_quiet) return {a_quiet ? a : b, faults};
    if (a.significand != b.significand) return {quieted(a.significand > b.significand ? a : b), faults};
    return {quieted(a.sign() ? b : a), faults};
}

template <Tie T>
[[gnu::noinline]] constexpr Flagged add_special(ExtendedBits a, ExtendedBits b) {
    if (is_nan(a) || is_nan(b)) return nan_result(a, b);
    if (is_infinite(a)) {
        if (is_infinite(b) && a.sign() != b.sign()) return {indefinite, fault_invalid};
        return {a, 0};
    }
    if (is_infinite(b)) return {b, 0};
    if (is_zero(a)) return {is_zero(b) ? zero(a.sign() && b.sign()) : b, 0};
    if (is_zero(b)) return {a, 0};
    return sum<T>(finite(a), finite(b));
}

template <Tie T>
[[gnu::noinline]] constexpr Flagged multiply_special(ExtendedBits a, ExtendedBits b) {
    if (is_nan(a) || is_nan(b)) return nan_result(a, b);
    const bool sign = a.sign() != b.sign();
    if (is_infinite(a) || is_infinite(b)) {
        if (is_zero(a) || is_zero(b)) return {indefinite, fault_invalid};
        return {infinity(sign), 0};
    }
    if (is_zero(a) || is_zero(b)) return {zero(sign), 0};
    const Finite x = finite(a), y = finite(b);
    return product<T>(sign, x.exponent, x.significand, y.exponent, y.significand);
}

template <Tie T>
[[gnu::noinline]] constexpr Flagged divide_special(ExtendedBits a, ExtendedBits b) {
    if (is_nan(a) || is_nan(b)) return nan_result(a, b);
    const bool sign = a.sign() != b.sign();
    if (is_infinite(a)) return is_infinite(b) ? Flagged{indefinite, fault_invalid} : Flagged{infinity(sign), 0};
    if (is_infinite(b)) return {zero(sign), 0};
    if (is_zero(a)) return is_zero(b) ? Flagged{indefinite, fault_invalid} : Flagged{zero(sign), 0};
    if (is_zero(b)) return {infinity(sign), fault_zero_divide};
    const Finite x = finite(a), y = finite(b);
    return quotient<T>(sign, x.exponent, x.significand, y.exponent, y.significand);
}

template <Tie T>
[[gnu::noinline]] constexpr Flagged root_special(ExtendedBits a) {
    if (is_nan(a)) return nan_result(a, a);
    if (is_zero(a)) return {a, 0};  // √−0 is −0
    if (a.sign()) return {indefinite, fault_invalid};
    if (is_infinite(a)) return {a, 0};
    const Finite x = finite(a);
    return root<T>(x.exponent, x.significand);
}

// ---- The operations: the common case inline, the rest out of line ----

// Sums outside the fixed point's range: out of line, so that each sum in the code carries
// only the fixed point's way.
template <Tie T>
[[gnu::noinline]] constexpr Flagged add_outside(ExtendedBits a, ExtendedBits b) {
    if (normal(a) && normal(b)) return sum_of_normals<T>(a, b, false);
    return add_special<T>(a, b);
}

template <Tie T>
[[gnu::noinline]] constexpr Flagged subtract_outside(ExtendedBits a, ExtendedBits b) {
    if (normal(a) && normal(b)) return sum_of_normals<T>(a, b, true);
    if (is_nan(b)) return nan_result(a, b);  // a NaN keeps its sign through a subtraction
    return add_special<T>(a, negated(b));
}

template <Tie T = Tie::to_even>
[[gnu::always_inline]] constexpr Flagged add(ExtendedBits a, ExtendedBits b) {
    if (in_fixed_range(a, b)) [[likely]]
        return fixed_point_sum<T>(a, b, false);
    return add_outside<T>(a, b);
}

template <Tie T = Tie::to_even>
[[gnu::always_inline]] constexpr Flagged subtract(ExtendedBits a, ExtendedBits b) {
    if (in_fixed_range(a, b)) [[likely]]
        return fixed_point_sum<T>(a, b, true);
    return subtract_outside<T>(a, b);
}

template <Tie T = Tie::to_even>
[[gnu::always_inline]] constexpr Flagged multiply(ExtendedBits a, ExtendedBits b) {
    if (normal(a) && normal(b)) [[likely]]
        return product<T>(a.sign() != b.sign(), a.exponent(), a.significand, b.exponent(), b.significand);
    return multiply_special<T>(a, b);
}

template <Tie T = Tie::to_even>
[[gnu::always_inline]] constexpr Flagged divide(ExtendedBits a, ExtendedBits b) {
    if (normal(a) && normal(b)) [[likely]]
        return quotient<T>(a.sign() != b.sign(), a.exponent(), a.significand, b.exponent(), b.significand);
    return divide_special<T>(a, b);
}

template <Tie T = Tie::to_even>
[[gnu::always_inline]] constexpr Flagged square_root(ExtendedBits a) {
    if (normal(a) && !a.sign()) [[likely]]
        return root<T>(a.exponent(), a.significand);
    return root_special<T>(a);
}

// ---- Operations in sequence, each rounded as written, with shorter ways where the operands
// allow. A sequence stops at the first operation that faults and gives its faults, as the
// operators would end the program there ----

// a + b for two positive normals: no signs to weigh and no cancellation, so the sum needs
// at most one place of normalization. Anything else takes the general way.
template <Tie T = Tie::to_even>
[[gnu::always_inline]] constexpr Flagged add_positive(ExtendedBits a, ExtendedBits b) {
    // Sign clear and exponent 1 … 7FFE: the sign and exponent together are the exponent.
    const u64 ea = a.sign_exponent, eb = b.sign_exponent;
    if (ea - 1 >= max_exponent - 1 || eb - 1 >= max_exponent - 1) [[unlikely]]
        return add<T>(a, b);
    // x: the operand of the larger exponent, y the other; `swap` is all ones when x is b.
    const u64 swap = 0 - static_cast<u64>(eb > ea);
    const u64 significands = (a.significand ^ b.significand) & swap;
    const u64 mx = a.significand ^ significands, my = b.significand ^ significands;
    const u64 ex = ea ^ ((ea ^ eb) & swap);
    const u64 d = 2 * ex - ea - eb;
    if (d >= 64) [[unlikely]] {
        if (d >= 66) return {make(false, static_cast<int>(ex), mx), 0};  // as in sum_of_normals
        return sum<T>({false, static_cast<int>(ex), mx}, {false, static_cast<int>(ex - d), my});
    }
    // x · 2^63 + y · 2^(63 − d) exactly, with one bit of headroom above for the carry.
    u64 lo = 0;
    const bool carry = __builtin_add_overflow(mx << 63, my << (63 - d), &lo);
    u64 hi = (mx >> 1) + ((my >> 1) >> d) + carry;
    // The top bit is in the headroom when the sum carried, else one place below it.
    const u64 carried = hi >> 63, below = carried ^ 1;
    hi = (hi << below) | ((lo >> 63) & below);
    lo <<= below;
    return round_pack<T>(false, static_cast<int>(ex + carried), hi, lo);
}

// a · a + b · b.
template <Tie T = Tie::to_even>
[[gnu::always_inline]] constexpr Flagged sum_of_squares(ExtendedBits a, ExtendedBits b) {
    const Flagged p = multiply<T>(a, a);
    if (p.faults != 0) [[unlikely]]
        return p;
    const Flagged q = multiply<T>(b, b);
    if (q.faults != 0) [[unlikely]]
        return q;
    // Squares are never negative: positive unless zero, NaN or out of range.
    return add_positive<T>(p.bits(), q.bits());
}

// s + c · c, for s a sum of squares (any s gives the right result; one not negative, the
// shorter way).
template <Tie T = Tie::to_even>
[[gnu::always_inline]] constexpr Flagged plus_square(ExtendedBits s, ExtendedBits c) {
    const Flagged q = multiply<T>(c, c);
    if (q.faults != 0) [[unlikely]]
        return q;
    return add_positive<T>(s, q.bits());
}

// p + w for a normal p's sign, exponent and significand (sp, ep, mp) and a normal w, when p
// lies two places or more below w, or far enough below it to leave w; false otherwise.
// The common case of a step added to a weight: the weight is the larger operand, with no
// comparison of the two.
template <Tie T>
[[gnu::always_inline]] constexpr bool added_below(u64 sp, int ep, u64 mp, ExtendedBits w, Flagged& r) {
    const int d = w.exponent() - ep;
    if (d >= 66) {  // as in sum_of_normals
        r = {w, 0};
        return true;
    }
    if (static_cast<unsigned>(d - 2) >= 62) return false;
    r = aligned_sum<T>(w.sign_exponent, w.significand, mp, d, 0 - (((sp ^ w.sign_exponent) >> 15) & 1));
    return true;
}

// h · e + w.
template <Tie T = Tie::to_even>
[[gnu::always_inline]] constexpr Flagged product_plus(ExtendedBits h, ExtendedBits e, ExtendedBits w) {
    if (normal(h) && normal(e) && normal(w)) [[likely]] {
        Exact p = product_exact(h.exponent(), h.significand, e.exponent(), e.significand);
        Flagged r{{}, 0};
        if (rounded_in_range<T>(p.hi, p.lo, p.exponent) &&
            added_below<T>(h.sign_exponent ^ e.sign_exponent, p.exponent, p.hi, w, r)) [[likely]]
            return r;
    }
    const Flagged p = multiply<T>(h, e);
    if (p.faults != 0) [[unlikely]]
        return p;
    return add<T>(p.bits(), w);
}

// ---- A weight moved toward a sample: W ← h · (X − W) + W, each operation rounded as
// written. A step moves many weights toward one sample with one rate per neuron; the
// sample's component is placed in fixed point once, and where X, W and h lie as in a
// training the difference goes unpacked into the product and the product into the sum ----

// X in fixed_point_sum's units of 2^−113 as a signed 128-bit number, for X below 2^13 in
// magnitude (places 0 … 62, below 2^126, so that X − W fits as well); `outside` 0 for X so
// (else 64, to fail the test of a weight's place), and X itself.
struct Placed {
    u64 hi, lo;
    u64 outside;
    ExtendedBits x;
};

constexpr Placed placed(ExtendedBits x) {
    const u64 u = fixed_place(x);
    if (u >= 63) return {0, 0, 64, x};
    const u64 negative = 0 - static_cast<u64>(x.sign_exponent >> 15);
    const u64 hi = ((x.significand >> 1) >> (63 - u)) ^ negative, lo = (x.significand << u) ^ negative;
    u64 low = 0;
    const bool borrow = __builtin_sub_overflow(lo, negative, &low);
    return {hi - negative - borrow, low, 0, x};
}

// The rates this way takes: positive normals of exponent 256 … bias (at most 1 and far above
// the bottom, so that no product of such a rate and a difference leaves 1 … 7FFD).
constexpr u64 least_rate = 256;
constexpr bool rate_in_range(ExtendedBits h) { return static_cast<u64>(h.sign_exponent) - least_rate <= bias - least_rate; }

// X − W rounded but not packed: significand, biased exponent and sign (0 or 1); `general`
// where X or W lies outside 2^−50 … 2^13 in magnitude, or X − W is 0, for the operators' way.
struct Difference {
    u64 significand;
    int exponent;
    u64 sign;
    bool general;
};

template <Tie T>
[[gnu::always_inline]] constexpr Difference difference(const Placed& x, ExtendedBits w) {
    const u64 uw = fixed_place(w);
    if ((uw | x.outside) >= 63) [[unlikely]]
        return {0, 0, 0, true};
    // X − W exactly: X plus W with its sign flipped, in two's complement, then its magnitude.
    const u64 flip = static_cast<u64>(w.sign_exponent >> 15) - 1;  // all ones for a positive W
    u64 wlo = (w.significand << uw) ^ flip;
    const u64 whi = ((w.significand >> 1) >> (63 - uw)) ^ flip;
    const bool borrow = __builtin_sub_overflow(wlo, flip, &wlo);
    u64 lo = 0;
    const bool carry = __builtin_add_overflow(x.lo, wlo, &lo);
    u64 hi = x.hi + (whi - flip - borrow) + carry;
    const u64 negative = static_cast<u64>(static_cast<std::int64_t>(hi) >> 63);
    hi ^= negative;
    lo ^= negative;
    hi -= negative + __builtin_sub_overflow(lo, negative, &lo);
    const Rounded r = fixed_point_rounded<T>(hi, lo);
    if (r.significand == 0) [[unlikely]]
        return {0, 0, 0, true};
    return {r.significand, r.exponent, negative & 1, false};
}

// The same with the operators, and the move with it, for any operands; with the first fault.
template <Tie T>
[[gnu::noinline]] constexpr Flagged moved_outside(ExtendedBits x, ExtendedBits h, ExtendedBits w) {
    const Flagged e = subtract<T>(x, w);
    if (e.faults != 0) return e;
    return product_plus<T>(h, e.bits(), w);
}

// h · E + W for E = X − W so: where E was worked out in range and h is such a rate, the
// product's exponent stays in 1 … 7FFD and nearly always lies two places or more below W's.
template <Tie T>
[[gnu::always_inline]] constexpr Flagged moved(const Placed& x, ExtendedBits h, Difference e, ExtendedBits w) {
    if (e.general || !rate_in_range(h)) [[unlikely]]
        return moved_outside<T>(x.x, h, w);
    Exact p = product_exact(h.exponent(), h.significand, e.exponent, e.significand);
    p.hi += rounds_up<T>(p.hi, p.lo);
    if (p.hi == 0) [[unlikely]] {
        p.hi = integer_bit;
        ++p.exponent;
    }
    const int d = w.exponent() - p.exponent;  // as in added_below
    if (d >= 66) return {w, 0};
    if (static_cast<unsigned>(d - 2) >= 62) [[unlikely]]
        return add<T>(make(e.sign != 0, p.exponent, p.hi), w);
    return aligned_sum<T>(w.sign_exponent, w.significand, p.hi, d, 0 - (e.sign ^ (w.sign_exponent >> 15)));
}

template <Tie T = Tie::to_even>
[[gnu::always_inline]] constexpr Flagged moved(const Placed& x, ExtendedBits h, ExtendedBits w) {
    return moved<T>(x, h, difference<T>(x, w), w);
}

// As numbers, so that a comparison's result is arithmetic rather than a branch.
enum class Order { less = -1, equal = 0, greater = 1, unordered = 2 };

// The order of two reals, without branches on their values: each maps to a signed
// integer in the same order (the magnitude's bits, exponent then significand, negated for
// a negative number, so that −0 and +0 meet at 0).
// The exponent and significand as one number: for positive reals, in their order.
constexpr u128 magnitude(ExtendedBits b) { return static_cast<u128>(b.sign_exponent & 0x7FFF) << 64 | b.significand; }

constexpr i128 order_key(ExtendedBits b) {
    const u128 magnitude = soft_real_detail::magnitude(b);
    const u128 negative = 0 - static_cast<u128>(b.sign_exponent >> 15);
    return static_cast<i128>((magnitude ^ negative) - negative);
}

[[gnu::always_inline]] constexpr Order compare(ExtendedBits a, ExtendedBits b) {
    if (is_nan(a) || is_nan(b)) [[unlikely]]
        return Order::unordered;
    const i128 ka = order_key(a), kb = order_key(b);
    return static_cast<Order>(static_cast<int>(ka > kb) - static_cast<int>(ka < kb));
}

// A comparison and the faults it raises: ordered (the x87's fcomi, invalid for any NaN) or
// quiet (fucomi, invalid only for a signalling NaN).
struct CheckedOrder {
    Order value;
    unsigned faults;
};
[[gnu::always_inline]] constexpr CheckedOrder compare_ordered(ExtendedBits a, ExtendedBits b) {
    const Order o = compare(a, b);
    return {o, o == Order::unordered ? fault_invalid : 0u};
}
[[gnu::always_inline]] constexpr CheckedOrder compare_quiet(ExtendedBits a, ExtendedBits b) {
    const Order o = compare(a, b);
    return {o, o == Order::unordered && (is_signalling(a) || is_signalling(b)) ? fault_invalid : 0u};
}

constexpr ExtendedBits from_integer(bool negative, u64 magnitude) {
    if (magnitude == 0) return zero(false);
    const int shift = std::countl_zero(magnitude);
    return make(negative, bias + 63 - shift, magnitude << shift);
}

struct RoundedInt {
    std::int32_t value;
    unsigned faults;
};

// The nearest integer (a half to the even one); invalid for a NaN or outside 32 bits.
[[gnu::always_inline]] constexpr RoundedInt round_to_int32(ExtendedBits b) {
    if (b.exponent() == max_exponent) return {0, fault_invalid};
    const int e = b.exponent() - bias;
    if (b.exponent() == 0 || e < -1) return {0, 0};  // below one half
    if (e > 31) return {0, fault_invalid};
    // value = significand · 2^(e − 63): the integer part and the fraction as 64 bits.
    const int shift = 63 - e;  // 32 … 64
    u64 whole = shift == 64 ? 0 : b.significand >> shift;
    const u64 fraction = shift == 64 ? b.significand : b.significand << (64 - shift);
    if (rounds_up<Tie::to_even>(whole, fraction)) ++whole;
    if (whole > (b.sign() ? 0x80000000u : 0x7FFFFFFFu)) return {0, fault_invalid};
    const auto magnitude = static_cast<std::int64_t>(whole);
    return {static_cast<std::int32_t>(b.sign() ? -magnitude : magnitude), 0};
}

}  // namespace soft_real_detail

using soft_real_detail::Order;

// The one place an operator's fault ends the program. Inlined, so that the report names
// the operator's place in its caller.
[[gnu::always_inline]] constexpr void raise_faults(unsigned faults) {
    if (faults != 0) [[unlikely]]
        runtime_error(run_error_for(faults));
}

class SoftReal {
public:
    constexpr SoftReal() = default;  // +0

    // Any integer, exactly (64 bits of significand hold every one).
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    constexpr SoftReal(I v) {
        if constexpr (std::is_signed_v<I>) {
            const auto magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            bits_ = soft_real_detail::from_integer(v < 0, magnitude);
        } else {
            bits_ = soft_real_detail::from_integer(false, v);
        }
    }
    // Not from a host floating value: write a constant as a literal.
    template <std::floating_point F>
    SoftReal(F) = delete;

    static constexpr SoftReal from_bits(ExtendedBits b) {
        SoftReal r;
        r.bits_ = b;
        return r;
    }
    constexpr ExtendedBits bits() const { return bits_; }

    SOM_SOFT_OPERATOR friend constexpr SoftReal operator+(SoftReal a, SoftReal b) {
        return raised(soft_real_detail::add(a.bits_, b.bits_));
    }
    SOM_SOFT_OPERATOR friend constexpr SoftReal operator-(SoftReal a, SoftReal b) {
        return raised(soft_real_detail::subtract(a.bits_, b.bits_));
    }
    SOM_SOFT_OPERATOR friend constexpr SoftReal operator*(SoftReal a, SoftReal b) {
        return raised(soft_real_detail::multiply(a.bits_, b.bits_));
    }
    SOM_SOFT_OPERATOR friend constexpr SoftReal operator/(SoftReal a, SoftReal b) {
        return raised(soft_real_detail::divide(a.bits_, b.bits_));
    }
    // The sign flipped, NaNs included; never a fault.
    friend constexpr SoftReal operator-(SoftReal a) { return from_bits(soft_real_detail::negated(a.bits_)); }
    friend constexpr SoftReal fabs(SoftReal a) {
        a.bits_.sign_exponent &= 0x7FFF;
        return a;
    }
    SOM_SOFT_OPERATOR friend constexpr SoftReal sqrt(SoftReal a) {
        return raised(soft_real_detail::square_root(a.bits_));
    }

    // a · a + b · b, s + c · c and h · e + w, each operation rounded as written (the same
    // bits and the same first fault as the operators in that order), with shorter ways for
    // sums of squares, which are never negative, and for a step added to a weight, which is
    // nearly always well below it.
    SOM_SOFT_OPERATOR friend constexpr SoftReal sum_of_squares(SoftReal a, SoftReal b) {
        return raised(soft_real_detail::sum_of_squares(a.bits_, b.bits_));
    }
    SOM_SOFT_OPERATOR friend constexpr SoftReal plus_square(SoftReal s, SoftReal c) {
        return raised(soft_real_detail::plus_square(s.bits_, c.bits_));
    }
    SOM_SOFT_OPERATOR friend constexpr SoftReal product_plus(SoftReal h, SoftReal e, SoftReal w) {
        return raised(soft_real_detail::product_plus(h.bits_, e.bits_, w.bits_));
    }

    constexpr SoftReal& operator+=(SoftReal b) { return *this = *this + b; }
    constexpr SoftReal& operator-=(SoftReal b) { return *this = *this - b; }
    constexpr SoftReal& operator*=(SoftReal b) { return *this = *this * b; }
    constexpr SoftReal& operator/=(SoftReal b) { return *this = *this / b; }

    // Two positive operands below the top exponent (distances, radii, rates: nearly every
    // comparison) are in the order of their magnitudes' bits; any other pair takes the way
    // that can fault.
    SOM_SOFT_OPERATOR friend constexpr bool operator<(SoftReal a, SoftReal b) {
        if (both_positive_below_top(a, b)) [[likely]]
            return soft_real_detail::magnitude(a.bits_) < soft_real_detail::magnitude(b.bits_);
        return ordered(a, b) == Order::less;
    }
    [[gnu::always_inline]] friend constexpr bool operator>(SoftReal a, SoftReal b) { return b < a; }
    SOM_SOFT_OPERATOR friend constexpr bool operator<=(SoftReal a, SoftReal b) {
        if (both_positive_below_top(a, b)) [[likely]]
            return soft_real_detail::magnitude(a.bits_) <= soft_real_detail::magnitude(b.bits_);
        const Order o = ordered(a, b);
        return o == Order::less || o == Order::equal;
    }
    [[gnu::always_inline]] friend constexpr bool operator>=(SoftReal a, SoftReal b) { return b <= a; }
    SOM_SOFT_OPERATOR friend constexpr bool operator==(SoftReal a, SoftReal b) {
        const auto r = soft_real_detail::compare_quiet(a.bits_, b.bits_);
        raise_faults(r.faults);
        return r.value == Order::equal;
    }
    [[gnu::always_inline]] friend constexpr bool operator!=(SoftReal a, SoftReal b) { return !(a == b); }

    // Nearest integer, an exact half going to the even neighbour; 207 outside 32 bits.
    SOM_SOFT_OPERATOR friend constexpr std::int32_t ROUND(SoftReal x) {
        const auto r = soft_real_detail::round_to_int32(x.bits_);
        raise_faults(r.faults);
        return r.value;
    }

private:
    [[gnu::always_inline]] static constexpr SoftReal raised(soft_real_detail::Flagged r) {
        raise_faults(r.faults);
        return from_bits(r.bits());
    }
    // Sign clear and exponent below 7FFF, in both.
    [[gnu::always_inline]] static constexpr bool both_positive_below_top(SoftReal a, SoftReal b) {
        return a.bits_.sign_exponent < ExtendedBits::max_exponent && b.bits_.sign_exponent < ExtendedBits::max_exponent;
    }
    [[gnu::always_inline]] static constexpr Order ordered(SoftReal a, SoftReal b) {
        const auto r = soft_real_detail::compare_ordered(a.bits_, b.bits_);
        raise_faults(r.faults);
        return r.value;
    }

    ExtendedBits bits_;
};

// A sample's component made ready for moving many weights toward it, W ← h · (X − W) + W:
// difference(W), then move(h, E, W), each operation rounded as written (the same bits and
// the same first fault as the operators in that order), with a shorter way for a training's
// values, where the difference is kept unpacked for the product. The differences of a
// neuron are best taken before its moves: the processor overlaps them.
class SoftToward {
public:
    using Difference = soft_real_detail::Difference;

    explicit constexpr SoftToward(SoftReal x) : x_(soft_real_detail::placed(x.bits())) {}

    SOM_SOFT_OPERATOR constexpr Difference difference(SoftReal w) const {
        return soft_real_detail::difference<soft_real_detail::Tie::to_even>(x_, w.bits());
    }
    SOM_SOFT_OPERATOR constexpr SoftReal move(SoftReal h, Difference e, SoftReal w) const {
        const soft_real_detail::Flagged r = soft_real_detail::moved<soft_real_detail::Tie::to_even>(x_, h.bits(), e, w.bits());
        raise_faults(r.faults);
        return SoftReal::from_bits(r.bits());
    }

private:
    soft_real_detail::Placed x_;
};

// ---- The operations with their faults returned instead of raised ----

struct CheckedReal {
    SoftReal value;
    unsigned faults;  // FloatFault bits
};

namespace soft_real_detail {
constexpr CheckedReal checked(Flagged r) { return {SoftReal::from_bits(r.bits()), r.faults}; }
}  // namespace soft_real_detail

constexpr CheckedReal add_checked(SoftReal a, SoftReal b) {
    return soft_real_detail::checked(soft_real_detail::add(a.bits(), b.bits()));
}
constexpr CheckedReal subtract_checked(SoftReal a, SoftReal b) {
    return soft_real_detail::checked(soft_real_detail::subtract(a.bits(), b.bits()));
}
constexpr CheckedReal multiply_checked(SoftReal a, SoftReal b) {
    return soft_real_detail::checked(soft_real_detail::multiply(a.bits(), b.bits()));
}
constexpr CheckedReal divide_checked(SoftReal a, SoftReal b) {
    return soft_real_detail::checked(soft_real_detail::divide(a.bits(), b.bits()));
}
constexpr CheckedReal sqrt_checked(SoftReal a) {
    return soft_real_detail::checked(soft_real_detail::square_root(a.bits()));
}
constexpr CheckedReal sum_of_squares_checked(SoftReal a, SoftReal b) {
    return soft_real_detail::checked(soft_real_detail::sum_of_squares(a.bits(), b.bits()));
}
constexpr CheckedReal plus_square_checked(SoftReal s, SoftReal c) {
    return soft_real_detail::checked(soft_real_detail::plus_square(s.bits(), c.bits()));
}
constexpr CheckedReal product_plus_checked(SoftReal h, SoftReal e, SoftReal w) {
    return soft_real_detail::checked(soft_real_detail::product_plus(h.bits(), e.bits(), w.bits()));
}
constexpr CheckedReal move_checked(SoftReal x, SoftReal h, SoftReal w) {
    return soft_real_detail::checked(soft_real_detail::moved(soft_real_detail::placed(x.bits()), h.bits(), w.bits()));
}
constexpr soft_real_detail::CheckedOrder compare_ordered_checked(SoftReal a, SoftReal b) {
    return soft_real_detail::compare_ordered(a.bits(), b.bits());
}
constexpr soft_real_detail::CheckedOrder compare_quiet_checked(SoftReal a, SoftReal b) {
    return soft_real_detail::compare_quiet(a.bits(), b.bits());
}
constexpr soft_real_detail::RoundedInt round_checked(SoftReal a) { return soft_real_detail::round_to_int32(a.bits()); }

}  // namespace som

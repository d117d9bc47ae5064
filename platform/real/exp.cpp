// e^x of an 80-bit extended real, correctly rounded (maths.h).
//
// Method: the 128-bit estimate writes x = n·ln 2/256 + r, n = round(x·256/ln 2), so that
// e^x = 2^(n/256)·e^r, with 2^(j/256) from a table and e^r by a short series; the wider
// ones, at N limbs, e^x = 2^k·(e^(r/256))^256, k = round(x/ln 2), e^(r/256) by its series.
//
// Accuracy: the exact value rounded once to the nearest extended real (a tie cannot occur),
// a subnormal result at its own precision (maths_rounding.h). Checked against MPFR on every
// argument the programs can hand it and a million random ones (tests/maths_test.cpp).
//
// Special cases:
//   x                                        e^x
//   NaN                                      the same NaN, quiet
//   a nonzero exponent without integer bit   the default NaN
//   |x| < 2⁻⁶⁵, ±0 included                  1
//   x ≥ 11357, +∞                            +∞ (an overflow: EXP makes it run-time error 205)
//   x ≤ −11400, −∞                           +0
#include "platform/real/maths.h"

#include "platform/real/maths_rounding.h"
#include "platform/real/maths_wide.h"

namespace som {
namespace maths_detail {
namespace {

// round(x·2^scale / ln 2) for 2^−65 ≤ |x| < 2^14, from 64 bits of 1/ln 2: close enough
// that x − n·ln 2/2^scale stays within (ln 2/2^scale)·(½ + 2⁻⁵⁰).
s128 nearest_ln2_multiple(const Decoded& d, int scale) {
    constexpr u64 reciprocal = static_cast<u64>((static_cast<u128>(1) << 126) / ln2[0]);  // 2⁶²/ln 2
    // x·2^scale/ln 2 = M·reciprocal/2^shift. With q ≤ −50 (|x| < 2^14) and scale ≤ 8 the
    // shift is 104 or more, so that the half added and the quotient are the product's high
    // word's alone (below 2⁶³, with room for the half): 64-bit shifts, not 128-bit ones,
    // which some processors (WebAssembly's) make calls.
    const int shift = 62 - scale - d.q;
    if (shift >= 128) return 0;  // |x·2^scale/ln 2| < 1: n = 0 leaves r = x, within bounds
    const u64 high = static_cast<u64>(wide::product(d.M, reciprocal) >> 64);
    const s128 n = static_cast<s128>((high + (u64{1} << (shift - 65))) >> (shift - 64));
    return d.negative ? -n : n;
}

// e^x = 2^(n/256)·e^r, n = round(x·256/ln 2), |r| ≤ ln 2/512 < 2⁻⁹·⁵: 2^(j/256) from a
// table, e^r − 1 = r + r²/2 in 128 bits and r³·(1/3! + r/4! + … + r⁵/8!) in 64, whose
// 64-bit rounding errors (relative 2⁻⁶¹, on a term below 2⁻³¹) make the bound: below 2⁻⁹⁰.
// The 128-bit high products leave out their low halves' product, a unit or two of 2⁻¹²⁸.
// Written for a short chain of dependent multiplications: e^x is the programs' hot path.
[[gnu::always_inline]] inline Estimate<2> exp_fast(ExtendedBits x) {
    const Decoded d = decode(x);
    const std::int64_t n = static_cast<std::int64_t>(nearest_ln2_multiple(d, 8));  // |n| < 2²³
    // r·2¹³⁶ = x·2¹³⁶ − n·ln 2·2¹²⁸, modulo 2¹²⁸: |r| < 2⁻⁹ fits, and every bit of x is
    // kept (q ≥ −128). n·ln 2 from ln 2's three words, to within a unit of 2⁻¹³⁶: the first
    // two leave an error of up to n < 2²³ units, the third (the last line) takes it to one.
    // Without that line the error would be 2⁻¹¹³, still far inside the bound above.
    const u64 n_magnitude = static_cast<u64>(n < 0 ? -n : n);
    u128 n_ln2 = wide::product(n_magnitude, static_cast<u64>(ln2_128)) +
                 (static_cast<u128>(n_magnitude * static_cast<u64>(ln2_128 >> 64)) << 64) +
                 (wide::product(n_magnitude, ln2[2]) >> 64);
    u128 X = shift_left(d.M, d.q + 136);  // by 8 … 86
    if (d.negative) X = -X, n_ln2 = -n_ln2;
    const s128 r = static_cast<s128>(X - n_ln2) >> 8;  // r·2¹²⁸, within 1.01 units

    // 2⁶⁵/k! for k = 3 … 8
    static constexpr std::array<std::int64_t, 9> c = [] {
        std::array<std::int64_t, 9> table{};
        for (int k = 3; k <= 8; ++k) table[k] = static_cast<std::int64_t>(inverse_factorial(k) >> 63);
        return table;
    }();
    const auto times = [](std::int64_t a, std::int64_t b, int shift) {
        return static_cast<std::int64_t>(wide::product(a, b) >> shift);
    };
    const std::int64_t r_72 = static_cast<std::int64_t>(r >> 56);  // r·2⁷²
    const std::int64_t r2_82 = times(r_72, r_72, 62);              // r²·2⁸²
    // P = (c3 + c4·r) + r²·((c5 + c6·r) + r²·(c7 + c8·r)), at 2⁻⁶⁵
    const std::int64_t p01 = c[3] + times(r_72, c[4], 72), p23 = c[5] + times(r_72, c[6], 72),
                       p45 = c[7] + times(r_72, c[8], 72);
    const std::int64_t p = p01 + times(r2_82, p23 + times(r2_82, p45, 82), 82);
    const std::int64_t r3_90 = times(r_72, r2_82, 64);
    const s128 cubic = wide::product(r3_90, p) >> 27;  // r³·P·2¹²⁸
    const s128 e_r_minus_1 = r + static_cast<s128>(mulhi_short(magnitude(r), magnitude(r)) >> 1) + cubic;

    const int j = static_cast<int>(n & 255);
    const u128 T = join(exp2_256[2 * j], exp2_256[2 * j + 1]);  // 2^(j/256)·2¹²⁷
    u128 S = T + static_cast<u128>(mulhi_short(T, e_r_minus_1));  // T·e^r, at 2⁻¹²⁷
    Estimate<2> estimate;
    estimate.value.exponent = static_cast<int>(n >> 8) + 1;
    estimate.error_log2 = 39;
    if ((S >> 127) == 0) {
        S <<= 1;
        --estimate.value.exponent;
        ++estimate.error_log2;
    }
    estimate.value.m = {static_cast<u64>(S), static_cast<u64>(S >> 64)};
    return estimate;
}

}  // namespace

template <>
Estimate<2> exp_estimate<2>(ExtendedBits x) {
    return exp_fast(x);
}

// e^x = 2^k·(e^(r/256))^256, k = round(x/ln 2), r = x − k·ln 2, e^(r/256) by its series.
// k·ln 2 is good to 2¹⁶ units of 2^(−64N) (|k| < 2¹⁵); the 256th power doubles the relative
// error eight times.
template <int N>
Estimate<N> exp_estimate(ExtendedBits x) {
    const s128 k = nearest_ln2_multiple(decode(x), 0);
    Float<N> k_ln2 = mul_u64(constant<N>(ln2, 0), static_cast<u64>(k < 0 ? -k : k));
    k_ln2.negative = k < 0 && !k_ln2.is_zero();
    Float<N> r = add(from_bits<N>(x), negated(k_ln2));
    if (!r.is_zero()) r.exponent -= 8;
    Float<N> sum = add(one<N>(), r), term = r;
    for (u64 i = 2; !term.is_zero() && term.exponent > -64 * N - 8; ++i) {
        term = div_u64(mul(term, r), i);
        sum = add(sum, term);
    }
    for (int i = 0; i < 8; ++i) sum = mul(sum, sum);
    sum.exponent += static_cast<int>(k);
    return {sum, 20};
}

template Estimate<3> exp_estimate<3>(ExtendedBits);
template Estimate<6> exp_estimate<6>(ExtendedBits);
template Estimate<12> exp_estimate<12>(ExtendedBits);

}  // namespace maths_detail

ExtendedBits exp_bits(ExtendedBits x) {
    using namespace maths_detail;
    if (unsupported(x)) return default_nan;
    if (is_nan(x)) return quiet(x);
    if (is_infinite(x)) return x.sign() ? ExtendedBits{} : positive_infinity;
    if (x.exponent() < bias - 65) return one_bits;  // |x| < 2⁻⁶⁵: e^x lies within half a unit of 1
    if (x.exponent() >= bias + 13) {
        // e^11357 overflows; e^−11400 is below half the least subnormal.
        const std::uint64_t whole = x.exponent() >= bias + 14 ? ~static_cast<std::uint64_t>(0) : x.significand >> 50;
        if (!x.sign() && whole >= 11357) return positive_infinity;
        if (x.sign() && whole >= 11400) return ExtendedBits{};
    }
    return correctly_rounded(x, [](auto n, ExtendedBits v) {
        if constexpr (decltype(n)::value == 2) return maths_detail::exp_fast(v);
        else return maths_detail::exp_estimate<decltype(n)::value>(v);
    });
}

}  // namespace som

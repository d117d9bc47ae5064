// ln x of an 80-bit extended real, correctly rounded (maths.h).
//
// Method: the 128-bit estimate writes x = m·2^k and takes c ≈ 1/m from a table, so that
// ln x = k·ln 2 + ln(1/c) + ln(1 + t) with t = m·c − 1 exact and small, ln(1 + t) by its
// series; the wider ones, at N limbs, ln x = k·ln 2 + 2·atanh((m − 1)/(m + 1)).
//
// Accuracy: the exact value rounded once to the nearest extended real (a tie cannot occur;
// maths_rounding.h); near 1 the result keeps its relative precision however small it is.
// Checked against MPFR on every argument the programs can hand it and a million random ones
// (tests/maths_test.cpp).
//
// Special cases:
//   x                                        ln x
//   NaN                                      the same NaN, quiet
//   a nonzero exponent without integer bit   the default NaN
//   ±0                                       −∞
//   x < 0, −∞ included                       the default NaN (LN makes it run-time error 207)
//   1                                        +0
//   +∞                                       +∞
#include "platform/real/maths.h"

#include "platform/real/maths_rounding.h"
#include "platform/real/maths_wide.h"

namespace som {
namespace maths_detail {

// ln x = k·ln 2 + ln(1/c) + ln(1 + t), x = m·2^k, c ≈ 1/m with 21 bits from a table of 129,
// t = m·c − 1 exactly (|t| ≤ 2⁻⁸), ln(1 + t) = t·(1 − t/2 + t²/3 − … − t¹³/14) to within
// 2⁻¹¹¹ relative. Near 1 (k = 0 and c = 1) the result is t times that sum, so it keeps its
// relative precision however small it is; elsewhere it is at least 2⁻⁹ and summed at 2⁻¹¹³.
namespace {

constexpr u64 root_half_64 = 0xB504F333F9DE6485;  // ⌈√½·2⁶⁴⌉

[[gnu::always_inline]] inline Estimate<2> ln_fast(ExtendedBits x) {
    const Decoded d = decode(x);
    int k = d.q + 63;
    int j = static_cast<int>((((d.M >> 55) + 1) >> 1) - 128);  // round((m − 1)·128)
    // C_j = round(2²⁰/(1 + j/128)), and C_128 = 2¹⁹: m just below 2 is taken as m/2 with c = 1.
    static constexpr std::array<std::uint32_t, 129> divisors = [] {
        std::array<std::uint32_t, 129> table{};
        for (int i = 0; i < 128; ++i) table[i] = ((1u << 28) / static_cast<std::uint32_t>(128 + i) + 1) / 2;
        table[128] = 1u << 19;
        return table;
    }();
    const u64 C = divisors[j];
    if (j == 128) {
        j = 0;
        ++k;
    }
    const s128 t83 = static_cast<s128>(wide::product(d.M, C)) - (static_cast<s128>(1) << 83);
    const s128 t = t83 * (static_cast<s128>(1) << 45);  // t·2¹²⁸
    // The terms from t⁶ on in 64 bits, (−1)^i/(i + 1) at 2⁻⁶⁵ and t at 2⁻⁷⁰; then the first
    // six in 128, (−1)^i/(i + 1) at 2⁻¹²⁶. The 64-bit part errs by a few units of 2⁻⁶⁵ and
    // is multiplied by t⁶ < 2⁻⁴⁸.
    static constexpr std::array<std::int64_t, 14> low = [] {
        std::array<std::int64_t, 14> table{};
        for (int i = 6; i < 14; ++i)
            table[i] = (i % 2 == 0 ? 1 : -1) * static_cast<std::int64_t>((static_cast<u128>(1) << 65) / static_cast<u128>(i + 1));
        return table;
    }();
    static constexpr std::array<s128, 6> high = [] {
        std::array<s128, 6> table{};
        for (int i = 0; i < 6; ++i)
            table[i] = (i % 2 == 0 ? 1 : -1) * static_cast<s128>((static_cast<u128>(1) << 126) / static_cast<u128>(i + 1));
        return table;
    }();
    const std::int64_t t70 = static_cast<std::int64_t>(t83 >> 13);
    std::int64_t q = low[13];
    for (int i = 12; i >= 6; --i) q = low[i] + static_cast<std::int64_t>(wide::product(t70, q) >> 70);
    s128 P = static_cast<s128>(q) * (static_cast<s128>(1) << 61);
    for (int i = 5; i >= 0; --i) P = high[i] + mulhi(t, P);

    Estimate<2> estimate;
    if (k == 0 && j == 0) {
        // t·P with t exact: t = T·2^(−83 − zeros), P at 2⁻¹²⁶
        const int zeros = countl_zero(magnitude(t83));
        const u128 T = magnitude(t83) << zeros;
        u128 product = mulhi(T, static_cast<u128>(P));
        const int more = std::countl_zero(static_cast<u64>(product >> 64));
        product <<= more;
        estimate.value.m = {static_cast<u64>(product), static_cast<u64>(product >> 64)};
        estimate.value.exponent = 47 - zeros - more;
        estimate.value.negative = t83 < 0;
        estimate.error_log2 = 20;
        return estimate;
    }
    // At 2⁻¹¹³: k·ln 2 (|k| < 2¹⁵, 142 bits before the shift), ln(1/c), t·P.
    const u64 k_magnitude = static_cast<u64>(k < 0 ? -k : k);
    const u128 k_ln2 = (wide::product(static_cast<u64>(ln2_128 >> 64), k_magnitude) << 49) +
                       (wide::product(static_cast<u64>(ln2_128), k_magnitude) >> 15);
    const s128 sum = (k < 0 ? -static_cast<s128>(k_ln2) : static_cast<s128>(k_ln2)) +
                     static_cast<s128>(join(ln_reciprocal_128[2 * j], ln_reciprocal_128[2 * j + 1]) >> 15) +
                     (mulhi(t, P) >> 13);
    const u128 total = magnitude(sum);
    const int zeros = std::countl_zero(static_cast<u64>(total >> 64));  // |sum| ≥ 2⁻⁹: in the high word
    const u128 S = total << zeros;
    estimate.value.m = {static_cast<u64>(S), static_cast<u64>(S >> 64)};
    estimate.value.exponent = 15 - zeros;
    estimate.value.negative = sum < 0;
    estimate.error_log2 = zeros + 3;  // 4 units at 2⁻¹¹³
    return estimate;
}

}  // namespace

template <>
Estimate<2> ln_estimate<2>(ExtendedBits x) {
    return ln_fast(x);
}

// ln x = k·ln 2 + 2·atanh u, x = m·2^k with √½ ≤ m < √2, u = (m − 1)/(m + 1), |u| < 0.172,
// atanh u = u·(1 + u²/3 + u⁴/5 + …): every term positive, nothing cancels inside.
template <int N>
Estimate<N> ln_estimate(ExtendedBits x) {
    const Decoded d = decode(x);
    int k = d.q + 64;
    Float<N> m;
    m.m[N - 1] = d.M;
    if (d.M < root_half_64) {
        m.exponent = 1;
        --k;
    }
    const Float<N> u = div(add(m, negated(one<N>())), add(m, one<N>()));
    const Float<N> u2 = mul(u, u);
    Float<N> sum = one<N>(), power = u2;
    for (u64 i = 1; !power.is_zero() && power.exponent > -64 * N - 8; ++i) {
        sum = add(sum, div_u64(power, 2 * i + 1));
        power = mul(power, u2);
    }
    Float<N> atanh2 = mul(u, sum);
    if (!atanh2.is_zero()) atanh2.exponent += 1;
    Float<N> k_ln2 = mul_u64(constant<N>(ln2, 0), static_cast<u64>(k < 0 ? -k : k));
    k_ln2.negative = k < 0 && !k_ln2.is_zero();
    return {add(k_ln2, atanh2), 16};
}

template Estimate<3> ln_estimate<3>(ExtendedBits);
template Estimate<6> ln_estimate<6>(ExtendedBits);
template Estimate<12> ln_estimate<12>(ExtendedBits);

}  // namespace maths_detail

ExtendedBits ln_bits(ExtendedBits x) {
    using namespace maths_detail;
    if (unsupported(x)) return default_nan;
    if (is_nan(x)) return quiet(x);
    if (is_zero(x)) return negative_infinity;
    if (x.sign()) return default_nan;
    if (is_infinite(x)) return x;
    if (x == one_bits) return ExtendedBits{};
    return correctly_rounded(x, [](auto n, ExtendedBits v) {
        if constexpr (decltype(n)::value == 2) return maths_detail::ln_fast(v);
        else return maths_detail::ln_estimate<decltype(n)::value>(v);
    });
}

}  // namespace som

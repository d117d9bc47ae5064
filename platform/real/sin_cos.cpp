// sin x and cos x of an 80-bit extended real, correctly rounded (maths.h). They share all
// but the last step: x is reduced modulo π/2 to y = f·π/2 in the quadrant k, and the result is
// ±sin y or ±cos y by k.
//
// Method: the reduction is exact, from the full binary expansion of 2/π as far as the
// largest exponent needs, the words of it whose products with x are whole multiples of 4
// skipped. The 128-bit estimate takes 4 words of 2/π and the series of sin y or cos y in
// 128-bit fixed point; the wider ones, at N limbs, N + 2 words and the series in Float<N>.
//
// Accuracy: the exact value rounded once to the nearest extended real (a tie cannot occur;
// maths_rounding.h), at every exponent. Checked against MPFR on every argument the programs
// can hand them, a million random ones and arguments near multiples of π/2
// (tests/maths_test.cpp).
//
// Special cases:
//   x                                        sin x            cos x
//   NaN                                      the same NaN, quiet
//   a nonzero exponent without integer bit   the default NaN
//   |x| < 2⁻³², ±0 included                  x                1
//   ±∞                                       the default NaN (SIN, COS make it run-time error 207)
#include "platform/real/maths.h"

#include <algorithm>

#include "platform/real/maths_rounding.h"
#include "platform/real/maths_wide.h"

namespace som {
namespace maths_detail {
namespace {

constexpr u128 pi_over_2_128 = join(pi_over_4[0], pi_over_4[1]);  // π/2·2¹²⁷, truncated

// ======================= Reduction modulo π/2 =======================

// x·2/π = k + f with k whole and |f| ≤ ½, from W words of 2/π: the words whose products
// with x are whole multiples of 4 are skipped, so the fraction keeps at least 64W − 65
// bits whatever the exponent, with an error below 2^(64 − point).
template <int W>
struct Reduction {
    int quadrant;                 // k mod 4
    bool negative;                // the sign of f
    std::array<u64, W + 1> F;     // |f|·2^point
    int point;
};

template <int W>
Reduction<W> reduce(u64 M, int q) {
    const int first = q >= 66 ? (q - 66) / 64 + 1 : 0;
    std::array<u64, W + 1> P{};
    for (int i = 0; i < W; ++i) {
        const u128 t = wide::product(M, two_over_pi[first + i]);
        int at = W - 1 - i;
        u128 sum = static_cast<u128>(P[at]) + static_cast<u64>(t);
        P[at] = static_cast<u64>(sum);
        u128 carry = (sum >> 64) + (t >> 64);
        for (++at; carry != 0 && at <= W; ++at) {
            sum = static_cast<u128>(P[at]) + carry;
            P[at] = static_cast<u64>(sum);
            carry = sum >> 64;
        }
    }
    Reduction<W> r;
    r.point = 64 * (first + W) - q;
    r.quadrant = (bit(P, r.point) ? 1 : 0) | (bit(P, r.point + 1) ? 2 : 0);
    keep_below(P, r.point);
    r.negative = bit(P, r.point - 1);
    if (r.negative) {  // f ≥ ½: the next whole number, less 1 − f
        u64 borrow = 0;
        for (auto& limb : P) {
            const u128 t = static_cast<u128>(0) - limb - borrow;
            limb = static_cast<u64>(t);
            borrow = static_cast<u64>(t >> 64) & 1;
        }
        keep_below(P, r.point);
        r.quadrant = (r.quadrant + 1) & 3;
    }
    r.F = P;
    return r;
}

// sin x and cos x from sin y or cos y, y = f·π/2: which one, and the result's sign.
struct Quadrant {
    bool sine_of_y;
    bool negative;
};

Quadrant quadrant_of(int quadrant, bool f_negative, bool x_negative, bool cosine) {
    const bool sine_of_y = (quadrant & 1) == (cosine ? 1 : 0);
    // sin(kπ/2 + y) = sin y, cos y, −sin y, −cos y; cos(kπ/2 + y) = cos y, −sin y, −cos y, sin y.
    const bool flipped = cosine ? (quadrant == 1 || quadrant == 2) : quadrant >= 2;
    return {sine_of_y, (flipped != (sine_of_y && f_negative)) != (!cosine && x_negative)};
}

constexpr int undecidable = 1 << 20;

// sin x or cos x: x reduced with 4 words of 2/π (a fraction of at least 191 bits), y = f·π/2
// in 128 bits, then sin y = y·(1 − z/3! + … + z¹⁴/29!) or cos y = 1 − z/2! + … − z¹⁵/30!,
// z = y², in 128-bit fixed point.
[[gnu::always_inline]] inline Estimate<2> sin_cos_fast(ExtendedBits x, bool cosine) {
    const Decoded d = decode(x);
    Reduction<4> r = reduce<4>(d.M, d.q);
    Estimate<2> estimate;
    const int zeros = leading_zeros(r.F);
    if (zeros == 64 * 5) {
        estimate.error_log2 = undecidable;
        return estimate;
    }
    shift_left(r.F, zeros);
    const int f_exponent = 64 * 5 - zeros - r.point;  // f = F/2¹²⁸·2^f_exponent
    const int reduction_log2 = 65 - r.point - f_exponent;  // relative error of f, log₂
    u128 Y = mulhi(join(r.F[4], r.F[3]), pi_over_2_128);
    int y_exponent = f_exponent + 1;
    if ((Y >> 127) == 0) {
        Y <<= 1;
        --y_exponent;
    }
    const int z_shift = -2 * y_exponent;
    const u128 z = shift_right(mulhi(Y, Y), z_shift);  // y²·2¹²⁸

    const Quadrant which = quadrant_of(r.quadrant, r.negative, d.negative, cosine);
    estimate.value.negative = which.negative;
    u128 S;
    if (which.sine_of_y) {
        u128 G = inverse_factorials[29];
        for (int i = 13; i >= 1; --i) G = inverse_factorials[2 * i + 1] - mulhi_short(z, G);
        S = Y - mulhi(Y, mulhi(z, G));
        estimate.value.exponent = y_exponent;
        if ((S >> 127) == 0) {
            S <<= 1;
            --estimate.value.exponent;
        }
        estimate.error_log2 = std::max(8, reduction_log2 + 130) + 1;
    } else {
        u128 H = inverse_factorials[30];
        for (int i = 14; i >= 1; --i) H = inverse_factorials[2 * i] - mulhi_short(z, H);
        const u128 D = mulhi(z, H);
        S = D == 0 ? static_cast<u128>(1) << 127 : -D;
        estimate.value.exponent = D == 0 ? 1 : 0;
        // cos y moves by y·sin y·(relative error of y) ≤ y²·(relative error of y)
        estimate.error_log2 = std::max(8, 2 * y_exponent + reduction_log2 + 130) + 1;
    }
    estimate.value.m = {static_cast<u64>(S), static_cast<u64>(S >> 64)};
    return estimate;
}

// sin x or cos x: x reduced with N + 2 words of 2/π (an error below 2^(1 − 64N) in f), then
// the series of sin y or cos y, y = f·π/2, |y| ≤ π/4.
template <int N>
Estimate<N> sin_cos_general(ExtendedBits x, bool cosine) {
    const Decoded d = decode(x);
    const Reduction<N + 2> r = reduce<N + 2>(d.M, d.q);
    const Float<N> f = normalized<N>(r.F, 64 * (N + 3) - r.point, false);
    if (f.is_zero()) return {Float<N>{}, undecidable};
    const int reduction_log2 = 65 - r.point - f.exponent;  // relative error of f, log₂
    const Float<N> y = mul(f, constant<N>(pi_over_4, 1));
    const Float<N> z = mul(y, y);
    const Quadrant which = quadrant_of(r.quadrant, r.negative, d.negative, cosine);
    Float<N> sum = which.sine_of_y ? y : one<N>(), term = sum;
    for (u64 i = 1; !term.is_zero() && term.exponent > sum.exponent - 64 * N - 8; ++i) {
        const u64 divisor = which.sine_of_y ? (2 * i) * (2 * i + 1) : (2 * i - 1) * (2 * i);
        term = negated(div_u64(mul(term, z), divisor));
        sum = add(sum, term);
    }
    sum.negative = which.negative;
    const int error_log2 = which.sine_of_y ? reduction_log2 + 64 * N + 2
                                            : 2 * y.exponent + reduction_log2 + 64 * N + 2;
    return {sum, std::max(10, error_log2) + 1};
}

}  // namespace

template <>
Estimate<2> sin_estimate<2>(ExtendedBits x) {
    return sin_cos_fast(x, false);
}

template <>
Estimate<2> cos_estimate<2>(ExtendedBits x) {
    return sin_cos_fast(x, true);
}

template <int N>
Estimate<N> sin_estimate(ExtendedBits x) {
    return sin_cos_general<N>(x, false);
}

template <int N>
Estimate<N> cos_estimate(ExtendedBits x) {
    return sin_cos_general<N>(x, true);
}

template Estimate<3> sin_estimate<3>(ExtendedBits);
template Estimate<6> sin_estimate<6>(ExtendedBits);
template Estimate<12> sin_estimate<12>(ExtendedBits);
template Estimate<3> cos_estimate<3>(ExtendedBits);
template Estimate<6> cos_estimate<6>(ExtendedBits);
template Estimate<12> cos_estimate<12>(ExtendedBits);

}  // namespace maths_detail

ExtendedBits sin_bits(ExtendedBits x) {
    using namespace maths_detail;
    if (unsupported(x)) return default_nan;
    if (is_nan(x)) return quiet(x);
    if (is_infinite(x)) return default_nan;
    if (x.exponent() < bias - 32) return x;  // |x| < 2⁻³²: x³/6 is below half a unit of x
    return correctly_rounded(x, [](auto n, ExtendedBits v) {
        if constexpr (decltype(n)::value == 2) return maths_detail::sin_cos_fast(v, false);
        else return maths_detail::sin_estimate<decltype(n)::value>(v);
    });
}

ExtendedBits cos_bits(ExtendedBits x) {
    using namespace maths_detail;
    if (unsupported(x)) return default_nan;
    if (is_nan(x)) return quiet(x);
    if (is_infinite(x)) return default_nan;
    if (x.exponent() < bias - 32) return one_bits;  // |x| < 2⁻³²: x²/2 is below half a unit under 1
    return correctly_rounded(x, [](auto n, ExtendedBits v) {
        if constexpr (decltype(n)::value == 2) return maths_detail::sin_cos_fast(v, true);
        else return maths_detail::cos_estimate<decltype(n)::value>(v);
    });
}

}  // namespace som

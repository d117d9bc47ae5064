#include "platform/real/maths.h"

#include <algorithm>
#include <bit>
#include <type_traits>

#include "platform/real/maths_detail.h"
#include "platform/real/maths_tables.h"
#include "platform/real/wide_product.h"

namespace som {
namespace maths_detail {
namespace {

__extension__ typedef __int128 s128;

constexpr int bias = ExtendedBits::bias;

// ======================= Whole-number helpers =======================

// ⌊a·b / 2¹²⁸⌋.
constexpr u128 mulhi(u128 a, u128 b) {
    const u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
    const u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
    const u128 p00 = wide::product(a0, b0), p01 = wide::product(a0, b1);
    const u128 p10 = wide::product(a1, b0), p11 = wide::product(a1, b1);
    const u128 middle = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
    return p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64);
}

// a·b/2¹²⁸ less at most 2, without the product of the low halves: for the long chains of
// the series, where a unit or two of 2⁻¹²⁸ is far inside the bound.
constexpr u128 mulhi_short(u128 a, u128 b) {
    const u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
    const u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
    const u128 p01 = wide::product(a0, b1), p10 = wide::product(a1, b0);
    const u128 middle = static_cast<u128>(static_cast<u64>(p01)) + static_cast<u64>(p10);
    return wide::product(a1, b1) + (p01 >> 64) + (p10 >> 64) + (middle >> 64);
}

constexpr int countl_zero(u128 a) {
    const u64 high = static_cast<u64>(a >> 64);
    return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<u64>(a));
}

constexpr u128 magnitude(s128 a) { return a < 0 ? -static_cast<u128>(a) : static_cast<u128>(a); }

// a·b / 2¹²⁸ rounded towards zero.
constexpr s128 mulhi(s128 a, s128 b) {
    const s128 r = static_cast<s128>(mulhi(magnitude(a), magnitude(b)));
    return (a < 0) != (b < 0) ? -r : r;
}

constexpr s128 mulhi(u128 a, s128 b) {
    const s128 r = static_cast<s128>(mulhi(a, magnitude(b)));
    return b < 0 ? -r : r;
}

// ⌊2¹²⁸/k!⌋ (one less for k ≤ 2), for k ≤ 34.
constexpr u128 inverse_factorial(int k) {
    u128 factorial = 1;
    for (int i = 2; i <= k; ++i) factorial *= static_cast<u128>(i);
    return ~static_cast<u128>(0) / factorial;
}

// ⌊2¹²⁸/k!⌋ for k = 0 … 34, at compile time.
constexpr std::array<u128, 35> inverse_factorials = [] {
    std::array<u128, 35> table{};
    for (int k = 0; k < 35; ++k) table[k] = inverse_factorial(k);
    return table;
}();

constexpr u128 join(u64 high, u64 low) { return static_cast<u128>(high) << 64 | low; }

constexpr u128 ln2_128 = join(ln2[0], ln2[1]);           // ln 2·2¹²⁸, truncated
constexpr u128 pi_over_2_128 = join(pi_over_4[0], pi_over_4[1]);  // π/2·2¹²⁷, truncated
constexpr u64 root_half_64 = 0xB504F333F9DE6485;        // ⌈√½·2⁶⁴⌉

// A finite nonzero x as ±M·2^q, M's top bit set (a subnormal normalized).
struct Decoded {
    u64 M;
    int q;
    bool negative;
};

Decoded decode(ExtendedBits x) {
    const int zeros = std::countl_zero(x.significand);
    const int exponent = x.exponent() == 0 ? 1 : x.exponent();
    return {x.significand << zeros, exponent - bias - 63 - zeros, x.sign()};
}

// round(x·2^scale / ln 2) for 2^−65 ≤ |x| < 2^14, from 64 bits of 1/ln 2: close enough
// that x − n·ln 2/2^scale stays within (ln 2/2^scale)·(½ + 2⁻⁵⁰).
s128 nearest_ln2_multiple(const Decoded& d, int scale) {
    constexpr u64 reciprocal = static_cast<u64>((static_cast<u128>(1) << 126) / ln2[0]);  // 2⁶²/ln 2
    const int shift = 62 - scale - d.q;
    if (shift >= 128) return 0;  // |x·2^scale/ln 2| < 1: n = 0 leaves r = x, within bounds
    const u128 product = wide::product(d.M, reciprocal);
    const s128 n = static_cast<s128>((product + (static_cast<u128>(1) << (shift - 1))) >> shift);
    return d.negative ? -n : n;
}

// ======================= Multiword arithmetic =======================

template <std::size_t L>
void shift_left(std::array<u64, L>& a, int bits) {
    if (bits <= 0) return;
    if (bits >= 64 * static_cast<int>(L)) return a.fill(0);
    const int words = bits / 64, rest = bits % 64;
    for (int i = static_cast<int>(L) - 1; i >= 0; --i) {
        const u64 high = i - words >= 0 ? a[i - words] : 0;
        const u64 low = i - words - 1 >= 0 ? a[i - words - 1] : 0;
        a[i] = rest == 0 ? high : (high << rest) | (low >> (64 - rest));
    }
}

template <std::size_t L>
void shift_right(std::array<u64, L>& a, int bits) {
    if (bits <= 0) return;
    if (bits >= 64 * static_cast<int>(L)) return a.fill(0);
    const int words = bits / 64, rest = bits % 64;
    for (std::size_t i = 0; i < L; ++i) {
        const u64 low = i + words < L ? a[i + words] : 0;
        const u64 high = i + words + 1 < L ? a[i + words + 1] : 0;
        a[i] = rest == 0 ? low : (low >> rest) | (high << (64 - rest));
    }
}

template <std::size_t L>
int leading_zeros(const std::array<u64, L>& a) {
    for (int i = static_cast<int>(L) - 1; i >= 0; --i)
        if (a[i] != 0) return (static_cast<int>(L) - 1 - i) * 64 + std::countl_zero(a[i]);
    return 64 * static_cast<int>(L);
}

template <std::size_t L>
bool bit(const std::array<u64, L>& a, int position) {
    return position >= 0 && position < 64 * static_cast<int>(L) && ((a[position / 64] >> (position % 64)) & 1) != 0;
}

// Clears every bit from `position` up.
template <std::size_t L>
void keep_below(std::array<u64, L>& a, int position) {
    for (int i = 0; i < static_cast<int>(L); ++i) {
        if (position <= 64 * i) a[i] = 0;
        else if (position < 64 * (i + 1)) a[i] &= (static_cast<u64>(1) << (position - 64 * i)) - 1;
    }
}

// w / 2^(64L) · 2^exponent as a Float<N>: normalized, then cut to N limbs (less than one
// unit of its last place lost).
template <int N, std::size_t L>
Float<N> normalized(std::array<u64, L> w, int exponent, bool negative) {
    static_assert(L >= static_cast<std::size_t>(N));
    const int zeros = leading_zeros(w);
    if (zeros == 64 * static_cast<int>(L)) return {};
    shift_left(w, zeros);
    Float<N> f;
    for (int i = 0; i < N; ++i) f.m[i] = w[L - N + i];
    f.exponent = exponent - zeros;
    f.negative = negative;
    return f;
}

template <int N>
Float<N> negated(Float<N> a) {
    a.negative = !a.negative;
    return a;
}

template <int N>
Float<N> one() {
    Float<N> f;
    f.m[N - 1] = static_cast<u64>(1) << 63;
    f.exponent = 1;
    return f;
}

// A table constant (words most significant first, value in [2^(exponent−1), 2^exponent)),
// truncated to N limbs.
template <int N>
Float<N> constant(const u64* words, int exponent) {
    Float<N> f;
    for (int i = 0; i < N; ++i) f.m[N - 1 - i] = words[i];
    f.exponent = exponent;
    return f;
}

template <int N>
Float<N> from_bits(ExtendedBits x) {
    const Decoded d = decode(x);
    Float<N> f;
    f.m[N - 1] = d.M;
    f.exponent = d.q + 64;
    f.negative = d.negative;
    return f;
}

template <int N>
int compare_magnitudes(const Float<N>& a, const Float<N>& b) {
    if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
    for (int i = N - 1; i >= 0; --i)
        if (a.m[i] != b.m[i]) return a.m[i] < b.m[i] ? -1 : 1;
    return 0;
}

// Less than one unit in the last place of the product lost.
template <int N>
Float<N> mul(const Float<N>& a, const Float<N>& b) {
    if (a.is_zero() || b.is_zero()) return {};
    std::array<u64, 2 * N> p{};
    for (int i = 0; i < N; ++i) {
        u64 carry = 0;
        for (int j = 0; j < N; ++j) {
            const u128 t = static_cast<u128>(a.m[i]) * b.m[j] + p[i + j] + carry;
            p[i + j] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        p[i + N] = carry;
    }
    return normalized<N>(p, a.exponent + b.exponent, a.negative != b.negative);
}

// The smaller operand is aligned to one guard limb below the larger one's last, and
// truncated there: the sum loses less than 2^(e − 64(N+1)) (e the larger one's exponent)
// and then less than one unit in its own last place.
template <int N>
Float<N> add(const Float<N>& a, const Float<N>& b) {
    if (a.is_zero()) return b;
    if (b.is_zero()) return a;
    const bool a_larger = compare_magnitudes(a, b) >= 0;
    const Float<N>& big = a_larger ? a : b;
    const Float<N>& small = a_larger ? b : a;
    std::array<u64, N + 1> w{}, s{};
    for (int i = 0; i < N; ++i) w[i + 1] = big.m[i], s[i + 1] = small.m[i];
    shift_right(s, big.exponent - small.exponent);
    int exponent = big.exponent;
    if (big.negative == small.negative) {
        u64 carry = 0;
        for (int i = 0; i <= N; ++i) {
            const u128 t = static_cast<u128>(w[i]) + s[i] + carry;
            w[i] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        if (carry != 0) {
            shift_right(w, 1);
            w[N] |= static_cast<u64>(1) << 63;
            ++exponent;
        }
    } else {
        u64 borrow = 0;
        for (int i = 0; i <= N; ++i) {
            const u128 t = static_cast<u128>(w[i]) - s[i] - borrow;
            w[i] = static_cast<u64>(t);
            borrow = static_cast<u64>(t >> 64) & 1;
        }
    }
    return normalized<N>(w, exponent, big.negative);
}

template <int N>
Float<N> mul_u64(const Float<N>& a, u64 k) {
    std::array<u64, N + 1> p{};
    u64 carry = 0;
    for (int i = 0; i < N; ++i) {
        const u128 t = static_cast<u128>(a.m[i]) * k + carry;
        p[i] = static_cast<u64>(t);
        carry = static_cast<u64>(t >> 64);
    }
    p[N] = carry;
    return normalized<N>(p, a.exponent + 64, a.negative);
}

template <int N>
Float<N> div_u64(const Float<N>& a, u64 k) {
    std::array<u64, N + 1> q{};
    u128 remainder = 0;
    for (int i = N; i >= 0; --i) {
        const u128 current = remainder << 64 | (i > 0 ? a.m[i - 1] : 0);
        q[i] = static_cast<u64>(current / k);
        remainder = current % k;
    }
    return normalized<N>(q, a.exponent, a.negative);
}

// a/b, b nonzero: ⌊A·2^(64N)/B⌋ of the significands, one bit at a time.
template <int N>
Float<N> div(const Float<N>& a, const Float<N>& b) {
    std::array<u64, N + 1> r{}, d{}, q{};
    for (int i = 0; i < N; ++i) r[i] = a.m[i], d[i] = b.m[i];
    const auto at_least_divisor = [&] {
        for (int i = N; i >= 0; --i)
            if (r[i] != d[i]) return r[i] > d[i];
        return true;
    };
    const auto subtract_divisor = [&] {
        u64 borrow = 0;
        for (int i = 0; i <= N; ++i) {
            const u128 t = static_cast<u128>(r[i]) - d[i] - borrow;
            r[i] = static_cast<u64>(t);
            borrow = static_cast<u64>(t >> 64) & 1;
        }
    };
    if (at_least_divisor()) {
        subtract_divisor();
        q[N] = 1;
    }
    for (int position = 64 * N - 1; position >= 0; --position) {
        for (int i = N; i > 0; --i) r[i] = r[i] << 1 | r[i - 1] >> 63;
        r[0] <<= 1;
        if (at_least_divisor()) {
            subtract_divisor();
            q[position / 64] |= static_cast<u64>(1) << (position % 64);
        }
    }
    return normalized<N>(q, a.exponent - b.exponent + 64, a.negative != b.negative);
}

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
        const u128 t = static_cast<u128>(M) * two_over_pi[first + i];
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

// The common case on its own: a normal result from a 128-bit estimate with a small bound.
// False when the case is another; otherwise `rounded` is the result, or nothing when the
// bound reaches the midpoint.
[[gnu::always_inline]] inline bool round_normal_128(const Estimate<2>& estimate, bool force,
                                                    std::optional<ExtendedBits>& rounded) {
    const int field = estimate.value.exponent - 1 + bias;
    if (field < 1 || field >= ExtendedBits::max_exponent - 1 || estimate.error_log2 >= 62) return false;
    const u64 low = estimate.value.m[0];
    bool up = (low >> 63) != 0;
    const u64 distance = up ? low - (static_cast<u64>(1) << 63) : (static_cast<u64>(1) << 63) - low;
    if (!force && (distance >> (estimate.error_log2 + 1)) == 0) {
        rounded.reset();
        return true;
    }
    u64 significand = estimate.value.m[1];
    if (distance == 0) up = (significand & 1) != 0;  // a tie (only when forced): to even
    int biased = field;
    if (up && ++significand == 0) {
        significand = static_cast<u64>(1) << 63;
        ++biased;
    }
    ExtendedBits r;
    r.significand = significand;
    r.sign_exponent = static_cast<std::uint16_t>((estimate.value.negative ? 0x8000 : 0) | biased);
    rounded = r;
    return true;
}

}  // namespace

// ======================= Rounding =======================

template <int N>
std::optional<ExtendedBits> round_estimate(const Estimate<N>& estimate, bool force) {
    const Float<N>& v = estimate.value;
    ExtendedBits r;
    const std::uint16_t sign = v.negative ? 0x8000 : 0;
    if (v.is_zero()) {
        if (!force) return std::nullopt;
        r.sign_exponent = sign;
        return r;
    }
    // The leading bit weighs 2^(exponent − 1): the biased exponent of a normal result.
    const int field = v.exponent - 1 + bias;
    if constexpr (N == 2) {
        std::optional<ExtendedBits> r128;
        if (round_normal_128(estimate, force, r128)) return r128;
    }
    const int kept = field >= 1 ? 64 : 63 + field;  // a subnormal keeps fewer bits
    if (kept < 0) {
        // Below 2⁻¹⁶⁴⁴⁶, half the least subnormal: +0, if the bound stays below it too. Just
        // under it (kept = −1) the distance is 2^(64N) − m units; further down, more than
        // the value itself.
        bool clear = estimate.error_log2 + 1 < 64 * N - 1;
        if (kept == -1) {
            std::array<u64, N> distance{};
            u64 borrow = 0;
            for (int i = 0; i < N; ++i) {
                const u128 t = static_cast<u128>(0) - v.m[i] - borrow;
                distance[i] = static_cast<u64>(t);
                borrow = static_cast<u64>(t >> 64) & 1;
            }
            clear = 64 * N - leading_zeros(distance) > estimate.error_log2 + 1;
        }
        if (!force && !clear) return std::nullopt;
        r.sign_exponent = sign;
        return r;
    }
    const int dropped = 64 * N - kept;
    std::array<u64, N> below = v.m;
    keep_below(below, dropped);
    const bool above_half = bit(below, dropped - 1);
    // The distance to the midpoint 2^(dropped − 1), against the error bound.
    std::array<u64, N> distance{};
    if (above_half) {
        distance = below;
        distance[(dropped - 1) / 64] &= ~(static_cast<u64>(1) << ((dropped - 1) % 64));
    } else {
        distance[(dropped - 1) / 64] = static_cast<u64>(1) << ((dropped - 1) % 64);
        u64 borrow = 0;
        for (int i = 0; i < N; ++i) {
            const u128 t = static_cast<u128>(distance[i]) - below[i] - borrow;
            distance[i] = static_cast<u64>(t);
            borrow = static_cast<u64>(t >> 64) & 1;
        }
    }
    if (!force && 64 * N - leading_zeros(distance) <= estimate.error_log2 + 1) return std::nullopt;

    std::array<u64, N> high = v.m;
    shift_right(high, dropped);
    u64 significand = high[0];
    bool up = above_half;
    if (force && above_half && leading_zeros(distance) == 64 * N) up = (significand & 1) != 0;  // a tie: to even
    int biased = field >= 1 ? field : 0;
    if (up) {
        ++significand;
        if (significand == 0) {  // 2⁶⁴: the next binade
            significand = static_cast<u64>(1) << 63;
            ++biased;
        } else if (biased == 0 && (significand >> 63) != 0) {
            biased = 1;  // a subnormal rounded up to the least normal
        }
    }
    if (biased >= ExtendedBits::max_exponent) {
        r.significand = static_cast<u64>(1) << 63;
        r.sign_exponent = static_cast<std::uint16_t>(sign | ExtendedBits::max_exponent);
        return r;
    }
    r.significand = significand;
    r.sign_exponent = static_cast<std::uint16_t>(sign | biased);
    return r;
}

// ======================= The 128-bit fast paths =======================

namespace {

// e^x = 2^(n/256)·e^r, n = round(x·256/ln 2), |r| ≤ ln 2/512 < 2⁻⁹·⁵: 2^(j/256) from a
// table, e^r − 1 = r + r²/2 in 128 bits and r³·(1/3! + r/4! + … + r⁵/8!) in 64, whose
// 64-bit rounding errors (relative 2⁻⁶¹, on a term below 2⁻³¹) make the bound: below 2⁻⁹⁰.
// Written for a short chain of dependent multiplications: e^x is the programs' hot path.
[[gnu::always_inline]] inline Estimate<2> exp_fast(ExtendedBits x) {
    const Decoded d = decode(x);
    const std::int64_t n = static_cast<std::int64_t>(nearest_ln2_multiple(d, 8));  // |n| < 2²³
    // r·2¹³⁶ = x·2¹³⁶ − n·ln 2·2¹²⁸, modulo 2¹²⁸: |r| < 2⁻⁹ fits, and every bit of x is
    // kept (q ≥ −128). ln 2 to 192 bits: the error is below 2⁻¹³⁶.
    const u64 n_magnitude = static_cast<u64>(n < 0 ? -n : n);
    u128 n_ln2 = wide::product(n_magnitude, static_cast<u64>(ln2_128)) +
                 (static_cast<u128>(n_magnitude * static_cast<u64>(ln2_128 >> 64)) << 64) +
                 (wide::product(n_magnitude, ln2[2]) >> 64);
    u128 X = static_cast<u128>(d.M) << (d.q + 136);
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
    const s128 e_r_minus_1 = r + static_cast<s128>(mulhi(magnitude(r), magnitude(r)) >> 1) + cubic;

    const int j = static_cast<int>(n & 255);
    const u128 T = join(exp2_256[2 * j], exp2_256[2 * j + 1]);  // 2^(j/256)·2¹²⁷
    u128 S = T + static_cast<u128>(mulhi(T, e_r_minus_1));        // T·e^r, at 2⁻¹²⁷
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

// ln x = k·ln 2 + ln(1/c) + ln(1 + t), x = m·2^k, c ≈ 1/m with 21 bits from a table of 129,
// t = m·c − 1 exactly (|t| ≤ 2⁻⁸), ln(1 + t) = t·(1 − t/2 + t²/3 − … − t¹³/14) to within
// 2⁻¹¹¹ relative. Near 1 (k = 0 and c = 1) the result is t times that sum, so it keeps its
// relative precision however small it is; elsewhere it is at least 2⁻⁹ and summed at 2⁻¹¹³.
namespace {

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
    const s128 t83 = static_cast<s128>(static_cast<u128>(d.M) * C) - (static_cast<s128>(1) << 83);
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
    for (int i = 12; i >= 6; --i) q = low[i] + static_cast<std::int64_t>((static_cast<s128>(t70) * q) >> 70);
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
    const u128 k_ln2 = ((static_cast<u128>(static_cast<u64>(ln2_128 >> 64)) * k_magnitude) << 49) +
                       ((static_cast<u128>(static_cast<u64>(ln2_128)) * k_magnitude) >> 15);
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

namespace {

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
    const u128 z = z_shift >= 128 ? 0 : mulhi(Y, Y) >> z_shift;  // y²·2¹²⁸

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

}  // namespace

template <>
Estimate<2> sin_estimate<2>(ExtendedBits x) {
    return sin_cos_fast(x, false);
}

template <>
Estimate<2> cos_estimate<2>(ExtendedBits x) {
    return sin_cos_fast(x, true);
}

// ======================= The general algorithms, at N limbs =======================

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

namespace {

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

template <int N>
Estimate<N> sin_estimate(ExtendedBits x) {
    return sin_cos_general<N>(x, false);
}

template <int N>
Estimate<N> cos_estimate(ExtendedBits x) {
    return sin_cos_general<N>(x, true);
}

#define SOM_MATHS_WIDTH(N)                                                \
    template Estimate<N> exp_estimate<N>(ExtendedBits);                   \
    template Estimate<N> ln_estimate<N>(ExtendedBits);                    \
    template Estimate<N> sin_estimate<N>(ExtendedBits);                   \
    template Estimate<N> cos_estimate<N>(ExtendedBits);                   \
    template std::optional<ExtendedBits> round_estimate<N>(const Estimate<N>&, bool);
SOM_MATHS_WIDTH(3)
SOM_MATHS_WIDTH(6)
SOM_MATHS_WIDTH(12)
#undef SOM_MATHS_WIDTH
template std::optional<ExtendedBits> round_estimate<2>(const Estimate<2>&, bool);

}  // namespace maths_detail

// ======================= The functions =======================

namespace {

using maths_detail::Estimate;
using maths_detail::round_estimate;

constexpr int bias = ExtendedBits::bias;
constexpr ExtendedBits default_nan{0xC000000000000000, 0xFFFF};
constexpr ExtendedBits positive_infinity{static_cast<std::uint64_t>(1) << 63, ExtendedBits::max_exponent};
constexpr ExtendedBits negative_infinity{static_cast<std::uint64_t>(1) << 63, 0xFFFF};
constexpr ExtendedBits one_bits{static_cast<std::uint64_t>(1) << 63, bias};

ExtendedBits quiet(ExtendedBits x) {
    x.significand |= static_cast<std::uint64_t>(1) << 62;
    return x;
}

// A nonzero exponent without the integer bit: an encoding the x87 refuses as an operand.
bool unsupported(ExtendedBits x) { return x.exponent() != 0 && (x.significand >> 63) == 0; }

// The estimates from 192 bits up, in turn, until one's bound decides the rounding; the
// widest one rounded regardless.
template <class Estimator>
[[gnu::noinline]] ExtendedBits wider(ExtendedBits x, Estimator estimate) {
    if (auto r = round_estimate(estimate(std::integral_constant<int, 3>{}, x))) return *r;
    if (auto r = round_estimate(estimate(std::integral_constant<int, 6>{}, x))) return *r;
    return *round_estimate(estimate(std::integral_constant<int, 12>{}, x), true);
}

// The 128-bit estimate, rounded when its bound allows, else the wider ones.
template <class Estimator>
[[gnu::always_inline]] inline ExtendedBits correctly_rounded(ExtendedBits x, Estimator estimate) {
    const Estimate<2> fast = estimate(std::integral_constant<int, 2>{}, x);
    std::optional<ExtendedBits> r;
    if (!maths_detail::round_normal_128(fast, false, r)) r = round_estimate(fast);
    return r ? *r : wider(x, estimate);
}

}  // namespace

ExtendedBits exp_bits(ExtendedBits x) {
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

ExtendedBits ln_bits(ExtendedBits x) {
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

ExtendedBits sin_bits(ExtendedBits x) {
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

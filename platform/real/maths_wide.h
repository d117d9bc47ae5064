// The whole-number arithmetic the maths functions are made of (exp.cpp, ln.cpp,
// sin_cos.cpp, maths_rounding.cpp): products and shifts of 128-bit integers for the fast
// paths, the argument decoded as a whole number and a power of two, and the arithmetic of
// multiword reals Float<N> for the wider estimates. Each operation truncates; what it can
// lose is said beside it, and the estimates' error bounds count it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "platform/real/extended_bits.h"
#include "platform/real/maths_detail.h"
#include "platform/real/maths_tables.h"
#include "platform/real/wide_product.h"

namespace som::maths_detail {

__extension__ typedef __int128 s128;

inline constexpr int bias = ExtendedBits::bias;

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

constexpr u128 join(u64 high, u64 low) { return static_cast<u128>(high) << 64 | low; }

// The shifts by a count chosen at run time, in 64-bit shifts: a 128-bit one is a call on
// some processors (WebAssembly).

// a >> s for s ≥ 0 (0 from 128 on).
constexpr u128 shift_right(u128 a, int s) {
    const u64 high = static_cast<u64>(a >> 64), low = static_cast<u64>(a);
    if (s >= 128) return 0;
    if (s >= 64) return high >> (s - 64);
    if (s == 0) return a;
    return join(high >> s, low >> s | high << (64 - s));
}

// a·2^s for 0 ≤ s < 128, a 64-bit a widened.
constexpr u128 shift_left(u64 a, int s) {
    if (s >= 64) return join(a << (s - 64), 0);
    if (s == 0) return a;
    return join(a >> (64 - s), a << s);
}

constexpr u128 magnitude(s128 a) { return a < 0 ? -static_cast<u128>(a) : static_cast<u128>(a); }

constexpr s128 with_sign(u128 size, bool negative) {
    const s128 r = static_cast<s128>(size);
    return negative ? -r : r;
}

// The signed high products, rounded towards zero: the magnitudes' product, signed.
constexpr s128 mulhi(s128 a, s128 b) { return with_sign(mulhi(magnitude(a), magnitude(b)), (a < 0) != (b < 0)); }
constexpr s128 mulhi(u128 a, s128 b) { return with_sign(mulhi(a, magnitude(b)), b < 0); }
constexpr s128 mulhi_short(u128 a, s128 b) { return with_sign(mulhi_short(a, magnitude(b)), b < 0); }

// ⌊2¹²⁸/k!⌋ (one less for k ≤ 2), for k ≤ 34.
constexpr u128 inverse_factorial(int k) {
    u128 factorial = 1;
    for (int i = 2; i <= k; ++i) factorial *= static_cast<u128>(i);
    return ~static_cast<u128>(0) / factorial;
}

// ⌊2¹²⁸/k!⌋ for k = 0 … 34, at compile time.
inline constexpr std::array<u128, 35> inverse_factorials = [] {
    std::array<u128, 35> table{};
    for (int k = 0; k < 35; ++k) table[k] = inverse_factorial(k);
    return table;
}();

inline constexpr u128 ln2_128 = join(ln2[0], ln2[1]);  // ln 2·2¹²⁸, truncated

// A finite nonzero x as ±M·2^q, M's top bit set (a subnormal normalized).
struct Decoded {
    u64 M;
    int q;
    bool negative;
};

inline Decoded decode(ExtendedBits x) {
    const int zeros = std::countl_zero(x.significand);
    const int exponent = x.exponent() == 0 ? 1 : x.exponent();
    return {x.significand << zeros, exponent - bias - 63 - zeros, x.sign()};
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
            const u128 t = wide::product(a.m[i], b.m[j]) + p[i + j] + carry;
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
        const u128 t = wide::product(a.m[i], k) + carry;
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

}  // namespace som::maths_detail

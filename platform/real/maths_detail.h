// The parts of platform/real/maths.h, for its tests: multiword reals, the estimates of each
// function with their error bounds, and the rounding of an estimate to extended.
//
// An estimate at N limbs (64·N bits) is either decided by its bound or not; the 2-limb
// estimates are the fast paths (128-bit fixed point, tables), the wider ones one general
// algorithm per function whose arithmetic is all in Float<N>.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/real/extended_bits.h"

namespace som::maths_detail {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;

// ±(m / 2^(64N))·2^exponent, m's top bit set (the value lies in [2^(exponent−1), 2^exponent)),
// or zero with every limb 0. m[0] is the least significant limb.
template <int N>
struct Float {
    std::array<u64, N> m{};
    int exponent = 0;
    bool negative = false;

    bool is_zero() const { return m[N - 1] == 0; }
};

// An estimate of an exact result: |exact − value| < 2^error_log2 units of value's last
// bit (2^(exponent − 64N)).
template <int N>
struct Estimate {
    Float<N> value;
    int error_log2 = 0;
};

// The estimates, for finite arguments inside the ranges the functions in maths.cpp leave
// to them: exp for 2^−65 ≤ |x| ≤ 11400, ln for finite x > 0 other than 1, sin and cos for
// 2^−32 ≤ |x|.
template <int N> Estimate<N> exp_estimate(ExtendedBits x);
template <int N> Estimate<N> ln_estimate(ExtendedBits x);
template <int N> Estimate<N> sin_estimate(ExtendedBits x);
template <int N> Estimate<N> cos_estimate(ExtendedBits x);

// The estimate rounded to the nearest extended real (an overflow gives ±∞), or nothing
// when its error bound reaches a rounding boundary. `force` rounds regardless.
template <int N>
std::optional<ExtendedBits> round_estimate(const Estimate<N>& estimate, bool force = false);

#define SOM_MATHS_WIDTH(N)                                              \
    extern template Estimate<N> exp_estimate<N>(ExtendedBits);          \
    extern template Estimate<N> ln_estimate<N>(ExtendedBits);           \
    extern template Estimate<N> sin_estimate<N>(ExtendedBits);          \
    extern template Estimate<N> cos_estimate<N>(ExtendedBits);          \
    extern template std::optional<ExtendedBits> round_estimate<N>(const Estimate<N>&, bool);
SOM_MATHS_WIDTH(3)
SOM_MATHS_WIDTH(6)
SOM_MATHS_WIDTH(12)
#undef SOM_MATHS_WIDTH

template <> Estimate<2> exp_estimate<2>(ExtendedBits);
template <> Estimate<2> ln_estimate<2>(ExtendedBits);
template <> Estimate<2> sin_estimate<2>(ExtendedBits);
template <> Estimate<2> cos_estimate<2>(ExtendedBits);
extern template std::optional<ExtendedBits> round_estimate<2>(const Estimate<2>&, bool);

}  // namespace som::maths_detail

// How each maths function arrives at its result: a 128-bit estimate with a proven error
// bound, rounded when the bound keeps it clear of every rounding boundary (almost always);
// otherwise estimates of 192, 384 and 768 bits in turn. Past 768 bits the nearest to the
// widest estimate is taken: no argument is known whose result lies that close to a
// boundary. And the encodings the functions' special cases answer with.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "platform/real/extended_bits.h"
#include "platform/real/maths_detail.h"

namespace som::maths_detail {

// The common case on its own: a normal result from a 128-bit estimate with a small bound.
// False when the case is another; otherwise `rounded` is the result, or nothing when the
// bound reaches the midpoint.
[[gnu::always_inline]] inline bool round_normal_128(const Estimate<2>& estimate, bool force,
                                                    std::optional<ExtendedBits>& rounded) {
    const int field = estimate.value.exponent - 1 + ExtendedBits::bias;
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

inline constexpr ExtendedBits default_nan{0xC000000000000000, 0xFFFF};
inline constexpr ExtendedBits positive_infinity{static_cast<std::uint64_t>(1) << 63, ExtendedBits::max_exponent};
inline constexpr ExtendedBits negative_infinity{static_cast<std::uint64_t>(1) << 63, 0xFFFF};
inline constexpr ExtendedBits one_bits{static_cast<std::uint64_t>(1) << 63, ExtendedBits::bias};

inline ExtendedBits quiet(ExtendedBits x) {
    x.significand |= static_cast<std::uint64_t>(1) << 62;
    return x;
}

// A nonzero exponent without the integer bit: an encoding the x87 refuses as an operand.
inline bool unsupported(ExtendedBits x) { return x.exponent() != 0 && (x.significand >> 63) == 0; }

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
    if (!round_normal_128(fast, false, r)) r = round_estimate(fast);
    return r ? *r : wider(x, estimate);
}

}  // namespace som::maths_detail

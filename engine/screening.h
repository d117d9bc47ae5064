// Whole-number bounds on a training step's distances and steps, for a real whose operations
// cost several times such a bound (the software real; the screened step of
// engine/training.h). Each bound holds for the values as the step rounds them.
//
//   Fixed           x in units of 2^−18 toward zero (exact for whole numbers), and its
//                   exponent; in range while |x| < 2^12
//   magnitude       |X − W| of such numbers
//   bound_distance  from a neuron's fixed-point differences X − W: a range, in units of
//                   2^−36, that holds its squared distance E1² + E2² [+ E3²] as rounded
//   exponent_above  a biased exponent that the rounded difference X − W does not pass
//   room            how far a neuron's weights stand above such exponents of its differences
//   leaves_weights  whether h · (X − W) + W is W for each weight of a neuron with that room,
//                   h = ALFAT · factor
//   screened_winner the winner among the neurons whose range reaches the least upper end
//
// The colourings' search (engine/colouring.h) bounds its distances the same way.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "engine/winner.h"
#include "platform/real/real.h"

namespace som::screening {

constexpr int fraction_bits = 18;
constexpr int range_bits = 12;
// The largest exponent in range: |x| < 2^12.
constexpr int largest_exponent = ExtendedBits::bias + range_bits - 1;

struct Fixed {
    std::int64_t value;  // x · 2^18 toward zero, for x in range
    int exponent;        // biased; above largest_exponent out of range (infinities, NaNs)
};

inline Fixed to_fixed(Real x) {
    const ExtendedBits b = bits_of(x);
    // x · 2^18 = significand · 2^(exponent − bias − 45). A shift of 63 leaves 1 for a value
    // below one unit and 0 for a subnormal: within a unit either way.
    const int shift = ExtendedBits::bias + 63 - fraction_bits - b.exponent();
    const std::uint64_t magnitude = b.significand >> std::min(static_cast<unsigned>(shift), 63u);
    const auto sign = -static_cast<std::int64_t>(b.sign());
    return {(static_cast<std::int64_t>(magnitude) ^ sign) - sign, b.exponent()};
}

// |d| of a fixed-point difference X − W.
inline std::uint64_t magnitude(std::int64_t d) { return static_cast<std::uint64_t>(d < 0 ? -d : d); }

// Low and high ends, in units of 2^−36.
struct DistanceRange {
    std::uint64_t low, high;
};

// f: the magnitudes of the fixed-point differences, below 2^31 in range. Each is within 3
// units of the rounded difference (a unit from each truncation, less than one from the
// rounding), so its square within 6f + 9 units²; the squares and sums as the step rounds
// them add less than 2^−61 of the sum, less than f for the largest f. 8f + 16 a
// difference covers both.
template <int C>
DistanceRange bound_distance(const std::uint64_t (&f)[C]) {
    std::uint64_t sum = 0, margin = 0;
    for (int c = 0; c < C; ++c) {
        sum += f[c] * f[c];
        margin += 8 * f[c] + 16;
    }
    return {sum > margin ? sum - margin : 0, sum + margin};
}

// |X − W| rounded is below (f + 3) · 2^−18, f the fixed-point difference's magnitude.
inline int exponent_above(std::uint64_t f) {
    return ExtendedBits::bias + (64 - std::countl_zero(f + 3)) - fraction_bits - 1;
}

// How far a neuron's weights stand above its differences: the least of the weights'
// exponents less the greatest bound on the differences' (exponent_above), or no room at all
// where a weight is zero or subnormal (a step that rounds to +0 still takes −0 to +0).
inline int room(int least_weight_exponent, int difference_exponent) {
    return least_weight_exponent >= 1 ? least_weight_exponent - difference_exponent : -ExtendedBits::max_exponent;
}

// A product of reals with exponents a and b is below 2^(a + b − 2·bias + 2) in magnitude, a
// zero or subnormal one counted as exponent 0, and rounded it is at most that. So h = ALFAT ·
// factor, times E of exponent e or less, rounds to at most 2^(a + b + e − 3·bias + 3); with
// that exponent 66 places or more below W's, h · E is less than half of the last place below
// W, and h · E + W rounds to W (W normal; as in product_plus). An infinite or NaN ALFAT or
// factor has the top exponent and never leaves W.
inline bool leaves_weights(int room, int alfa_exponent, int factor_exponent) {
    return room - (alfa_exponent + factor_exponent - 2 * ExtendedBits::bias) >= 69;
}

// The winner among the neurons, in lattice order (k counting them, J fastest), whose low end
// does not pass the least upper end: the only one, or the first at the smallest distance,
// distance(neuron) worked out only where there are two or more. It is the plain search's
// winner: the first neuron at the smallest distance has its low end at most its distance,
// which is at most every neuron's upper end.
template <class Low, class Distance>
[[gnu::always_inline]] inline Winner screened_winner(int XNEUR, int YNEUR, const Low& low, std::uint64_t least_high, Distance&& distance) {
    Winner winner;
    Real nearest = 0;
    bool first = true, nearest_known = false;
    for (int I = 1, k = 0; I <= XNEUR; ++I)
        for (int J = 1; J <= YNEUR; ++J, ++k) {
            if (low[static_cast<std::size_t>(k)] > least_high) continue;  // farther than some neuron
            const Winner neuron{static_cast<std::uint16_t>(I), static_cast<std::uint16_t>(J)};
            if (first) {
                winner = neuron;
                first = false;
                continue;
            }
            if (!nearest_known) {
                nearest = distance(winner);
                nearest_known = true;
            }
            const Real d = distance(neuron);
            if (d < nearest) {
                winner = neuron;
                nearest = d;
            }
        }
    return winner;
}

}  // namespace som::screening

// Random points of the four input domains, and the random starting weights. Every draw
// comes from `RANDOM(n)` (0 … n − 1), in a fixed order, so that a seed fixes a run.
//
//   disk         whole-number points with X1² + X2² ≤ 300², by rejection
//   skewed disk  the same, X1 made negative in one draw of five, positive otherwise
//   ball         whole-number points with X1² + X2² + X3² ≤ 300², by rejection
//   Gaussian     Box–Muller, both coordinates from one pair (U1, U2), no bound
//
// A rejected candidate is drawn again whole; there is no limit on attempts.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/lattice.h"
#include "platform/real/real_literal.h"
#include "platform/runtime/checked_integer.h"

namespace som {

enum class Domain { disk, skewed_disk, ball, gauss };

// Standard deviations of the Gaussian samplers: the cloud the training draws from, and
// the starting weights of the Gaussian start.
inline constexpr Real cloud_spread = 130.0_x;
inline constexpr Real start_spread = 110.0_x;
static_assert(constant_bits(cloud_spread) == ExtendedBits{0x8200000000000000, 0x4006});
static_assert(constant_bits(start_spread) == ExtendedBits{0xDC00000000000000, 0x4005});

// The 0.001 added to each draw of uniform_999, rounded to extended.
inline constexpr Real uniform_offset = 0.001_x;
static_assert(constant_bits(uniform_offset) == ExtendedBits{0x83126E978D4FDF3B, 0x3FF5});

// A whole number from −300 to 300: the subtraction is done before it becomes a real.
template <class Random>
std::int32_t centred_601(Random& RANDOM) {
    return sub32(static_cast<std::int32_t>(RANDOM(601)), 300);
}

// Whether a point of whole coordinates from −300 to 300, S the sum of their squares, is
// within 300 of the centre: !(√S > 300), decided on S itself. S is at most 3 · 300², so the
// reals' squares and their sums are exact, and the square root, rounded to nearest and so
// never decreasing, is 300 exactly at S = 300² and at least √90001 ≈ 300.0017 above it, far
// more than half a unit in the last place of 300. The whole-number test therefore keeps
// exactly the points the root does, and nothing left out can fault. The samplers and the
// colourings judge their points so.
constexpr bool within_300(std::int32_t S) { return S <= 300 * 300; }

// S for such a point: X1² + X2² [+ X3²], at most 270000.
inline std::int32_t squared_radius(std::int32_t X1, std::int32_t X2, std::int32_t X3 = 0) {
    return add32(add32(mul32(X1, X1), mul32(X2, X2)), mul32(X3, X3));
}

// k/1000 for k = 1 … 999: RANDOM(999)/1000 + 0.001, each operation rounded to extended.
template <class Random>
Real uniform_999(Random& RANDOM) {
    return static_cast<Real>(RANDOM(999)) / 1000.0_x + uniform_offset;
}

// Each candidate is kept when R = √(X1² + X2²) (with + X3² in the ball) is not above 300,
// judged by within_300.
template <class Random>
Sample sample_disk(Random& RANDOM) {
    for (;;) {
        const std::int32_t X1 = centred_601(RANDOM);
        const std::int32_t X2 = centred_601(RANDOM);
        if (within_300(squared_radius(X1, X2))) return {static_cast<Real>(X1), static_cast<Real>(X2)};
    }
}

template <class Random>
Sample sample_skewed_disk(Random& RANDOM) {
    for (;;) {
        const std::int32_t X1 = centred_601(RANDOM);
        const std::int32_t X2 = centred_601(RANDOM);
        Sample s{static_cast<Real>(X1), static_cast<Real>(X2)};
        if (RANDOM(5) == 0) s.X1 = -1.0_x * fabs(s.X1);  // −0 for a zero, as the reals give
        else s.X1 = fabs(s.X1);
        if (within_300(squared_radius(X1, X2))) return s;
    }
}

template <class Random>
Sample sample_ball(Random& RANDOM) {
    for (;;) {
        const std::int32_t X1 = centred_601(RANDOM);
        const std::int32_t X2 = centred_601(RANDOM);
        const std::int32_t X3 = centred_601(RANDOM);
        if (within_300(squared_radius(X1, X2, X3)))
            return {static_cast<Real>(X1), static_cast<Real>(X2), static_cast<Real>(X3)};
    }
}

// Box–Muller with standard deviation `sd`:
//   X1 = √(−2 ln U1) · cos(2 · U2 · π) · sd,  X2 = √(−2 ln U1) · sin(2 · U2 · π) · sd
template <class Random>
Sample sample_gauss(Random& RANDOM, Real sd) {
    Sample s;
    const Real U1 = uniform_999(RANDOM);
    const Real U2 = uniform_999(RANDOM);
    s.X1 = sqrt(-2.0_x * LN(U1)) * COS(2.0_x * U2 * PI) * sd;
    s.X2 = sqrt(-2.0_x * LN(U1)) * SIN(2.0_x * U2 * PI) * sd;
    return s;
}

template <Domain D, class Random>
Sample draw_sample(Random& RANDOM) {
    if constexpr (D == Domain::disk) return sample_disk(RANDOM);
    else if constexpr (D == Domain::skewed_disk) return sample_skewed_disk(RANDOM);
    else if constexpr (D == Domain::ball) return sample_ball(RANDOM);
    else return sample_gauss(RANDOM, cloud_spread);
}

// The same, for a domain known only at run time.
template <class Random>
Sample draw_sample(Domain domain, Random& RANDOM) {
    switch (domain) {
        case Domain::disk: return draw_sample<Domain::disk>(RANDOM);
        case Domain::skewed_disk: return draw_sample<Domain::skewed_disk>(RANDOM);
        case Domain::ball: return draw_sample<Domain::ball>(RANDOM);
        case Domain::gauss: break;
    }
    return draw_sample<Domain::gauss>(RANDOM);
}

// Starting weights: every neuron, I outer and J inner, gets its final value before the
// next one is started.
enum class Start { uniform, gauss };

template <Start S, class L, class Random>
void initial_weights(L& map, Random& RANDOM) {
    for (int I = 1; I <= map.XNEUR; ++I) {
        for (int J = 1; J <= map.YNEUR; ++J) {
            Sample w;
            if constexpr (S == Start::gauss) w = sample_gauss(RANDOM, start_spread);
            else if constexpr (L::solid) w = sample_ball(RANDOM);
            else w = sample_disk(RANDOM);
            map.W1(I, J) = w.X1;
            map.W2(I, J) = w.X2;
            if constexpr (L::solid) map.W3(I, J) = w.X3;
        }
    }
}

}  // namespace som

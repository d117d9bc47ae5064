// The winner search, used by the training step, the colouring and the training metrics.
//
//   squared_distance  (W1 − X1)² + (W2 − X2)² [+ (W3 − X3)²], summed in that order
//   squared_length    E1² + E2² [+ E3²], the same for differences already taken
//   find_winner       GYOZTESI, GYOZTESJ: the first neuron in lattice order (I outer, J
//                     inner, from (1, 1)) at the smallest distance; only a strictly smaller
//                     distance replaces the candidate, so a tie goes to the earlier neuron
//   find_two_nearest  the winner, and the winner among the other neurons
//
// `Y(I, J)` gives neuron (I, J)'s distance, from a matrix or worked out as it is asked for;
// it is asked once per neuron in lattice order, and once more for (1, 1) first.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/real/real_literal.h"

namespace som {

// The squared length of a difference: E1² + E2² [+ E3²], summed in that order.
inline Real squared_length(Real E1, Real E2) { return sum_of_squares(E1, E2); }
inline Real squared_length(Real E1, Real E2, Real E3) { return plus_square(squared_length(E1, E2), E3); }

// Each difference is taken once and squared: the same bits as writing it twice, and
// half the subtractions for a real that the compiler cannot merge (the software one).
inline Real squared_distance(Real W1, Real W2, Real X1, Real X2) { return squared_length(W1 - X1, W2 - X2); }

inline Real squared_distance(Real W1, Real W2, Real W3, Real X1, Real X2, Real X3) {
    return squared_length(W1 - X1, W2 - X2, W3 - X3);
}

struct Winner {
    std::uint16_t GYOZTESI = 1, GYOZTESJ = 1;
    bool operator==(const Winner&) const = default;
};

template <class Distance>
Winner find_winner(int XNEUR, int YNEUR, Distance&& Y) {
    Winner winner;
    Real nearest = Y(1, 1);  // Y[GYOZTESI, GYOZTESJ], kept at hand
    for (int I = 1; I <= XNEUR; ++I)
        for (int J = 1; J <= YNEUR; ++J) {
            const Real distance = Y(I, J);
            if (distance < nearest) {
                winner = {static_cast<std::uint16_t>(I), static_cast<std::uint16_t>(J)};
                nearest = distance;
            }
        }
    return winner;
}

struct TwoNearest {
    Winner first;
    std::optional<Winner> second;  // none in a lattice of one neuron
};

// The winner is left out of the second search by an infinite distance, which no
// distance is below.
template <class Distance>
TwoNearest find_two_nearest(int XNEUR, int YNEUR, Distance&& Y) {
    const Winner first = find_winner(XNEUR, YNEUR, Y);
    if (XNEUR * YNEUR == 1) return {first, std::nullopt};
    const Winner second = find_winner(XNEUR, YNEUR, [&](int I, int J) {
        if (I == first.GYOZTESI && J == first.GYOZTESJ) return REAL_INFINITY;
        return Y(I, J);
    });
    return {first, second};
}

}  // namespace som

// Training: one step pulls every neuron towards a sample by a Gaussian of its lattice
// distance from the winner; a run of steps lowers the learning rate and the width
// linearly to their floors.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/lattice.h"
#include "engine/samplers.h"
#include "engine/screening.h"
#include "engine/winner.h"
#include "platform/real/real_literal.h"
#include "platform/runtime/checked_integer.h"

namespace som {

// The schedule, the same in every program.
struct Schedule {
    static constexpr Real ALFA0 = 0.065_x;    // learning rate of the first step
    static constexpr Real ALFA1 = 0.00011_x;  // its floor
    static constexpr int  ALFAN = 10000;     // steps of its fall from ALFA0 to ALFA1
    static constexpr Real SIGM0 = 2.4_x;      // neighbourhood width of the first step, lattice units
    static constexpr Real SIGM1 = 0.6_x;      // its floor
    static constexpr int  SIGMN = 5500;      // steps of its fall from SIGM0 to SIGM1
};
// The decimal constants are the nearest extended reals, the same bits on every processor.
static_assert(constant_bits(Schedule::ALFA0) == ExtendedBits{0x851EB851EB851EB8, 0x3FFB});
static_assert(constant_bits(Schedule::ALFA1) == ExtendedBits{0xE6AFCCE1C58255B0, 0x3FF1});
static_assert(constant_bits(Schedule::SIGM0) == ExtendedBits{0x999999999999999A, 0x4000});
static_assert(constant_bits(Schedule::SIGM1) == ExtendedBits{0x999999999999999A, 0x3FFE});

// The differences X − W of a step, one per neuron and component, as the update uses them.
// The distances square them: the same bits as squaring W − X, which differs only in sign
// (rounding to nearest is symmetric, and a zero squares to +0 either way), and a fault one
// raises is the one W − X would raise, at the same point of the step.
//
// Where a result is worth keeping (the software real, whose subtraction costs more than a
// store and a load) the distances' differences are kept for the update; the x87, for which
// storing and loading an 80-bit real costs more than subtracting again, takes them again.
template <class L>
class Differences {
public:
    struct Of {
        Real E1, E2, E3;  // E3 only in the solid programs
    };

    explicit Differences(const L& map) : E_(made(map)) {}

    void keep(int I, int J, const Of& e) {
        if constexpr (kept) {
            E_.W1(I, J) = e.E1;
            E_.W2(I, J) = e.E2;
            if constexpr (L::solid) E_.W3(I, J) = e.E3;
        }
    }

    // Neuron (I, J)'s differences, as kept or taken again from its weights as they stand.
    Of of(int I, int J, Real X1, Real X2, Real X3, const L& map) const {
        Of e;
        if constexpr (kept) {
            e.E1 = E_.W1(I, J);
            e.E2 = E_.W2(I, J);
            if constexpr (L::solid) e.E3 = E_.W3(I, J);
        } else {
            e.E1 = X1 - map.W1(I, J);
            e.E2 = X2 - map.W2(I, J);
            if constexpr (L::solid) e.E3 = X3 - map.W3(I, J);
        }
        return e;
    }

private:
    static constexpr bool kept = results_worth_keeping;
    [[no_unique_address]] std::conditional_t<kept, L, NoComponent> E_;

    static auto made(const L& map) {
        if constexpr (kept) return map;
        else return NoComponent{};
    }
};

// The screened step's bounds, neuron by neuron (I by I, J fastest): the low end of its
// distance's range, and the room between its weights and its differences (engine/screening.h).
template <class L>
struct Bounds {
    static constexpr int C = L::solid ? 3 : 2;
    explicit Bounds(const L& map) : low(map.template cells<std::uint64_t>()), room(map.template cells<int>()) {}
    typename L::template Cells<std::uint64_t> low;
    typename L::template Cells<int> room;
};

// What a step works out before it moves any weight, rebuilt every step (the caller keeps it,
// so that a step sets up nothing): Y[I, J], the squared distance from the sample to neuron
// (I, J), the differences, and the screened step's bounds.
template <class L>
struct StepScratch {
    explicit StepScratch(const L& map) : Y(map.grid()), E(map), bounds(made_bounds(map)) {}
    // A lattice fixed when compiled needs none to size its scratch.
    StepScratch() requires sized_when_compiled<L> : StepScratch(L{}) {}
    decltype(std::declval<const L&>().grid()) Y;
    Differences<L> E;
    [[no_unique_address]] std::conditional_t<distances_screened, Bounds<L>, NoComponent> bounds;

private:
    static auto made_bounds(const L& map) {
        if constexpr (distances_screened) return Bounds<L>(map);
        else return NoComponent{};
    }
};

// The neighbourhood factor e^(((−1.0 · D2) · 0.5) / SIGM2T), SIGM2T = SIGMT · SIGMT,
// computed afresh each time.
struct PlainNeighbourhood {
    void begin_step(Real) {}
    Real operator()(std::int32_t D2, Real SIGMT) { return factor(numerator(D2), SIGMT * SIGMT); }
    // (−1.0 · D2) · 0.5
    static Real numerator(std::int32_t D2) { return (-1.0_x * static_cast<Real>(D2)) * 0.5_x; }
    static Real factor(Real numerator, Real SIGM2T) { return EXP(numerator / SIGM2T); }
};

// The same factor, computed once per distinct D2 and kept while SIGMT stays the same
// (every step once the width has reached its floor), SIGM2T once per width and the
// numerators once. The same operations on the same operands: bit for bit the plain factor.
// MaxD2, the largest D2 asked for, fixed when compiled, or −1 for one given when made.
template <int MaxD2>
class CachedNeighbourhood {
public:
    explicit CachedNeighbourhood(int max_D2 = MaxD2) {
        if constexpr (MaxD2 < 0) entries_.resize(static_cast<std::size_t>(max_D2) + 1);
        for (int D2 = 0; D2 <= max_D2; ++D2) entries_[static_cast<std::size_t>(D2)].numerator = PlainNeighbourhood::numerator(D2);
    }

    // Once per step: a new width makes every kept factor stale.
    void begin_step(Real SIGMT) {
        if (SIGMT != sigmt_) {
            sigmt_ = SIGMT;
            sigm2t_ = SIGMT * SIGMT;
            ++generation_;
        }
    }

    // SIGMT: the width given to begin_step.
    Real operator()(std::int32_t D2, Real /*SIGMT*/) {
        if (D2 < 0 || D2 >= static_cast<std::int32_t>(entries_.size())) runtime_error(value_out_of_range);
        Entry& e = entries_[static_cast<std::size_t>(D2)];
        if (e.generation != generation_) {
            e.factor = PlainNeighbourhood::factor(e.numerator, sigm2t_);
            e.generation = generation_;
        }
        return e.factor;
    }

private:
    struct Entry {
        Real numerator;
        Real factor = 0;
        unsigned generation = 0;
    };
    Real sigmt_ = -1;  // no width yet
    Real sigm2t_ = 1;
    unsigned generation_ = 0;
    std::conditional_t<(MaxD2 >= 0), std::array<Entry, static_cast<std::size_t>(MaxD2 + 1)>, std::vector<Entry>> entries_;
};

// The largest squared lattice distance of an X × Y lattice.
constexpr int largest_D2(int XNEUR, int YNEUR) { return (XNEUR - 1) * (XNEUR - 1) + (YNEUR - 1) * (YNEUR - 1); }
template <class L>
inline constexpr int max_D2 = largest_D2(L::XNEUR, L::YNEUR);

// The cache for a lattice: its size fixed when compiled, or when made.
template <class L>
auto neighbourhood_cache(const L& map) {
    if constexpr (sized_when_compiled<L>)
        return CachedNeighbourhood<max_D2<L>>();
    else
        return CachedNeighbourhood<-1>(largest_D2(map.XNEUR, map.YNEUR));
}

// The neighbourhood factor e^(−D2 / (2·SIGMT²)) of neuron (I, J), D2 its squared lattice
// distance from the winner.
template <class Neighbourhood>
[[gnu::always_inline]] inline Real factor_of(int I, int J, Winner winner, Real SIGMT, Neighbourhood& neighbourhood) {
    const std::int32_t di = sub32(I, winner.GYOZTESI), dj = sub32(J, winner.GYOZTESJ);
    const std::int32_t D2 = add32(mul32(di, di), mul32(dj, dj));
    return neighbourhood(D2, SIGMT);
}

// One training step, as written: every distance, the winner, every weight moved.
template <class L, class Neighbourhood>
void plain_step(L& map, const Sample& x, Real ALFAT, Real SIGMT, StepScratch<L>& scratch,
                Neighbourhood& neighbourhood) {
    // The sample in locals: a weight written below cannot be the sample, which the
    // compiler could not otherwise know, and would read it again after every write.
    const Real X1 = x.X1, X2 = x.X2, X3 = x.X3;
    auto& Y = scratch.Y;
    auto& E = scratch.E;
    for (int I = 1; I <= map.XNEUR; ++I)
        for (int J = 1; J <= map.YNEUR; ++J) {
            typename Differences<L>::Of e;
            e.E1 = X1 - map.W1(I, J);
            e.E2 = X2 - map.W2(I, J);
            if constexpr (L::solid) {
                e.E3 = X3 - map.W3(I, J);
                Y(I, J) = squared_length(e.E1, e.E2, e.E3);
            } else {
                Y(I, J) = squared_length(e.E1, e.E2);
            }
            E.keep(I, J, e);
        }

    const Winner winner = find_winner(map.XNEUR, map.YNEUR, [&](int I, int J) { return Y(I, J); });

    neighbourhood.begin_step(SIGMT);
    for (int I = 1; I <= map.XNEUR; ++I)
        for (int J = 1; J <= map.YNEUR; ++J) {
            // h = ALFAT · e^(−D2 / (2·SIGMT²))
            const Real h = ALFAT * factor_of(I, J, winner, SIGMT, neighbourhood);
            // W ← h · (X − W) + W
            const auto e = E.of(I, J, X1, X2, X3, map);
            map.W1(I, J) = product_plus(h, e.E1, map.W1(I, J));
            map.W2(I, J) = product_plus(h, e.E2, map.W2(I, J));
            if constexpr (L::solid) map.W3(I, J) = product_plus(h, e.E3, map.W3(I, J));
        }
}

// The same step with its distances screened (engine/screening.h): every distance bounded in
// fixed point, and only the neurons whose range reaches the least upper end have their
// distance worked out, in lattice order, so that the winner is the plain step's (the first
// at the smallest distance is among them). A neuron whose bounds leave its weights where they
// are is not moved, and the others have their differences X − W taken as they move. What is
// done is done in the plain step's order, so that a fault would come at the same point, and
// nothing left out can fault while the sample and the weights are below 2^12 in magnitude.
// Otherwise nothing is done, and false returned for the plain step to be taken.
template <class L, class Neighbourhood>
bool screened_step(L& map, const Sample& x, Real ALFAT, Real SIGMT, Bounds<L>& bounds,
                   Neighbourhood& neighbourhood) {
    using namespace screening;
    constexpr int C = Bounds<L>::C;
    const Real X1 = x.X1, X2 = x.X2, X3 = x.X3;
    const Fixed fixed_X[3] = {to_fixed(X1), to_fixed(X2), to_fixed(L::solid ? X3 : 0)};
    int largest = std::max({fixed_X[0].exponent, fixed_X[1].exponent, fixed_X[2].exponent});  // of all

    std::uint64_t least_high = ~std::uint64_t{0};
    for (int I = 1, k = 0; I <= map.XNEUR; ++I)
        for (int J = 1; J <= map.YNEUR; ++J, ++k) {
            std::uint64_t f[C];
            int least = largest_exponent;  // of the neuron's weights
            const auto component = [&](int c, Real W) {
                const Fixed w = to_fixed(W);
                largest = std::max(largest, w.exponent);
                least = std::min(least, w.exponent);
                f[c] = magnitude(fixed_X[c].value - w.value);
            };
            component(0, map.W1(I, J));
            component(1, map.W2(I, J));
            if constexpr (L::solid) component(2, map.W3(I, J));
            const DistanceRange range = bound_distance(f);
            bounds.low[k] = range.low;
            least_high = std::min(least_high, range.high);
            bounds.room[k] = room(least, exponent_above(*std::max_element(f, f + C)));
        }
    if (largest > largest_exponent) return false;

    // The winner among the neurons the bounds leave.
    const Winner winner = screened_winner(map.XNEUR, map.YNEUR, bounds.low, least_high, [&](Winner n) {
        const Real E1 = X1 - map.W1(n.GYOZTESI, n.GYOZTESJ), E2 = X2 - map.W2(n.GYOZTESI, n.GYOZTESJ);
        if constexpr (L::solid) return squared_length(E1, E2, X3 - map.W3(n.GYOZTESI, n.GYOZTESJ));
        else return squared_length(E1, E2);
    });

    neighbourhood.begin_step(SIGMT);
    const Toward toward[3] = {Toward(X1), Toward(X2), Toward(X3)};
    const int alfa_exponent = bits_of(ALFAT).exponent();
    for (int I = 1, k = 0; I <= map.XNEUR; ++I)
        for (int J = 1; J <= map.YNEUR; ++J, ++k) {
            const Real factor = factor_of(I, J, winner, SIGMT, neighbourhood);
            if (leaves_weights(bounds.room[k], alfa_exponent, bits_of(factor).exponent())) continue;
            // The differences first (as in the plain step): the processor overlaps them, and
            // each with the rest.
            const Toward::Difference E1 = toward[0].difference(map.W1(I, J)), E2 = toward[1].difference(map.W2(I, J));
            Toward::Difference E3{};
            if constexpr (L::solid) E3 = toward[2].difference(map.W3(I, J));
            // h = ALFAT · e^(−D2 / (2·SIGMT²))
            const Real h = ALFAT * factor;
            // W ← h · (X − W) + W
            map.W1(I, J) = toward[0].move(h, E1, map.W1(I, J));
            map.W2(I, J) = toward[1].move(h, E2, map.W2(I, J));
            if constexpr (L::solid) map.W3(I, J) = toward[2].move(h, E3, map.W3(I, J));
        }
    return true;
}

// One training step: screened where that is worth it and the values allow, else as written.
template <class L, class Neighbourhood = PlainNeighbourhood>
void train_step(L& map, const Sample& x, Real ALFAT, Real SIGMT, StepScratch<L>& scratch,
                Neighbourhood&& neighbourhood = {}) {
    if constexpr (distances_screened)
        if (screened_step(map, x, ALFAT, SIGMT, scratch.bounds, neighbourhood)) return;
    plain_step(map, x, ALFAT, SIGMT, scratch, neighbourhood);
}

// The learning rate and the width, lowered after each step and clamped at their floors.
struct Rates {
    Real ALFAT = Schedule::ALFA0;
    Real SIGMT = Schedule::SIGM0;
    Real ALFA1 = Schedule::ALFA1;
    Real SIGM1 = Schedule::SIGM1;

    void lower(Real DALFA, Real DSIGM) {
        ALFAT = ALFAT - DALFA;
        if (ALFAT < ALFA1) ALFAT = ALFA1;
        SIGMT = SIGMT - DSIGM;
        if (SIGMT < SIGM1) SIGMT = SIGM1;
    }
};

}  // namespace som

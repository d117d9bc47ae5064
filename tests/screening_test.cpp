// The screened training step (engine/training.h) and the bounds it stands on
// (engine/screening.h). Inputs: hand-set values, and random lattices and samples of every
// domain; expected: bounds that hold for the values as the step rounds them, and the same
// winner and weights as the plain step, to the bit, step after step.
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "engine/colouring.h"
#include "engine/samplers.h"
#include "engine/screening.h"
#include "engine/training.h"
#include "support/reals.h"

namespace som {
namespace {

using screening::Fixed;
using screening::to_fixed;

constexpr int bias = ExtendedBits::bias;
constexpr double unit = 1.0 / (1 << screening::fraction_bits);

Real power_of_two(int k) { return real_of({1ull << 63, static_cast<std::uint16_t>(bias + k)}); }

TEST(Fixed, WholeNumbersExactlyOthersTowardZeroBelow4096) {
    const Real third = 1.0_x / 3.0_x;
    const struct {
        const char* name;
        Real x;
        std::int64_t value;  // units of 2^−18
        bool in_range;
    } cases[] = {
        {"0", 0, 0, true},
        {"−0", -0.0_x, 0, true},
        {"1", 1, 1 << 18, true},
        {"−300", -300, -300 << 18, true},
        {"1/3, toward zero", third, (1 << 18) / 3, true},
        {"−1/3, toward zero", -third, -((1 << 18) / 3), true},
        {"one unit", power_of_two(-18), 1, true},
        {"half a unit, within a unit", power_of_two(-19), 1, true},
        {"a subnormal", real_of({1, 0}), 0, true},
        {"just below 4096", 4096 - power_of_two(-51), (std::int64_t{4096} << 18) - 1, true},
        {"4096", 4096, 0, false},
        {"−4096", -4096, 0, false},
        {"infinity", REAL_INFINITY, 0, false},
        {"NaN", real_of({0xC000000000000000ull, 0x7FFF}), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixed f = to_fixed(c.x);
        EXPECT_EQ(f.exponent <= screening::largest_exponent, c.in_range);
        if (c.in_range) {
            EXPECT_EQ(f.value, c.value);
        }
    }
}

// Samples and weights to bound: whole numbers and fractions over the domains' range, the
// two close together (the difference cancelling), and far apart.
struct Draw {
    std::mt19937_64 g;
    explicit Draw(std::uint64_t seed) : g(seed) {}
    Real any() {
        const std::int64_t n = static_cast<std::int64_t>(g() % 8191) - 4095;
        switch (g() % 4) {
            case 0: return n;
            case 1: return Real(n) / Real(static_cast<std::int64_t>(g() % 997 + 1));
            case 2: return Real(static_cast<std::int64_t>(g() >> 11)) / Real(std::int64_t{1} << 53);  // in [0, 1)
            default: return Real(n) * power_of_two(-static_cast<int>(g() % 40));
        }
    }
    Real near(Real x) { return x + Real(static_cast<std::int64_t>(g() % 2001) - 1000) * power_of_two(-static_cast<int>(g() % 60)); }
};

TEST(DistanceRange, HoldsTheSquaredDistanceAsRounded) {
    Draw d(1);
    int checked = 0;
    for (int i = 0; i < 200000; ++i) {
        Real X[3], W[3];
        for (int c = 0; c < 3; ++c) {
            X[c] = d.any();
            W[c] = d.g() % 3 == 0 ? d.near(X[c]) : d.any();
        }
        std::uint64_t f2[2], f3[3];
        bool in_range = true;
        for (int c = 0; c < 3; ++c) {
            const Fixed x = to_fixed(X[c]), w = to_fixed(W[c]);
            in_range &= x.exponent <= screening::largest_exponent && w.exponent <= screening::largest_exponent;
            const std::int64_t diff = x.value - w.value;
            (c < 2 ? f2[c] : f3[c]) = static_cast<std::uint64_t>(diff < 0 ? -diff : diff);
            if (c < 2) f3[c] = f2[c];
        }
        if (!in_range) continue;
        ++checked;
        const Real E1 = X[0] - W[0], E2 = X[1] - W[1], E3 = X[2] - W[2];
        const Real scale = power_of_two(-2 * screening::fraction_bits);
        const screening::DistanceRange r2 = screening::bound_distance(f2), r3 = screening::bound_distance(f3);
        const Real Y2 = squared_length(E1, E2), Y3 = squared_length(E1, E2, E3);
        ASSERT_TRUE(Real(r2.low) * scale <= Y2 && Y2 <= Real(r2.high) * scale) << i;
        ASSERT_TRUE(Real(r3.low) * scale <= Y3 && Y3 <= Real(r3.high) * scale) << i;
    }
    EXPECT_GT(checked, 150000);
}

// Whether product_plus leaves W where the bounds say it does, for a rate, a factor and a
// sample (X − W rounded) as given.
bool left_where_bounds_leave_it(Real ALFAT, Real factor, Real X, Real W, bool& leaves) {
    const Fixed x = to_fixed(X), w = to_fixed(W);
    const std::int64_t diff = x.value - w.value;
    const int room = screening::room(w.exponent, screening::exponent_above(static_cast<std::uint64_t>(diff < 0 ? -diff : diff)));
    leaves = screening::leaves_weights(room, bits_of(ALFAT).exponent(), bits_of(factor).exponent());
    return !leaves || bits_of(product_plus(ALFAT * factor, X - W, W)) == bits_of(W);
}

TEST(LeavesWeights, AtTheEdgeOnlyWhereTheWeightStays) {
    // The largest step the exponents allow, against the least room: a rate and a factor
    // just below powers of two, X − W = 1024 − 2^−16 just inside its bound (2^10), added to
    // W = −2048, a power of two, whose last place below (2^−53) is half the one above. With
    // the step's bound `edge` places below W's exponent, the step is a little less than
    // 2^(14 − edge): it leaves W at 68 and beyond, and at 67 moves it by a place.
    const Real all_ones = real_of({~0ull, bias - 1});  // just below 1
    for (int edge = 66; edge <= 70; ++edge) {
        SCOPED_TRACE("the step's exponent " + std::to_string(edge) + " below W's");
        const Real ALFAT = all_ones * power_of_two(-4), factor = all_ones * power_of_two(8 - edge);
        bool leaves = false;
        EXPECT_TRUE(left_where_bounds_leave_it(ALFAT, factor, -1024 - power_of_two(-16), -2048, leaves));
        EXPECT_EQ(leaves, edge >= 69);
        if (edge == 67) {
            EXPECT_NE(bits_of(product_plus(ALFAT * factor, 1024 - power_of_two(-16), -2048_x)), bits_of(-2048_x));
        }
    }
}

TEST(LeavesWeights, OnlyWhereTheWeightStaysAsProductPlusLeavesIt) {
    Draw d(2);
    int left = 0, with_a_step = 0;
    for (int i = 0; i < 200000; ++i) {
        const Real X = d.any(), W = d.g() % 3 == 0 ? d.near(X) : d.any();
        // A rate of 0.065 to 0.00011 and a factor down to 2^−180, over the edge of leaving W.
        const Real ALFAT = Real(static_cast<std::int64_t>(d.g() % 65000 + 110)) / 1000000;
        const Real factor = power_of_two(-static_cast<int>(d.g() % 180)) * Real(static_cast<std::int64_t>(d.g() % 1000 + 1)) / 1000;
        bool leaves = false;
        ASSERT_TRUE(left_where_bounds_leave_it(ALFAT, factor, X, W, leaves)) << i;
        if (!leaves) continue;
        ++left;
        if (!(ALFAT * factor * (X - W) == 0)) ++with_a_step;  // a step there, too small to show
    }
    // Both kinds of case were met: weights left with a nonzero step below them.
    EXPECT_GT(left, 20000);
    EXPECT_GT(with_a_step, 20000);
}

// ---- The screened step against the plain one ----

template <class L>
void expect_same_weights(const L& screened, const L& plain, int step) {
    for (int I = 1; I <= L::XNEUR; ++I)
        for (int J = 1; J <= L::YNEUR; ++J) {
            ASSERT_EQ(bits_of(screened.W1(I, J)), bits_of(plain.W1(I, J))) << "step " << step << " W1(" << I << ", " << J << ")";
            ASSERT_EQ(bits_of(screened.W2(I, J)), bits_of(plain.W2(I, J))) << "step " << step << " W2(" << I << ", " << J << ")";
            if constexpr (L::solid) {
                ASSERT_EQ(bits_of(screened.W3(I, J)), bits_of(plain.W3(I, J))) << "step " << step << " W3(" << I << ", " << J << ")";
            }
        }
}

// `steps` steps of the schedule from the start, both ways, the weights compared after each.
template <class L, Domain D, Start S>
void train_both_ways(int steps, std::uint32_t seed) {
    std::mt19937 g(seed);
    const auto RANDOM = [&](std::uint32_t n) { return static_cast<std::uint32_t>((std::uint64_t{g()} * n) >> 32); };
    L plain;
    initial_weights<S>(plain, RANDOM);
    L screened = plain;
    StepScratch<L> scratch;
    Bounds<L> bounds(plain);
    CachedNeighbourhood<max_D2<L>> plain_factors, screened_factors;
    Rates rates;
    const Real DALFA = (Schedule::ALFA0 - Schedule::ALFA1) / Schedule::ALFAN;
    const Real DSIGM = (Schedule::SIGM0 - Schedule::SIGM1) / Schedule::SIGMN;
    for (int step = 1; step <= steps; ++step) {
        const Sample x = draw_sample<D>(RANDOM);
        ASSERT_TRUE(screened_step(screened, x, rates.ALFAT, rates.SIGMT, bounds, screened_factors)) << step;
        plain_step(plain, x, rates.ALFAT, rates.SIGMT, scratch, plain_factors);
        expect_same_weights(screened, plain, step);
        if (testing::Test::HasFatalFailure()) return;
        rates.lower(DALFA, DSIGM);
    }
}

TEST(ScreenedStep, TrainsEveryLatticeAndDomainAsThePlainStep) {
    const struct {
        const char* name;
        void (*run)();
    } cases[] = {
        {"10 × 10 on the disk", [] { train_both_ways<Lattice<10, 10, 2>, Domain::disk, Start::uniform>(6000, 1); }},
        {"10 × 10 on the skewed disk", [] { train_both_ways<Lattice<10, 10, 2>, Domain::skewed_disk, Start::uniform>(3000, 2); }},
        {"10 × 10 on the Gaussian cloud", [] { train_both_ways<Lattice<10, 10, 2>, Domain::gauss, Start::gauss>(3000, 3); }},
        {"10 × 10 in the ball", [] { train_both_ways<Lattice<10, 10, 3>, Domain::ball, Start::uniform>(6000, 4); }},
        {"2 × 2 on the disk", [] { train_both_ways<Lattice<2, 2, 2>, Domain::disk, Start::uniform>(3000, 5); }},
        {"40 × 1 on the disk", [] { train_both_ways<Lattice<40, 1, 2>, Domain::disk, Start::uniform>(3000, 6); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        if (HasFatalFailure()) return;
    }
}

// One step both ways from hand-set weights; whether the screened step took it.
template <class L>
bool one_step_both_ways(const L& start, Sample x, Real ALFAT, Real SIGMT) {
    L plain = start, screened = start;
    StepScratch<L> scratch;
    Bounds<L> bounds(start);
    CachedNeighbourhood<max_D2<L>> plain_factors, screened_factors;
    const bool taken = screened_step(screened, x, ALFAT, SIGMT, bounds, screened_factors);
    if (!taken) expect_same_weights(screened, start, 1);  // nothing done
    plain_step(plain, x, ALFAT, SIGMT, scratch, plain_factors);
    if (taken) expect_same_weights(screened, plain, 1);
    return taken;
}

TEST(ScreenedStep, HandSetLatticesAsThePlainStep) {
    using L = Lattice<3, 3, 2>;
    // Weights on a grid 10 apart around the origin, neurons (2, 2) and (2, 3) then set.
    const auto grid = [](Real W1_22, Real W2_22, Real W1_23, Real W2_23) {
        L map;
        for (int I = 1; I <= 3; ++I)
            for (int J = 1; J <= 3; ++J) map.W1(I, J) = 10 * (I - 2), map.W2(I, J) = 10 * (J - 2);
        map.W1(2, 2) = W1_22, map.W2(2, 2) = W2_22;
        map.W1(2, 3) = W1_23, map.W2(2, 3) = W2_23;
        return map;
    };
    const Real tiny = power_of_two(-30), subnormal = real_of({1, 0});
    const struct {
        const char* name;
        L start;
        Sample x;
        Real ALFAT, SIGMT;
        bool screened;  // whether the screened step takes it
    } cases[] = {
        // Neurons (1, 1), (1, 2) and (2, 1) at exactly the same distance: the first wins.
        {"a tie between neurons", grid(100, 100, 0, 10), Sample{-5, -5, 0}, 0.065_x, 0.6_x, true},
        {"a tie far below one unit", grid(tiny, 0, -tiny, 0), Sample{0, 0, 0}, 0.065_x, 0.6_x, true},
        {"nearly a tie far below one unit, the first nearer", grid(tiny, 0, -tiny - power_of_two(-90), 0), Sample{0, 0, 0}, 0.065_x, 0.6_x, true},
        {"nearly a tie far below one unit, the second nearer", grid(tiny + power_of_two(-90), 0, -tiny, 0), Sample{0, 0, 0}, 0.065_x, 0.6_x, true},
        {"the sample on a weight", grid(0, 0, 0, 10), Sample{0, 0, 0}, 0.065_x, 2.4_x, true},
        {"a zero weight, never left as it is", grid(0, 7, 0, 10), Sample{300, 300, 0}, power_of_two(-200), 0.6_x, true},
        {"a subnormal weight", grid(subnormal, 7, 0, 10), Sample{300, -300, 0}, power_of_two(-200), 0.6_x, true},
        // h = 2^−16316 · e^−100 underflows to +0, and −0 + +0 is +0: a step of nothing that
        // still moves a weight of −0.
        {"a weight of −0 and a step of +0", grid(-0.0_x, 7, 0, 10), Sample{300, 300, 0}, power_of_two(-16316), 0.1_x, true},
        {"a tiny rate, every weight left", grid(3, 3, 0, 10), Sample{1, 1, 0}, power_of_two(-200), 0.6_x, true},
        {"a weight of 4096: the plain step", grid(4096, 0, 0, 10), Sample{0, 0, 0}, 0.065_x, 2.4_x, false},
        {"a sample of −5000: the plain step", grid(0, 0, 0, 10), Sample{-5000, 0, 0}, 0.065_x, 2.4_x, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(one_step_both_ways(c.start, c.x, c.ALFAT, c.SIGMT), c.screened);
    }
}

// ---- The colourings' search ----

// Every point of a grid over the disk, the screened search against the plain one.
template <class L>
void expect_plain_winners(const L& map, int stride) {
    PointSearch screened(map, true);
    ASSERT_TRUE(screened.screened());
    for (std::int32_t x = -300; x <= 300; x += stride)
        for (std::int32_t y = -300; y <= 300; y += stride)
            ASSERT_EQ(screened(x, y), nearest_neuron(map, static_cast<Real>(x), static_cast<Real>(y)))
                << "(" << x << ", " << y << ")";
}

TEST(PointSearch, TrainedAndRandomLatticesAsThePlainSearch) {
    std::mt19937 g(11);
    const auto RANDOM = [&](std::uint32_t n) { return static_cast<std::uint32_t>((std::uint64_t{g()} * n) >> 32); };
    Lattice<3, 3, 2> nine;
    initial_weights<Start::uniform>(nine, RANDOM);
    expect_plain_winners(nine, 3);
    // Trained a little: weights with fractions in every place.
    StepScratch<Lattice<3, 3, 2>> scratch;
    for (int step = 0; step < 200; ++step) train_step(nine, sample_disk(RANDOM), 0.065_x, 1.0_x, scratch);
    expect_plain_winners(nine, 3);
    SizedLattice<2> fifteen(15, 15);
    initial_weights<Start::gauss>(fifteen, RANDOM);
    expect_plain_winners(fifteen, 7);
}

TEST(PointSearch, HandSetLatticesAsThePlainSearch) {
    using L = Lattice<2, 2, 2>;
    const auto map = [](Real W1_11, Real W2_11, Real W1_12, Real W2_12) {
        L m;
        m.W1(1, 1) = W1_11, m.W2(1, 1) = W2_11, m.W1(1, 2) = W1_12, m.W2(1, 2) = W2_12;
        m.W1(2, 1) = 200, m.W2(2, 1) = 200, m.W1(2, 2) = -200, m.W2(2, 2) = 200;
        return m;
    };
    const Real tiny = power_of_two(-30);
    const struct {
        const char* name;
        L map;
        std::int32_t x, y;
        Winner winner;
    } cases[] = {
        {"a tie: the first wins", map(-10, 0, 10, 0), 0, 5, {1, 1}},
        {"a tie of all four", map(-10, -10, 10, -10), 0, 0, {1, 1}},
        {"a tie far below one unit", map(tiny, 0, -tiny, 0), 0, 0, {1, 1}},
        {"nearly a tie, the second nearer by 2^−90", map(tiny + power_of_two(-90), 0, -tiny, 0), 0, 0, {1, 2}},
        {"the point on a weight", map(7, 7, 8, 7), 8, 7, {1, 2}},
        {"a subnormal weight", map(real_of({1, 0}), 0, 1, 0), 0, 0, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointSearch search(c.map, true);
        EXPECT_EQ(search(c.x, c.y), c.winner);
        EXPECT_EQ(search(c.x, c.y), nearest_neuron(c.map, static_cast<Real>(c.x), static_cast<Real>(c.y)));
    }
}

TEST(PointSearch, WeightsOutsideTheBoundsAreSearchedAsWritten) {
    Lattice<2, 2, 2> m;
    m.W1(1, 1) = 4096;
    EXPECT_FALSE(PointSearch(m, true).screened());
    m.W1(1, 1) = REAL_INFINITY;
    PointSearch infinite(m, true);
    EXPECT_FALSE(infinite.screened());
    EXPECT_EQ(infinite(5, 5), nearest_neuron(m, 5, 5));
    m.W1(1, 1) = 0, m.W2(2, 2) = real_of({0xC000000000000000ull, 0x7FFF});  // a NaN
    EXPECT_FALSE(PointSearch(m, true).screened());
    m.W2(2, 2) = -4095;
    EXPECT_TRUE(PointSearch(m, true).screened());
}

}  // namespace
}  // namespace som

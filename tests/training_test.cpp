// The training step (the winner's pull, by the Gaussian) with hand-set weights, the
// schedule's figures, and the display passes of a whole run, as pictures.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "support/reals.h"
#include "engine/engine.h"
#include "engine/training.h"
#include "platform/hosts/memory_host.h"
#include "support/engine_io.h"

namespace som {
namespace {

TEST(TrainingStep, AllWeightsEqualMeansNeuron11Wins) {
    Lattice<3, 3, 2> map;
    for (int I = 1; I <= 3; ++I)
        for (int J = 1; J <= 3; ++J) map.W1(I, J) = 10, map.W2(I, J) = 0;
    StepScratch<Lattice<3, 3, 2>> scratch;
    train_step(map, Sample{0, 0, 0}, 0.5_x, 0.6_x, scratch);
    // The winner moves half way; its direct neighbours much less.
    EXPECT_EQ(map.W1(1, 1), 5);
    EXPECT_GT(map.W1(1, 2), 5);
    EXPECT_GT(map.W1(3, 3), map.W1(1, 2));
}

// A 10 × 10 lattice at (100, 100) with neuron (5, 5) at (10, 0); the sample at the origin.
struct PullFixture : testing::Test {
    Lattice<10, 10, 2> map;
    StepScratch<Lattice<10, 10, 2>> scratch;
    void SetUp() override {
        for (int I = 1; I <= 10; ++I)
            for (int J = 1; J <= 10; ++J) map.W1(I, J) = 100, map.W2(I, J) = 100;
    }
    // The share of its way to the origin that neuron (I, J) moved.
    double moved(int I, int J, double from) const {
        return (from - as_double(map.W1(I, J))) / from;
    }
};

TEST_F(PullFixture, WinnerMovesAlfaOfItsWayNeighboursByTheGaussian) {
    map.W1(5, 5) = 10;
    map.W2(5, 5) = 0;
    train_step(map, Sample{0, 0, 0}, 0.065_x, 2.4_x, scratch);
    EXPECT_NEAR(moved(5, 5, 10), 0.065, 1e-15);
    EXPECT_NEAR(as_double(map.W2(5, 5)), 0.0, 0.0);
    EXPECT_NEAR(moved(5, 6, 100), 0.065 * std::exp(-1.0 / (2 * 2.4 * 2.4)), 1e-12);  // about 6 %
    EXPECT_NEAR(moved(5, 6, 100), 0.0596, 1e-4);
    EXPECT_NEAR(moved(6, 6, 100), 0.065 * std::exp(-2.0 / (2 * 2.4 * 2.4)), 1e-12);
}

TEST_F(PullFixture, TheFarthestNeuronStillMoves) {
    map.W1(1, 1) = 10;
    map.W2(1, 1) = 0;
    train_step(map, Sample{0, 0, 0}, 0.065_x, 2.4_x, scratch);
    // D2 = 162 from corner to corner.
    EXPECT_NEAR(moved(10, 10, 100), 5.1e-8, 0.1e-8);
    EXPECT_LT(map.W1(10, 10), 100);
}

TEST_F(PullFixture, ASampleOnANeuronLeavesThatNeuronWhereItIs) {
    map.W1(1, 1) = 0, map.W2(1, 1) = 0;  // wins
    map.W1(3, 3) = 0, map.W2(3, 3) = 0;  // ties, loses
    train_step(map, Sample{0, 0, 0}, 0.065_x, 2.4_x, scratch);
    EXPECT_EQ(map.W1(1, 1), 0);
    EXPECT_EQ(map.W2(1, 1), 0);
    EXPECT_EQ(map.W1(3, 3), 0);
    EXPECT_EQ(map.W2(3, 3), 0);
}

TEST(TrainingStep, BothEndsOfTheChainMoveEveryStep) {
    Lattice<40, 1, 2> chain;
    for (int I = 1; I <= 40; ++I) chain.W1(I, 1) = I, chain.W2(I, 1) = 0;
    chain.W1(1, 1) = 0;  // at the origin, where even the smallest pull shows
    StepScratch<Lattice<40, 1, 2>> scratch;
    train_step(chain, Sample{40, 0, 0}, 0.065_x, 2.4_x, scratch);  // neuron 40 wins
    // D2 = 1521: the factor is about 4.6·10⁻⁵⁹, tiny but not 0.
    EXPECT_GT(chain.W1(1, 1), 0);
    EXPECT_LT(chain.W1(1, 1), 1e-50_x);
    EXPECT_EQ(chain.W1(40, 1), 40);
}

TEST(TrainingStep, SolidStepPullsTheThirdComponent) {
    Lattice<2, 2, 3> map;
    for (int I = 1; I <= 2; ++I)
        for (int J = 1; J <= 2; ++J) map.W1(I, J) = 0, map.W2(I, J) = 0, map.W3(I, J) = 100;
    StepScratch<Lattice<2, 2, 3>> scratch;
    train_step(map, Sample{0, 0, 0}, 0.5_x, 0.6_x, scratch);
    EXPECT_EQ(map.W3(1, 1), 50);
}

TEST(Schedule, WidthReachesItsFloorInStep5502AndTheRateNever) {
    const Real DALFA = (Schedule::ALFA0 - Schedule::ALFA1) / Schedule::ALFAN;
    const Real DSIGM = (Schedule::SIGM0 - Schedule::SIGM1) / Schedule::SIGMN;
    Rates rates;
    EXPECT_EQ(rates.ALFAT, 0.065_x);  // step 1
    EXPECT_EQ(rates.SIGMT, 2.4_x);
    rates.lower(DALFA, DSIGM);
    EXPECT_EQ(rates.ALFAT, 0.065_x - DALFA);  // step 2
    EXPECT_EQ(rates.SIGMT, 2.4_x - DSIGM);
    for (int step = 3; step <= 5501; ++step) rates.lower(DALFA, DSIGM);
    // In step 5501 the width is just above the floor: the rounding of 5500 subtractions.
    EXPECT_GT(rates.SIGMT, Schedule::SIGM1);
    EXPECT_NEAR(as_double(rates.SIGMT - Schedule::SIGM1), 5e-17, 4e-17);
    rates.lower(DALFA, DSIGM);
    EXPECT_EQ(rates.SIGMT, Schedule::SIGM1);  // step 5502: clamped
    for (int step = 5503; step <= 10001; ++step) rates.lower(DALFA, DSIGM);
    // After step 10000, still above the floor, by about 8·10⁻¹⁸.
    EXPECT_GT(rates.ALFAT, Schedule::ALFA1);
    EXPECT_NEAR(as_double(rates.ALFAT - Schedule::ALFA1), 8e-18, 4e-18);
    EXPECT_EQ(rates.SIGMT, Schedule::SIGM1);
}

// Training with the cached neighbourhood factor against the plain one, past the step
// where the width settles: every weight the same, bit for bit.
template <class L>
void expect_cache_changes_nothing(std::uint32_t seed, int steps) {
    const Real DALFA = (Schedule::ALFA0 - Schedule::ALFA1) / Schedule::ALFAN;
    const Real DSIGM = (Schedule::SIGM0 - Schedule::SIGM1) / Schedule::SIGMN;
    std::mt19937 g(seed);
    auto random = [&](std::uint32_t n) { return random_below(g, n); };
    L plain, cached;
    initial_weights<Start::uniform>(plain, random);
    cached = plain;
    StepScratch<L> scratch;
    CachedNeighbourhood<max_D2<L>> cache;
    Rates a, b;
    for (int N = 1; N <= steps; ++N) {
        const Sample x = L::solid ? sample_ball(random) : sample_disk(random);
        train_step(plain, x, a.ALFAT, a.SIGMT, scratch);
        train_step(cached, x, b.ALFAT, b.SIGMT, scratch, cache);
        a.lower(DALFA, DSIGM);
        b.lower(DALFA, DSIGM);
    }
    for (int I = 1; I <= L::XNEUR; ++I)
        for (int J = 1; J <= L::YNEUR; ++J) {
            ASSERT_EQ(std::memcmp(&plain.W1(I, J), &cached.W1(I, J), 10), 0) << I << "," << J;
            ASSERT_EQ(std::memcmp(&plain.W2(I, J), &cached.W2(I, J), 10), 0) << I << "," << J;
            if constexpr (L::solid) {
                ASSERT_EQ(std::memcmp(&plain.W3(I, J), &cached.W3(I, J), 10), 0) << I << "," << J;
            }
        }
}

TEST(TrainingStep, CachedNeighbourhoodIsBitIdenticalToPlain) {
    expect_cache_changes_nothing<Lattice<10, 10, 2>>(21, 10000);
    expect_cache_changes_nothing<Lattice<10, 10, 3>>(22, 10000);
    expect_cache_changes_nothing<Lattice<40, 1, 2>>(23, 6000);
    expect_cache_changes_nothing<Lattice<2, 2, 2>>(24, 10000);
    expect_cache_changes_nothing<Lattice<3, 3, 2>>(25, 10000);
}

// A whole training run through the procedures on an in-memory host. At each display
// pass (its DELAY) the canvas must show exactly the lattice of that moment on black, so
// the pass before it was erased whole; at the end, exactly the trained lattice.
template <class L>
Image lattice_on_black(const L& map) {
    Canvas canvas(601, 601);
    test::CanvasPen pen{canvas};
    draw_lattice(map, pen);
    return canvas.snapshot();
}

struct RunSeen {
    std::vector<int> delays;
    int passes_showing_the_lattice = 0;
    bool ends_showing_the_lattice = false;
    std::uint16_t colour_at_end = 0;
};

template <Row R>
RunSeen train(std::uint32_t seed) {
    using E = Engine<R>;
    RunSeen seen;
    MemoryHost host({.width = 601, .height = 601, .seed = seed, .keys_after = 1, .on_pause = {},
                     .on_delay = [&](const Canvas& canvas, std::uint16_t ms) {
                         seen.delays.push_back(ms);
                         seen.passes_showing_the_lattice += canvas.snapshot() == lattice_on_black(E::map);
                     },
                     .on_step = {}});
    install_host(host);
    E::DALFA = (E::ALFA0 - E::ALFA1) / E::ALFAN;
    E::DSIGM = (E::SIGM0 - E::SIGM1) / E::SIGMN;
    RANDOMIZE();
    E::GRAFIKA();
    E::SULYOK();
    E::TANUL();
    seen.ends_showing_the_lattice = host.canvas()->snapshot() == lattice_on_black(E::map);
    seen.colour_at_end = host.canvas()->color();
    return seen;
}

constexpr Row animated_plane{10, 10, 2, Start::uniform, Domain::disk, 500, 3, 100, Colouring::none};
constexpr Row animated_chain{40, 1, 2, Start::uniform, Domain::disk, 1000, 2, 30, Colouring::random_points};
constexpr Row animated_ball{10, 10, 3, Start::uniform, Domain::ball, 1000, 5, 100, Colouring::none};
constexpr Row still_plane{10, 10, 2, Start::uniform, Domain::skewed_disk, 10000, 0, 0, Colouring::none};

TEST(TrainingRun, EveryDisplayPassShowsTheLatticeOfItsStepAndTheRunEndsWithTheTrainedOne) {
    struct Case {
        const char* name;
        RunSeen (*train)(std::uint32_t);
        std::uint32_t seed;
        int passes;
        int delay;
    } const cases[] = {
        {"planar, every 3rd of 500 steps", train<animated_plane>, 1, 166, 100},
        {"the chain, every 2nd of 1000 steps, the last pass after the last step", train<animated_chain>, 2, 500, 30},
        {"solid, in depth colours, every 5th of 1000 steps", train<animated_ball>, 3, 200, 100},
        {"still: no pass, one drawing", train<still_plane>, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunSeen seen = c.train(c.seed);
        EXPECT_EQ(seen.delays, std::vector<int>(static_cast<std::size_t>(c.passes), c.delay));
        EXPECT_EQ(seen.passes_showing_the_lattice, c.passes);
        EXPECT_TRUE(seen.ends_showing_the_lattice);
        EXPECT_EQ(seen.colour_at_end, 15);
    }
}

}  // namespace
}  // namespace som

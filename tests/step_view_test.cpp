// The step view: what a step did, read back from the lattice before it and its report, and
// its picture over a copy of the canvas, with hand-set weights.
//
// Inputs: a three-neuron chain drawn on a small canvas, or trainings of real lattices.
// Expected: the winner's ring, the input's cross and each pull at hand-checked pixels; no
// pull where the factor is 0; and the factors reproduce the engine's step bit for bit.
#include <gtest/gtest.h>

#include <random>

#include "engine/samplers.h"
#include "engine/step_view.h"
#include "engine/training.h"
#include "platform/procedures/procedures.h"
#include "platform/real/real_literal.h"

namespace som {
namespace {

template <class L>
LatticeView view_of(const L& map) {
    const Real* W3 = nullptr;
    if constexpr (L::solid) W3 = map.W3.data();
    return {map.XNEUR, map.YNEUR, L::solid ? 3 : 2, map.W1.data(), map.W2.data(), W3};
}

// A chain of three neurons (1, 1), (1, 2), (1, 3) at canvas (20, 30), (50, 30) and
// (90, 30); the input at canvas (30, 50), nearest to (1, 1).
struct Chain : testing::Test {
    Lattice<1, 3, 2> map;
    Image canvas{101, 61};
    static constexpr Real X1 = -270, X2 = -250;
    void SetUp() override {
        const int x[] = {20, 50, 90};
        for (int J = 1; J <= 3; ++J) map.W1(1, J) = x[J - 1] - 300, map.W2(1, J) = -270;
    }
    StepShown step(Real SIGMT) const {
        return step_shown(view_of(map), StepReport{view_of(map), 137, 0.05_x, SIGMT, X1, X2, 0});
    }
};

struct Pixel {
    const char* what;
    int x, y;
    std::uint8_t colour;
};

void expect_pixels(const Image& image, std::initializer_list<Pixel> pixels) {
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(image.get(p.x, p.y), p.colour) << "at (" << p.x << ", " << p.y << ")";
    }
}

TEST_F(Chain, WinnerRingInputCrossAndPullsWhereHandChecked) {
    // SIGMT = 1: h = 1 for the winner, e^−0.5 ≈ 0.6065 for (1, 2), e^−2 ≈ 0.1353 for (1, 3).
    const StepShown shown = step(1);
    EXPECT_EQ(shown.winner, (Winner{1, 1}));
    const Image picture = with_step(canvas, view_of(map), shown);
    using C = StepColours;
    expect_pixels(picture, {
        // The winner's pull reaches the input; the cross is drawn over its end.
        {"winner's pull, half way", 25, 40, C::pull},
        {"input's centre", 30, 50, C::input},
        {"cross, arm ends", 23, 50, C::input}, {"", 37, 50, C::input},
        {"", 30, 43, C::input}, {"", 30, 57, C::input},
        {"cross, three pixels thick", 37, 49, C::input}, {"", 31, 57, C::input},
        {"past the cross's arm", 38, 50, 0}, {"", 30, 58, 0},
        // Radii 9 and 10 about the winner, whose own pixel is its pull's start.
        {"ring", 29, 30, C::winner}, {"", 11, 30, C::winner}, {"", 20, 21, C::winner},
        {"", 20, 39, C::winner}, {"", 30, 30, C::winner}, {"", 20, 20, C::winner},
        {"ring's inside", 20, 30, C::pull},
        // (1, 2) at (−250, −270) pulled 0.6065 of the way to (−270, −250): (−262.13, −257.87).
        {"pull of (1, 2): its start", 50, 30, C::pull}, {"its end", 38, 42, C::pull},
        {"one past its end", 37, 43, 0},
        // (1, 3) at (−210, −270) pulled 0.1353 of the way: (−218.12, −267.29).
        {"pull of (1, 3): its start", 90, 30, C::pull}, {"its end", 82, 33, C::pull},
        {"lattice between (1, 2) and (1, 3)", 70, 30, C::lattice},
        {"canvas elsewhere", 0, 0, 0}, {"", 100, 60, 0},
    });
}

TEST_F(Chain, ANeuronWithFactorZeroDrawsNoPull) {
    // SIGMT = 0.001: e^(−1/(2·10⁻⁶)) underflows to 0 for both neighbours.
    const StepShown shown = step(0.001_x);
    EXPECT_EQ(shown.h[1], 0);
    EXPECT_EQ(shown.h[2], 0);
    const Image picture = with_step(canvas, view_of(map), shown);
    expect_pixels(picture, {{"(1, 2) on the lattice, no pull", 50, 30, StepColours::lattice},
                            {"(1, 3) on the lattice, no pull", 90, 30, StepColours::lattice},
                            {"where (1, 2)'s pull ran", 38, 42, 0}});
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.get(x, y) == StepColours::pull) {
                SCOPED_TRACE(::testing::Message() << "pull pixel at (" << x << ", " << y << ")");
                EXPECT_TRUE(x >= 20 && x <= 30 && y >= 30 && y <= 50) << "only the winner's pull";
            }
}

TEST_F(Chain, TheCanvasItDrawsOverIsACopy) {
    canvas.set(5, 5, 15);
    const Image before = canvas;
    const Image picture = with_step(canvas, view_of(map), step(1));
    EXPECT_EQ(canvas, before);
    EXPECT_EQ(picture.get(5, 5), 15) << "what the canvas shows stays under the step";
}

TEST_F(Chain, ATieGoesToTheFirstNeuronAsInTheStep) {
    map.W1(1, 3) = map.W1(1, 1);  // (1, 3) on (1, 1): the same distance
    map.W1(1, 2) = -240;          // and (1, 2) farther
    EXPECT_EQ(step(1).winner, (Winner{1, 1}));
    map.W1(1, 1) = map.W1(1, 2) = 0;  // now (1, 3) alone is nearest
    EXPECT_EQ(step(1).winner, (Winner{1, 3}));
}

// Each neuron moved ALFAT · h of its way: the step view's reading of a step, applied to the
// weights before it, gives the engine's weights after it to the last bit, over whole
// trainings (screened steps and plain ones, early wide widths and the narrow floor).
template <class L>
void expect_steps_read_as_done(L& map, Domain domain) {
    std::mt19937 g(7);
    auto draw = [&](std::uint32_t n) { return random_below(g, n); };
    StepScratch<L> scratch;
    Rates rates;
    const Real DALFA = 0.0001_x, DSIGM = 0.01_x;
    for (int N = 1; N <= 300; ++N) {
        SCOPED_TRACE(N);
        const LatticeCopy before(view_of(map));
        const Sample x = draw_sample(domain, draw);
        train_step(map, x, rates.ALFAT, rates.SIGMT, scratch);
        const StepShown shown =
            step_shown(before.view(), StepReport{view_of(map), N, rates.ALFAT, rates.SIGMT, x.X1, x.X2, x.X3});
        const LatticeView b = before.view();
        for (int k = 0; k < L::XNEUR * L::YNEUR; ++k) {
            // W ← h · (X − W) + W, with the step's h = ALFAT · e^(−D2 / (2·SIGMT²))
            const Real h = rates.ALFAT * shown.h[static_cast<std::size_t>(k)];
            ASSERT_EQ(bits_of(product_plus(h, x.X1 - b.W1[k], b.W1[k])), bits_of(map.W1.data()[k])) << "cell " << k;
            ASSERT_EQ(bits_of(product_plus(h, x.X2 - b.W2[k], b.W2[k])), bits_of(map.W2.data()[k])) << "cell " << k;
            if constexpr (L::solid) {
                ASSERT_EQ(bits_of(product_plus(h, x.X3 - b.W3[k], b.W3[k])), bits_of(map.W3.data()[k])) << "cell " << k;
            }
        }
        rates.lower(DALFA, DSIGM);
    }
}

TEST(StepShown, ReadsEachStepAsTheEngineDidIt) {
    std::mt19937 g(11);
    auto draw = [&](std::uint32_t n) { return random_below(g, n); };
    {
        SCOPED_TRACE("10 x 10 on the disk");
        Lattice<10, 10, 2> map;
        initial_weights<Start::uniform>(map, draw);
        expect_steps_read_as_done(map, Domain::disk);
    }
    {
        SCOPED_TRACE("6 x 4 in the ball");
        Lattice<6, 4, 3> map;
        initial_weights<Start::uniform>(map, draw);
        expect_steps_read_as_done(map, Domain::ball);
    }
    {
        SCOPED_TRACE("40 x 1 on the Gaussian cloud");
        Lattice<40, 1, 2> map;
        initial_weights<Start::gauss>(map, draw);
        expect_steps_read_as_done(map, Domain::gauss);
    }
}

TEST(StepWords, OneLineForThePage) {
    StepShown step{137, 0.065_x, 2.4_x, -12, 88, 0, {3, 7}, {}};
    EXPECT_EQ(step_words(step, false),
              "step 137: input at (-12, 88), winner neuron (3, 7), each neuron pulled 0.065·h of its way, "
              "h = e^(−D²/(2·2.4²)) at lattice distance D from the winner");
    step.X3 = -250.5_x;
    step.X1 = 131.25_x;
    EXPECT_EQ(step_words(step, true),
              "step 137: input at (131.25, 88, -250.5), winner neuron (3, 7), each neuron pulled 0.065·h of "
              "its way, h = e^(−D²/(2·2.4²)) at lattice distance D from the winner");
}

}  // namespace
}  // namespace som

// The winner search on hand-set distances: the first neuron in lattice order at the
// smallest distance, and the two nearest for the topographic error; and the squared
// distance it runs over.
#include <gtest/gtest.h>

#include <vector>

#include "support/reals.h"
#include "engine/winner.h"
#include "platform/real/real_literal.h"

namespace som {
namespace {

// Distances row by row (I), J fastest.
struct Distances {
    int XNEUR, YNEUR;
    std::vector<Real> d;
    Real operator()(int I, int J) const { return d[static_cast<std::size_t>((I - 1) * YNEUR + (J - 1))]; }
};

struct Case {
    const char* name;
    Distances Y;
    Winner first;
    std::optional<Winner> second;
};

const Case cases[] = {
    {"all equal: (1,1), then (1,2)", {3, 3, {5, 5, 5, 5, 5, 5, 5, 5, 5}}, {1, 1}, Winner{1, 2}},
    {"a tie for the nearest goes to the earlier, I before J", {3, 3, {9, 9, 9, 9, 9, 2, 2, 9, 9}}, {2, 3}, Winner{3, 1}},
    {"a tie within a row goes to the lower J", {3, 3, {9, 9, 9, 9, 4, 4, 9, 9, 9}}, {2, 2}, Winner{2, 3}},
    {"the second's tie goes to the earlier too", {3, 3, {9, 7, 9, 9, 9, 1, 7, 9, 9}}, {2, 3}, Winner{1, 2}},
    {"the winner at (1,1) is not its own second", {2, 2, {1, 8, 8, 3}}, {1, 1}, Winner{2, 2}},
    {"the last neuron wins", {2, 2, {4, 3, 2, 1}}, {2, 2}, Winner{2, 1}},
    {"a chain", {4, 1, {3, 0.5_x, 0.25_x, 3}}, {3, 1}, Winner{2, 1}},
    {"one neuron: no second", {1, 1, {7}}, {1, 1}, std::nullopt},
};

TEST(Winner, FirstInLatticeOrderAtTheSmallestDistanceAndTheNearestOfTheRest) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_winner(c.Y.XNEUR, c.Y.YNEUR, c.Y), c.first);
        const TwoNearest two = find_two_nearest(c.Y.XNEUR, c.Y.YNEUR, c.Y);
        EXPECT_EQ(two.first, c.first);
        EXPECT_EQ(two.second, c.second);
    }
}

TEST(Winner, AsksForEachDistanceInLatticeOrderAfterNeuron11) {
    std::vector<std::pair<int, int>> asked;
    find_winner(2, 3, [&](int I, int J) {
        asked.emplace_back(I, J);
        return Real(1);
    });
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}}));
}

TEST(SquaredDistance, SumsTheComponentsInOrder) {
    EXPECT_EQ(squared_distance(3, 4, 0, 0), 25);
    EXPECT_EQ(squared_distance(-1, 2, 2, -2), 25);
    EXPECT_EQ(squared_distance(1, 2, 3, 1, 2, 5), 4);
    // Rounding shows the order: 2⁶⁴ + 1 + 1 is 2⁶⁴ + 2 only when the 1s are added first,
    // which they are not: 2⁶⁴ + 1 rounds back to 2⁶⁴ in a 64-bit mantissa.
    const Real big = 4294967296.0_x;  // 2³², squared 2⁶⁴
    EXPECT_EQ(squared_distance(big, 1, 1, 0, 0, 0), big * big);
}

// The training step squares the differences X − W it moves the weights by; the distance is
// written with W − X. The same bits, whatever the operands: a rounded difference and its
// reverse differ only in sign, and zeros of either sign square to +0.
TEST(SquaredDistance, IsTheSquaredLengthOfTheReversedDifferences) {
    const Real tiny = real_of({1, 0});                     // the smallest subnormal
    const Real odd = real_of({0xC000000000000001, 0x4006});  // 96 and a last-place bit
    const Real minus_zero = -Real(0);
    const struct {
        const char* name;
        Real W, X;
    } cases[] = {
        {"equal", 150, 150},
        {"+0 and -0", 0, minus_zero},
        {"-0 and +0", minus_zero, 0},
        {"-0 and -0", minus_zero, minus_zero},
        {"subnormals", tiny, tiny * 3},
        {"a difference that rounds", odd, 0.00001_x},
        {"opposite signs", -299, 300},
        {"a Gaussian sample", 0.1234567890123456789_x, -12.5_x},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bits_of(squared_length(c.X - c.W, c.X - c.W)), bits_of(squared_distance(c.W, c.W, c.X, c.X)));
        // W = (W, X, W) and X = (X, W, 1) in three components.
        EXPECT_EQ(bits_of(squared_length(c.X - c.W, c.W - c.X, 1 - c.W)),
                  bits_of(squared_distance(c.W, c.X, c.W, c.X, c.W, 1)));
    }
}

}  // namespace
}  // namespace som

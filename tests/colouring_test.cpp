// Region colouring: which points are painted, how often, and in whose colour.
#include <gtest/gtest.h>
#include <map>

#include "engine/colouring.h"
#include "platform/procedures/procedures.h"
#include "support/engine_io.h"

namespace som {
namespace {

// Neurons of a 2 × 2 lattice in the four quadrants.
Lattice<2, 2, 2> quadrants() {
    // W1 is the neuron's x and W2 its y, with lattice indices counted from 1.
    Lattice<2, 2, 2> map;
    map.W1(1, 1) = -100, map.W2(1, 1) = -100;
    map.W1(1, 2) = 100, map.W2(1, 2) = -100;
    map.W1(2, 1) = -100, map.W2(2, 1) = 100;
    map.W1(2, 2) = 100, map.W2(2, 2) = 100;
    return map;
}

// Points are the disk of radius 300 about the origin, and a point (x, y) is painted at pixel (x +
// 300, y + 300).
TEST(RasterColouring, PaintsEveryPointOfTheClosedDiskOnceAndNothingElse) {
    test::Recorder io;
    colour_raster(quadrants(), io);
    std::map<std::pair<int, int>, int> times;
    for (const auto& p : io.pixels) ++times[{p.x, p.y}];
    std::size_t inside = 0;
    for (int x = -300; x <= 300; ++x)
        for (int y = -300; y <= 300; ++y)
            if (x * x + y * y <= 90000) {
                ++inside;
                ASSERT_EQ((times[{x + 300, y + 300}]), 1) << x << "," << y;
            }
    // Each inside point was painted exactly once, so an equal total leaves no room for a pixel
    // outside the disk.
    EXPECT_EQ(io.pixels.size(), inside);
    // Column by column from the left, each column from the top.
    EXPECT_EQ(io.pixels.front().x, 0);
    // The leftmost column, x = −300, holds only the rim point y = 0, so the first pixel is (0,
    // 300) and the next one already starts column 1.
    EXPECT_EQ(io.pixels.front().y, 300);
    EXPECT_EQ(io.pixels[1].x, 1);
    EXPECT_EQ(io.pixels.back().x, 600);
}

TEST(RasterColouring, TheRimIsInsideTheCornersAreNot) {
    test::Recorder io;
    colour_raster(quadrants(), io);
    std::map<std::pair<int, int>, int> colour;
    for (const auto& p : io.pixels) colour[{p.x, p.y}] = p.colour;
    // (180, 240) lies exactly on the rim at 32400 + 57600 = 90000, and (212, 212) just inside at
    // 89888; (212, 213) gives 90313 and (300, 1) gives 90001, both outside.
    for (auto [x, y] : {std::pair{300, 0}, {0, -300}, {180, 240}, {212, 212}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_TRUE(colour.count({x + 300, y + 300}));
    }
    for (auto [x, y] : {std::pair{300, 1}, {212, 213}, {-300, -300}, {300, 300}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_FALSE(colour.count({x + 300, y + 300}));
    }
}

TEST(RasterColouring, ColoursCountTheLatticeRowByRowAndTiesGoToTheFirst) {
    test::Recorder io;
    colour_raster(quadrants(), io);
    std::map<std::pair<int, int>, int> colour;
    for (const auto& p : io.pixels) colour[{p.x - 300, p.y - 300}] = p.colour;
    // A neuron's colour is its place in row order, (I − 1)·2 + J, so (2, 1) is 3.
    EXPECT_EQ((colour[{-100, -100}]), 1);  // (1,1)
    EXPECT_EQ((colour[{100, -100}]), 2);   // (1,2)
    EXPECT_EQ((colour[{-100, 100}]), 3);   // (2,1)
    EXPECT_EQ((colour[{100, 100}]), 4);    // (2,2)
    EXPECT_EQ((colour[{0, -50}]), 1);      // equally near (1,1) and (1,2)
    EXPECT_EQ((colour[{0, 0}]), 1);        // equally near all four
    EXPECT_EQ((colour[{50, 0}]), 2);       // equally near (1,2) and (2,2)
}

TEST(RasterColouring, NineNeuronsGiveColoursOneToNine) {
    Lattice<3, 3, 2> map;
    for (int I = 1; I <= 3; ++I)
        for (int J = 1; J <= 3; ++J) map.W1(I, J) = 150 * (J - 2), map.W2(I, J) = 150 * (I - 2);
    test::Recorder io;
    colour_raster(map, io);
    std::map<std::pair<int, int>, int> colour;
    for (const auto& p : io.pixels) colour[{p.x - 300, p.y - 300}] = p.colour;
    for (int I = 1; I <= 3; ++I)
        for (int J = 1; J <= 3; ++J) {
            SCOPED_TRACE(testing::Message() << I << "," << J);
            // With three columns the same count gives (I − 1)·3 + J, running from 1 at (1, 1) to 9
            // at (3, 3).
            EXPECT_EQ((colour[{150 * (J - 2), 150 * (I - 2)}]), (I - 1) * 3 + J);
        }
}

struct ChainFixture : testing::Test {
    Lattice<40, 1, 2> chain;
    std::mt19937 g{5};
    test::Recorder io;
    void SetUp() override {
        for (int I = 1; I <= 40; ++I) chain.W1(I, 1) = 15 * I - 300, chain.W2(I, 1) = 0;
        // The fixed seed keeps the random points the same on every run.
        io.random_source = [this](std::uint32_t n) { return random_below(g, n); };
    }
};

TEST_F(ChainFixture, PaintsOnePointPerPollUntilTheKeyAndAtLeastOne) {
    // With keys_after of 1 the key comes at the first poll, yet one point is still painted before
    // it.
    for (std::uint64_t keys_after : {1u, 2u, 1000u}) {
        SCOPED_TRACE(keys_after);
        io.pixels.clear();
        io.key_polls = 0;
        io.keys_after = keys_after;
        colour_random_points(chain, io);
        EXPECT_EQ(io.pixels.size(), keys_after);
        EXPECT_EQ(io.key_polls, keys_after);
        for (const auto& p : io.pixels) {
            const int x = p.x - 300, y = p.y - 300;
            EXPECT_LE(x * x + y * y, 90000);
            EXPECT_GE(p.colour, 51);
            EXPECT_LE(p.colour, 90);
        }
    }
}

TEST_F(ChainFixture, APointTakesTheColourOfItsNearestLink) {
    // (300, 0): nearest to neuron 40 at 300; (−292, 0): to neuron 1 at −285; (22, 0):
    // neuron 21 at 15 is 7 away, neuron 22 at 30 is 8.
    test::ScriptedRandom random{{600, 300, 8, 300, 322, 300}};
    io.random_source = [&](std::uint32_t n) { return random(n); };
    io.keys_after = 3;
    colour_random_points(chain, io);
    ASSERT_EQ(io.pixels.size(), 3u);
    EXPECT_EQ(io.pixels[0].colour, 40 + 50);
    EXPECT_EQ(io.pixels[1].colour, 1 + 50);
    EXPECT_EQ(io.pixels[2].colour, 21 + 50);
}

TEST_F(ChainFixture, RejectedDrawsAreNotPolled) {
    // (600, 600) and (0, 0) give the corners (300, 300) and (−300, −300), both outside the disk;
    // only the third pair, the centre, is painted.
    test::ScriptedRandom random{{600, 600, 0, 0, 300, 300}};  // two corners, then the centre
    io.random_source = [&](std::uint32_t n) { return random(n); };
    io.keys_after = 1;
    colour_random_points(chain, io);
    // All six scripted values are used up, which shows that both rejected points were drawn and
    // then dropped without a poll.
    EXPECT_EQ(random.next, 6u);
    ASSERT_EQ(io.pixels.size(), 1u);
    EXPECT_EQ(io.pixels[0].x, 300);
    EXPECT_EQ(io.key_polls, 1u);
}

}  // namespace
}  // namespace som

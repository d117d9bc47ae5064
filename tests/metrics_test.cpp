// The training metrics on hand-set lattices: the quantization error is the mean distance
// to the winner, the topographic error the share of points whose two nearest neurons
// are not lattice neighbours.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "engine/folds.h"
#include "engine/metrics.h"

namespace som {
namespace {

// A 2 × 2 lattice: (1,1) at (0,0), (1,2) at (10,0), (2,1) at (0,10), (2,2) at (10,10).
struct Square {
    Real W1[4] = {0, 10, 0, 10};
    Real W2[4] = {0, 0, 10, 10};
    StepReport report() const { return {{2, 2, 2, W1, W2, nullptr}, 100, 0, 0}; }
};

// The same lattice folded: (2,2) lies beside (1,1), its lattice diagonal.
struct Folded : Square {
    Folded() {
        W1[1] = 0, W2[1] = 50;   // (1,2)
        W1[2] = 10, W2[2] = 50;  // (2,1)
        W1[3] = 10, W2[3] = 0;   // (2,2)
    }
};

TEST(TrainingMetrics, MeasureDistancesAndNeighbourhoods) {
    Square square;
    Folded folded;
    struct Case {
        const char* name;
        const Square& lattice;
        std::vector<Sample> samples;
        double quantization, topographic;
    } const cases[] = {
        {"on a neuron", square, {{0, 0, 0}}, 0.0, 0.0},
        {"between (1,1) and (1,2): neighbours", square, {{5, 1, 0}}, std::hypot(5.0, 1.0), 0.0},
        {"nearest (2,2), then (1,2): neighbours", square, {{6, 6, 0}}, std::hypot(4.0, 4.0), 0.0},
        {"folded: nearest (1,1), then (2,2)", folded, {{4, 0, 0}}, 4.0, 1.0},
        {"folded, both kinds", folded, {{4, 0, 0}, {0, 25, 0}}, (4.0 + 25.0) / 2, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = TrainingMetrics::measure(c.lattice.report(), c.samples);
        EXPECT_NEAR(e.quantization, c.quantization, 1e-12);
        EXPECT_DOUBLE_EQ(e.topographic, c.topographic);
    }
}

// Rows at step 0 when it is shown, every so many steps, and after the last step.
TEST(TrainingMetrics, RowsFollowTheScheduleAndEndWithTheLastStep) {
    struct Case {
        const char* name;
        int every, from, last;
        std::vector<int> steps;
    } const cases[] = {
        {"every 100, from step 1", 100, 1, 250, {100, 200, 250}},
        {"every 100, from step 0", 100, 0, 250, {0, 100, 200, 250}},
        {"every 7, ending on one", 7, 0, 21, {0, 7, 14, 21}},
        {"every 1000, past the end", 1000, 0, 250, {0, 250}},
    };
    Square square;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrainingMetrics metrics(Domain::disk, c.every);
        for (int N = c.from; N <= c.last; ++N) {
            StepReport r = square.report();
            r.N = N;
            metrics.observe(r);
        }
        std::istringstream csv(metrics.csv());
        std::string line;
        std::getline(csv, line);
        EXPECT_EQ(line, "step,ALFAT,SIGMT,quantization_error,topographic_error,fold_share,border_crossings");
        std::vector<int> steps;
        while (std::getline(csv, line)) steps.push_back(std::stoi(line));
        EXPECT_EQ(steps, c.steps);
    }
}

// Folds on hand-set lattices, neuron (I, J) at (x[k], y[k]), k row by row.
TEST(Folds, CellsTheOtherWayRoundAndABorderThatCrossesItself) {
    const struct Case {
        const char* name;
        int X, Y;
        std::vector<Real> x, y;
        double fold_share;
        int border_crossings;
    } cases[] = {
        {"a square grid", 3, 3, {0, 10, 20, 0, 10, 20, 0, 10, 20}, {0, 0, 0, 10, 10, 10, 20, 20, 20}, 0, 0},
        // The third row laid back over the second: one cell of two turned over, the
        // border only touching itself.
        {"folded over", 3, 2, {0, 10, 0, 10, 0, 10}, {0, 0, 10, 10, 5, 5}, 0.5, 0},
        // (2, 1) and (2, 2) swapped: a bow-tie, whose one cell has no area either way.
        {"a bow-tie", 2, 2, {0, 10, 10, 0}, {0, 0, 10, 10}, 0, 1},
        {"a chain that crosses itself", 4, 1, {0, 10, 10, 5}, {0, 0, 10, -5}, 0, 1},
        {"a straight chain", 3, 1, {0, 10, 20}, {0, 0, 0}, 0, 0},
        {"one neuron", 1, 1, {0}, {0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Folds f = folds(LatticeView{c.X, c.Y, 2, c.x.data(), c.y.data(), nullptr});
        EXPECT_EQ(f.fold_share, c.fold_share);
        EXPECT_EQ(f.border_crossings, c.border_crossings);
    }
}

}  // namespace
}  // namespace som

// ROUND, RANDOM, the checked narrowing, the schedule's decrements as extended reals, and
// the run-time errors of EXP, LN, SIN and COS.
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>

#include "support/reals.h"
#include "engine/training.h"
#include "platform/procedures/procedures.h"
#include "platform/real/numeric.h"
#include "platform/real/real_literal.h"
#include "platform/runtime/checked_integer.h"

namespace som {
namespace {

TEST(Round, HalvesGoToTheEvenNeighbour) {
    struct Case {
        Real x;
        std::int32_t expected;
    } const cases[] = {
        {2.5_x, 2},   {3.5_x, 4},    {-2.5_x, -2},  {-1.5_x, -2}, {0.5_x, 0},
        {1.5_x, 2},   {-0.5_x, 0},   {0.49999999999999999999_x, 0},
        {2147483647.0_x, 2147483647}, {-2147483648.5_x, -2147483648},
        {299.5_x, 300}, {300.5_x, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(as_double(c.x));
        EXPECT_EQ(ROUND(c.x), c.expected);
    }
}

// Past the ends, each of these is a run-time error: tests/fault_test.cpp.
TEST(CheckedArithmetic, NarrowingKeepsTheEndsOfTheRange) {
    EXPECT_EQ(to_int16(-32768), -32768);
    EXPECT_EQ(to_int16(32767), 32767);
    EXPECT_EQ(to_uint16(65535), 65535);
    EXPECT_EQ(to_uint16(0), 0);
}

TEST(Random, IsTheUpperPartOfOneGeneratorDrawTimesN) {
    std::mt19937 a(12345), b(12345);
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t u = b();
        EXPECT_EQ(random_below(a, 601), static_cast<std::uint32_t>((u * 601) >> 32));
    }
}

TEST(Random, Of601YieldsEveryValueFrom0To600AndNothingElse) {
    std::mt19937 g(1);
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 100000; ++i) {
        const std::uint32_t v = random_below(g, 601);
        ASSERT_LT(v, 601u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 601u);
}

std::string digits22(Real x) {
    char text[64];
    std::snprintf(text, sizeof text, "%.21Le", printable_long_double(bits_of(x)));
    return text;
}

TEST(Schedule, DecrementsAreRoundedInExtendedPrecision) {
    const Real DALFA = (Schedule::ALFA0 - Schedule::ALFA1) / Schedule::ALFAN;
    const Real DSIGM = (Schedule::SIGM0 - Schedule::SIGM1) / Schedule::SIGMN;
    EXPECT_EQ(digits22(DALFA), "6.489000000000000000274e-06");
    EXPECT_EQ(digits22(DSIGM), "3.272727272727272727430e-04");
}

// The checks around the functions let through what is no fault: the largest e^x short of
// overflow, and the infinities that come from infinities. (An overflow of e^x, ln of x ≤ 0,
// sin or cos of an infinity are run-time errors: tests/fault_test.cpp.)
TEST(Functions, WhatIsNoFaultPassesSilently) {
    const Real infinity = REAL_INFINITY;
    EXPECT_EQ(EXP(11356.0_x), real_of(ExtendedBits{0x97AE01B5ED4A38FC, 0x7FFE}));  // e^11356, the largest whole power short of overflow
    EXPECT_EQ(EXP(infinity), infinity);
    EXPECT_EQ(EXP(-infinity), 0.0_x);
    EXPECT_EQ(EXP(-12000.0_x), 0.0_x);
    EXPECT_EQ(LN(infinity), infinity);
    EXPECT_FALSE(bits_of(LN(1.0_x)).sign());
    EXPECT_TRUE(bits_of(SIN(-0.0_x)).sign());
}

}  // namespace
}  // namespace som

// The constants a run may be given (engine/constants.h): each limit and one past it, the
// orderings on the rounded values, the palettes of the painting programs, and the reals
// rounded to nearest from their exact decimal, as the C library's strtold and MPFR round
// them on x86.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfloat>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/training.h"

namespace som {
namespace {

// The baseline every case starts from: the schedule's own values, a 10 by 10 grid, 500 steps, and
// the four reals as decimal text. The refusals below quote 0.065, 0.00011, 2.4 and 0.6 as the
// limits the orderings compare with, so changing a text here changes the expected messages.
Constants planeanim_constants() {
    return {Schedule::ALFA0, Schedule::ALFA1, Schedule::ALFAN, Schedule::SIGM0, Schedule::SIGM1,
            Schedule::SIGMN, 10, 10, 500, "0.065", "0.00011", "2.4", "0.6"};
}

// The sets given in order, then the check; the refusal or "".
std::string given(const std::vector<std::string>& sets, Colouring colouring = Colouring::none,
                  Constants* out = nullptr) {
    Constants c = planeanim_constants();
    // The comma operator sets both fields. A 40 by 1 chain lets the random_points cases meet its
    // rule that YNEUR is 1; the 205 limit on XNEUR is then the only bound in play.
    if (colouring == Colouring::random_points) c.XNEUR = 40, c.YNEUR = 1;  // chainanim's chain
    // Each set is applied to the same Constants in order. The first refusal returns at once, so
    // check_constants never judges a partly applied list: {"STEPS=+5"} ends here.
    for (const std::string& set : sets) {
        const std::string why = set_constant(c, set, colouring);
        if (!why.empty()) return why;
    }
    // Filled in before the final check, so `out` holds the values even when check_constants then
    // refuses them.
    if (out != nullptr) *out = c;
    // The orderings are judged once, on the final values. So {"SIGM0=0.5", "SIGM1=0.5"} passes,
    // though SIGM0=0.5 alone fails against the baseline SIGM1 of 0.6.
    return check_constants(c, colouring, "the program");
}

TEST(Constants, EachLimitHoldsAndOnePastItIsRefusedByName) {
    // Each row is the list of sets, the program's colouring, and the exact text of the refusal
    // expected.
    const struct Case {
        std::vector<std::string> sets;
        Colouring colouring;
        std::string refusal;  // "" where the set is allowed
    } cases[] = {
        {{"XNEUR=1", "YNEUR=1"}, Colouring::none, ""},
        {{"XNEUR=100", "YNEUR=100"}, Colouring::none, ""},
        {{"XNEUR=0"}, Colouring::none, "XNEUR wants a whole number from 1 to 100, not '0'"},
        {{"YNEUR=101"}, Colouring::none, "YNEUR wants a whole number from 1 to 100, not '101'"},
        {{"XNEUR=205"}, Colouring::random_points, ""},
        {{"XNEUR=206"}, Colouring::random_points, "XNEUR wants a whole number from 1 to 205, not '206'"},
        {{"YNEUR=2"}, Colouring::random_points, "YNEUR wants 1 for the program, a chain coloured link by link, not '2'"},
        {{"XNEUR=15", "YNEUR=17"}, Colouring::raster, ""},
        {{"XNEUR=16", "YNEUR=16"}, Colouring::raster,
         "XNEUR·YNEUR wants at most 255 for the program, a colour for each neuron's region, not 16·16 = 256"},
        {{"STEPS=1"}, Colouring::none, ""},
        {{"STEPS=1000000"}, Colouring::none, ""},
        {{"STEPS=1000001"}, Colouring::none, "STEPS wants a whole number from 1 to 1000000, not '1000001'"},
        {{"STEPS=+5"}, Colouring::none, "STEPS wants a whole number from 1 to 1000000, not '+5'"},
        {{"STEPS=99999999999999999999"}, Colouring::none,
         "STEPS wants a whole number from 1 to 1000000, not '99999999999999999999'"},
        {{"ALFAN=1000000000", "SIGMN=1"}, Colouring::none, ""},
        {{"SIGMN=1000000001"}, Colouring::none, "SIGMN wants a whole number from 1 to 1000000000, not '1000000001'"},
        {{"ALFAN=0"}, Colouring::none, "ALFAN wants a whole number from 1 to 1000000000, not '0'"},
        // The reals: above 0 and finite once rounded, plain decimals only.
        {{"ALFA0=1.18973149535723176502e4932"}, Colouring::none, ""},
        {{"ALFA0=1.18973149535723176509e4932"}, Colouring::none,
         "ALFA0 wants a decimal number above 0 that an extended real holds (at most about 1.19e4932), "
         "not '1.18973149535723176509e4932', which is beyond the largest"},
        {{"ALFA1=3.7e-4951", "SIGM1=1e-4000"}, Colouring::none, ""},
        {{"ALFA1=1.8e-4951"}, Colouring::none,
         "ALFA1 wants a decimal number above 0 that an extended real holds (at most about 1.19e4932), "
         "not '1.8e-4951', which rounds to 0"},
        {{"SIGM0=0"}, Colouring::none,
         "SIGM0 wants a decimal number above 0 that an extended real holds (at most about 1.19e4932), "
         "not '0', which rounds to 0"},
        {{"SIGM0=-2"}, Colouring::none,
         "SIGM0 wants a decimal number above 0 that an extended real holds (at most about 1.19e4932), not '-2'"},
        {{"SIGM0=inf"}, Colouring::none,
         "SIGM0 wants a decimal number above 0 that an extended real holds (at most about 1.19e4932), not 'inf'"},
        {{"SIGM0=1'0"}, Colouring::none,
         "SIGM0 wants a decimal number above 0 that an extended real holds (at most about 1.19e4932), not '1'0'"},
        {{"SIGM0=2.", "SIGM0=.5e+1", "SIGM0=+3E0"}, Colouring::none, ""},
        {{"SIGM0=" + std::string(801, '1')}, Colouring::none,
         "SIGM0 wants a decimal number above 0 that an extended real holds (at most about 1.19e4932) "
         "in at most 800 significant digits, not '" + std::string(801, '1') + "'"},
        // The orderings, on the rounded values, said of the one given.
        {{"SIGM0=0.5"}, Colouring::none, "SIGM0 wants a decimal number at least SIGM1 (0.6), not '0.5'; give SIGM1 too"},
        {{"SIGM1=2.5"}, Colouring::none, "SIGM1 wants a decimal number above 0 and at most SIGM0 (2.4), not '2.5'"},
        {{"SIGM0=0.5", "SIGM1=0.5"}, Colouring::none, ""},
        {{"ALFA1=0.065"}, Colouring::none, ""},
        {{"ALFA1=0.0650000000000000000001"}, Colouring::none, ""},  // rounds to 0.065's real
        {{"ALFA1=0.06500000000000000001"}, Colouring::none,
         "ALFA1 wants a decimal number above 0 and at most ALFA0 (0.065), not '0.06500000000000000001'"},
        {{"ALFA0=0.0001"}, Colouring::none, "ALFA0 wants a decimal number at least ALFA1 (0.00011), not '0.0001'; give ALFA1 too"},
        // Names: the nine, and the last given counts.
        {{"alfa0=1"}, Colouring::none,
         "--set knows ALFA0, ALFA1, ALFAN, SIGM0, SIGM1, SIGMN, XNEUR, YNEUR and STEPS, not 'alfa0'"},
        {{"STEPS"}, Colouring::none, "--set wants NAME=VALUE, not 'STEPS'"},
        {{"SIGM0=0.5", "SIGM0=3"}, Colouring::none, ""},
    };
    for (const Case& c : cases) {
        std::string sets;
        // Each set is cut to 60 characters in the trace label, so the 801-digit case does not
        // flood the failure output.
        for (const std::string& s : c.sets) sets += s.substr(0, 60) + " ";
        SCOPED_TRACE(sets);
        EXPECT_EQ(given(c.sets, c.colouring), c.refusal);
    }
}

TEST(Constants, TheLastOfANameCountsAndTheOthersStayTheProgramsOwn) {
    Constants c{};
    // STEPS is given twice and the later 9 must win. XNEUR changes, and every field not named must
    // keep planeanim_constants' value, as the next lines check.
    ASSERT_EQ(given({"STEPS=7", "XNEUR=3", "STEPS=9"}, Colouring::none, &c), "");
    EXPECT_EQ(c.STEPS, 9);
    EXPECT_EQ(c.XNEUR, 3);
    EXPECT_EQ(c.YNEUR, 10);
    // Compared as bits rather than with ==, so a real that rounds differently, even in its last
    // bit, shows as a failure with both patterns.
    EXPECT_EQ(bits_of(c.ALFA0), bits_of(Schedule::ALFA0));
    EXPECT_EQ(c.SIGMN, Schedule::SIGMN);
}

// The bits `text` rounds to at 64 significant bits and the extended range, by MPFR.
ExtendedBits mpfr_rounded(const std::string& text) {
    // Reproduces the x87 extended format in MPFR: 64 significant bits, and an exponent range where
    // 2^16384 overflows and values below 2^−16382 lose precision as subnormals do.
    mpfr_t x;
    mpfr_init2(x, 64);
    // MPFR's exponent range is global state, so it is saved here and restored before returning.
    // Other MPFR users in the process keep their range.
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(-16444);  // the smallest subnormal, 2^−16445, has exponent −16444 in MPFR's terms
    mpfr_set_emax(16384);
    // `t` says which way the conversion rounded. mpfr_subnormalize needs it to round a subnormal
    // result once rather than twice.
    const int t = mpfr_strtofr(x, text.c_str(), nullptr, 10, MPFR_RNDN);
    mpfr_subnormalize(x, t, MPFR_RNDN);
    // `x` already has extended precision and range, so this conversion is exact.
    const long double value = mpfr_get_ld(x, MPFR_RNDN);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    mpfr_clear(x);
    return constant_bits(value);
}

ExtendedBits converted(const std::string& text) {
    // Only set_constant runs, not check_constants. ALFA0 can therefore take any positive value,
    // even one below ALFA1, and the test sees the conversion alone.
    Constants c = planeanim_constants();
    EXPECT_EQ(set_constant(c, "ALFA0=" + text, Colouring::none), "") << text;
    return bits_of(c.ALFA0);
}

TEST(Constants, RealsAreTheirDecimalRoundedToNearestAsStrtoldAndMpfrRoundThem) {
    // Guards every comparison below: strtold and MPFR's 64-bit result only agree with the extended
    // format when long double has a 64-bit mantissa.
    static_assert(LDBL_MANT_DIG == 64, "compared with the x87's long double");
    std::vector<std::string> texts = {
        "0.065", "6.5e-2", "0.06500000000000000000001", "2.4", "0.6", "0.00011", "1", "3.6451995318824746025e-4951",
        "1.18973149535723176502e4932",
        // Halfway between the extended reals 1 and 1 + 2^−63, and either side of it.
        "1.000000000000000000054210108624275221700372640043497085571289062",
        "1.0000000000000000000542101086242752217003726400434970855712890625",
        "1.0000000000000000000542101086242752217003726400434970855712890626",
    };
    // Numbers of 17 to 30 digits near the ends of each binade the programs' constants use.
    std::mt19937_64 g(2024);
    // A fixed seed keeps the 20000 texts the same on every run.
    for (int i = 0; i < 20000; ++i) {
        // The leading digit is 1 to 9, so no number has a leading zero. After it come 16 to 29
        // more digits: 17 to 30 in all.
        std::string digits = std::to_string(1 + g() % 9);
        const int length = 16 + static_cast<int>(g() % 14);
        for (int k = 0; k < length; ++k) digits += static_cast<char>('0' + g() % 10);
        // The exponent ranges over −40 to 20. For example, a draw of 0 gives "d.ddd…e-40".
        const int exponent = static_cast<int>(g() % 61) - 40;
        texts.push_back(digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(exponent));
    }
    // Each text must convert to the same bits by set_constant, strtold and MPFR.
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const ExtendedBits bits = converted(text);
        EXPECT_EQ(bits, constant_bits(std::strtold(text.c_str(), nullptr)));
        EXPECT_EQ(bits, mpfr_rounded(text));
        // Stops at the first text that fails, so one rounding fault gives one report rather than
        // thousands.
        if (testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace som

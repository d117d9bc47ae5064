// Decimal constants: the project's exact conversion against the compiler's rounding of the
// same literals and against the C library's strtold, the _x literals' bits fixed at compile
// time, and the texts the conversion refuses.
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>

#include "support/reals.h"
#include "platform/real/real_literal.h"

#ifndef SOM_DECIMAL_TEXTS
// The random texts per kind in the strtold comparison. The build can define it lower to shorten
// the run.
#define SOM_DECIMAL_TEXTS 100000  // texts per kind; a sanitizer tree takes fewer
#endif

namespace som {
namespace {

using namespace literals;

// The engine's constants: each literal's bits, fixed at compile time, and in the x87 build
// the same as the compiler's own rounding of the literal to the x87 long double.
#define CONSTANT(literal, significand, sign_exponent)                                      \
    static_assert(constant_bits(literal##_x) == ExtendedBits{significand, sign_exponent}); \
    static_assert(constant_bits(literal##_x) == constant_bits(literal##L));
CONSTANT(0.065, 0x851EB851EB851EB8, 0x3FFB)
CONSTANT(0.00011, 0xE6AFCCE1C58255B0, 0x3FF1)
CONSTANT(2.4, 0x999999999999999A, 0x4000)
CONSTANT(0.6, 0x999999999999999A, 0x3FFE)
CONSTANT(0.001, 0x83126E978D4FDF3B, 0x3FF5)
CONSTANT(0.5, 0x8000000000000000, 0x3FFE)
CONSTANT(1.0, 0x8000000000000000, 0x3FFF)
CONSTANT(2.0, 0x8000000000000000, 0x4000)
CONSTANT(60.0, 0xF000000000000000, 0x4004)
CONSTANT(110.0, 0xDC00000000000000, 0x4005)
CONSTANT(130.0, 0x8200000000000000, 0x4006)
CONSTANT(300.0, 0x9600000000000000, 0x4007)
CONSTANT(600.0, 0x9600000000000000, 0x4008)
CONSTANT(1000.0, 0xFA00000000000000, 0x4008)
CONSTANT(3.141592653589793238462643383279502884, 0xC90FDAA22168C235, 0x4000)
#undef CONSTANT
static_assert(constant_bits(-1.0_x) == ExtendedBits{0x8000000000000000, 0xBFFF});

// Pairs a literal's text with the compiler's own rounding of that literal to long double.
struct Literal {
    const char* text;
    long double compiler;
};

// Stringizing and pasting L give, from one listed number, both its text and the compiler's value
// of it.
#define LITERAL(x) {#x, x##L},
const Literal literals[] = {
#include "support/decimal_literals.inc"
};
#undef LITERAL

// The negated text is checked against the negated value, so the sign is tested on every literal as
// well.
TEST(DecimalToExtended, RoundsEveryLiteralAsTheCompilerDoes) {
    for (const Literal& l : literals) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(decimal_to_extended(l.text), bits_of(l.compiler));
        EXPECT_EQ(decimal_to_extended(std::string("-") + l.text), bits_of(-l.compiler));
    }
}

// Builds a signed decimal with 1 to max_digits digits and a point before digit index `point`. When
// `point` equals `digits`, no point is written. An exponent in [min_power, max_power] follows,
// written with e or E. Example: 3 digits with point 1 gives something like "-4.07e12".
std::string random_text(std::mt19937_64& g, int max_digits, int min_power, int max_power) {
    const int digits = 1 + static_cast<int>(g() % static_cast<unsigned>(max_digits));
    std::string text = g() % 2 ? "-" : "";
    const int point = static_cast<int>(g() % static_cast<unsigned>(digits + 1));
    for (int i = 0; i < digits; ++i) {
        if (i == point) text += '.';
        text += static_cast<char>('0' + g() % 10);
    }
    const int power = min_power + static_cast<int>(g() % static_cast<unsigned>(max_power - min_power + 1));
    return text + (g() % 2 ? "e" : "E") + std::to_string(power);
}

// Each kind has its own seed (1, 2, 3), so a failure reproduces. The whole-range kind reaches
// exponents near the ends of the x87 range, where results underflow or overflow.
TEST(DecimalToExtended, RoundsEveryTextAsStrtoldDoes) {
    const struct {
        const char* name;
        int max_digits, min_power, max_power, count;
    } kinds[] = {
        {"short", 21, -30, 30, SOM_DECIMAL_TEXTS},
        {"long", 60, -40, 40, SOM_DECIMAL_TEXTS},
        {"whole range", 25, -4975, 4950, SOM_DECIMAL_TEXTS / 10},
    };
    std::uint64_t seed = 1;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::mt19937_64 g(seed++);
        int mismatches = 0;
        for (int i = 0; i < kind.count; ++i) {
            const std::string text = random_text(g, kind.max_digits, kind.min_power, kind.max_power);
            errno = 0;
            const long double expected = std::strtold(text.c_str(), nullptr);
            // strtold also sets ERANGE on underflow, but then the result is small. Only a
            // magnitude above 1 marks overflow, and those are exactly the texts
            // decimal_to_extended must refuse by throwing.
            const bool overflows = errno == ERANGE && fabsl(expected) > 1;
            bool agrees = false;
            try {
                agrees = decimal_to_extended(text) == bits_of(expected) && !overflows;
            } catch (const std::invalid_argument&) {
                agrees = overflows;
            }
            // Only the first five disagreeing texts are reported, so one fault does not flood the
            // output. The count still covers them all.
            if (!agrees && ++mismatches <= 5) ADD_FAILURE() << text;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Forms accepted: ' as a digit separator, in the exponent too; a point with no digits on one side;
// a leading + sign; leading and trailing zeros. Exponents far below the range round to a zero that
// keeps its sign.
TEST(DecimalToExtended, ReadsTheFormsOfALiteral) {
    const struct {
        const char* text;
        long double value;
    } cases[] = {
        {"1'000.5", 1000.5L}, {".5", 0.5L},     {"5.", 5.0L},         {"+2.5", 2.5L},       {"0", 0.0L},
        {"-0.0", -0.0L},      {"1E3", 1000.0L}, {"2.5e-1'0", 2.5e-10L}, {"000123.4500", 123.45L},
        {"1e-5000", 0.0L},    {"-1e-99999999", -0.0L},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decimal_to_extended(c.text), bits_of(c.value));
    }
}

// Refused forms include values whose magnitude exceeds the largest finite extended value. 801
// fractional digits are refused, while 800 followed by four zeros are read, so trailing zeros do
// not count toward that limit.
TEST(DecimalToExtended, RefusesOtherTextAndValuesBeyondTheLargest) {
    const char* const cases[] = {
        "", ".", "-", "e5", "1e", "1e+", "0x1p3", "1.0f", "1.0L", "--1", "1..2", "1'", "'1", "1''0",
        "1e4933", "1.2e4932", "1e99999999",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decimal_to_extended(text), std::invalid_argument);
    }
    EXPECT_THROW(decimal_to_extended("0." + std::string(801, '1')), std::invalid_argument);
    EXPECT_NO_THROW(decimal_to_extended("0." + std::string(800, '1') + "0000"));
}

}  // namespace
}  // namespace som

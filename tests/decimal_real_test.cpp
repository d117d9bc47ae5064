// 80-bit reals as decimal text and back: the digits from the bits agree with the C
// library's correctly rounded %.20Le on this x86 host, read back with strtold to the same
// bits, and the %La text of a real parses to its bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "platform/real/real_literal.h"
#include "engine/weights_text.h"
#include "somrun/decimal_real.h"
#include "tests/support/reals.h"

namespace som {
namespace {

std::string printf_text(const char* format, long double x) {
    char text[128];
    std::snprintf(text, sizeof text, format, x);
    return text;
}

// Hand-picked reals where rounding, carries and the ends of the range matter, then
// random bits of every exponent a weight or a schedule value could have and more.
std::vector<long double> sample_reals() {
    std::vector<long double> reals = {
        0.0L, -0.0L, 1.0L, -1.0L, 0.1L, 300.0L, -300.0L, 0.5L, 2.4L, 0.065L, 0.00011L,
        9.999999999999999999995e20L,  // rounds up to a new power of ten
        1e-20L, 123456789012345678901.0L, x87_of(bits_of(PI)),
        std::numeric_limits<long double>::max(), std::numeric_limits<long double>::min(),
        std::numeric_limits<long double>::denorm_min(), std::numeric_limits<long double>::lowest(),
        std::nextafter(1.0L, 2.0L), std::nextafter(1.0L, 0.0L),
    };
    std::mt19937_64 g(20261212);
    for (int i = 0; i < 20000; ++i) {
        ExtendedBits b;
        b.significand = g() | (std::uint64_t{1} << 63);
        const int spread = i % 4 == 0 ? 32766 : 200;  // most near 1, some anywhere
        const int exponent = i % 4 == 0 ? 1 + static_cast<int>(g() % 32766)
                                        : ExtendedBits::bias - spread / 2 + static_cast<int>(g() % spread);
        b.sign_exponent = static_cast<std::uint16_t>(exponent | (g() % 2 ? 0x8000 : 0));
        reals.push_back(x87_of(b));
    }
    return reals;
}

TEST(DecimalReal, DigitsAreTheCorrectlyRoundedOnesAndReadBackExactly) {
    for (const long double x : sample_reals()) {
        const std::string text = decimal_text(bits_of(x));
        SCOPED_TRACE(printf_text("%La", x));
        EXPECT_EQ(text, printf_text("%.20Le", x));
        EXPECT_EQ(bits_of(std::strtold(text.c_str(), nullptr)), bits_of(x)) << text;
    }
}

TEST(DecimalReal, InfinitiesAndNaN) {
    const long double inf = std::numeric_limits<long double>::infinity();
    EXPECT_EQ(decimal_text(bits_of(inf)), "inf");
    EXPECT_EQ(decimal_text(bits_of(-inf)), "-inf");
    EXPECT_EQ(decimal_text(bits_of(std::numeric_limits<long double>::quiet_NaN())), "nan");
}

TEST(DecimalReal, HexadecimalTextParsesToItsBits) {
    for (const long double x : sample_reals()) {
        const std::string text = printf_text("%La", x);
        SCOPED_TRACE(text);
        const auto bits = parse_hex_real(text);
        ASSERT_TRUE(bits.has_value());
        EXPECT_EQ(*bits, bits_of(x));
    }
    struct Case {
        const char* text;
        bool valid;
    } const cases[] = {
        {"0x1p+0", true},  {"-0x1.8p-1", true}, {"0x", false},         {"1.5", false},
        {"0x1p", false},   {"0x1.2.3p+0", false}, {"0x1p+99999", false}, {"0x1ffffffffffffffffp+0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_hex_real(c.text).has_value(), c.valid);
    }
}

TEST(DecimalReal, AWeightsFileKeepsItsIndicesAndWritesItsWeightsInDecimal) {
    const Real W1[] = {0.5_x, 1}, W2[] = {-200.0_x, 2};
    const LatticeView view{1, 2, 2, W1, W2, nullptr};
    EXPECT_EQ(weights_text(view, decimal_text),
              "1 1 5.00000000000000000000e-01 -2.00000000000000000000e+02\n"
              "1 2 1.00000000000000000000e+00 2.00000000000000000000e+00\n");
    EXPECT_EQ(weights_text(view), "1 1 0x8p-4 -0xc.8p+4\n1 2 0x8p-3 0x8p-2\n");
}

}  // namespace
}  // namespace som

// The hexadecimal text of extended reals: the same characters as the C library's %La for
// the x87 long double, on named values and on millions of encodings of every kind.
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "support/reals.h"
#include "platform/real/extended_text.h"
#include "platform/real/real.h"

#ifndef SOM_EXTENDED_TEXT_VALUES
// Five kinds are drawn, so the default compares 2.5 million encodings; a build that defines
// SOM_EXTENDED_TEXT_VALUES first takes that many instead.
#define SOM_EXTENDED_TEXT_VALUES 500000  // encodings per kind; a sanitizer tree takes fewer
#endif

namespace som {
namespace {

using u64 = std::uint64_t;
constexpr u64 integer_bit = 1ull << 63;

// The leading hex digit holds the top four significand bits, so the power is the unbiased exponent
// minus 3: 1, field 0x3FFF, prints 0x8p-3, and 8, field 0x4002, prints 0x8p+0. Zero prints p+0 and
// subnormals p-16385.
TEST(HexText, NamedValues) {
    const struct {
        const char* what;
        ExtendedBits bits;
        const char* text;
    } cases[] = {
        {"π", {0xC90FDAA22168C235ull, 0x4000}, "0xc.90fdaa22168c235p-2"},
        {"−300", {0x9600000000000000ull, 0xC007}, "-0x9.6p+5"},
        {"1", {integer_bit, 0x3FFF}, "0x8p-3"},
        {"8", {integer_bit, 0x4002}, "0x8p+0"},
        {"16", {integer_bit, 0x4003}, "0x8p+1"},
        {"+0", {0, 0}, "0x0p+0"},
        {"−0", {0, 0x8000}, "-0x0p+0"},
        {"smallest subnormal", {1, 0}, "0x0.000000000000001p-16385"},
        {"a subnormal", {0x00F0000000000000ull, 0}, "0x0.0fp-16385"},
        {"largest subnormal", {~integer_bit, 0x8000}, "-0x7.fffffffffffffffp-16385"},
        {"smallest normal", {integer_bit, 1}, "0x8p-16385"},
        {"largest", {~0ull, 0x7FFE}, "0xf.fffffffffffffffp+16380"},
        {"∞", {integer_bit, 0x7FFF}, "inf"},
        {"−∞", {integer_bit, 0xFFFF}, "-inf"},
        {"real indefinite", {0xC000000000000000ull, 0xFFFF}, "-nan"},
        {"signalling NaN", {integer_bit | 1, 0x7FFF}, "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hex_text(c.bits), c.text);
    }
}

// The integer bit is made to follow the exponent field, clear where the field is zero and set
// elsewhere, so every draw is a zero, subnormal, normal, infinity or NaN, never an encoding with a
// mismatched integer bit.
ExtendedBits canonical(u64 significand, std::uint16_t sign_exponent) {
    if ((sign_exponent & 0x7FFF) == 0) significand &= ~integer_bit;
    else significand |= integer_bit;
    return {significand, sign_exponent};
}

// The C library's text for a negative NaN: "-nan" (glibc), or "nan" where the library
// leaves a NaN's sign unsaid (mingw-w64's, on Windows), which the text then is held to
// without its sign.
bool library_says_nan_signs() {
    char text[16];
    // A quiet NaN, top two significand bits set, is negated so that its sign bit is on; only the
    // first character of the library's text is read.
    std::snprintf(text, sizeof text, "%La", -x87_of({integer_bit | (integer_bit >> 1), 0x7FFF}));
    return text[0] == '-';
}

TEST(HexText, IsTheCLibrarysOnEveryKindOfEncoding) {
    const bool nan_signs = library_says_nan_signs();
    const struct {
        const char* name;
        ExtendedBits (*draw)(std::mt19937_64&);
    } kinds[] = {
        {"random encodings", [](std::mt19937_64& g) { return canonical(g(), static_cast<std::uint16_t>(g())); }},
        {"short significands",  // trailing zero digits
         [](std::mt19937_64& g) { return canonical(g() << (g() % 64), static_cast<std::uint16_t>(g())); }},
        {"subnormals", [](std::mt19937_64& g) {
             // Shifting right by up to 63 bits puts the leading one anywhere, and with the field
             // zero canonical clears bit 63, so each draw is a subnormal or a signed zero.
             return canonical(g() >> (g() % 64), static_cast<std::uint16_t>(g() & 0x8000));
         }},
        {"small powers", [](std::mt19937_64& g) {
             // Powers -20 to 19 keep the size between 2^-20 and 2^20, where the printed exponent
             // stays short and the left shift leaves trailing zero digits to be dropped.
             const int power = static_cast<int>(g() % 40) - 20;
             return canonical(g() << (g() % 64), static_cast<std::uint16_t>((g() & 0x8000) | (ExtendedBits::bias + power)));
         }},
        {"infinities and NaNs", [](std::mt19937_64& g) {
             // One draw in three has a zero significand, which canonical turns into the integer
             // bit alone, an infinity; the others are almost all NaNs.
             return canonical(g() % 3 == 0 ? 0 : g(), static_cast<std::uint16_t>(g() | 0x7FFF));
         }},
    };
    std::uint64_t seed = 1;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::mt19937_64 g(seed++);
        int mismatches = 0;
        for (int i = 0; i < SOM_EXTENDED_TEXT_VALUES; ++i) {
            const ExtendedBits b = kind.draw(g);
            char expected[64];
            std::snprintf(expected, sizeof expected, "%La", x87_of(b));
            char text[hex_text_size];
            int length = format_hex(text, b);
            // Where the library leaves a NaN's sign unsaid, the sign is dropped here, length
            // included, before the comparison.
            if (!nan_signs && std::string(text) == "-nan") length = std::snprintf(text, sizeof text, "nan");
            if (std::string(text) != expected || length != static_cast<int>(std::string(expected).size())) {
                // Only the first five mismatches of a kind are printed; all of them are still
                // counted for the check below.
                if (++mismatches <= 5)
                    ADD_FAILURE() << std::hex << b.sign_exponent << ":" << b.significand << " gives " << text
                                  << ", %La " << expected;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
}  // namespace som

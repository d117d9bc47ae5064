// An extended real as hexadecimal text, exactly as the C library's %La prints the x87
// long double: the whole 64-bit significand, its top four bits before the point and the
// rest without trailing zeros, then the power of two ("0xc.90fdaa22168c235p-2",
// "-0x9.6p+5", "0x0p+0", "0x0.000000000000001p-16385"); "inf", "-inf", "nan", "-nan".
// Pure, on the bits alone, so that a processor without the x87 format writes the same
// weights. Never fails.
#pragma once

#include <string>

#include "platform/real/extended_bits.h"

namespace som {

// The longest text ("-0xf.fffffffffffffffp-16385") and its terminating zero fit.
inline constexpr int hex_text_size = 32;

// Writes the text and a terminating zero into `out`; returns the text's length.
constexpr int format_hex(char* out, ExtendedBits b) {
    int at = 0;
    if (b.sign()) out[at++] = '-';
    const auto put = [&](const char* text) {
        while (*text != '\0') out[at++] = *text++;
    };
    if (b.exponent() == ExtendedBits::max_exponent) {
        put((b.significand << 1) == 0 ? "inf" : "nan");
        out[at] = '\0';
        return at;
    }
    constexpr char digits[] = "0123456789abcdef";
    put("0x");
    out[at++] = digits[b.significand >> 60];
    std::uint64_t rest = b.significand << 4;  // 15 digits after the point
    if (rest != 0) {
        out[at++] = '.';
        for (; rest != 0; rest <<= 4) out[at++] = digits[rest >> 60];
    }
    // The leading digit holds the value's top four bits: the power is 3 less than the
    // exponent's. A subnormal has exponent 0 and the scale of exponent 1; zero prints p+0.
    int power = 0;
    if (b.significand != 0) power = (b.exponent() == 0 ? 1 : b.exponent()) - ExtendedBits::bias - 3;
    out[at++] = 'p';
    out[at++] = power < 0 ? '-' : '+';
    const int magnitude = power < 0 ? -power : power;
    char reversed[8];
    int n = 0;
    for (int m = magnitude; n == 0 || m != 0; m /= 10) reversed[n++] = static_cast<char>('0' + m % 10);
    while (n > 0) out[at++] = reversed[--n];
    out[at] = '\0';
    return at;
}

inline std::string hex_text(ExtendedBits b) {
    char text[hex_text_size];
    return std::string(text, static_cast<std::size_t>(format_hex(text, b)));
}

}  // namespace som

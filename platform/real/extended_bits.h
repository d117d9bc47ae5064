// An 80-bit extended real as its bits, in the x87 layout: the sign and the 15-bit biased
// exponent (bias 16383) in 16 bits, and the 64-bit significand with its integer bit
// explicit. This is what the project's own mathematics and its software real work on,
// so that both give the same bits whatever arithmetic the processor has.
//
//   value = (−1)^sign · significand · 2^(exponent − 16383 − 63)     exponent 1 … 32766
//   exponent 0: zero or a subnormal (the same formula with exponent 1)
//   exponent 32767: an infinity (significand 2⁶³) or a NaN
#pragma once

#include <cstdint>

namespace som {

struct ExtendedBits {
    std::uint64_t significand = 0;
    std::uint16_t sign_exponent = 0;

    static constexpr int bias = 16383;
    static constexpr std::uint16_t max_exponent = 0x7FFF;

    constexpr bool sign() const { return (sign_exponent & 0x8000) != 0; }
    constexpr int exponent() const { return sign_exponent & 0x7FFF; }

    friend constexpr bool operator==(const ExtendedBits&, const ExtendedBits&) = default;
};

// The classes of an extended real. An encoding with the top exponent is an infinity only
// with the significand 2⁶³; any other there is a NaN (the x87 refuses the rest as it
// refuses a NaN).
constexpr bool is_nan(ExtendedBits x) {
    return x.exponent() == ExtendedBits::max_exponent && x.significand != (1ull << 63);
}
constexpr bool is_infinite(ExtendedBits x) {
    return x.exponent() == ExtendedBits::max_exponent && x.significand == (1ull << 63);
}
constexpr bool is_zero(ExtendedBits x) { return x.exponent() == 0 && x.significand == 0; }

}  // namespace som

// Real constants written in decimal, with the same bits whatever Real is (the x87 long
// double or the software real), fixed at compile time by the project's own exact
// conversion rather than by the compiler's:
//
//     using namespace som::literals;
//     constexpr Real ALFA0 = 0.065_x;
//     static_assert(constant_bits(ALFA0) == ExtendedBits{0x851EB851EB851EB8, 0x3FFB});
//
// A literal the conversion refuses (too many digits, beyond the largest finite value) does
// not compile.
#pragma once

#include <bit>
#include <cfloat>
#include <type_traits>

#include "platform/real/extended_decimal.h"
#include "platform/real/real.h"
#include "platform/real/soft_real.h"

namespace som {

namespace literal_detail {
// The x87 long double as it lies in memory on x86-64: significand, sign and exponent, six
// bytes of padding.
struct LongDoubleImage {
    std::uint64_t significand;
    std::uint16_t sign_exponent;
    unsigned char padding[6];
};
}  // namespace literal_detail

// A real of type R with the given bits, in a constant expression too.
template <class R>
constexpr R real_from_bits(ExtendedBits b) {
    if constexpr (std::is_same_v<R, long double>) {
        static_assert(sizeof(long double) == sizeof(literal_detail::LongDoubleImage));
        return __builtin_bit_cast(long double, literal_detail::LongDoubleImage{b.significand, b.sign_exponent, {}});
    } else {
        return R::from_bits(b);
    }
}

// The bits of a real, in a constant expression too.
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
constexpr ExtendedBits constant_bits(long double x) {
    const auto image = __builtin_bit_cast(literal_detail::LongDoubleImage, x);
    return {image.significand, image.sign_exponent};
}
#endif
constexpr ExtendedBits constant_bits(SoftReal x) { return x.bits(); }

namespace literals {

// The value of the literal spelled `Digits`, worked out once, at compile time: a variable
// is initialized as a constant wherever the literal stands, in templates too (where some
// compilers leave a consteval call to run).
template <char... Digits>
struct LiteralText {
    static constexpr char text[] = {Digits...};
};
template <char... Digits>
inline constexpr Real literal_value = real_from_bits<Real>(
    decimal_to_extended(std::string_view{LiteralText<Digits...>::text, sizeof...(Digits)}));

// 0.065_x: the decimal literal rounded to the nearest Real (an exact half to even).
template <char... Digits>
constexpr Real operator""_x() {
    return literal_value<Digits...>;
}

}  // namespace literals

// The literals in every part of the suite.
using namespace literals;

inline constexpr Real PI = 3.141592653589793238462643383279502884_x;
static_assert(constant_bits(PI) == ExtendedBits{0xC90FDAA22168C235, 0x4000});

// +∞, which no distance is below.
inline constexpr Real REAL_INFINITY = real_from_bits<Real>({1ull << 63, ExtendedBits::max_exponent});
}  // namespace som

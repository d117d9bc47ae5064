// Decimal text to the nearest extended real (an exact half to the even neighbour), in a
// constant expression or at run time, with exact integer arithmetic: the same bits on
// every processor and in every compiler.
//
//   decimal_to_extended("0.065"), ("-1.0"), ("2.4e-3"), ("1'000.5")
//
// The text is what a C++ decimal floating literal holds before its suffix: an optional
// sign, digits with an optional point and digit separators, an optional exponent. Text of
// another form, more than 800 significant digits, or a value that rounds beyond the
// largest finite one throws std::invalid_argument (in a constant expression: a compile
// error). A value below half the smallest subnormal is a zero of its sign.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "platform/real/extended_bits.h"
#include "platform/real/soft_real.h"

namespace som {
namespace decimal_detail {

using u64 = std::uint64_t;
using soft_real_detail::u128;

constexpr int max_digits = 800;
// Beyond these powers of ten a value certainly overflows, or certainly rounds to 0.
constexpr int overflow_power = 4933;     // 10^4933 > the largest finite ≈ 1.19·10^4932
constexpr int underflow_power = -4952;   // 10^−4952 < half the smallest subnormal ≈ 1.82·10^−4951

// A natural number in 32-bit limbs, least significant first, large enough for
// 10^(4951 + max_digits) shifted by 68 bits.
class Natural {
public:
    static constexpr int capacity = 608;

    constexpr explicit Natural(u64 v = 0) {
        for (; v != 0; v >>= 32) limb_[size_++] = static_cast<std::uint32_t>(v);
    }

    constexpr bool is_zero() const { return size_ == 0; }

    // this · m + add
    constexpr void multiply_add(std::uint32_t m, std::uint32_t add) {
        u64 carry = add;
        for (int i = 0; i < size_; ++i) {
            carry += static_cast<u64>(limb_[i]) * m;
            limb_[i] = static_cast<std::uint32_t>(carry);
            carry >>= 32;
        }
        if (carry != 0) push(static_cast<std::uint32_t>(carry));
    }

    constexpr void shift_left(int bits) {
        if (size_ == 0 || bits == 0) return;
        const int limbs = bits / 32, within = bits % 32;
        const int old = size_;
        if (old + limbs + 1 > capacity) throw std::invalid_argument("decimal number too large");
        limb_[old + limbs] = 0;
        for (int i = old - 1; i >= 0; --i) {
            const u64 v = static_cast<u64>(limb_[i]) << within;
            limb_[i + limbs + 1] |= static_cast<std::uint32_t>(v >> 32);
            limb_[i + limbs] = static_cast<std::uint32_t>(v);
        }
        for (int i = 0; i < limbs; ++i) limb_[i] = 0;
        size_ = old + limbs + 1;
        trim();
    }

    constexpr void shift_right_one() {
        for (int i = 0; i < size_; ++i) {
            limb_[i] >>= 1;
            if (i + 1 < size_) limb_[i] |= limb_[i + 1] << 31;
        }
        trim();
    }

    constexpr int bit_length() const {
        if (size_ == 0) return 0;
        int bits = 32 * (size_ - 1);
        for (std::uint32_t top = limb_[size_ - 1]; top != 0; top >>= 1) ++bits;
        return bits;
    }

    constexpr bool bit(int i) const { return i >= 0 && i / 32 < size_ && ((limb_[i / 32] >> (i % 32)) & 1) != 0; }

    // The `count` (≤ 64) bits from bit `lowest` up, as a number; bits below 0 read as 0.
    constexpr u64 bits(int lowest, int count) const {
        u64 v = 0;
        for (int i = lowest + count - 1; i >= lowest; --i) v = (v << 1) | (bit(i) ? 1 : 0);
        return v;
    }

    constexpr bool any_below(int position) const {
        for (int i = 0; i < size_ && 32 * i < position; ++i) {
            const int above = position - 32 * i;  // bits of this limb below `position`
            const std::uint32_t mask = above >= 32 ? ~0u : (1u << above) - 1;
            if ((limb_[i] & mask) != 0) return true;
        }
        return false;
    }

    friend constexpr bool operator>=(const Natural& a, const Natural& b) {
        if (a.size_ != b.size_) return a.size_ > b.size_;
        for (int i = a.size_ - 1; i >= 0; --i)
            if (a.limb_[i] != b.limb_[i]) return a.limb_[i] > b.limb_[i];
        return true;
    }

    // this − b, for this ≥ b
    constexpr void subtract(const Natural& b) {
        std::int64_t borrow = 0;
        for (int i = 0; i < size_; ++i) {
            std::int64_t d = static_cast<std::int64_t>(limb_[i]) - borrow - (i < b.size_ ? b.limb_[i] : 0);
            borrow = d < 0 ? 1 : 0;
            if (d < 0) d += std::int64_t{1} << 32;
            limb_[i] = static_cast<std::uint32_t>(d);
        }
        trim();
    }

private:
    constexpr void push(std::uint32_t v) {
        if (size_ == capacity) throw std::invalid_argument("decimal number too large");
        limb_[size_++] = v;
    }
    constexpr void trim() {
        while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
    }

    std::array<std::uint32_t, capacity> limb_{};
    int size_ = 0;
};

constexpr void multiply_by_power_of_ten(Natural& n, int power) {
    for (; power >= 9; power -= 9) n.multiply_add(1000000000u, 0);
    for (; power > 0; --power) n.multiply_add(10u, 0);
}

// The value of the text: ±digits · 10^exponent, the digits without leading or trailing
// zeros.
struct Decimal {
    bool negative = false;
    std::array<char, max_digits> digits{};
    int count = 0;
    int exponent = 0;
};

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr Decimal parse(std::string_view text) {
    Decimal d;
    std::size_t at = 0;
    const auto bad = [] { throw std::invalid_argument("not a decimal number"); };
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) d.negative = text[at++] == '-';
    bool any_digit = false, point = false;
    int trailing_zeros = 0;  // zeros after the last nonzero digit, not yet in `digits`
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\'' && any_digit && at + 1 < text.size() && is_digit(text[at + 1])) continue;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!is_digit(c)) break;
        any_digit = true;
        if (point) --d.exponent;
        if (c == '0') {
            if (d.count > 0) ++trailing_zeros;
            continue;
        }
        if (d.count + trailing_zeros + 1 > max_digits) throw std::invalid_argument("too many digits");
        for (; trailing_zeros > 0; --trailing_zeros) d.digits[d.count++] = '0';
        d.digits[d.count++] = c;
    }
    if (!any_digit) bad();
    d.exponent += trailing_zeros;
    if (at < text.size()) {
        if (text[at] != 'e' && text[at] != 'E') bad();
        ++at;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
        if (at == text.size()) bad();
        int e = 0;
        for (; at < text.size(); ++at) {
            if (text[at] == '\'' && at + 1 < text.size() && is_digit(text[at + 1])) continue;
            if (!is_digit(text[at])) bad();
            if (e < 1000000) e = e * 10 + (text[at] - '0');  // far past either end already
        }
        d.exponent += negative ? -e : e;
    }
    return d;
}

}  // namespace decimal_detail

constexpr ExtendedBits decimal_to_extended(std::string_view text) {
    using namespace decimal_detail;
    const Decimal d = parse(text);
    if (d.count == 0 || d.count + d.exponent <= underflow_power) return soft_real_detail::zero(d.negative);
    if (d.count - 1 + d.exponent >= overflow_power) throw std::invalid_argument("beyond the largest extended real");

    Natural m;
    for (int i = 0; i < d.count; ++i) m.multiply_add(10u, static_cast<std::uint32_t>(d.digits[i] - '0'));

    // The value as (significand + rest / 2^64) · 2^(exponent − bias − 63), rest's low bit
    // set for anything below it.
    int exponent = 0;
    u64 significand = 0, rest = 0;
    if (d.exponent >= 0) {
        multiply_by_power_of_ten(m, d.exponent);
        const int length = m.bit_length();
        significand = m.bits(length - 64, 64);
        rest = m.bits(length - 128, 64) | (m.any_below(length - 128) ? 1 : 0);
        exponent = ExtendedBits::bias + length - 1;
    } else {
        // m / 10^−exponent: scaled by 2^s so that the quotient has 66 or 67 bits, then
        // long division one bit at a time.
        Natural divisor(1);
        multiply_by_power_of_ten(divisor, -d.exponent);
        const int s = divisor.bit_length() - m.bit_length() + 66;
        if (s >= 0) m.shift_left(s);
        else divisor.shift_left(-s);
        divisor.shift_left(67);
        u128 q = 0;
        for (int i = 0; i <= 67; ++i) {
            q <<= 1;
            if (m >= divisor) {
                m.subtract(divisor);
                q |= 1;
            }
            divisor.shift_right_one();
        }
        const int length = 128 - soft_real_detail::leading_zeros(q);
        const int extra = length - 64;  // 2 or 3 bits below the significand
        significand = static_cast<u64>(q >> extra);
        rest = (static_cast<u64>(q) << (64 - extra)) | (m.is_zero() ? 0 : 1);
        exponent = ExtendedBits::bias + length - 1 - s;
    }
    const auto r = soft_real_detail::round_pack<soft_real_detail::Tie::to_even>(d.negative, exponent, significand, rest);
    if (r.faults != 0) throw std::invalid_argument("beyond the largest extended real");
    return r.bits();
}

}  // namespace som

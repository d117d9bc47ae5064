/*
 * Converts between an 80-bit real's bits and text using integers only. decimal_text expands the
 * value into an exact decimal integer in Whole, a base-10⁹ number, and rounds its digit string to
 * 21 places. parse_hex_real reads %La-style hex into a 64-bit mantissa and a binary exponent,
 * normalises it, and refuses values that would need rounding or are too large.
 */
#include "somrun/decimal_real.h"

#include <cstdint>
#include <vector>

namespace som {
namespace {

// A whole number in base 10⁹, least significant limb first.
class Whole {
public:
    // The do loop stores a limb even for zero, so limbs_ is never empty and digits() can read
    // back().
    explicit Whole(std::uint64_t value) {
        do {
            limbs_.push_back(static_cast<std::uint32_t>(value % base));
            value /= base;
        } while (value != 0);
    }

    // × factor, factor below 2³².
    void times(std::uint32_t factor) {
        // Each product stays below 10⁹ · 2³², which fits in 64 bits; the carry left after the top
        // limb becomes new limbs.
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product % base);
            carry = product / base;
        }
        while (carry != 0) {
            limbs_.push_back(static_cast<std::uint32_t>(carry % base));
            carry /= base;
        }
    }

    // × a^n, a small enough that a^chunk stays below 2³².
    void times_power(std::uint32_t a, int n, int chunk) {
        // Multiplying by a^chunk at a time cuts the number of passes; 2³¹ and 5¹³ = 1220703125
        // both stay below 2³².
        std::uint32_t a_chunk = 1;
        for (int i = 0; i < chunk; ++i) a_chunk *= a;
        for (; n >= chunk; n -= chunk) times(a_chunk);
        for (; n > 0; --n) times(a);
    }

    std::string digits() const {
        std::string text = std::to_string(limbs_.back());
        for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
            const std::string limb = std::to_string(limbs_[i]);
            text += std::string(9 - limb.size(), '0') + limb;
        }
        return text;
    }

private:
    static constexpr std::uint64_t base = 1000000000;
    std::vector<std::uint32_t> limbs_;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string decimal_text(ExtendedBits x) {
    const std::string sign = x.sign() ? "-" : "";
    // At the top exponent only the bits below the explicit integer bit decide between infinity and
    // NaN; NaN gets no sign.
    if (x.exponent() == ExtendedBits::max_exponent)
        return (x.significand << 1) == 0 ? sign + "inf" : "nan";
    if (x.significand == 0) return sign + "0." + std::string(decimal_digits - 1, '0') + "e+00";

    // x = significand · 2^q exactly; for q < 0 that is significand · 5^−q · 10^q.
    const int q = (x.exponent() == 0 ? 1 : x.exponent()) - ExtendedBits::bias - 63;
    // Example: 1.0 has significand 2⁶³ and q = −63, so whole is 2⁶³·5⁶³ = 10⁶³, which has 64
    // digits, and the exponent is 64 − 1 − 63 = 0.
    Whole whole(x.significand);
    if (q >= 0) whole.times_power(2, q, 31);
    else whole.times_power(5, -q, 13);
    std::string digits = whole.digits();
    int exponent = static_cast<int>(digits.size()) - 1 + (q < 0 ? q : 0);

    // Rounded to nearest, ties to even.
    if (digits.size() > decimal_digits) {
        // Only an exact 5 followed by zeros is a tie; then the parity of the last kept digit picks
        // the even neighbour.
        const char first_dropped = digits[decimal_digits];
        const bool rest_zero = digits.find_first_not_of('0', decimal_digits + 1) == std::string::npos;
        const bool last_odd = (digits[decimal_digits - 1] - '0') % 2 != 0;
        const bool up = first_dropped > '5' || (first_dropped == '5' && (!rest_zero || last_odd));
        digits.resize(decimal_digits);
        if (up) {
            int i = decimal_digits - 1;
            for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i) digits[static_cast<std::size_t>(i)] = '0';
            if (i >= 0) {
                ++digits[static_cast<std::size_t>(i)];
            } else {
                digits.insert(digits.begin(), '1');  // 99…9 became 100…0
                digits.pop_back();
                ++exponent;
            }
        }
    }
    digits.resize(decimal_digits, '0');

    const std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
    return sign + digits[0] + "." + digits.substr(1) + "e" + (exponent < 0 ? "-" : "+") +
           (magnitude.size() < 2 ? "0" : "") + magnitude;
}

std::optional<ExtendedBits> parse_hex_real(std::string_view text) {
    ExtendedBits x;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        if (text[0] == '-') x.sign_exponent = 0x8000;
        text.remove_prefix(1);
    }
    if (!text.starts_with("0x") && !text.starts_with("0X")) return std::nullopt;
    text.remove_prefix(2);

    // The digits as a whole number (at most 64 significant bits) and where the point is.
    std::uint64_t mantissa = 0;
    int shift = 0;  // value = mantissa · 2^(shift + p)
    bool any_digit = false, point = false;
    // Each digit after the point lowers shift by four, so "0x1.8" gives mantissa 0x18 and shift
    // −4; a second point ends the loop.
    for (; !text.empty() && (hex_value(text[0]) >= 0 || (text[0] == '.' && !point)); text.remove_prefix(1)) {
        if (text[0] == '.') {
            point = true;
            continue;
        }
        any_digit = true;
        // Leading zeros leave mantissa zero and cost nothing; a seventeenth significant digit
        // would push bits out of 64.
        if ((mantissa >> 60) != 0) return std::nullopt;  // more than %La writes
        mantissa = (mantissa << 4) | static_cast<std::uint64_t>(hex_value(text[0]));
        if (point) shift -= 4;
    }
    // Requiring two characters after the digits, the p and one more, keeps the reads of text[0]
    // below in bounds.
    if (!any_digit || text.size() < 2 || (text[0] != 'p' && text[0] != 'P')) return std::nullopt;
    text.remove_prefix(1);
    const bool negative_p = text[0] == '-';
    if (text[0] == '-' || text[0] == '+') text.remove_prefix(1);
    // Six digits at most keep p below 10⁶, so the int sums cannot overflow; a trailing non-digit
    // rejects the text.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int p = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        p = p * 10 + (c - '0');
    }
    if (mantissa == 0) return x;
    int q = shift + (negative_p ? -p : p);

    // Normalised: the integer bit at the top.
    while ((mantissa >> 63) == 0) {
        // Example: "0x1p+0" has mantissa 1 and q = 0; 63 shifts give 2⁶³ and q = −63, so the
        // exponent field is exactly bias.
        mantissa <<= 1;
        --q;
    }
    int exponent = q + 63 + ExtendedBits::bias;
    if (exponent >= ExtendedBits::max_exponent) return std::nullopt;
    if (exponent < 1) {
        // A subnormal: exponent field 0, scaled as exponent 1; no bit may be lost.
        const int down = 1 - exponent;
        if (down > 63 || (mantissa & ((std::uint64_t{1} << down) - 1)) != 0) return std::nullopt;
        mantissa >>= down;
        exponent = 0;
    }
    x.significand = mantissa;
    x.sign_exponent = static_cast<std::uint16_t>(x.sign_exponent | exponent);
    return x;
}

}  // namespace som

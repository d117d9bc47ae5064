// An 80-bit real as decimal text, exact enough to read back to the same bits: 21
// significant digits, correctly rounded (to nearest, ties to even), as "d.ddd…de±XX" with
// 20 digits after the point, the layout of printf's %.20Le. The digits come from the
// bits themselves with whole-number arithmetic, so they do not depend on the host's
// long double. And the other way, the hexadecimal text of %La read back into bits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/real/extended_bits.h"

namespace som {

inline constexpr int decimal_digits = 21;

// "inf", "-inf" and "nan" for those; "0.00000000000000000000e+00" for zero.
std::string decimal_text(ExtendedBits x);

// "-0xc.23b136cc85125bdp+2", "0x0p+0": the bits, or none when the text is not one
// hexadecimal real that an 80-bit real holds exactly.
std::optional<ExtendedBits> parse_hex_real(std::string_view text);

}  // namespace som

// e^x, ln x, sin x and cos x of 80-bit extended reals, correctly rounded: each result is
// the exact value rounded once to the nearest extended real (a tie cannot occur), with
// subnormal results rounded at their own precision. They work on the bits alone, with
// whole-number arithmetic, so they give the same bits on every processor and under any
// implementation of Real.
//
//   exp_bits  every finite x; results below half the least subnormal are +0, results that
//             round beyond the largest finite value are +∞ (an overflow). e^±0 = 1,
//             e^−∞ = +0, e^+∞ = +∞.
//   ln_bits   x > 0; ln 1 = +0, ln +∞ = +∞. ln ±0 = −∞, ln of a negative number (−∞
//             included) is the default NaN.
//   sin_bits, cos_bits
//             every finite x, reduced modulo π/2 exactly (the full binary expansion of
//             2/π as far as the largest exponent needs); sin ±0 = ±0. sin ±∞ and cos ±∞
//             are the default NaN.
//
// A NaN argument gives a quiet NaN with its payload; an encoding the x87 does not accept
// (a nonzero exponent without the integer bit) gives the default NaN. Nothing here fails
// or raises a floating-point exception: an overflow or an invalid operation shows only in
// the result, and the caller decides what it means (EXP, LN, SIN and COS in
// platform/real/numeric.h end the program with run-time error 205 or 207).
//
// How: a 128-bit estimate with a proven error bound, rounded when the bound keeps it clear
// of every rounding boundary (almost always); otherwise estimates of 192, 384 and 768 bits
// in turn. Past 768 bits the nearest to the widest estimate is taken: no argument is known
// whose result lies that close to a boundary.
#pragma once

#include "platform/real/extended_bits.h"

namespace som {

ExtendedBits exp_bits(ExtendedBits x);
ExtendedBits ln_bits(ExtendedBits x);
ExtendedBits sin_bits(ExtendedBits x);
ExtendedBits cos_bits(ExtendedBits x);


}  // namespace som

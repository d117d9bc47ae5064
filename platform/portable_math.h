// e^x, ln, sin and cos computed in software in quad precision (113-bit mantissa) and
// rounded once to extended: the same bits on every processor, and the correctly rounded
// value unless the exact one lies within about 2⁻⁴⁹ of a rounding boundary.
//
//   use_portable_math()  makes EXP, LN, SIN and COS (platform/numeric.h) use them, for
//                        the rest of the process
#pragma once

#include "platform/numeric.h"

namespace som {

extern const MathFunctions portable_maths;

inline void use_portable_math() { maths = portable_maths; }

}  // namespace som

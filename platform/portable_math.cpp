#include "platform/portable_math.h"

#include <quadmath.h>

namespace som {

namespace {

// Widening to quad is exact; the narrowing back rounds once, to nearest.
Real quad_exp(Real x) { return static_cast<Real>(expq(static_cast<__float128>(x))); }
Real quad_ln(Real x) { return static_cast<Real>(logq(static_cast<__float128>(x))); }
Real quad_sin(Real x) { return static_cast<Real>(sinq(static_cast<__float128>(x))); }
Real quad_cos(Real x) { return static_cast<Real>(cosq(static_cast<__float128>(x))); }

}  // namespace

const MathFunctions portable_maths{quad_exp, quad_ln, quad_sin, quad_cos};

}  // namespace som

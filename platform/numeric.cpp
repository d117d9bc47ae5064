/*
 * maths starts as a copy of x87_maths, the C library's long double functions.
 */
#include "platform/numeric.h"

namespace som {

const MathFunctions x87_maths{
    [](Real x) { return expl(x); },
    [](Real x) { return logl(x); },
    [](Real x) { return sinl(x); },
    [](Real x) { return cosl(x); },
};

MathFunctions maths = x87_maths;

}  // namespace som

// The programs, one line each. The build (programs/CMakeLists.txt reads the names from
// here), the headless runner's table of programs, its usage text and its argument check
// all come from this list: a new program is one line here and its file beside this one.
#pragma once

#include <string_view>

#define SOM_PROGRAMS(PROGRAM)                                             \
    PROGRAM(solidanim)   /* 10 × 10 in the ball, animated */              \
    PROGRAM(solidfit)    /* 10 × 10 in the ball */                        \
    PROGRAM(tessfour)    /* 2 × 2 on the disk, then its regions */        \
    PROGRAM(chainanim)   /* 40 × 1 on the disk, animated, then points */  \
    PROGRAM(tessnine)    /* 3 × 3 on the disk, then its regions */        \
    PROGRAM(planeanim)   /* 10 × 10 on the disk, animated */              \
    PROGRAM(planeskew)   /* 10 × 10 on the skewed disk */                 \
    PROGRAM(planegauss)  /* 10 × 10 on the Gaussian cloud */

namespace som {

#define SOM_PROGRAM_NAME(name) #name,
inline constexpr std::string_view program_names[] = {SOM_PROGRAMS(SOM_PROGRAM_NAME)};
#undef SOM_PROGRAM_NAME

}  // namespace som

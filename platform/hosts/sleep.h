// DELAY on the desktop: the program's thread sleeps `ms` milliseconds, on the system's
// monotonic clock, the whole time even if a signal interrupts it; the window's thread
// goes on repainting.
#pragma once

#include <cstdint>

namespace som {

void sleep_for(std::uint16_t ms);

}  // namespace som

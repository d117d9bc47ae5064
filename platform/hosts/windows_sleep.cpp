// On Windows, Sleep, with the system's timer at a millisecond while the program runs
// (rather than its default tick of 15.6 ms, which would make DELAY(30) last 31 ms or more).
#include <windows.h>

#include "platform/hosts/sleep.h"

namespace som {

void sleep_for(std::uint16_t ms) {
    static const bool fine_timer = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)fine_timer;
    Sleep(ms);
}

}  // namespace som

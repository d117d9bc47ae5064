/*
 * Sleeps until an absolute deadline on the monotonic clock, so an interrupted clock_nanosleep
 * resumes the same wait.
 */
#include "platform/hosts/sleep.h"

#include <cerrno>
#include <ctime>

namespace som {

void sleep_for(std::uint16_t ms) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // TIMER_ABSTIME rejects tv_nsec of 10⁹ or more.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace som

// The end of the process: which signals are held while something and its record of it
// change together.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <pthread.h>

#include "platform/runtime/process.h"

namespace som {
namespace {

// Every signal that ends the process by default and that a handler may catch: the ones a
// user or another program sends, the limits, a broken pipe, the program's own faults.
const int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM,   SIGUSR1,
                              SIGUSR2, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                              SIGABRT, SIGBUS,  SIGILL,  SIGSEGV, SIGSYS,    SIGTRAP};

sigset_t current_mask() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

bool same(const sigset_t& a, const sigset_t& b) {
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&a, signal) != sigismember(&b, signal)) return false;
    return true;
}

// Held: every one of them blocked on this thread for the scope (a SIGTERM between two
// renames of a commit must wait until both are done); after it, the mask exactly as it
// was, a signal the caller had blocked itself still blocked.
TEST(FatalSignalsHeld, BlocksEveryEndingSignalAndGivesTheMaskBack) {
    sigset_t caller;
    sigemptyset(&caller);
    sigaddset(&caller, SIGWINCH);
    sigaddset(&caller, SIGUSR1);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &caller, &before), 0);
    {
        const FatalSignalsHeld held;
        const sigset_t inside = current_mask();
        for (const int signal : ending_signals) {
            SCOPED_TRACE(strsignal(signal));
            EXPECT_TRUE(sigismember(&inside, signal));
        }
        EXPECT_TRUE(sigismember(&inside, SIGWINCH));
        {
            const FatalSignalsHeld nested;
        }
        EXPECT_TRUE(same(current_mask(), inside)) << "a nested scope let go of the outer one's";
    }
    EXPECT_TRUE(same(current_mask(), caller));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace som

#include "tests/support/pty_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>


namespace som::test {
namespace {

void sleep_for(Millis duration) {
    timespec span{static_cast<time_t>(duration.count() / 1000),
                  static_cast<long>(duration.count() % 1000) * 1000000L};
    while (nanosleep(&span, &span) != 0 && errno == EINTR) {
    }
}

// ---- The job-control shell, in the child: system calls only ---------------------------------

constexpr int events_fd = 3;  // where the job-control shell keeps its report pipe

void set_signal(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

struct EventRecord {
    char kind;  // 'P' the program's pid, 'S' stopped (signal), 'C' continued, 'O' orphaned
    int value;
};

void report(char kind, int value) {
    const EventRecord event{kind, value};
    while (::write(events_fd, &event, sizeof event) < 0 && errno == EINTR) {
    }
}

volatile sig_atomic_t want_foreground = 0;
volatile sig_atomic_t want_background = 0;

void on_usr1(int) { want_foreground = 1; }
void on_usr2(int) { want_background = 1; }
void on_chld(int) {}

// What an interactive shell does for one job: its own process group in the foreground;
// when it stops, the terminal back to the shell in the shell's own settings (whatever the
// job left it in: a SIGSTOP gives the job no chance to restore them); `fg` (SIGUSR1) and
// `bg` (SIGUSR2) on request. Ends the way the job ended.
[[noreturn]] void run_job_shell(char* const* argv, char* const* envp) {
    termios shell_settings{};
    const bool have_settings = tcgetattr(STDERR_FILENO, &shell_settings) == 0;
    for (int signal : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT}) set_signal(signal, SIG_IGN);
    set_signal(SIGUSR1, on_usr1);
    set_signal(SIGUSR2, on_usr2);
    set_signal(SIGCHLD, on_chld);
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    for (int signal : {SIGUSR1, SIGUSR2, SIGCHLD}) sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    for (int signal : {SIGUSR1, SIGUSR2, SIGCHLD}) sigdelset(&waiting, signal);

    const pid_t job = fork();
    if (job < 0) _exit(126);
    if (job == 0) {
        close(events_fd);
        setpgid(0, 0);
        tcsetpgrp(STDERR_FILENO, getpid());
        // The program as from a fresh shell: what the job shell ignores or blocks is not.
        for (int signal : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGCHLD})
            set_signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvpe(argv[0], argv, envp);
        _exit(127);
    }
    setpgid(job, job);  // both sides, whichever runs first
    tcsetpgrp(STDERR_FILENO, job);
    report('P', job);

    for (;;) {
        int status = 0;
        const pid_t got = waitpid(job, &status, WNOHANG | WUNTRACED | WCONTINUED);
        if (got == job) {
            if (WIFSTOPPED(status)) {
                tcsetpgrp(STDERR_FILENO, getpgrp());
                if (have_settings) tcsetattr(STDERR_FILENO, TCSADRAIN, &shell_settings);
                report('S', WSTOPSIG(status));
            } else if (WIFCONTINUED(status)) {
                report('C', 0);
            } else if (WIFEXITED(status)) {
                _exit(WEXITSTATUS(status));
            } else if (WIFSIGNALED(status)) {
                const int signal = WTERMSIG(status);
                set_signal(signal, SIG_DFL);
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, signal);
                sigprocmask(SIG_UNBLOCK, &one, nullptr);
                ::kill(getpid(), signal);
                _exit(128 + signal);
            }
            continue;
        }
        if (want_foreground) {
            want_foreground = 0;
            tcsetpgrp(STDERR_FILENO, job);
            ::kill(-job, SIGCONT);
            continue;
        }
        if (want_background) {
            want_background = 0;
            ::kill(-job, SIGCONT);
            continue;
        }
        sigsuspend(&waiting);
    }
}

// `program & disown; exit` in a second shell: the program in a process group of its own,
// in the background, and the shell that started it gone. This shell keeps the terminal's
// foreground and lives on, as the session's leader, until the test kills it.
[[noreturn]] void run_orphaning_shell(char* const* argv, char* const* envp) {
    const pid_t inner = fork();
    if (inner < 0) _exit(126);
    if (inner == 0) {
        const pid_t job = fork();
        if (job < 0) _exit(126);
        if (job == 0) {
            close(events_fd);
            setpgid(0, 0);
            execvpe(argv[0], argv, envp);
            _exit(127);
        }
        setpgid(job, job);
        report('P', job);
        _exit(0);
    }
    int status = 0;
    while (waitpid(inner, &status, 0) < 0 && errno == EINTR) {
    }
    report('O', 0);  // the program has its new parent now
    for (;;) pause();
}

bool set_flag(int fd, int get, int set, int flag) {
    const int flags = fcntl(fd, get);
    return flags != -1 && fcntl(fd, set, flags | flag) != -1;
}

}  // namespace

// ---- Settings ----------------------------------------------------------------------------------

std::string stty_string(const termios& settings) {
    char text[32 * 4 + NCCS * 4];
    int at = std::snprintf(text, sizeof text, "%lx:%lx:%lx:%lx",
                           static_cast<unsigned long>(settings.c_iflag),
                           static_cast<unsigned long>(settings.c_oflag),
                           static_cast<unsigned long>(settings.c_cflag),
                           static_cast<unsigned long>(settings.c_lflag));
    for (int i = 0; i < NCCS && at > 0 && at < static_cast<int>(sizeof text); ++i)
        at += std::snprintf(text + at, sizeof text - static_cast<std::size_t>(at), ":%x",
                            static_cast<unsigned>(settings.c_cc[i]));
    return text;
}

// ---- PtySession ------------------------------------------------------------------------------

PtySession::~PtySession() {
    // The program under a job-control shell is not the Child; the Child dies with it. An
    // orphaned program is the test's own child by then, reaped here.
    if (orphan_ > 0 && !orphan_reaped_) {
        ::kill(orphan_, SIGKILL);
        int status = 0;
        while (waitpid(orphan_, &status, 0) < 0 && errno == EINTR) {
        }
    } else if (pid_ > 0 && pid_ != child_.pid() && !child_.ended()) {
        ::kill(pid_, SIGKILL);
    }
    if (events_ >= 0) close(events_);
}

bool PtySession::start(std::vector<std::string> argv, std::vector<std::string> env) {
    PtyOptions options;
    options.argv = std::move(argv);
    options.env = std::move(env);
    return start(options);
}

bool PtySession::start(const PtyOptions& options) {
    auto stream = [](int fd) {
        if (fd == PtyOptions::terminal) return Stream::terminal();
        if (fd == PtyOptions::closed) return Stream::closed();
        return Stream::of(fd);
    };
    ChildOptions child;
    child.argv = options.argv;
    child.env = options.env;
    child.in = stream(options.stdin_fd);
    child.out = stream(options.stdout_fd);
    child.err = Stream::terminal();
    child.rows = options.rows;
    child.cols = options.cols;
    child.controlling_terminal = options.controlling_terminal;
    if (options.orphaned && (!options.job_control || !options.controlling_terminal)) {
        error_ = "an orphaned program needs job_control and the controlling terminal";
        return false;
    }
    // Orphans come to the nearest subreaper among their ancestors: this process, which
    // is in another session, so the program's group is orphaned all the same.
    if (options.orphaned && prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        error_ = std::string("prctl: ") + std::strerror(errno);
        return false;
    }
    int report[2] = {-1, -1};
    if (options.job_control) {
        if (pipe2(report, O_CLOEXEC) != 0) {
            error_ = std::string("pipe2: ") + std::strerror(errno);
            return false;
        }
        child.pass = {{report[1], events_fd}};
        child.run = options.orphaned ? run_orphaning_shell : run_job_shell;
    }
    const bool started = child_.start(child);
    if (report[1] >= 0) close(report[1]);
    if (!started) {
        error_ = child_.error();
        if (report[0] >= 0) close(report[0]);
        return false;
    }
    master_ = child_.terminal();
    initial_stty_ = stty_string(child_.initial_terminal());
    if (!set_flag(master_, F_GETFL, F_SETFL, O_NONBLOCK)) {
        error_ = std::string("fcntl: ") + std::strerror(errno);
        return false;
    }
    pid_ = child_.pid();
    if (options.job_control) {
        events_ = report[0];
        int job = 0;
        if (!next_event('P', job, Millis(10000))) {
            error_ = "the job-control shell did not start the program";
            return false;
        }
        pid_ = job;
        int none = 0;
        if (options.orphaned) {
            if (!next_event('O', none, Millis(10000))) {
                error_ = "the shell that started the program did not exit";
                return false;
            }
            orphan_ = pid_;
        }
    }
    return true;
}

bool PtySession::write(std::string_view bytes, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (Clock::now() >= deadline) return false;
        // The program is not reading: its output may be what is full. Keep reading it,
        // and go on writing as soon as there is room, so that what is typed comes without
        // gaps of the test's own making.
        pollfd poller{master_, POLLIN | POLLOUT, 0};
        poll(&poller, 1, std::min(millis_left(deadline), 10));
        if ((poller.revents & ~POLLOUT) != 0) read_into_output(Millis(0));
    }
    return true;
}

void PtySession::read_into_output(Millis timeout) {
    // Once every slave descriptor is closed and all is read, poll returns at once for
    // good: wait out the time instead, so the callers' loops do not spin.
    if (hung_up_) {
        sleep_for(timeout);
        return;
    }
    pollfd poller{master_, POLLIN, 0};
    const int ready = poll(&poller, 1, static_cast<int>(timeout.count()));
    if (ready <= 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            output_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) hung_up_ = true;  // EIO
        return;
    }
}

std::string PtySession::read_for(Millis duration) {
    const std::size_t before = output_.size();
    const auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline) read_into_output(Millis(millis_left(deadline)));
    return output_.substr(before);
}

bool PtySession::wait_for_output(std::string_view text, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::size_t found = output_.find(text, matched_);
        if (found != std::string::npos) {
            matched_ = found + text.size();
            return true;
        }
        if (Clock::now() >= deadline) return false;
        read_into_output(Millis(std::min(millis_left(deadline), 50)));
    }
}

ExitStatus PtySession::wait_exit(Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    if (orphan_ > 0) {
        while (!orphan_reaped_) {
            int status = 0;
            const pid_t got = waitpid(orphan_, &status, WNOHANG);
            if (got == orphan_) {
                orphan_reaped_ = true;
                orphan_status_ = ExitStatus::from_wait(status);
                break;
            }
            if (Clock::now() >= deadline) break;
            read_into_output(Millis(std::min(millis_left(deadline), 10)));
        }
        read_into_output(Millis(0));
        return orphan_reaped_ ? orphan_status_ : ExitStatus{};
    }
    ExitStatus status = child_.wait(Millis(0));
    while (!child_.ended() && Clock::now() < deadline) {
        read_into_output(Millis(std::min(millis_left(deadline), 10)));
        status = child_.wait(Millis(0));
    }
    read_into_output(Millis(0));  // what was left when it ended
    return status;
}

termios PtySession::settings() const {
    termios settings{};
    // On Linux the master answers with the slave's settings: the program's terminal.
    if (tcgetattr(master_, &settings) != 0) return termios{};
    return settings;
}

bool PtySession::hold_output(bool hold) {
    // Flow control is a state of the program's side, the slave: reach it by its name.
    char name[128];
    if (master_ < 0 || ptsname_r(master_, name, sizeof name) != 0) return false;
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return false;
    const bool done = tcflow(slave, hold ? TCOOFF : TCOON) == 0;
    close(slave);
    return done;
}

bool PtySession::kill(int signal) const { return pid_ > 0 && !child_.ended() && ::kill(pid_, signal) == 0; }

bool PtySession::next_event(char kind, int& value, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto match = std::find_if(pending_events_.begin(), pending_events_.end(),
                                        [kind](const Event& event) { return event.kind == kind; });
        if (match != pending_events_.end()) {
            value = match->value;
            pending_events_.erase(match);
            return true;
        }
        if (events_ < 0 || Clock::now() >= deadline) return false;
        pollfd pollers[2] = {{events_, POLLIN, 0}, {master_, POLLIN, 0}};
        const int ready = poll(pollers, 2, std::min(millis_left(deadline), 50));
        if (ready < 0 && errno != EINTR) return false;
        if (pollers[1].revents != 0) read_into_output(Millis(0));
        if ((pollers[0].revents & POLLIN) != 0) {
            EventRecord event{};
            const ssize_t n = ::read(events_, &event, sizeof event);
            if (n == static_cast<ssize_t>(sizeof event)) {
                pending_events_.push_back({event.kind, event.value});
            } else if (n == 0) {
                close(events_);
                events_ = -1;
            }
        } else if (pollers[0].revents != 0) {
            close(events_);
            events_ = -1;
        }
    }
}

int PtySession::wait_stopped(Millis timeout) {
    int signal = 0;
    return next_event('S', signal, timeout) ? signal : 0;
}

bool PtySession::foreground() { return events_ >= 0 && !child_.ended() && child_.kill(SIGUSR1); }

bool PtySession::background() { return events_ >= 0 && !child_.ended() && child_.kill(SIGUSR2); }

}  // namespace som::test

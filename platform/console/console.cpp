#include "platform/console/console.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/console/keys.h"
#include "platform/console/line_editor.h"
#include "platform/runtime/process.h"
#include "platform/runtime/runtime_error.h"

namespace som {
namespace {

using Clock = std::chrono::steady_clock;

// A failed read of standard input ends the program as the nearest run-time error there
// is: 100, "disk read error". The errno is not a run-time error number of its own.
constexpr int input_error = 100;

// How long input must stay quiet before a lone Esc is taken as the Esc key: an escape
// sequence from a terminal comes in one piece, well within this.
constexpr auto escape_wait = std::chrono::milliseconds(50);

constexpr std::size_t chunk = 4096;

// Keys that come in a burst (a paste, which a terminal passes on a few kilobytes at a
// time; keys typed while the program was busy) are applied together and the line is
// redrawn once, when no more has come for this long ...
constexpr int burst_gap_ms = 20;
// ... or after this many keys, so that a flood of input is still shown as it comes.
constexpr std::size_t keys_per_redraw = LineEditor::max_bytes;

// Waiting in the background, how often to look whether a shell is still there to bring
// us back (the shell may go after the wait began).
constexpr int background_look_ms = 1000;

// ---- The terminal's settings, shared with the signal handlers --------------------------
//
// Written once before any handler is installed, then only read; the flags are the only
// state the handlers change.

constexpr int tty = STDIN_FILENO;
termios saved_settings{};
termios raw_settings{};
volatile sig_atomic_t raw_wanted = 0;   // the console is in raw mode unless stopped or ended
volatile sig_atomic_t raw_applied = 0;  // raw settings may be in force: restore on the way out

// A terminal that is not our controlling one sends its signals to the session whose
// terminal it is, or to none: its interrupt and quit keys come to us as bytes instead,
// and we act on them. _POSIX_VDISABLE where the terminal is our own.
cc_t interrupt_key = _POSIX_VDISABLE;
cc_t quit_key = _POSIX_VDISABLE;

bool set_settings(const termios& settings) {
    while (tcsetattr(tty, TCSANOW, &settings) != 0)
        if (errno != EINTR) return false;
    return true;
}

// Whether the terminal's job control lets us read it and set its modes: it is our
// controlling terminal and our process group is in its foreground. A terminal that is not
// our controlling one (ENOTTY: a session of our own, as under setsid) has no job control
// over us, nor has one that has hung up (EIO): either is read as from the foreground, and
// its reads tell the rest.
bool in_foreground() {
    const pid_t group = tcgetpgrp(tty);
    return group == -1 || group == getpgrp();
}

// Only from the foreground: a background process that changes the settings is stopped
// with SIGTTOU, and the terminal is the shell's then.
void apply_raw_if_foreground() {
    if (!raw_wanted || raw_applied || !in_foreground()) return;
    raw_applied = 1;  // first, so that a signal arriving in between restores
    if (!set_settings(raw_settings)) raw_applied = 0;
}

// Async-signal-safe. SIGTTOU is held off so that a process moved to the background
// while raw (by SIGSTOP and `bg`) still gives the settings back instead of stopping.
void restore_terminal() {
    if (!raw_applied) return;
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    const bool masked = pthread_sigmask(SIG_BLOCK, &ttou, &old) == 0;
    if (set_settings(saved_settings)) raw_applied = 0;
    if (masked) pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void end_hook() {
    raw_wanted = 0;
    restore_terminal();
}

// After any stop: raw again if the terminal is ours. Applied even where it is thought in
// force, since a SIGSTOP cannot be caught and the shell that took the terminal meanwhile
// has put its own settings back; a job continued in the background takes raw mode when
// it next reads a key in the foreground.
void after_continue() {
    if (!raw_wanted || !in_foreground()) return;
    raw_applied = 1;  // first, so that a signal arriving in between restores
    set_settings(raw_settings);
}

// ---- Shared by both consoles -------------------------------------------------------------

// Waits for `fd` to be readable, up to `timeout_ms` (-1: no limit). False on timeout.
// POLLHUP, POLLERR and POLLNVAL count as readable: the read that follows tells.
bool wait_readable(int fd, int timeout_ms) {
    pollfd poller{fd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&poller, 1, timeout_ms);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) runtime_error(input_error);
        // An interrupted bounded wait just ends early; callers go by their own clock.
        if (timeout_ms >= 0) return false;
    }
}

enum class ReadResult { data, end, nothing, failed };  // failed: errno tells

ReadResult read_some(int fd, char* buffer, std::size_t size, std::size_t& got) {
    const ssize_t n = read(fd, buffer, size);
    if (n > 0) {
        got = static_cast<std::size_t>(n);
        return ReadResult::data;
    }
    if (n == 0) return ReadResult::end;
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult::nothing;
    // A descriptor closed behind our back is the end of input, not a fault of the input.
    if (errno == EBADF) return ReadResult::end;
    return ReadResult::failed;
}

// ---- A terminal that is not our controlling one ------------------------------------------
//
// It sends us no signals: its interrupt and quit keys come as bytes, and the program may
// not read a key for seconds (a training reads none). A thread of its own reads the
// terminal as keys are typed, raises the signal such a key stands for, and passes every
// byte on through a pipe, which the console reads instead of the terminal. The pipe
// closes at the terminal's end of input; a failed read is kept for the console to report.

int watched_input = -1;             // the pipe's read end, once the thread runs
std::atomic<int> watch_failure{0};  // the errno of a failed read of the terminal

// The signal an interrupt or quit key stands for, sent to the process as the terminal
// would have sent it. Where the signal is ignored, the key goes on as a key that edits
// nothing.
void act_on_signal_keys(std::string_view bytes) {
    for (const char byte : bytes) {
        const auto key = static_cast<cc_t>(byte);
        if (key == _POSIX_VDISABLE) continue;
        if (key == interrupt_key) kill(getpid(), SIGINT);
        if (key == quit_key) kill(getpid(), SIGQUIT);
    }
}

void watch_terminal(int out) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);  // the process's signals are the program's
    char buffer[chunk];
    for (;;) {
        std::size_t got = 0;
        const ReadResult result = read_some(tty, buffer, sizeof buffer, got);
        if (result == ReadResult::nothing) {
            wait_readable(tty, -1);
            continue;
        }
        if (result != ReadResult::data) {
            // EIO is a hang-up, as the end of input is; anything else the console reports.
            if (result == ReadResult::failed && errno != EIO) watch_failure.store(errno);
            close(out);
            return;
        }
        act_on_signal_keys({buffer, got});
        for (std::size_t done = 0; done < got;) {
            const ssize_t n = write(out, buffer + done, got - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(out);
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }
}

// Starts the thread; false, and the terminal is read directly, where it cannot be had.
bool start_watching_terminal() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    try {
        std::thread(watch_terminal, ends[1]).detach();
    } catch (const std::system_error&) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    watched_input = ends[0];
    return true;
}

// ---- Standard input is a terminal -------------------------------------------------------

class TerminalConsole final : public Console {
public:
    // Echo goes to the terminal: standard output when that is the terminal, otherwise
    // the terminal standard input comes from.
    TerminalConsole()
        : input_(watched_input >= 0 ? watched_input : tty),
          echo_fd_(isatty(STDOUT_FILENO) ? STDOUT_FILENO : tty) {}

    bool key_pressed() override {
        apply_raw_if_foreground();
        // Reading only into an empty queue bounds it; the kernel keeps the rest.
        if (!anything_pending() && (in_foreground() || left_behind())) {
            pollfd poller{input_, POLLIN, 0};
            int ready;
            while ((ready = poll(&poller, 1, 0)) < 0)
                if (errno != EINTR) runtime_error(input_error);
            if (ready > 0) read_input();
        }
        return anything_pending();
    }

    void read_line() override {
        apply_raw_if_foreground();
        LineEditor editor;
        std::string echo;
        std::size_t unshown = 0;  // keys applied since the line was last shown
        while (!editor.done()) {
            if (!keys_.empty() && unshown < keys_per_redraw) {
                editor.apply(keys_.front());
                keys_.pop_front();
                ++unshown;
                continue;
            }
            // A single key is shown at once; a burst once it has ended.
            if (keys_.empty() && unshown > 1 && unshown < keys_per_redraw && !at_end_ &&
                wait_readable(input_, burst_gap_ms)) {
                read_input();
                continue;
            }
            editor.redraw(echo);
            write_echo(echo);
            unshown = 0;
            if (!keys_.empty()) continue;
            if (at_end_) return;
            wait_for_keys();
        }
        editor.redraw(echo);
        write_echo(echo);
    }

private:
    // A held partial key counts: whatever it turns out to be, a key was pressed.
    bool anything_pending() const { return !keys_.empty() || decoder_.pending() || at_end_; }

    void read_input() {
        char buffer[chunk];
        std::size_t got = 0;
        switch (read_some(input_, buffer, sizeof buffer, got)) {
            case ReadResult::data:
                if (input_ == tty) act_on_signal_keys({buffer, got});
                decoder_.feed({buffer, got}, decoded_);
                last_input_ = Clock::now();
                break;
            case ReadResult::failed:
                // EIO: a read from the background that may not stop us, because the shell
                // that started us has gone (an orphaned process group, as `& disown; exit`
                // leaves it) or SIGTTIN is ignored. Nothing will come: the end, as at a
                // hang-up.
                if (errno != EIO) runtime_error(input_error);
                [[fallthrough]];
            case ReadResult::end:  // hung up, or the watcher's read failed
                if (const int failure = watch_failure.load(); failure != 0) {
                    errno = failure;
                    runtime_error(input_error);
                }
                decoder_.flush(decoded_);
                at_end_ = true;
                break;
            case ReadResult::nothing:
                break;
        }
        take_decoded();
    }

    void wait_for_keys() {
        const bool background = !in_foreground();
        // Left behind in the background, a read ends the input at once (EIO) rather
        // than waiting for a key that can never come.
        if (background && !decoder_.pending() && left_behind()) {
            read_input();
            return;
        }
        int timeout_ms = background ? background_look_ms : -1;
        if (decoder_.pending()) {
            const auto left = escape_wait - (Clock::now() - last_input_);
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            timeout_ms = ms > 0 ? static_cast<int>(ms) : 0;
        }
        if (wait_readable(input_, timeout_ms)) {
            read_input();
        } else if (decoder_.pending() && Clock::now() - last_input_ >= escape_wait) {
            decoder_.flush(decoded_);
            take_decoded();
        }
    }

    void take_decoded() {
        keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
        decoded_.clear();
    }

    // A terminal that no longer takes the echo has gone away; the line still ends at
    // Enter (or at the hang-up), so a failed echo is dropped, not an error.
    void write_echo(std::string& echo) {
        std::size_t done = 0;
        while (done < echo.size() && !echo_broken_) {
            const ssize_t n = write(echo_fd_, echo.data() + done, echo.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd poller{echo_fd_, POLLOUT, 0};
                if (poll(&poller, 1, 1000) == 0) echo_broken_ = true;  // stuck terminal
            } else {
                echo_broken_ = true;
            }
        }
        echo.clear();
    }

    // In the background of our controlling terminal, a read stops us (SIGTTIN) until a
    // shell brings us back to the foreground. With no shell left to do that, our parent
    // outside our session (the shell that started us has gone, as after `& disown; exit`),
    // the kernel takes our process group for orphaned and fails the read at once with
    // EIO: the end of input. Should another of the group still be held by a shell, the
    // read stops us, as it stops any background job reading its terminal.
    bool left_behind() const { return getsid(getppid()) != getsid(0); }

    const int input_;  // the terminal, or the pipe from its watcher
    const int echo_fd_;
    KeyDecoder decoder_;
    std::vector<Key> decoded_;
    std::deque<Key> keys_;
    Clock::time_point last_input_ = Clock::now();
    bool at_end_ = false;
    bool echo_broken_ = false;
};

// ---- Standard input is anything else -----------------------------------------------------

class StreamConsole final : public Console {
public:
    // Only reads what poll said is there, so it never waits.
    bool key_pressed() override {
        if (begin_ == end_ && !at_end_ && wait_readable(STDIN_FILENO, 0)) fill();
        return begin_ < end_ || at_end_;
    }

    // Reads up to and including the next '\n'; nothing of the line is kept.
    void read_line() override {
        for (;;) {
            if (begin_ == end_) {
                if (at_end_) return;
                fill();
                if (begin_ == end_ && !at_end_) wait_readable(STDIN_FILENO, -1);
                continue;
            }
            for (; begin_ < end_; ++begin_) {
                if (buffer_[begin_] == '\n') {
                    ++begin_;
                    return;
                }
            }
        }
    }

private:
    void fill() {
        std::size_t got = 0;
        begin_ = end_ = 0;
        switch (read_some(STDIN_FILENO, buffer_, sizeof buffer_, got)) {
            case ReadResult::data: end_ = got; break;
            case ReadResult::end: at_end_ = true; break;
            case ReadResult::nothing: break;  // non-blocking input not ready, or EINTR
            case ReadResult::failed: runtime_error(input_error);
        }
    }

    char buffer_[chunk];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
};

// A closed fd 0 would be the next descriptor opened (the X connection, say), and key
// reads would go there; /dev/null takes the slot. If even that fails, fd 0 stays closed
// and reads end at once (EBADF).
void occupy_closed_stdin() {
    if (fcntl(STDIN_FILENO, F_GETFD) != -1 || errno != EBADF) return;
    int fd;
    while ((fd = open("/dev/null", O_RDONLY)) == -1 && errno == EINTR) {
    }
    if (fd > STDIN_FILENO) {
        while (dup2(fd, STDIN_FILENO) == -1 && errno == EINTR) {
        }
        close(fd);
    }
}

bool set_up_terminal() {
    if (!isatty(tty)) return false;
    while (tcgetattr(tty, &saved_settings) != 0)
        if (errno != EINTR) return false;

    // Not cfmakeraw: signals (Ctrl-C, Ctrl-Z) and output processing stay as they are.
    raw_settings = saved_settings;
    raw_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw_settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw_settings.c_cc[VMIN] = 1;
    raw_settings.c_cc[VTIME] = 0;
    // Not our controlling terminal: its signal keys are ours to act on as we read them.
    if (tcgetpgrp(tty) == -1 && errno == ENOTTY && (saved_settings.c_lflag & ISIG) != 0) {
        raw_settings.c_lflag &= ~static_cast<tcflag_t>(ISIG);
        interrupt_key = saved_settings.c_cc[VINTR];
        quit_key = saved_settings.c_cc[VQUIT];
        start_watching_terminal();
    }

    raw_wanted = 1;
    // First on every way out, a fatal signal's included; normal mode while stopped
    // (platform/runtime/process.h).
    on_end_first(end_hook);
    on_stop(restore_terminal, after_continue);
    // TCSANOW, not TCSAFLUSH: keys typed before this point are the user's type-ahead.
    apply_raw_if_foreground();
    return true;
}

Console& make_console() {
    occupy_closed_stdin();
    if (set_up_terminal()) {
        static TerminalConsole terminal;
        return terminal;
    }
    static StreamConsole stream;
    return stream;
}

}  // namespace

Console& Console::instance() {
    static Console& console = make_console();
    return console;
}

}  // namespace som

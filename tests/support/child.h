// One way for a test to start another process, and to know it gone at the end:
//
//   ChildOptions options;
//   options.argv = {bin + "/tessfour"};
//   options.env = on_display(server.display());
//   options.out = Stream::pipe();
//   Child child;
//   child.start(options);
//   child.wait(10s);  // how it ended, or "running" when it had not
//
// Each standard stream is the test's own, /dev/null, a pipe to the test, a descriptor of
// the test's, closed, or the child's own pseudo-terminal (then its controlling terminal,
// in a session of its own; a stream left as the test's is the terminal too). The
// environment is the test's with variables set ("NAME=value") or removed ("NAME");
// on_display() and without_display() give the variables of a display. The child starts
// with every signal at its default action and none blocked, with only its standard
// descriptors and those handed to it open, and is killed when the test process dies.
// The destructor kills (SIGKILL) and reaps a child still there. Every wait is bounded.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace som::test {

using Millis = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Whole milliseconds until `deadline`, rounded up; 0 once it has passed.
inline int millis_left(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<Millis>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// How a process ended, or that it had not ended when the wait ran out.
struct ExitStatus {
    enum class Kind { running, exited, signalled };
    Kind kind = Kind::running;
    int value = 0;  // the exit code, or the signal

    static ExitStatus from_wait(int status);
    bool exited(int code) const { return kind == Kind::exited && value == code; }
    bool signalled(int signal) const { return kind == Kind::signalled && value == signal; }
    std::string describe() const;  // "exited 0", "signal 2 (Interrupt)", "still running"
};

struct Stream {
    enum class Kind { test, null, pipe, terminal, descriptor, closed };
    Kind kind = Kind::test;
    int fd = -1;  // for descriptor: the test's, dup'ed into place

    static Stream null() { return {Kind::null}; }
    static Stream pipe() { return {Kind::pipe}; }
    static Stream terminal() { return {Kind::terminal}; }
    static Stream closed() { return {Kind::closed}; }
    static Stream of(int fd) { return {Kind::descriptor, fd}; }
};

struct ChildOptions {
    std::vector<std::string> argv;  // argv[0] is looked up in PATH when it has no '/'
    std::vector<std::string> env;   // "NAME=value" sets, "NAME" removes
    Stream in, out, err;
    // Descriptors of the test's handed on: (the test's, the number in the child).
    std::vector<std::pair<int, int>> pass;
    unsigned short rows = 24, cols = 80;  // the terminal's size, if there is one
    // False: the terminal is on the child's descriptors, but the child runs in a session of
    // its own without a controlling terminal, as under setsid(1): no signal comes from the
    // terminal, and no job control applies.
    bool controlling_terminal = true;
    int death_signal = SIGKILL;           // what the child gets if the test dies first
    // Resource limits set in the child before it runs (resource, soft and hard), as a
    // shell's ulimit sets them: RLIMIT_AS, RLIMIT_NOFILE, …
    std::vector<std::pair<int, rlim_t>> limits;
    // In the child instead of exec: a function that runs the program itself (a shell of
    // the test's own) and never returns. Between fork and exec only system calls are safe.
    void (*run)(char* const* argv, char* const* envp) = nullptr;
};

// The environment entries for a child on `display` (":N"): DISPLAY set, and no other
// way to a screen (SDL_VIDEODRIVER, WAYLAND_DISPLAY) left from the test's.
std::vector<std::string> on_display(const std::string& display);
// The same with no display at all.
std::vector<std::string> without_display();

class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    // False, with why in error(), when it could not be started.
    bool start(const ChildOptions& options);
    const std::string& error() const { return error_; }

    pid_t pid() const { return pid_; }
    // The test's ends of the pipes, and the terminal's master side; -1 where there is none.
    int in() const { return in_; }
    int out() const { return out_; }
    int err() const { return err_; }
    int terminal() const { return master_; }
    // The terminal's settings as the child found them.
    const termios& initial_terminal() const { return initial_terminal_; }

    // Waits up to `timeout` for the end (0: just looks).
    ExitStatus wait(Millis timeout);
    bool ended() const { return reaped_; }
    bool kill(int signal) const;
    // Closes the test's end of the child's standard input (the child sees its end).
    void close_in();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    ExitStatus status_;
    int in_ = -1, out_ = -1, err_ = -1, master_ = -1;
    termios initial_terminal_{};
    std::string error_;
};

// Runs `command` with /bin/sh, standard input /dev/null, and collects what it printed
// and how it ended (the exit status, or 128 + the signal), waiting up to `timeout`.
struct Outcome {
    int status = -1;
    std::string out, err;
};
Outcome run_shell(const std::string& command, Millis timeout = Millis(600000));

// Runs `argv` (argv[0] looked up in PATH) started by posix_spawn, not by a fork: a forked
// child never runs on under qemu-user, a spawned one does. Standard input /dev/null;
// standard output collected, or, when `out_fd` is given, that descriptor of the test's;
// standard error collected. Waits up to `timeout`; the status as run_shell gives it.
Outcome run_spawned(const std::vector<std::string>& argv, Millis timeout = Millis(600000), int out_fd = -1);

}  // namespace som::test

/*
 * Starts and watches the processes a test runs. Child::start builds the argument and environment
 * arrays and opens the pseudo-terminal, /dev/null and pipes before forking, so that the forked
 * child, in become(), makes only system calls: it places its streams, keeps the handed-on
 * descriptors, closes the rest, sets limits and signals, then execs. The parent keeps only its own
 * ends. Child::wait polls against a deadline, and the destructor kills and reaps a child still
 * running. run_shell builds on Child, while run_spawned uses posix_spawn; both read output through
 * collect() under a single deadline.
 */
#include "tests/support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

// The test's own environment, copied by environment_for() and passed to posix_spawnp.
extern char** environ;

namespace som::test {
namespace {

// Setting -1 lets a descriptor be closed again, by fail() or the destructor, without closing a
// number the system has since reused.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// ---- In the child, between fork and exec: system calls only -------------------------------

void say(const char* text) {
    // Only write(), because no allocation may happen between fork and exec; a failed write is
    // ignored, and the empty branch only consumes the result.
    if (::write(STDERR_FILENO, text, std::strlen(text)) < 0) {
    }
}

// close_range closes every descriptor from `first` up. Where it fails, each number up to the
// process's limit is closed in turn, or up to 1024 when that limit is unknown.
void close_from(int first) {
    if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (limit > 0 ? limit : 1024); ++fd) ::close(static_cast<int>(fd));
}

// A standard stream that is not the terminal: /dev/null, a descriptor, or none.
bool place(const Stream& stream, int pipe_end, int null_fd, int target) {
    // Kind::test keeps the inherited descriptor, and Kind::terminal is already on 0–2 from the
    // terminal set-up. Kind::closed also succeeds when the descriptor was never open (EBADF).
    switch (stream.kind) {
        case Stream::Kind::test:
        case Stream::Kind::terminal: return true;
        case Stream::Kind::null: return dup2(null_fd, target) >= 0;
        case Stream::Kind::pipe: return dup2(pipe_end, target) >= 0;
        case Stream::Kind::descriptor: return dup2(stream.fd, target) >= 0;
        case Stream::Kind::closed: return ::close(target) == 0 || errno == EBADF;
    }
    return false;
}

// Descriptors only the child uses; the parent closes all of them after the fork.
struct ChildSide {
    int slave = -1, null_fd = -1;
    int in = -1, out = -1, err = -1;  // the child's ends of the pipes
};

// login_tty() without the controlling terminal: a session of its own, the terminal on
// the standard descriptors only.
bool own_session_tty(int slave) {
    // setsid() gives a new session with no controlling terminal. The slave is closed only when
    // above 2, so it is never one of the descriptors just placed.
    if (setsid() < 0) return false;
    for (int fd = 0; fd < 3; ++fd)
        if (dup2(slave, fd) < 0) return false;
    if (slave > 2) ::close(slave);
    return true;
}

[[noreturn]] void become(const ChildOptions& o, const ChildSide& side, pid_t parent,
                         char* const* argv, char* const* envp) {
    // The death signal is set first, and then the parent is checked: if the parent died before
    // prctl took effect, the signal would never come. Set-up failures exit 126, which keeps them
    // apart from 127 for a program that cannot be run.
    if (prctl(PR_SET_PDEATHSIG, o.death_signal) != 0 || getppid() != parent) _exit(126);
    // The terminal goes on 0–2 first, so the place() calls below then overwrite the streams that
    // are not the terminal.
    if (side.slave >= 0 &&
        !(o.controlling_terminal ? login_tty(side.slave) == 0 : own_session_tty(side.slave)))
        _exit(126);
    if (!place(o.in, side.in, side.null_fd, STDIN_FILENO) ||
        !place(o.out, side.out, side.null_fd, STDOUT_FILENO) ||
        !place(o.err, side.err, side.null_fd, STDERR_FILENO))
        _exit(126);
    // Each passed descriptor loses FD_CLOEXEC so it survives exec. first_free becomes one past the
    // highest number, so close_from() spares those descriptors; for example, pass {(9, 5)} gives
    // first_free 6.
    int first_free = 3;
    for (const auto& [fd, number] : o.pass) {
        if (dup2(fd, number) < 0 || fcntl(number, F_SETFD, 0) != 0) _exit(126);
        first_free = std::max(first_free, number + 1);
    }
    close_from(first_free);
    for (const auto& [resource, limit] : o.limits) {
        // The soft and hard limits are both set to the same value.
        const rlimit both{limit, limit};
        if (setrlimit(resource, &both) != 0) _exit(126);
    }
    // As from a fresh shell: default dispositions, nothing blocked, whatever the test
    // runner inherited (a non-interactive shell's `&` ignores SIGINT).
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) continue;
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (o.run != nullptr) o.run(argv, envp);
    // execvpe searches PATH when argv[0] has no '/'. Reaching the next line means it failed, which
    // ends in exit code 127.
    execvpe(argv[0], argv, envp);
    say("child: cannot run ");
    say(argv[0]);
    say("\n");
    _exit(127);
}

// Each change removes every entry beginning with "NAME=" and then adds the change back if it has
// '='. "DISPLAY=:3" replaces DISPLAY, while "WAYLAND_DISPLAY" only removes it. With repeated
// names, the last change wins.
std::vector<std::string> environment_for(const std::vector<std::string>& changes) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    for (const std::string& change : changes) {
        const auto equals = change.find('=');
        const std::string name = change.substr(0, equals) + "=";
        std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(name); });
        if (equals != std::string::npos) environment.push_back(change);
    }
    return environment;
}

// O_CLOEXEC keeps pipe ends out of the exec'd program; dup2 onto 0–2 gives copies without the
// flag.
bool make_pipe(int ends[2]) { return pipe2(ends, O_CLOEXEC) == 0; }

}  // namespace

// A status that shows neither an exit nor a signal leaves the kind as running.
ExitStatus ExitStatus::from_wait(int status) {
    ExitStatus result;
    if (WIFEXITED(status)) {
        result.kind = Kind::exited;
        result.value = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.kind = Kind::signalled;
        result.value = WTERMSIG(status);
    }
    return result;
}

std::string ExitStatus::describe() const {
    switch (kind) {
        case Kind::exited: return "exited " + std::to_string(value);
        case Kind::signalled:
            return "signal " + std::to_string(value) + " (" + strsignal(value) + ")";
        case Kind::running: break;
    }
    return "still running";
}

std::vector<std::string> on_display(const std::string& display) {
    return {"DISPLAY=" + display, "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
}

std::vector<std::string> without_display() { return {"DISPLAY", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"}; }

// Without the reap, the killed child would stay a zombie. waitpid is retried only when interrupted
// by a signal.
Child::~Child() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (int* fd : {&in_, &out_, &err_, &master_}) close_fd(*fd);
}

// A Child starts only once; a second call fails with "already started".
bool Child::start(const ChildOptions& o) {
    if (pid_ > 0) {
        error_ = "already started";
        return false;
    }
    if (o.argv.empty()) {
        error_ = "no program";
        return false;
    }

    // Everything the child needs is made before the fork.
    std::vector<std::string> environment = environment_for(o.env);
    // Mutable copies, because execvpe takes char*; these vectors must stay alive until the exec.
    std::vector<std::string> arguments = o.argv;
    std::vector<char*> argv, envp;
    for (std::string& arg : arguments) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    ChildSide side;
    // Closes both the child's side and the test's ends, so a failed start leaves no descriptor
    // open.
    auto fail = [&](const char* what) {
        error_ = std::string(what) + ": " + std::strerror(errno);
        for (int* fd : {&side.slave, &side.null_fd, &side.in, &side.out, &side.err, &in_, &out_,
                         &err_, &master_})
            close_fd(*fd);
        return false;
    };
    const Stream* streams[] = {&o.in, &o.out, &o.err};
    const bool wants_terminal = std::any_of(std::begin(streams), std::end(streams), [](const Stream* s) {
        return s->kind == Stream::Kind::terminal;
    });
    if (wants_terminal) {
        winsize size{o.rows, o.cols, 0, 0};
        if (openpty(&master_, &side.slave, nullptr, nullptr, &size) != 0) return fail("openpty");
        // Read from the slave before the child exists: no race with its set-up.
        if (tcgetattr(side.slave, &initial_terminal_) != 0) return fail("tcgetattr");
        // Close-on-exec on both terminal ends, so the exec'd program keeps only the copies on 0–2,
        // and the master stays with the test.
        if (fcntl(master_, F_SETFD, FD_CLOEXEC) != 0 || fcntl(side.slave, F_SETFD, FD_CLOEXEC) != 0)
            return fail("fcntl");
    }
    side.null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (side.null_fd < 0) return fail("/dev/null");
    int ends[2];
    // For stdin the child reads ends[0]; for stdout and stderr the child writes ends[1].
    if (o.in.kind == Stream::Kind::pipe) {
        if (!make_pipe(ends)) return fail("pipe");
        side.in = ends[0], in_ = ends[1];
    }
    if (o.out.kind == Stream::Kind::pipe) {
        if (!make_pipe(ends)) return fail("pipe");
        out_ = ends[0], side.out = ends[1];
    }
    if (o.err.kind == Stream::Kind::pipe) {
        if (!make_pipe(ends)) return fail("pipe");
        err_ = ends[0], side.err = ends[1];
    }

    // Taken before fork for the getppid() check in become().
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) return fail("fork");
    if (pid_ == 0) become(o, side, parent, argv.data(), envp.data());
    // Closing the child's write ends here lets the test's read see end-of-file once the child
    // exits.
    for (int* fd : {&side.slave, &side.null_fd, &side.in, &side.out, &side.err}) close_fd(*fd);
    return true;
}

// Polls waitpid every 2 ms at most until the deadline; a timeout of 0 checks once. The returned
// status stays running if the child was not reaped, and an error other than EINTR ends the loop
// early.
ExitStatus Child::wait(Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pid_ > 0 && !reaped_) {
        int status = 0;
        const pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            reaped_ = true;
            status_ = ExitStatus::from_wait(status);
            break;
        }
        if (got < 0 && errno != EINTR) break;
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(Millis(std::min(millis_left(deadline), 2)));
    }
    return status_;
}

// Refused after the reap, when the pid may belong to another process.
bool Child::kill(int signal) const { return pid_ > 0 && !reaped_ && ::kill(pid_, signal) == 0; }

void Child::close_in() { close_fd(in_); }

namespace {

// Reads a process's standard output and error (-1 where there is none) into `outcome`
// until both end or `deadline`; the descriptors are the caller's to close.
void collect(int out, int err, Outcome& outcome, Clock::time_point deadline) {
    // poll() ignores entries of -1. A read of 0, or an error other than EINTR, retires that
    // stream. The loop ends at the deadline even while output still flows.
    int fds[] = {out, err};
    std::string* into[] = {&outcome.out, &outcome.err};
    while ((fds[0] >= 0 || fds[1] >= 0) && Clock::now() < deadline) {
        pollfd pollers[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (poll(pollers, 2, millis_left(deadline)) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || pollers[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
            if (n > 0) into[i]->append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) fds[i] = -1;
        }
    }
}

}  // namespace

Outcome run_shell(const std::string& command, Millis timeout) {
    Outcome outcome;
    ChildOptions options;
    options.argv = {"/bin/sh", "-c", command};
    options.in = Stream::null();
    options.out = Stream::pipe();
    options.err = Stream::pipe();
    Child shell;
    if (!shell.start(options)) {
        outcome.err = shell.error();
        return outcome;
    }
    // One deadline covers both collecting and waiting, so the whole run is bounded by `timeout`. A
    // shell still running stays at status -1 and is killed by the Child's destructor.
    const auto deadline = Clock::now() + timeout;
    collect(shell.out(), shell.err(), outcome, deadline);  // the Child closes them
    const ExitStatus status = shell.wait(Millis(millis_left(deadline)));
    if (status.kind == ExitStatus::Kind::exited) outcome.status = status.value;
    else if (status.kind == ExitStatus::Kind::signalled) outcome.status = 128 + status.value;
    return outcome;
}

Outcome run_spawned(const std::vector<std::string>& argv, Millis timeout, int out_fd) {
    Outcome outcome;
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    // With out_fd given, no output pipe is made, out[0] stays -1, and collect() skips it.
    if ((out_fd < 0 && pipe2(out, O_CLOEXEC) != 0) || pipe2(err, O_CLOEXEC) != 0) {
        outcome.err = std::string("pipe2: ") + std::strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1]}) close_fd(fd);
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd >= 0 ? out_fd : out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(failed).
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies of the write ends must go, or collect() would never see end-of-file.
    close_fd(out[1]);
    close_fd(err[1]);
    if (failed != 0) {
        outcome.err = "posix_spawn " + argv[0] + ": " + std::strerror(failed);
        close_fd(out[0]);
        close_fd(err[0]);
        return outcome;
    }
    const auto deadline = Clock::now() + timeout;
    collect(out[0], err[0], outcome, deadline);
    close_fd(out[0]);
    close_fd(err[0]);
    int status = 0;
    pid_t got = 0;
    // Checked every 5 ms. On timeout the child is killed and reaped, and the status stays -1.
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(Millis(5));
    if (got != pid) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return outcome;  // status -1: it did not end in time
    }
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) outcome.status = 128 + WTERMSIG(status);
    return outcome;
}

}  // namespace som::test

// The real programs under faults a user can cause: signals during training, at a pause
// and while the program ends, Ctrl+Z at a pause, control keys and escape sequences at a
// pause, a storm of keys while busy, the window closed or the display lost during
// training, at a pause and while chainanim paints, a terminal that is not the program's
// controlling one, a program left in the background by a shell that exited, standard
// input that is not a terminal, a run-time error with the window open.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <poll.h>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "support/command.h"
#include "support/pty_session.h"
#include "support/xvfb.h"

namespace som {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using Clock = std::chrono::steady_clock;
using test::Fd;
using test::ms_since;
using test::Millis;
using test::PtyOptions;
using test::PtySession;
using test::XClient;
using test::Xvfb;

const std::string bin = SOM_BIN_DIR;

// A "Vm…" line of /proc/PID/status, in kB; -1 if the process or the line is not there.
long long memory_kb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1);
    return -1;
}

struct FaultsTest : testing::Test {
    Xvfb server{800, 700};
    XClient x{server.display()};
    PtySession program;
    test::XWindowId window = 0;

    void SetUp() override {
        rlimit none{0, 0};  // a test that went wrong leaves no core in the build tree
        ASSERT_EQ(setrlimit(RLIMIT_CORE, &none), 0);
    }

    // Starts the program on the terminal and this display, without waiting for anything.
    void launch(const std::string& name, PtyOptions options = {}) {
        options.argv = {bin + "/" + name};
        options.env = test::on_display(server.display());
        ASSERT_TRUE(program.start(options)) << program.error();
    }

    // Starts it and waits for its window.
    void start(const std::string& name, PtyOptions options = {}) {
        ASSERT_NO_FATAL_FAILURE(launch(name, options));
        const auto found = x.find_window(name, 10s);
        ASSERT_TRUE(found) << "no window";
        window = *found;
    }

    bool wait_for_title(const std::string& name, const std::string& part, Millis timeout) {
        const auto found = x.find_window(name, 1s);
        const auto until = Clock::now() + timeout;
        while (found && Clock::now() < until) {
            const auto title = x.title(*found);
            if (title && title->find(part) != std::string::npos) return true;
            program.read_for(20ms);
        }
        return false;
    }

    // The program has not ended within `ms`.
    bool still_running(Millis ms) { return program.wait_exit(ms).kind == test::ExitStatus::Kind::running; }
};

struct SignalCase {
    const char* name;
    int signal;
    bool at_pause;  // or during training
};

struct SignalTest : FaultsTest, testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, TerminalIsRestoredAndTheProgramDiesOfTheSignal) {
    const SignalCase& c = GetParam();
    start(c.at_pause ? "planeskew" : "planeanim");
    if (c.at_pause) ASSERT_TRUE(wait_for_title("planeskew", "press Enter", 20s));
    else ASSERT_TRUE(wait_for_title("planeanim", "training", 5s));
    ASSERT_NE(program.stty(), program.initial_stty()) << "raw mode while running";
    const auto sent = Clock::now();
    ASSERT_TRUE(program.kill(c.signal));
    const auto status = program.wait_exit(10s);
    RecordProperty("ms from signal to end", static_cast<int>(ms_since(sent)));
    EXPECT_TRUE(status.signalled(c.signal)) << status.describe();
    EXPECT_EQ(program.stty(), program.initial_stty());
}

const SignalCase signal_cases[] = {
    {"INT_training", SIGINT, false},  {"TERM_training", SIGTERM, false}, {"HUP_training", SIGHUP, false},
    {"INT_pause", SIGINT, true},      {"TERM_pause", SIGTERM, true},     {"HUP_pause", SIGHUP, true},
};
INSTANTIATE_TEST_SUITE_P(Faults, SignalTest, testing::ValuesIn(signal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultsTest, CtrlZAtAPauseGivesTheTerminalBackAndFgResumesThePause) {
    PtyOptions options;
    options.job_control = true;
    start("tessfour", options);
    ASSERT_TRUE(wait_for_title("tessfour", "press Enter", 20s));
    ASSERT_TRUE(program.write("\x1a"));  // Ctrl+Z
    ASSERT_EQ(program.wait_stopped(), SIGTSTP);
    EXPECT_EQ(program.stty(), program.initial_stty()) << "normal mode while stopped";
    ASSERT_TRUE(program.foreground());
    const auto continued = Clock::now();
    for (int i = 0; i < 100 && program.stty() == program.initial_stty(); ++i) program.read_for(20ms);
    EXPECT_NE(program.stty(), program.initial_stty()) << "raw again after fg";
    RecordProperty("ms from fg to raw mode", static_cast<int>(ms_since(continued)));
    ASSERT_TRUE(program.write("ab\r\r\r"));  // the three pauses still work
    const auto status = program.wait_exit(20s);
    EXPECT_TRUE(status.exited(0)) << status.describe();
    EXPECT_EQ(program.stty(), program.initial_stty());
}

// chainanim under setsid(1): its terminal is not its controlling one, so no job control
// applies and no signal comes from it. The painting still ends at a key and the pause at
// Enter; Ctrl+C still ends the program, the terminal given back, at once, during the
// training too (which reads no key for its 15 s).
struct OwnSessionCase {
    const char* name;
    bool in_training;     // typed during the training, or once painting is under way
    const char* typed;
    const char* then;     // typed at the pause that follows, or nullptr
    int signal;           // the program dies of it, or 0: it ends with status 0
};

const OwnSessionCase own_session_cases[] = {
    {"a_key_ends_the_painting", false, "x", "\r", 0},
    {"ctrl_c_while_painting", false, "\x03", nullptr, SIGINT},
    {"ctrl_c_while_training", true, "\x03", nullptr, SIGINT},
};

void PrintTo(const OwnSessionCase& c, std::ostream* out) { *out << c.name; }

struct OwnSession : FaultsTest, testing::WithParamInterface<OwnSessionCase> {};

TEST_P(OwnSession, ChainanimOnATerminalThatIsNotItsControllingOne) {
    const OwnSessionCase& c = GetParam();
    PtyOptions options;
    options.controlling_terminal = false;
    start("chainanim", options);
    if (c.in_training) {
        ASSERT_TRUE(wait_for_title("chainanim", "training", 5s));
    } else {
        ASSERT_TRUE(program.write("\r"));  // kept: ends the first pause when training is over
        ASSERT_TRUE(wait_for_title("chainanim", "points painted", 40s));
        ASSERT_TRUE(still_running(300ms)) << "painting does not wait for a key";
    }
    EXPECT_NE(program.stty(), program.initial_stty()) << "raw mode while running";
    const auto typed = Clock::now();
    ASSERT_TRUE(program.write(c.typed));
    if (c.then != nullptr) {
        ASSERT_TRUE(wait_for_title("chainanim", "press Enter", 5s)) << "the painting went on after the key";
        RecordProperty("ms from the key to the pause", static_cast<int>(ms_since(typed)));
        ASSERT_TRUE(program.write(c.then));
    }
    const auto status = program.wait_exit(c.in_training ? 3s : 10s);
    if (c.signal != 0) RecordProperty("ms from the key to the end", static_cast<int>(ms_since(typed)));
    if (c.signal != 0) EXPECT_TRUE(status.signalled(c.signal)) << status.describe();
    else EXPECT_TRUE(status.exited(0)) << status.describe();
    EXPECT_EQ(program.stty(), program.initial_stty());
}

INSTANTIATE_TEST_SUITE_P(Faults, OwnSession, testing::ValuesIn(own_session_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// `tessfour & disown; exit`: in the background of a terminal whose shell has gone. Its
// input has ended: it goes through its pauses on its own and ends with status 0, and the
// terminal shows nothing of it, no run-time error in the user's shell.
TEST_F(FaultsTest, LeftInTheBackgroundByAShellThatExitedTessfourEndsQuietly) {
    PtyOptions options;
    options.job_control = true;
    options.orphaned = true;
    const auto started = Clock::now();
    // Not start(): the run may be over before its window could be looked for.
    launch("tessfour", options);
    const auto status = program.wait_exit(60s);
    RecordProperty("ms run", static_cast<int>(ms_since(started)));
    EXPECT_TRUE(status.exited(0)) << status.describe();
    EXPECT_EQ(program.output(), "");
    EXPECT_EQ(program.stty(), program.initial_stty());
}

// A fatal signal while the program is already ending: Enter at planeskew's pause with the
// X server stopped, so that closing the window waits its limit for the stalled display;
// SIGTERM then. The terminal is given back before the window is closed, and the signal
// still ends the program at once, by itself, with the terminal as it found it.
TEST_F(FaultsTest, ASignalWhileTheProgramEndsStillGivesTheTerminalBack) {
    start("planeskew");
    ASSERT_TRUE(wait_for_title("planeskew", "press Enter", 20s));
    ASSERT_NE(program.stty(), program.initial_stty()) << "raw mode at the pause";
    struct Resume {  // the server goes on whatever happens below
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    } resume{server.pid()};
    ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
    const auto enter = Clock::now();
    ASSERT_TRUE(program.write("\r"));
    ASSERT_TRUE(program.wait_for_output("\r\n", 5s)) << "the pause did not end";
    std::this_thread::sleep_for(150ms - (Clock::now() - enter));
    ASSERT_TRUE(still_running(0ms)) << "ended without waiting for the window: "
                                    << program.wait_exit(0ms).describe();
    // The terminal goes back first on every way out, before the window's close waits for
    // the stalled display: a signal now finds nothing left to restore.
    ASSERT_EQ(program.stty(), program.initial_stty()) << "the terminal waits for the window";
    const auto sent = Clock::now();
    ASSERT_TRUE(program.kill(SIGTERM));
    const auto status = program.wait_exit(10s);
    RecordProperty("ms from Enter to the signal", static_cast<int>(std::chrono::duration_cast<Millis>(sent - enter).count()));
    RecordProperty("ms from the signal to the end", static_cast<int>(ms_since(sent)));
    EXPECT_TRUE(status.signalled(SIGTERM)) << status.describe();
    EXPECT_EQ(program.stty(), program.initial_stty());
}

TEST_F(FaultsTest, AStormOfKeysDuringTrainingThenEnterEndsThePause) {
    start("planeanim");
    ASSERT_TRUE(wait_for_title("planeanim", "training", 5s));
    const long long before_kb = memory_kb(program.pid(), "VmHWM");
    ASSERT_GT(before_kb, 0);
    // 100,000 bytes of keys: printable characters, control characters and escape
    // sequences, but no Enter, no digit and none of the terminal's signal characters.
    std::mt19937 g(7);
    std::string storm;
    int keys = 0;
    const char* pieces[] = {"\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F", "\x1b", "\x7f", "\x01", "\x1bOH", "\x1b[3~"};
    while (storm.size() < 100000) {
        const unsigned r = g() % 10;
        if (r < 7) storm += static_cast<char>('a' + g() % 26);
        else storm += pieces[g() % 9];
        ++keys;
    }
    const auto typing = Clock::now();
    for (std::size_t at = 0; at < storm.size(); at += 4096) {
        ASSERT_TRUE(program.write(std::string_view(storm).substr(at, 4096), 30s));
    }
    // Esc clears the line, and the digits' echo then shows that every key before them
    // has been read: the storm has gone through the console, the program is still there.
    ASSERT_TRUE(program.write("\x1b" "0123456789", 30s));
    ASSERT_TRUE(program.wait_for_output("0123456789", 30s)) << "the keys after the storm were not echoed";
    const long long peak_kb = memory_kb(program.pid(), "VmHWM");
    const long long now_kb = memory_kb(program.pid(), "VmRSS");
    RecordProperty("keys typed", keys);
    RecordProperty("bytes typed", static_cast<int>(storm.size()));
    RecordProperty("ms until all read", static_cast<int>(ms_since(typing)));
    RecordProperty("peak memory kB before", static_cast<int>(before_kb));
    RecordProperty("peak memory kB after", static_cast<int>(peak_kb));
    RecordProperty("memory kB after", static_cast<int>(now_kb));
    EXPECT_GT(peak_kb, 0);
    EXPECT_LT(peak_kb, 64 * 1024) << "kB at the peak";
    // What the program holds of the keys is bounded by the line it keeps, far under this.
    EXPECT_LT(peak_kb - before_kb, 4 * 1024) << "kB more at the peak than before the storm";
    ASSERT_TRUE(program.write("\r", 30s));
    const auto status = program.wait_exit(60s);
    EXPECT_TRUE(status.exited(0)) << status.describe();
    EXPECT_EQ(program.stty(), program.initial_stty());
}

// Control keys and escape sequences typed at a pause, then Enter: they end no pause on
// their own, and the Enter ends exactly one, however odd what came before it. A
// one-pause program ends at that Enter; a three-pause one then needs exactly two more.
// The Enter comes after a moment's quiet, as typed, or at once, in the same burst, where
// it breaks off a sequence or character still being read.
struct OddKeys {
    const char* name;
    std::string_view bytes;
    bool enter_at_once = false;
};

const OddKeys odd_keys[] = {
    {"ctrl_a", "\x01"sv},
    {"nul", "\0"sv},
    {"tab", "\t"sv},
    {"lone_esc", "\x1b"sv},
    // Every other C0 control but CR, LF, Esc and the terminal's Ctrl+C, Ctrl+Z, Ctrl+\.
    {"other_controls", "\x02\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1d\x1e\x1f\x7f"sv},
    {"arrows_home_end_delete", "ab\x1b[D\x1b[C\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[3~\x1bOD"sv},
    {"unknown_sequences", "\x1b[99;42Z\x1b[?1049h\x1b[ q\x1b[[A\x1bOP\x1b[200~"sv},
    {"cut_off_sequence", "x\x1b[12;"sv},
    {"invalid_utf8", "\xff\xfe\xc0\xaf\xed\xa0\x80\x80\xf5\x80"sv},
    {"cut_off_character", "\xe2\x82"sv},
    {"c1_controls", "\xc2\x85\xc2\x9b\x9b\x90"sv},
    {"esc_and_enter_at_once", "\x1b"sv, true},
    {"sequence_cut_by_enter", "\x1b[12;"sv, true},
    {"character_cut_by_enter", "\xe2\x82"sv, true},
};

struct PauseProgram {
    const char* name;
    int enters;  // to end
};

const PauseProgram pause_programs[] = {{"planeskew", 1}, {"tessfour", 3}};

void PrintTo(const OddKeys& keys, std::ostream* out) { *out << keys.name; }
void PrintTo(const PauseProgram& program, std::ostream* out) { *out << program.name; }

struct KeysAtAPause : FaultsTest, testing::WithParamInterface<std::tuple<OddKeys, PauseProgram>> {};

TEST_P(KeysAtAPause, OnlyTheFirstEnterEndsThePause) {
    const auto& [keys, p] = GetParam();
    start(p.name);
    ASSERT_TRUE(wait_for_title(p.name, "press Enter", 20s));
    auto enter = Clock::now();
    if (keys.enter_at_once) {
        ASSERT_TRUE(program.write(std::string(keys.bytes) + "\r"));
    } else {
        ASSERT_TRUE(program.write(keys.bytes));
        ASSERT_TRUE(still_running(300ms)) << "ended without an Enter: " << program.wait_exit(0ms).describe();
        enter = Clock::now();
        ASSERT_TRUE(program.write("\r"));
    }
    for (int left = p.enters - 1; left > 0; --left) {
        ASSERT_TRUE(still_running(300ms)) << "that Enter ended more than one pause";
        enter = Clock::now();
        ASSERT_TRUE(program.write("\r"));
    }
    const auto status = program.wait_exit(10s);
    EXPECT_TRUE(status.exited(0)) << status.describe();
    EXPECT_EQ(program.stty(), program.initial_stty());
    RecordProperty("bytes typed", static_cast<int>(keys.bytes.size()));
    RecordProperty("ms from the last Enter to the end", static_cast<int>(ms_since(enter)));
}

INSTANTIATE_TEST_SUITE_P(Faults, KeysAtAPause, testing::Combine(testing::ValuesIn(odd_keys), testing::ValuesIn(pause_programs)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The window closed by the user, or the X server gone, during training, at a pause or
// while chainanim paints: the program goes on, drawing into nothing, and ends after its
// Enters.
enum class Moment { training, pause, painting };
using test::WindowLoss;

struct WindowGoneCase {
    const char* name;
    const char* program;
    Moment moment;
    WindowLoss loss;
    int enters_left;  // to end, from that moment
};

const WindowGoneCase window_gone_cases[] = {
    {"closed_during_training_planeanim", "planeanim", Moment::training, WindowLoss::closed_by_user, 1},
    {"closed_at_a_pause_tessfour", "tessfour", Moment::pause, WindowLoss::closed_by_user, 3},
    {"closed_at_a_pause_planeskew", "planeskew", Moment::pause, WindowLoss::closed_by_user, 1},
    {"closed_while_painting_chainanim", "chainanim", Moment::painting, WindowLoss::closed_by_user, 1},
    {"server_killed_during_training_chainanim", "chainanim", Moment::training, WindowLoss::server_killed, 2},
    {"server_killed_at_a_pause_tessnine", "tessnine", Moment::pause, WindowLoss::server_killed, 3},
    {"server_killed_at_a_pause_planeskew", "planeskew", Moment::pause, WindowLoss::server_killed, 1},
    {"server_killed_while_painting_chainanim", "chainanim", Moment::painting, WindowLoss::server_killed, 1},
};

void PrintTo(const WindowGoneCase& c, std::ostream* out) { *out << c.name; }

struct WindowGone : FaultsTest, testing::WithParamInterface<WindowGoneCase> {};

TEST_P(WindowGone, TheProgramGoesOnAndEndsAfterItsEnters) {
    const WindowGoneCase& c = GetParam();
    start(c.program);
    switch (c.moment) {
        case Moment::training:
            ASSERT_TRUE(wait_for_title(c.program, "training", 5s));
            break;
        case Moment::pause:
            ASSERT_TRUE(wait_for_title(c.program, "press Enter", 20s));
            break;
        case Moment::painting:
            ASSERT_TRUE(program.write("\r"));  // kept: ends the first pause when training is over
            ASSERT_TRUE(wait_for_title(c.program, "points painted", 40s));
            break;
    }
    const auto lost = Clock::now();
    ASSERT_TRUE(test::lose_window(c.loss, server, x, window));
    ASSERT_TRUE(still_running(500ms)) << "ended with its window: " << program.wait_exit(0ms).describe();
    for (int left = c.enters_left; left > 1; --left) {
        ASSERT_TRUE(program.write("\r"));
        ASSERT_TRUE(still_running(300ms)) << "an Enter ended more than one pause";
    }
    ASSERT_TRUE(program.write("\r"));
    const auto status = program.wait_exit(40s);
    EXPECT_TRUE(status.exited(0)) << status.describe();
    EXPECT_EQ(program.stty(), program.initial_stty());
    RecordProperty("enters after the loss", c.enters_left);
    RecordProperty("ms run on without a window", static_cast<int>(ms_since(lost)));
}

INSTANTIATE_TEST_SUITE_P(Faults, WindowGone, testing::ValuesIn(window_gone_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard input that is no terminal, standard output a file: the programs run through
// without hanging and write nothing.
enum class Input { dev_null, closed, enters, closing_while_painting };

struct InputCase {
    const char* name;
    const char* program;
    Input input;
};

const InputCase input_cases[] = {
    {"devnull_tessnine", "tessnine", Input::dev_null},
    {"closed_chainanim", "chainanim", Input::closed},
    {"pipe_of_enters_tessfour", "tessfour", Input::enters},
    {"pipe_closing_during_painting_chainanim", "chainanim", Input::closing_while_painting},
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

struct InputTest : FaultsTest, testing::WithParamInterface<InputCase> {};

TEST_P(InputTest, EndsWithStatus0) {
    const InputCase& c = GetParam();
    test::ScratchDir dir;
    Fd out(open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(out.fd, 0);
    Fd in, writer;
    PtyOptions options;
    options.stdout_fd = out.fd;
    switch (c.input) {
        case Input::dev_null:
            in.fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            options.stdin_fd = in.fd;
            break;
        case Input::closed: options.stdin_fd = PtyOptions::closed; break;
        case Input::enters:
        case Input::closing_while_painting: {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            in.fd = ends[0];
            writer.fd = ends[1];
            // The painting case: one line for the first pause, then the pipe stays open.
            const std::string_view lines = c.input == Input::enters ? "\n\n\n"sv : "\n"sv;
            ASSERT_EQ(write(writer.fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
            if (c.input == Input::enters) writer.reset();
            options.stdin_fd = in.fd;
            break;
        }
    }
    ASSERT_NO_FATAL_FAILURE(launch(c.program, options));
    in.reset();
    out.reset();
    const auto started = Clock::now();
    if (c.input == Input::closing_while_painting) {
        ASSERT_TRUE(x.find_window(c.program, 10s)) << "no window";
        ASSERT_TRUE(wait_for_title(c.program, "points painted", 40s)) << "never painted";
        ASSERT_TRUE(still_running(200ms)) << "painting does not wait for the pipe";
        const auto closed = Clock::now();
        writer.reset();
        const auto status = program.wait_exit(10s);
        RecordProperty("ms from close to end", static_cast<int>(ms_since(closed)));
        EXPECT_TRUE(status.exited(0)) << status.describe();
    } else {
        const auto status = program.wait_exit(60s);
        EXPECT_TRUE(status.exited(0)) << status.describe();
    }
    RecordProperty("ms run", static_cast<int>(ms_since(started)));
    EXPECT_EQ(test::read_file(dir / "out"), "");
    EXPECT_EQ(program.output(), "") << "on the terminal";
}

INSTANTIATE_TEST_SUITE_P(Faults, InputTest, testing::ValuesIn(input_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A run-time error with the window open: the window goes, the terminal is restored, the
// report is exact, the status is the error's number. The terminal's output is held when
// the error strikes, so the report waits, and the program with it: whatever the screen
// shows then happened before the report, not as the process ended.
struct WindowFault {
    int number;
    const char* fault;  // fault_probe's
};

struct RuntimeErrorTest : FaultsTest, testing::WithParamInterface<WindowFault> {};

TEST_P(RuntimeErrorTest, WindowGoneTerminalRestoredReportExact) {
    const int number = GetParam().number;
    PtyOptions options;
    options.argv = {bin + "/fault_probe", "--window", GetParam().fault};
    options.env = test::on_display(server.display());
    ASSERT_TRUE(program.start(options)) << program.error();
    const auto shown = x.find_window("fault_probe", 10s);
    ASSERT_TRUE(shown) << "no window";
    ASSERT_NE(program.stty(), program.initial_stty()) << "raw mode while running";

    ASSERT_TRUE(program.hold_output(true));
    const auto typed = Clock::now();
    ASSERT_TRUE(program.write("\r"));  // the key the probe waits for: the error strikes
    EXPECT_TRUE(x.wait_gone(*shown, 5s)) << "the window is still there when the report is due";
    const auto gone_ms = ms_since(typed);
    bool restored = false;
    for (int i = 0; i < 250 && !restored; ++i) {
        restored = program.stty() == program.initial_stty();
        if (!restored) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(restored) << "the terminal is still raw when the report is due";
    EXPECT_TRUE(still_running(0ms)) << "ended before its report: " << program.wait_exit(0ms).describe();
    ASSERT_TRUE(program.hold_output(false));

    const auto status = program.wait_exit(15s);
    EXPECT_TRUE(status.exited(number)) << status.describe();
    EXPECT_EQ(program.stty(), program.initial_stty());
    std::string out;
    for (char c : program.output())
        if (c != '\r') out += c;
    const std::regex report("Runtime error " + std::to_string(number) +
                            R"( at 0x[0-9A-F]{8}\n(  0x[0-9A-F]{8}\n){1,9}\n)");
    EXPECT_TRUE(std::regex_match(out, report)) << out;
    RecordProperty("ms from key to window gone", static_cast<int>(gone_ms));
}

// A failed check of a value and of an integer operation; the real's faults, trapped on the
// x87 or checked by the software real.
INSTANTIATE_TEST_SUITE_P(Faults, RuntimeErrorTest,
                         testing::Values(WindowFault{201, "index_out_of_range"}, WindowFault{215, "mul_overflow"},
                                         WindowFault{200, "real_divide_by_zero"}, WindowFault{207, "real_zero_by_zero"},
                                         WindowFault{205, "real_overflow"}),
                         [](const auto& info) { return std::to_string(info.param.number); });

// Load: all eight programs at once, four copies each, on one X server.
TEST(Load, ThirtyTwoProgramsAtOnceAllEndWithStatus0) {
    Xvfb server{1024, 768};
    struct Run {
        const char* program;
        const char* enters;  // typed at once: kept until each pause reads them
    } const runs[] = {{"solidanim", "\r"}, {"solidfit", "\r"},  {"tessfour", "\r\r\r"}, {"chainanim", "\r\r"},
                      {"tessnine", "\r\r\r"}, {"planeanim", "\r"}, {"planeskew", "\r"},    {"planegauss", "\r"}};
    const auto started = Clock::now();
    std::vector<std::unique_ptr<PtySession>> sessions;
    for (int copy = 0; copy < 4; ++copy)
        for (const Run& r : runs) {
            sessions.push_back(std::make_unique<PtySession>());
            ASSERT_TRUE(sessions.back()->start({bin + "/" + r.program}, test::on_display(server.display())))
                << sessions.back()->error();
            ASSERT_TRUE(sessions.back()->write(r.enters));
        }
    int ended_well = 0;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        SCOPED_TRACE(runs[i % 8].program);
        const auto status = sessions[i]->wait_exit(120s);
        EXPECT_TRUE(status.exited(0)) << status.describe();
        ended_well += status.exited(0);
    }
    testing::Test::RecordProperty("programs", static_cast<int>(sessions.size()));
    testing::Test::RecordProperty("ended with status 0", ended_well);
    testing::Test::RecordProperty("seconds until all ended", static_cast<int>(ms_since(started) / 1000));
}

}  // namespace
}  // namespace som

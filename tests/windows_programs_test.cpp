// The eight Windows programs under wine, as a user meets them: started on a terminal
// (wine's console on it), their window on an X server. At each pause the window shows
// exactly the picture somrun draws for the seed the program took (a debugger is told it,
// and wine shows it with WINEDEBUG=+debugstr) on a canvas the window's size; Enter ends
// each pause, keys typed ahead count, and the programs end with status 0, the terminal as
// it was. Ctrl+C ends one with the terminal given back; without a display one says why and
// ends with status 1; standard input from a file or a pipe is read line by line. And the
// run-time error: the window gone, the report, its status.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hosts/memory_host.h"
#include "platform/procedures/procedures.h"
#include "platform/raster/palette.h"
#include "programs/table.h"
#include "support/command.h"
#include "support/pty_session.h"
#include "support/wine.h"
#include "support/xvfb.h"

namespace som {
namespace {

using namespace std::chrono_literals;
using test::Millis;
using test::Outcome;
using test::PtySession;
using test::run_shell;
using test::Screenshot;
using test::ScratchDir;
using test::under_wine;
using test::wine_command;
using test::XClient;
using test::Xvfb;

// What wine passes on of Windows' exit code for a console's Ctrl+C (STATUS_CONTROL_C_EXIT,
// 0xC000013A): its low byte.
constexpr int ctrl_c_status = 0x3A;

// The pauses somrun draws for `name` with `seed` on a `width` × `height` canvas, its key
// at the `keys_after`-th look (0: somrun's default).
std::vector<Image> somrun_pauses(const std::string& name, std::uint32_t seed, int width, int height,
                                 std::uint64_t keys_after) {
    std::vector<Image> pauses;
    const RunnerEntry* program = find_program(name);
    if (program == nullptr) return pauses;
    MemoryHost::Settings settings{.width = width, .height = height, .seed = seed};
    if (keys_after != 0) settings.keys_after = keys_after;
    settings.on_pause = [&](const Canvas& canvas, int) { pauses.push_back(canvas.snapshot()); };
    MemoryHost host(settings);
    install_host(host);
    program->run();
    return pauses;
}

// Pixels where the screenshot is not the picture's colour, and the first of them.
int differing(const Screenshot& shot, const Image& picture, std::string& first) {
    if (shot.width != picture.width() || shot.height != picture.height()) {
        first = "the window is " + std::to_string(shot.width) + "x" + std::to_string(shot.height) + ", the canvas " +
                std::to_string(picture.width()) + "x" + std::to_string(picture.height());
        return shot.width * shot.height;
    }
    int count = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (!(shot.at(x, y) == canvas_palette()[picture.get(x, y)]) && count++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is not colour " +
                        std::to_string(picture.get(x, y));
    return count;
}

// The terminal's settings as they were: wine's console gives them back as it ends, a
// moment after the program.
::testing::AssertionResult terminal_given_back(const PtySession& session) {
    for (const auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;) {
        if (session.stty() == session.initial_stty()) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(20ms);
    }
    return ::testing::AssertionFailure() << "the terminal stayed " << session.stty() << ", not "
                                         << session.initial_stty();
}

struct WindowsProgram : testing::Test {
    Xvfb server{1024, 768};
    XClient x{server.display()};
    test::WineSessionEnd session_end;  // after the programs, before the server
    PtySession program;
    test::XWindowId window = 0;

    std::vector<std::string> env() const {
        std::vector<std::string> env = test::on_display(server.display());
        env.push_back("WINEDEBUG=-all,warn+debugstr");  // the seed, and nothing else of wine's
        return env;
    }

    void start(const std::string& name) {
        ASSERT_TRUE(program.start(under_wine(name), env())) << program.error();
        const auto found = x.find_window(name, 30s);
        ASSERT_TRUE(found) << "no window titled " << name << "; the terminal showed: " << program.output();
        window = *found;
    }

    // The seed the program told a debugger.
    std::optional<std::uint32_t> seed() {
        const std::string told = "RANDOMIZE: seed ";
        if (!program.wait_for_output(told, 10s) || !program.wait_for_output("\\n", 5s)) return std::nullopt;
        const std::string& shown = program.output();
        return static_cast<std::uint32_t>(std::stoul(shown.substr(shown.find(told) + told.size())));
    }

    bool wait_for_title(const std::string& part, Millis timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        std::optional<std::string> title;
        while (std::chrono::steady_clock::now() < until) {
            title = x.title(window);
            if (title && title->find(part) != std::string::npos) return true;
            program.read_for(20ms);
        }
        ADD_FAILURE() << "the title stayed '" << title.value_or("(none)") << "', not '" << part << "'";
        return false;
    }

    // The window shows `picture`, once its last drawing has been shown.
    void expect_shows(const Image& picture) {
        std::string first;
        int wrong = -1;
        for (const auto until = std::chrono::steady_clock::now() + 3s;
             wrong != 0 && std::chrono::steady_clock::now() < until;) {
            program.read_for(50ms);
            const auto shot = x.screenshot(window);
            ASSERT_TRUE(shot) << "no screenshot of the window";
            wrong = differing(*shot, picture, first);
        }
        EXPECT_EQ(wrong, 0) << "pixels differ from somrun's picture; " << first;
    }
};

struct ProgramCase {
    const char* name;
    int pauses;
    Millis to_first_pause;
};

const ProgramCase every_program[] = {
    {"planeanim", 1, 60s}, {"planeskew", 1, 30s}, {"planegauss", 1, 30s}, {"solidanim", 1, 60s},
    {"solidfit", 1, 30s},  {"tessfour", 3, 30s},  {"tessnine", 3, 30s},   {"chainanim", 2, 60s},
};

struct EveryProgram : WindowsProgram, testing::WithParamInterface<ProgramCase> {};

// chainanim paints until a key: the key is typed with the Enter that ends its first pause,
// so that it is there at the painting's first look (somrun --keys-after 1), and it is the
// first key of the last line.
TEST_P(EveryProgram, ShowsSomrunsPictureAtEveryPauseAndEndsAtTheLastEnter) {
    SOM_SKIP_WITHOUT_WINE();
    const ProgramCase& c = GetParam();
    const bool chain = std::string(c.name) == "chainanim";
    start(c.name);
    const auto taken = seed();
    ASSERT_TRUE(taken) << "no seed told; the terminal showed: " << program.output();
    const auto size = x.size(window);
    ASSERT_TRUE(size);
    RecordProperty("seed", static_cast<int>(*taken));
    const std::vector<Image> pictures = somrun_pauses(c.name, *taken, size->width, size->height, chain ? 1 : 0);
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(c.pauses));

    for (int pause = 1; pause <= c.pauses; ++pause) {
        SCOPED_TRACE("pause " + std::to_string(pause));
        const std::string title = std::string(c.name) + " \u2014 pause " + std::to_string(pause) + " of " +
                                  std::to_string(c.pauses) + ": press Enter in the terminal you started it from to ";
        ASSERT_TRUE(wait_for_title(title, pause == 1 ? c.to_first_pause : 20s));
        if (chain && pause == 2) {
            EXPECT_TRUE(program.wait_for_output("x", 5s)) << "the key begins the line";
        }
        expect_shows(pictures[static_cast<std::size_t>(pause - 1)]);
        EXPECT_EQ(program.wait_exit(300ms).kind, test::ExitStatus::Kind::running) << "it waits for Enter";
        ASSERT_TRUE(program.write(chain && pause == 1 ? "\rx" : "\r"));
    }
    const auto status = program.wait_exit(10s);
    EXPECT_TRUE(status.exited(0)) << status.describe();
    EXPECT_TRUE(terminal_given_back(program));
}

INSTANTIATE_TEST_SUITE_P(Wine, EveryProgram, testing::ValuesIn(every_program),
                         [](const auto& info) { return std::string(info.param.name); });

// Enters typed while the program trains wait in the console and end its pauses at once.
TEST_F(WindowsProgram, EntersTypedAheadEndThePausesAtOnce) {
    SOM_SKIP_WITHOUT_WINE();
    const struct {
        const char* name;
        const char* keys;
    } cases[] = {{"tessfour", "\r\r\r"}, {"planegauss", "\r"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession typed_ahead;
        ASSERT_TRUE(typed_ahead.start(under_wine(c.name), env())) << typed_ahead.error();
        ASSERT_TRUE(typed_ahead.write(c.keys));
        const auto status = typed_ahead.wait_exit(60s);
        EXPECT_TRUE(status.exited(0)) << status.describe() << "; the terminal showed: " << typed_ahead.output();
        EXPECT_TRUE(terminal_given_back(typed_ahead));
    }
}

TEST_F(WindowsProgram, CtrlCEndsTheProgramAndGivesTheTerminalBack) {
    SOM_SKIP_WITHOUT_WINE();
    start("tessfour");
    ASSERT_TRUE(wait_for_title("pause 1 of 3", 30s));
    ASSERT_TRUE(program.write("\x03"));
    const auto status = program.wait_exit(10s);
    EXPECT_TRUE(status.exited(ctrl_c_status)) << status.describe();
    EXPECT_TRUE(x.wait_gone(window, 5s));
    EXPECT_TRUE(terminal_given_back(program));
}

// Closing the window does not end the program: it runs on, its drawing lost, and ends at
// its last Enter.
TEST_F(WindowsProgram, ClosingTheWindowDoesNotEndTheProgram) {
    SOM_SKIP_WITHOUT_WINE();
    start("tessfour");
    ASSERT_TRUE(wait_for_title("pause 1 of 3", 30s));
    ASSERT_TRUE(x.close_window(window));
    ASSERT_TRUE(x.wait_gone(window, 5s));
    EXPECT_EQ(program.wait_exit(500ms).kind, test::ExitStatus::Kind::running);
    ASSERT_TRUE(program.write("\r\r\r"));
    const auto status = program.wait_exit(20s);
    EXPECT_TRUE(status.exited(0)) << status.describe();
}

// Standard input that is not a console: a line per pause, and at its end each pause
// returns at once. Nothing is written to standard output.
TEST_F(WindowsProgram, StandardInputFromAFileOrAPipeIsReadLineByLine) {
    SOM_SKIP_WITHOUT_WINE();
    ScratchDir dir;
    std::ofstream(dir / "enters") << "\n\n\n";
    const struct {
        const char* what;
        std::string command;
    } cases[] = {
        {"a file", wine_command("tessfour", "< " + (dir / "enters"))},
        {"a pipe", "printf '\\n\\n\\n' | " + wine_command("tessfour", "")},
        {"the null device", wine_command("tessfour", "< /dev/null")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = run_shell("export DISPLAY=" + server.display() + " WINEDEBUG=-all; " + c.command, 60s);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "");
    }
}

// The system's two lines, and between them Windows' reason.
TEST(WindowsProgramWithoutDisplay, SaysWhyAndEndsWithStatus1) {
    SOM_SKIP_WITHOUT_WINE();
    Outcome o = run_shell("env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all " + wine_command("tessfour", ""), 60s);
    std::erase(o.err, '\r');  // a Windows program's text ends its lines with CR LF
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("Window creation failed\n", 0), 0u) << o.err;
    EXPECT_TRUE(o.err.ends_with("\nError: Not in graphics mode (use InitGraph and test GraphResult afterwards)\n")) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 3) << o.err;
}

// ---- The run-time error (every fault's report: windows_fault_test) -------------------------

const std::regex report(R"(Runtime error (\d+) at 0x[0-9A-F]{8}\n(  0x[0-9A-F]{8}\n)+\n)");

// As a program meets it: the console set up, the window open. The window goes, the
// console's terminal is given back, the report follows on standard output; on the
// terminal itself at most nine frames are shown.
TEST_F(WindowsProgram, ARunTimeErrorTakesTheWindowDownAndReports) {
    SOM_SKIP_WITHOUT_WINE();
    ScratchDir dir;
    test::Fd out(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    ASSERT_GE(out.fd, 0);
    test::PtyOptions options;
    options.argv = under_wine("fault_probe", {"--window", "index_out_of_range"});
    options.env = env();
    options.stdout_fd = out.fd;
    ASSERT_TRUE(program.start(options)) << program.error();
    const auto found = x.find_window("fault_probe", 30s);
    ASSERT_TRUE(found);
    ASSERT_TRUE(program.write("k"));
    const auto status = program.wait_exit(20s);
    EXPECT_TRUE(status.exited(201)) << status.describe();
    EXPECT_TRUE(x.wait_gone(*found, 5s));
    EXPECT_TRUE(terminal_given_back(program));
    const std::string written = test::read_file(dir / "out");
    EXPECT_TRUE(std::regex_match(written, report)) << written;

    PtySession deep;
    ASSERT_TRUE(deep.start(under_wine("fault_probe", {"index_out_of_range_deep"}), env())) << deep.error();
    EXPECT_TRUE(deep.wait_exit(20s).exited(201));
    int addresses = 0;  // the console draws the report with cursor moves between the words
    for (auto at = deep.output().find("0x"); at != std::string::npos; at = deep.output().find("0x", at + 1)) ++addresses;
    EXPECT_EQ(addresses, 1 + 9) << deep.output();
}

}  // namespace
}  // namespace som

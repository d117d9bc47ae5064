// The eight programs as a user meets them: started on a terminal, their window on a real
// X server. Each opens its window, draws its outline, shows what it trained at its
// pauses, and ends with status 0 after the right number of Enters. (Losing the window
// is in faults_test.)
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <vector>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>

#include "platform/raster/palette.h"
#include "support/pty_session.h"
#include "support/xvfb.h"

namespace som {
namespace {

using namespace std::chrono_literals;
using test::Millis;
using test::PtySession;
using test::Screenshot;
using test::XClient;
using test::Xvfb;

const std::string bin = SOM_BIN_DIR;

// Palette indices seen in a screenshot (colours that several indices share count once,
// under the lowest index).
std::set<int> indices_in(const Screenshot& shot, int x0 = 0, int y0 = 0, int x1 = 600, int y1 = 600) {
    const Palette& palette = canvas_palette();
    std::set<int> seen;
    for (int y = y0; y <= y1 && y < shot.height; ++y)
        for (int x = x0; x <= x1 && x < shot.width; ++x)
            for (int i = 0; i < 256; ++i)
                if (palette[i] == shot.at(x, y)) {
                    seen.insert(i);
                    break;
                }
    return seen;
}

// The share of the domain outline's points (radius 300 about (300, 300)) that are white.
double outline_share(const Screenshot& shot) {
    int white = 0, all = 0;
    for (int k = 0; k < 720; ++k) {
        const double a = k * 3.14159265358979 / 360;
        const int x = static_cast<int>(std::lround(300 + 300 * std::cos(a)));
        const int y = static_cast<int>(std::lround(300 + 300 * std::sin(a)));
        bool lit = false;  // the outline may sit a pixel off the ideal circle
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (x + dx >= 0 && y + dy >= 0 && x + dx < shot.width && y + dy < shot.height)
                    lit = lit || shot.at(x + dx, y + dy) == canvas_palette()[15];
        white += lit;
        ++all;
    }
    return static_cast<double>(white) / all;
}

int white_inside(const Screenshot& shot) {
    int n = 0;
    for (int y = 20; y <= 580; ++y)
        for (int x = 20; x <= 580; ++x)
            if ((x - 300) * (x - 300) + (y - 300) * (y - 300) < 280 * 280)
                n += shot.at(x, y) == canvas_palette()[15];
    return n;
}

// The trained lattice on screen: white in a planar program, in depth colours (20–40) and
// nothing else but black and the white outline in a solid one.
void expect_trained_lattice(const Screenshot& s, bool solid) {
    const std::set<int> seen = indices_in(s);
    if (solid) {
        int depths = 0;
        for (int i : seen) depths += i >= 20 && i <= 40;
        EXPECT_GE(depths, 3) << "depth colours";
        for (int i : seen) EXPECT_TRUE(i == 0 || i == 15 || (i >= 20 && i <= 40)) << i;
    } else {
        EXPECT_EQ(seen, (std::set<int>{0, 15}));
        EXPECT_GT(white_inside(s), 1000) << "the lattice";
    }
}

struct ProgramsTest : testing::Test {
    Xvfb server{1024, 768};
    XClient x{server.display()};
    PtySession program;
    test::XWindowId window = 0;

    void start(const std::string& name) {
        ASSERT_TRUE(program.start({bin + "/" + name}, test::on_display(server.display()))) << program.error();
        const auto found = x.find_window(name, 10s);
        ASSERT_TRUE(found) << "no window titled " << name;
        window = *found;
    }

    // Waits until the title says the program waits for Enter.
    bool wait_for_pause(Millis timeout) { return wait_for_title("press Enter in the terminal you started it from", timeout); }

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

    Screenshot shot() {
        std::this_thread::sleep_for(100ms);  // a frame for the last drawing to be shown
        const auto s = x.screenshot(window);
        EXPECT_TRUE(s);
        return s ? *s : Screenshot{};
    }

    // The program is still waiting: it has not ended after `ms`.
    void expect_still_running(Millis ms) {
        EXPECT_EQ(program.wait_exit(ms).kind, test::ExitStatus::Kind::running);
    }
};

struct PauseCase {
    const char* program;
    bool outline;
    bool solid;
};

const PauseCase one_pause_programs[] = {
    {"solidfit", true, true},
    {"planeskew", true, false},
    {"planegauss", false, false},
};

struct OnePauseProgram : ProgramsTest, testing::WithParamInterface<PauseCase> {};

TEST_P(OnePauseProgram, ShowsTheTrainedLatticeAndEndsAtEnter) {
    {
        const PauseCase& c = GetParam();
        start(c.program);
        ASSERT_TRUE(wait_for_pause(20s));
        const Screenshot s = shot();
        EXPECT_EQ(s.width, 1024);
        EXPECT_EQ(s.height, 768);
        if (c.outline) EXPECT_GT(outline_share(s), 0.9);
        else EXPECT_LT(outline_share(s), 0.2);
        expect_trained_lattice(s, c.solid);
        expect_still_running(300ms);
        ASSERT_TRUE(program.write("\r"));
        EXPECT_TRUE(program.wait_exit(5s).exited(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, OnePauseProgram, testing::ValuesIn(one_pause_programs),
                         [](const auto& info) { return std::string(info.param.program); });

struct Tessellation : ProgramsTest, testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(Tessellation, PaintsItsRegionsAndEndsAfterThreeEnters) {
    {
        const auto [name, regions] = GetParam();
        const std::string pause = std::string(name) + " \u2014 pause ";
        start(name);
        ASSERT_TRUE(wait_for_title(pause + "1 of 3: press Enter in the terminal you started it from to paint the regions", 20s));
        EXPECT_GT(outline_share(shot()), 0.9);
        ASSERT_TRUE(program.write("\r"));
        // The regions: colours 1 … regions fill the disk. The painting goes on while the
        // pictures are taken, so the last region's colour may show before others do.
        std::set<int> seen;
        const auto all_painted = [&] {
            for (int c = 1; c <= regions; ++c)
                if (!seen.count(c)) return false;
            return true;
        };
        for (int tries = 0; tries < 50 && !all_painted(); ++tries) seen = indices_in(shot());
        for (int c = 1; c <= regions; ++c) EXPECT_TRUE(seen.count(c)) << c;
        EXPECT_FALSE(seen.count(regions + 1));
        ASSERT_TRUE(wait_for_title(pause + "2 of 3: press Enter in the terminal you started it from to draw the lattice over them", 5s));
        expect_still_running(300ms);
        ASSERT_TRUE(program.write("\r"));  // the lattice over the regions
        int white = 0;
        for (int tries = 0; tries < 50 && white < 100; ++tries) white = white_inside(shot());
        EXPECT_GE(white, 100);
        ASSERT_TRUE(wait_for_title(pause + "3 of 3: press Enter in the terminal you started it from to end", 5s));
        expect_still_running(300ms);
        ASSERT_TRUE(program.write("\r"));
        EXPECT_TRUE(program.wait_exit(5s).exited(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Tessellation,
                         testing::Values(std::pair{"tessfour", 4}, std::pair{"tessnine", 9}),
                         [](const auto& info) { return std::string(info.param.first); });

TEST_F(ProgramsTest, ChainPaintsUntilAKeyThenTheKeyStartsTheLastLine) {
    start("chainanim");
    ASSERT_TRUE(wait_for_title(
        "chainanim \u2014 pause 1 of 2: press Enter in the terminal you started it from to paint random points of the disk", 40s));
    const Screenshot trained = shot();
    EXPECT_GT(outline_share(trained), 0.5);  // display passes erase where they crossed it
    ASSERT_TRUE(program.write("\r"));
    // How many points so far, counted up while it paints.
    const std::string painting = " points painted \u00b7 press a key in the terminal you started it from to stop \u2014 Enter also ends the program";
    ASSERT_TRUE(wait_for_title(painting, 5s));
    const auto count = [&](const std::string& title) { return std::atol(title.c_str() + std::string("chainanim \u2014 ").size()); };
    const long first = count(x.title(window).value_or(""));
    // The count goes up every quarter of a second: wait for it to, however busy the machine.
    std::string later;
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until && count(later = x.title(window).value_or("")) <= first;)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(later.find(painting), std::string::npos) << later;
    EXPECT_GT(count(later), first) << later;
    ASSERT_TRUE(program.write("x"));  // stops the painting, and is the first key of the line
    ASSERT_TRUE(wait_for_title("chainanim \u2014 pause 2 of 2: press Enter in the terminal you started it from to end", 5s));
    ASSERT_TRUE(program.wait_for_output("x", 2s)) << "the key is echoed as the line's first";
    int painted = 0;
    for (int i : indices_in(shot())) painted += i >= 51 && i <= 90;
    EXPECT_GE(painted, 10) << "points in the colours of many links";
    expect_still_running(300ms);
    ASSERT_TRUE(program.write("\r"));
    EXPECT_TRUE(program.wait_exit(5s).exited(0));
}

TEST_F(ProgramsTest, EnterTypedDuringTrainingEndsThePauseAtOnce) {
    start("planeanim");
    ASSERT_TRUE(program.write("\r"));
    EXPECT_TRUE(program.wait_exit(40s).exited(0));
    EXPECT_EQ(program.stty(), program.initial_stty());
}

// planeanim and solidanim at their pause: the outline with gaps where display passes
// crossed it, and the trained lattice in white or in depth colours.
struct AnimatedProgram : ProgramsTest, testing::WithParamInterface<PauseCase> {};

TEST_P(AnimatedProgram, ShowsTheTrainedLatticeAtItsPause) {
    const PauseCase& c = GetParam();
    start(c.program);
    ASSERT_TRUE(wait_for_title("training", 5s));
    // The step, the steps, the rate and the width, a few times a second while it trains.
    const std::regex training(std::string(c.program) +
                              " \u2014 training step ([0-9]+) of ([0-9]+) \u00b7 rate 0\\.0[56][0-9]* \u00b7 width 2\\.[0-9]*");
    std::smatch first, later;
    const std::string title1 = x.title(window).value_or("");
    ASSERT_TRUE(std::regex_match(title1, first, training)) << title1;
    std::this_thread::sleep_for(1s);
    const std::string title2 = x.title(window).value_or("");
    ASSERT_TRUE(std::regex_match(title2, later, training)) << title2;
    EXPECT_GT(std::stoi(later[1]), std::stoi(first[1]));
    EXPECT_EQ(first[2], std::string(c.program) == "planeanim" ? "500" : "1000");
    ASSERT_TRUE(wait_for_pause(45s));
    const Screenshot s = shot();
    EXPECT_GT(outline_share(s), 0.5);
    expect_trained_lattice(s, c.solid);
    expect_still_running(300ms);
    ASSERT_TRUE(program.write("\r"));
    EXPECT_TRUE(program.wait_exit(5s).exited(0));
}

INSTANTIATE_TEST_SUITE_P(Programs, AnimatedProgram,
                         testing::Values(PauseCase{"planeanim", true, false}, PauseCase{"solidanim", true, true}),
                         [](const auto& info) { return std::string(info.param.program); });

// The system's two lines, and between them why the window could not be made.
TEST(ProgramsWithoutDisplay, SayWhyAndEndWithStatus1) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::string why;
    };
    Xvfb eight_bits(640, 480, 8);
    const Case cases[] = {
        {"no display", test::without_display(),
         "No display (DISPLAY is not set): run it from a desktop session, or try somrun or the web page"},
        {"no server", [] {
             auto env = test::without_display();
             env.push_back("DISPLAY=:1999");
             return env;
         }(), "Could not open display :1999: run it from a desktop session, or try somrun or the web page"},
        {"8-bit screen", test::on_display(eight_bits.display()), "Unknown window pixel format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession program;
        ASSERT_TRUE(program.start({bin + "/tessfour"}, c.env));
        const auto status = program.wait_exit(10s);
        EXPECT_TRUE(status.exited(1)) << status.describe();
        std::string output = program.output();
        std::erase(output, '\r');
        EXPECT_EQ(output, "Window creation failed\n" + c.why +
                              "\nError: Not in graphics mode (use InitGraph and test GraphResult afterwards)\n");
        EXPECT_EQ(program.stty(), program.initial_stty());
    }
}

// The memory a program holds grows with the screen: the canvas (a byte a pixel) and the
// window's surface (four bytes a pixel at 24 bits) are needed, and little beside them.
TEST(ProgramsOnALargeScreen, HoldTheCanvasAndTheWindowSurfaceAndLittleElse) {
    const int w = 3840, h = 2160;
    Xvfb server(w, h);
    XClient x(server.display());
    PtySession program;
    ASSERT_TRUE(program.start({bin + "/tessfour"}, test::on_display(server.display())));
    const auto window = x.find_window("tessfour", 10s);
    ASSERT_TRUE(window);
    std::optional<std::string> title;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < until &&
         (title = x.title(*window)).value_or("").find("pause 1 of 3") == std::string::npos;)
        program.read_for(20ms);
    ASSERT_NE(title.value_or("").find("pause 1 of 3"), std::string::npos) << title.value_or("");
    std::ifstream status("/proc/" + std::to_string(program.pid()) + "/status");
    long long peak_kb = -1;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak_kb = std::atoll(line.c_str() + 6);
    const long long canvas_kb = 1LL * w * h / 1024, surface_kb = 4LL * w * h / 1024;
    RecordProperty("screen", std::to_string(w) + "x" + std::to_string(h));
    RecordProperty("peak memory kB", static_cast<int>(peak_kb));
    RecordProperty("beside canvas and surface kB", static_cast<int>(peak_kb - canvas_kb - surface_kb));
    EXPECT_GT(peak_kb, canvas_kb + surface_kb) << "both are in memory";
    EXPECT_LT(peak_kb, canvas_kb + surface_kb + 15 * 1024);
    ASSERT_TRUE(program.write("\r\r\r"));
    EXPECT_TRUE(program.wait_exit(20s).exited(0));
}

}  // namespace
}  // namespace som

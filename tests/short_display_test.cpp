// A real program on a display too small for the 601 × 601 pixels its disk spans: the
// window is as large as the screen, the outline is clipped to it, the regions painted
// off the canvas are dropped without a run-time error, and the program ends with status 0
// after its Enters.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/raster/palette.h"
#include "platform/raster/raster.h"
#include "tests/support/pty_session.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using som::test::PtySession;
using som::test::Screenshot;
using som::test::XClient;
using som::test::Xvfb;
using som::test::XWindowId;

const std::string bin = SOM_BIN_DIR;
constexpr std::uint8_t white = 15;

struct Screen {
    const char* name;
    int width, height;
};

class ShortDisplay : public testing::TestWithParam<Screen> {};

// Waits until the title contains `part`, reading the program's output meanwhile.
bool wait_for_title(XClient& x, XWindowId window, PtySession& program, const std::string& part) {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        const auto title = x.title(window);
        if (title && title->find(part) != std::string::npos) return true;
        program.read_for(20ms);
    }
    return false;
}

// A screenshot once the last drawing has had a frame to reach the screen.
std::optional<Screenshot> shot(XClient& x, XWindowId window) {
    std::this_thread::sleep_for(100ms);
    return x.screenshot(window);
}

TEST_P(ShortDisplay, TessfourClipsItsDiskAndEndsAfterItsEnters) {
    const Screen& screen = GetParam();
    Xvfb server(screen.width, screen.height);
    XClient x(server.display());
    PtySession program;
    ASSERT_TRUE(program.start({bin + "/tessfour"}, som::test::on_display(server.display())))
        << program.error();
    const auto window = x.find_window("tessfour", 10s);
    ASSERT_TRUE(window) << program.output();
    EXPECT_EQ(x.size(*window), (som::test::WindowSize{screen.width, screen.height}));

    // First pause: the outline as the raster core draws it on a canvas of this size, every
    // pixel of it that fits, white (the lattice, also white, only adds to it).
    ASSERT_TRUE(wait_for_title(x, *window, program, "press Enter")) << program.output();
    EXPECT_EQ(program.output(), "") << "nothing is written in a normal run";
    som::Image outline(screen.width, screen.height);
    som::draw_circle(outline, 300, 300, 300, white);
    const auto first = shot(x, *window);
    ASSERT_TRUE(first);
    int visible = 0, missing = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int px = 0; px < screen.width; ++px) {
            if (outline.get(px, y) != white) continue;
            ++visible;
            missing += first->at(px, y) != som::canvas_palette()[white];
        }
    EXPECT_GT(visible, 0);
    EXPECT_EQ(missing, 0) << "of " << visible << " outline pixels on the screen";
    RecordProperty("screen", std::to_string(screen.width) + "x" + std::to_string(screen.height));
    RecordProperty("outline pixels on screen", visible);

    // Second pause: the disk painted by region, the part off the canvas dropped. (The title
    // says the same at both pauses, so the regions themselves are waited for.)
    ASSERT_TRUE(program.write("\r"));
    std::set<int> regions;
    for (const auto deadline = Clock::now() + 10s; regions.size() < 4 && Clock::now() < deadline;) {
        const auto painted = shot(x, *window);
        if (!painted) continue;
        for (const som::Rgb& p : painted->pixels)
            for (int region = 1; region <= 4; ++region)
                if (p == som::canvas_palette()[region]) regions.insert(region);
    }
    EXPECT_EQ(regions, (std::set<int>{1, 2, 3, 4}));
    ASSERT_TRUE(wait_for_title(x, *window, program, "press Enter")) << program.output();

    ASSERT_TRUE(program.write("\r"));
    ASSERT_TRUE(program.write("\r"));
    const auto status = program.wait_exit(10s);
    EXPECT_TRUE(status.exited(0)) << status.describe() << "\n" << program.output();
    EXPECT_EQ(program.output().find("rror"), std::string::npos) << program.output();
}

// Shorter than the disk, narrower, and both; each shows the disk's centre, where all four
// regions meet, so that every region has a part on the screen.
INSTANTIATE_TEST_SUITE_P(Screens, ShortDisplay,
                         testing::Values(Screen{"800x480", 800, 480},
                                         Screen{"480x800", 480, 800},
                                         Screen{"560x420", 560, 420}),
                         [](const testing::TestParamInfo<Screen>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

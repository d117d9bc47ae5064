// The canvas window, seen from outside: window_probe runs as a child process on an Xvfb of
// the test's own, and the test looks at the window through a separate X connection.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/raster/palette.h"
#include "platform/raster/raster.h"
#include "tests/support/child.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using som::test::ExitStatus;
using som::test::Screenshot;
using som::test::XClient;
using som::test::Xvfb;
using som::test::XWindowId;

const std::string probe_path = std::string(SOM_BIN_DIR) + "/window_probe";
const std::string em_dash = "\u2014";

constexpr auto wait_limit = 10s;  // generous: only a fault ever waits this long

// --- The probe as a child process: its standard streams on pipes, every wait bounded.

class Probe {
public:
    // `env`: changes to the test's environment (child.h); without_display() comes first.
    // `limits`: resource limits of the probe's own (child.h).
    Probe(const std::string& name, const std::vector<std::string>& env,
          const std::vector<std::pair<int, rlim_t>>& limits = {}) {
        signal(SIGPIPE, SIG_IGN);  // a probe that died must fail the test, not kill it
        using som::test::Stream;
        som::test::ChildOptions options;
        options.argv = {probe_path, name};
        options.env = som::test::without_display();
        options.env.insert(options.env.end(), env.begin(), env.end());
        options.limits = limits;
        options.in = options.out = options.err = Stream::pipe();
        if (!child_.start(options))
            throw std::runtime_error("window_probe: " + child_.error());
        out_ = child_.out();
        err_ = child_.err();
    }

    pid_t pid() const { return child_.pid(); }

    bool send(const std::string& line) {
        const std::string text = line + "\n";
        return write(child_.in(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The first line not yet taken that starts with `prefix`, as it arrives.
    std::optional<std::string> line(const std::string& prefix,
                                    std::chrono::milliseconds timeout = wait_limit) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            for (std::size_t i = 0; i < lines_.size(); ++i)
                if (!taken_[i] && lines_[i].rfind(prefix, 0) == 0) {
                    taken_[i] = true;
                    return lines_[i];
                }
            if (!pump(deadline)) return std::nullopt;
        }
    }

    // How the probe ended, reading what it writes meanwhile.
    ExitStatus exit_status(std::chrono::milliseconds timeout = wait_limit) {
        const auto deadline = Clock::now() + timeout;
        while (child_.wait(0ms).kind == ExitStatus::Kind::running && Clock::now() < deadline)
            pump(Clock::now() + 5ms);
        if (child_.ended())
            while (pump(Clock::now() + 100ms)) {
            }
        return child_.wait(0ms);
    }

    // All it wrote to standard error (complete once it has ended).
    const std::string& errors() const { return errors_; }
    // All it wrote to standard output, for failure messages.
    std::string output() const {
        std::string all;
        for (const auto& l : lines_) all += l + "\n";
        return all + partial_;
    }

private:
    // Reads what is there by `deadline`; false once nothing more can come in time.
    bool pump(Clock::time_point deadline) {
        for (;;) {
            std::vector<pollfd> fds;
            if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
            if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
            if (fds.empty()) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - Clock::now())
                                  .count();
            const int r = poll(fds.data(), fds.size(), static_cast<int>(std::max(left, 0L)));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            bool got = false;
            for (const pollfd& p : fds) {
                if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                char buffer[4096];
                const ssize_t n = read(p.fd, buffer, sizeof buffer);
                if (n <= 0) {
                    (p.fd == out_ ? out_ : err_) = -1;  // at its end; the Child closes it
                    continue;
                }
                got = true;
                if (p.fd == err_) {
                    errors_.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                partial_.append(buffer, static_cast<std::size_t>(n));
                for (auto end = partial_.find('\n'); end != std::string::npos;
                     end = partial_.find('\n')) {
                    lines_.push_back(partial_.substr(0, end));
                    taken_.push_back(false);
                    partial_.erase(0, end + 1);
                }
            }
            if (got) return true;
        }
    }

    som::test::Child child_;
    int out_ = -1, err_ = -1;
    std::vector<std::string> lines_;
    std::vector<bool> taken_;
    std::string partial_, errors_;
};

// --- What the window should show: the same drawing done on an Image by the raster core,
// in the canvas palette.

struct Draw {
    enum Kind { line, circle, pixel } kind;
    int colour, a, b, c = 0, d = 0;

    std::string command() const {
        std::ostringstream s;
        switch (kind) {
        case line: s << "line " << colour << ' ' << a << ' ' << b << ' ' << c << ' ' << d; break;
        case circle: s << "circle " << colour << ' ' << a << ' ' << b << ' ' << c; break;
        case pixel: s << "pixel " << colour << ' ' << a << ' ' << b; break;
        }
        return s.str();
    }

    void apply(som::Image& image) const {
        const auto colour8 = static_cast<std::uint8_t>(colour);
        switch (kind) {
        case line: som::draw_line(image, a, b, c, d, colour8); break;
        case circle: som::draw_circle(image, a, b, static_cast<unsigned>(c), colour8); break;
        case pixel: som::put_pixel(image, a, b, colour8); break;
        }
    }
};

// Where `shot` differs from `expected`, or "" where it does not.
std::string difference(const Screenshot& shot, const som::Image& expected) {
    if (shot.width != expected.width() || shot.height != expected.height())
        return "size " + std::to_string(shot.width) + "x" + std::to_string(shot.height) +
               ", expected " + std::to_string(expected.width()) + "x" +
               std::to_string(expected.height());
    long wrong = 0;
    std::string first;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const som::Rgb want = som::canvas_palette()[expected.get(x, y)];
            const som::Rgb got = shot.at(x, y);
            if (got == want) continue;
            if (wrong++ == 0) {
                std::ostringstream s;
                s << "first at (" << x << ',' << y << "): got " << int(got.r) << ','
                  << int(got.g) << ',' << int(got.b) << " for colour "
                  << int(expected.get(x, y)) << " (" << int(want.r) << ',' << int(want.g)
                  << ',' << int(want.b) << ")";
                first = s.str();
            }
        }
    return wrong == 0 ? "" : std::to_string(wrong) + " pixels differ, " + first;
}

// Screenshots until the window shows `expected` (it repaints at display rate) or time is up;
// returns the last difference.
std::string wait_for_picture(XClient& x, XWindowId window, const som::Image& expected) {
    const auto deadline = Clock::now() + wait_limit;
    std::string diff = "no screenshot";
    while (Clock::now() < deadline) {
        if (const auto shot = x.screenshot(window)) {
            diff = difference(*shot, expected);
            if (diff.empty()) return diff;
        }
        std::this_thread::sleep_for(20ms);
    }
    return diff;
}

bool shows_anything_but_black(XClient& x, XWindowId window) {
    const auto deadline = Clock::now() + wait_limit;
    while (Clock::now() < deadline) {
        if (const auto shot = x.screenshot(window))
            for (const som::Rgb& p : shot->pixels)
                if (p != som::Rgb{0, 0, 0}) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A probe on a fresh Xvfb with its window found.
struct Session {
    Xvfb server;
    XClient x;
    Probe probe;
    int width = 0, height = 0;
    std::optional<XWindowId> window;

    Session(int w, int h, const std::string& name, int depth = 24,
            const std::vector<std::string>& env = {})
        : server(w, h, depth), x(server.display()), probe(name, with(env)) {
        const auto open = probe.line("open ");
        if (!open) return;
        std::istringstream(open->substr(5)) >> width >> height;
        window = x.find_window(name, wait_limit);
    }

    std::vector<std::string> with(std::vector<std::string> env) const {
        auto all = som::test::on_display(server.display());
        all.insert(all.end(), env.begin(), env.end());
        return all;
    }
};

#define ASSERT_OPEN(session)                                                               \
    ASSERT_TRUE((session).width > 0 && (session).window)                                  \
        << "no window; probe said:\n"                                                      \
        << (session).probe.output() << "stderr:\n"                                         \
        << (session).probe.errors()

// Ends the probe through the commands a program would take on its way out, after whatever
// happened to the window: close() and the destructor must both come back, and the
// process must end cleanly and quietly.
void expect_clean_end(Probe& probe) {
    EXPECT_TRUE(probe.send("close"));
    EXPECT_EQ(probe.line("closed"), "closed dead=1");
    EXPECT_TRUE(probe.send("release"));
    EXPECT_TRUE(probe.line("released"));
    EXPECT_TRUE(probe.send("exit"));
    EXPECT_TRUE(probe.line("exit lines="));
    const ExitStatus status = probe.exit_status();
    EXPECT_TRUE(status.exited(0)) << status.describe();
    EXPECT_EQ(probe.errors(), "");
}

// --- The harness itself.

TEST(WindowHarness, ServersRunSideBySideAndGoAwayWhenStopped) {
    Xvfb a(640, 480), b(800, 600);
    EXPECT_NE(a.display(), b.display());
    for (Xvfb* server : {&a, &b}) {
        XClient x(server->display());
        EXPECT_EQ(x.size(x.root()), (som::test::WindowSize{server->width(), server->height()}));
        EXPECT_FALSE(x.find_window("no such window", 0ms));
    }
    const std::string display = a.display();
    a.stop();
    EXPECT_FALSE(a.running());
    EXPECT_THROW(XClient{display}, std::runtime_error);
}

// --- The window at the size of the screen, showing exactly what was drawn.

struct Screen {
    int width, height;
};

class WindowOnScreen : public testing::TestWithParam<Screen> {};

TEST_P(WindowOnScreen, FillsTheScreenAndShowsWhatIsDrawnInPaletteColours) {
    const auto [w, h] = GetParam();
    Session s(w, h, "probe-screen");
    ASSERT_OPEN(s);

    // No window manager: the usable area is the whole screen.
    EXPECT_EQ(s.width, w);
    EXPECT_EQ(s.height, h);
    EXPECT_EQ(s.x.size(*s.window), (som::test::WindowSize{w, h}));
    EXPECT_EQ(s.x.title(*s.window), "probe-screen");

    // Shown black before open() returned.
    som::Image expected(w, h);
    {
        const auto shot = s.x.screenshot(*s.window);
        ASSERT_TRUE(shot);
        EXPECT_EQ(difference(*shot, expected), "");
    }

    // Corners, lines (one running off the canvas), a circle; then more on top, which only
    // the changed region brings to the screen.
    const std::vector<std::vector<Draw>> rounds = {
        {
            {Draw::pixel, 40, 0, 0},
            {Draw::pixel, 15, w - 1, 0},
            {Draw::pixel, 9, 0, h - 1},
            {Draw::pixel, 40, w - 1, h - 1},
            {Draw::line, 15, 10, 20, w - 11, 20},
            {Draw::line, 40, 30, 40, 30, h - 41},
            {Draw::line, 2, -50, -30, w + 70, h + 90},
            {Draw::circle, 14, w / 2, h / 2, h / 3},
        },
        {
            {Draw::line, 0, 10, 20, w / 2, 20},  // black over part of the white line
            {Draw::circle, 40, w / 3, h / 3, 25},
            {Draw::line, 200, w - 1, 0, 0, h - 1},
        },
    };
    for (const auto& round : rounds) {
        for (const Draw& d : round) {
            ASSERT_TRUE(s.probe.send(d.command()));
            d.apply(expected);
        }
        ASSERT_TRUE(s.probe.send("sync"));
        ASSERT_TRUE(s.probe.line("synced"));
        EXPECT_EQ(wait_for_picture(s.x, *s.window, expected), "");
    }

    // The colours themselves, independently of the palette table.
    const auto shot = s.x.screenshot(*s.window);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->at(w - 1, h - 1), (som::Rgb{252, 0, 0}));    // 40: red
    EXPECT_EQ(shot->at(w - 11, 20), (som::Rgb{252, 252, 252}));  // 15: white
    ASSERT_EQ(expected.get(w / 2, 5), 0) << "the check below needs an untouched pixel";
    EXPECT_EQ(shot->at(w / 2, 5), (som::Rgb{0, 0, 0}));

    expect_clean_end(s.probe);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowOnScreen,
                         testing::Values(Screen{1024, 768}, Screen{800, 480},
                                         Screen{1280, 1024}),
                         [](const testing::TestParamInfo<Screen>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// --- Title.

TEST(Window, TitleShowsTheLatestActivity) {
    Session s(640, 480, "probe-title");
    ASSERT_OPEN(s);
    EXPECT_EQ(s.x.title(*s.window), "probe-title");
    for (const std::string activity :
         {"training", "press Enter in the console", "\u00dcbung l\u00e4uft"}) {
        ASSERT_TRUE(s.probe.send("activity " + activity));
        ASSERT_TRUE(s.probe.line("ok"));
        const std::string want = "probe-title " + em_dash + " " + activity;
        std::optional<std::string> title;
        for (const auto deadline = Clock::now() + wait_limit; Clock::now() < deadline;
             std::this_thread::sleep_for(10ms))
            if ((title = s.x.title(*s.window)) == want) break;
        EXPECT_EQ(title, want);
    }
    expect_clean_end(s.probe);
}

// --- Repainting what the canvas did not change.

TEST(Window, RepaintsWhatAnotherWindowUncovers) {
    Session s(640, 480, "probe-expose");
    ASSERT_OPEN(s);
    som::Image expected(640, 480);
    for (const Draw& d : {Draw{Draw::line, 15, 0, 100, 639, 100},
                          Draw{Draw::circle, 40, 200, 200, 80},
                          Draw{Draw::line, 9, 100, 0, 100, 479}}) {
        ASSERT_TRUE(s.probe.send(d.command()));
        d.apply(expected);
    }
    ASSERT_TRUE(s.probe.send("sync"));
    ASSERT_TRUE(s.probe.line("synced"));
    ASSERT_EQ(wait_for_picture(s.x, *s.window, expected), "");

    const som::Rgb green{0, 255, 0};  // in no picture the probe draws here
    const auto cover = s.x.cover(50, 50, 300, 300, green);
    ASSERT_TRUE(cover);
    const auto covered = s.x.screenshot(s.x.root());
    ASSERT_TRUE(covered);
    ASSERT_EQ(covered->at(60, 60), green) << "the cover did not hide the window";

    ASSERT_TRUE(s.x.destroy_window(*cover));
    EXPECT_EQ(wait_for_picture(s.x, *s.window, expected), "");
    expect_clean_end(s.probe);
}

// --- The window goes away while the program draws on: the program does not notice.

using som::test::WindowLoss;

struct Loss {
    const char* name;
    WindowLoss loss;
};

class WindowLost : public testing::TestWithParam<Loss> {};

TEST_P(WindowLost, WhileDrawingTheProgramRunsOn) {
    const Loss& c = GetParam();
    Session s(800, 600, std::string("probe-") + c.name);
    ASSERT_OPEN(s);
    ASSERT_TRUE(s.probe.send("draw"));
    ASSERT_TRUE(s.probe.line("drawing"));
    ASSERT_TRUE(shows_anything_but_black(s.x, *s.window)) << "nothing drawn reached the window";

    ASSERT_TRUE(som::test::lose_window(c.loss, s.server, s.x, *s.window));
    EXPECT_TRUE(s.probe.line("dead")) << s.probe.output();
    // The canvas is marked dead first, then the window taken down: give that a moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s.x.title(*s.window) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(s.x.title(*s.window)) << "the window is still there";
    // With the server gone the harness's own connection is dead too, and says so instead
    // of ending the test; otherwise it goes on.
    EXPECT_EQ(s.x.broken(), c.loss == WindowLoss::server_killed);
    // Not Xlib's exit(1) from the window thread, no crash at exit, no "XIO: fatal IO error".
    expect_clean_end(s.probe);
}

INSTANTIATE_TEST_SUITE_P(Losses, WindowLost,
                         testing::Values(Loss{"closed_by_user", WindowLoss::closed_by_user},
                                         Loss{"destroyed_by_another_client", WindowLoss::destroyed_by_another_client},
                                         Loss{"server_killed", WindowLoss::server_killed}),
                         [](const testing::TestParamInfo<Loss>& info) { return info.param.name; });

TEST(Window, CloseTakesTheWindowDownAndDrawingIsDropped) {
    Session s(800, 600, "probe-shut");
    ASSERT_OPEN(s);
    ASSERT_TRUE(s.probe.send("draw"));
    ASSERT_TRUE(s.probe.line("drawing"));
    ASSERT_TRUE(s.probe.send("close"));
    EXPECT_EQ(s.probe.line("closed"), "closed dead=1");
    // Gone by the time close() returned, not just eventually.
    EXPECT_FALSE(s.x.find_window("probe-shut", 0ms));
    // A second close() and the destructor find nothing left to do.
    expect_clean_end(s.probe);
}

// --- Resized and covered from outside while the program draws without pause, then
// closed: the canvas lock between the two threads under load, and the picture after it.

// A canvas the probe dumped (binary PGM of colour indices).
std::optional<som::Image> read_dump(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    int w = 0, h = 0, depth = 0;
    std::optional<som::Image> image;
    if (std::fscanf(file, "P5 %d %d %d", &w, &h, &depth) == 3 && depth == 255 &&
        std::fgetc(file) == '\n' && w > 0 && h > 0) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        if (std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
            image.emplace(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    image->set(x, y, bytes[static_cast<std::size_t>(y) * w + x]);
        }
    }
    std::fclose(file);
    return image;
}

// The top-left `size` of `image`: what a window that small shows of the canvas.
som::Image top_left(const som::Image& image, som::test::WindowSize size) {
    som::Image part(size.width, size.height);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) part.set(x, y, image.get(x, y));
    return part;
}

struct TempFile {
    std::string path = [] {
        char name[] = "/tmp/som-window-test-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) ::close(fd);
        return std::string(name);
    }();
    ~TempFile() { unlink(path.c_str()); }
};

TEST(WindowStorm, ResizedAndCoveredWhileDrawingThenShowsTheCanvasAndClosesCleanly) {
    const int w = 800, h = 600;
    Session s(w, h, "probe-storm");
    ASSERT_OPEN(s);
    using som::test::WindowSize;
    // Smaller and larger than the canvas (and than the screen), below the minimum the
    // window asks for, odd sizes; the last is where the picture is checked.
    const WindowSize sizes[] = {{640, 480}, {1000, 700}, {37, 23},  {799, 1},  {1, 599},
                                {123, 457}, {800, 600}, {333, 333}, {950, 150}, {150, 950},
                                {200, 200}, {517, 389}};
    constexpr int rounds = 4;

    // Only evaluated on a failure: a window gone mid-storm is usually a probe that died,
    // a sanitizer's report on its standard error.
    auto probe_end = [&] {
        return "probe: " + s.probe.exit_status(1s).describe() + "\n" + s.probe.errors();
    };

    ASSERT_TRUE(s.probe.send("draw"));
    ASSERT_TRUE(s.probe.line("drawing"));
    int resizes = 0, covers = 0;
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round)
        for (const WindowSize& size : sizes) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
            ASSERT_TRUE(s.x.resize(*s.window, size.width, size.height)) << probe_end();
            ++resizes;
            ASSERT_EQ(s.x.size(*s.window), size) << probe_end();
            if (resizes % 3 == 0) {
                // Another window over part of it, then gone: an expose mid-drawing.
                const auto cover = s.x.cover(resizes % 97, resizes % 53, 120, 90, {0, 255, 0});
                ASSERT_TRUE(cover) << probe_end();
                ASSERT_TRUE(s.x.destroy_window(*cover)) << probe_end();
                ++covers;
            }
            // A frame and a half, so that the window thread meets most of the sizes.
            std::this_thread::sleep_for(25ms);
        }
    const auto storm_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

    ASSERT_TRUE(s.probe.send("stop"));
    const auto stopped = s.probe.line("stopped ");
    ASSERT_TRUE(stopped) << probe_end();
    long lines = 0, pixels = 0;
    ASSERT_EQ(std::sscanf(stopped->c_str(), "stopped lines=%ld pixels=%ld", &lines, &pixels), 2);
    EXPECT_GT(lines, 0);
    EXPECT_FALSE(s.probe.line("dead", 0ms)) << "the window died in the storm";
    RecordProperty("resizes", resizes);
    RecordProperty("covers", covers);
    RecordProperty("storm ms", static_cast<int>(storm_ms));
    RecordProperty("lines drawn", static_cast<int>(lines));
    RecordProperty("pixels drawn", static_cast<int>(pixels));

    TempFile dump;
    ASSERT_TRUE(s.probe.send("dump " + dump.path));
    ASSERT_EQ(s.probe.line("dump"), "dumped");
    const auto canvas = read_dump(dump.path);
    ASSERT_TRUE(canvas);
    ASSERT_EQ(canvas->width(), w);
    ASSERT_EQ(canvas->height(), h);

    // What the last size shows, then the whole canvas once the window is as large again.
    const WindowSize last = sizes[std::size(sizes) - 1];
    EXPECT_EQ(wait_for_picture(s.x, *s.window, top_left(*canvas, last)), "");
    ASSERT_TRUE(s.x.resize(*s.window, w, h));
    EXPECT_EQ(wait_for_picture(s.x, *s.window, *canvas), "");

    // Closed by the user while the program draws again.
    ASSERT_TRUE(s.probe.send("draw"));
    ASSERT_TRUE(s.probe.line("drawing"));
    ASSERT_TRUE(s.x.close_window(*s.window));
    EXPECT_TRUE(s.probe.line("dead")) << s.probe.output();
    EXPECT_TRUE(s.x.wait_gone(*s.window, wait_limit));
    expect_clean_end(s.probe);
}

// --- The smallest window: asked of a window manager, never more than the screen.

struct Minimum {
    const char* name;
    int screen_width, screen_height;
    som::test::WindowSize minimum;
};

class WindowMinimum : public testing::TestWithParam<Minimum> {};

TEST_P(WindowMinimum, AsksForItsMinimumSize) {
    const Minimum& c = GetParam();
    Session s(c.screen_width, c.screen_height, "probe-minimum");
    ASSERT_OPEN(s);
    EXPECT_EQ(s.x.minimum_size(*s.window), c.minimum);
    expect_clean_end(s.probe);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowMinimum,
    testing::Values(Minimum{"Large", 1024, 768, {200, 200}},
                    Minimum{"Short", 640, 150, {200, 150}},
                    Minimum{"Tiny", 160, 120, {160, 120}}),
    [](const testing::TestParamInfo<Minimum>& info) { return info.param.name; });

// --- No display at all, or one chosen to be invisible.

struct NoDisplay {
    const char* name;
    std::vector<std::string> env;  // DISPLAY etc. are unset unless given here
    bool opens;
    std::string why;               // the line after "Window creation failed"
};

class WindowWithoutDisplay : public testing::TestWithParam<NoDisplay> {};

// A display number with no server behind it.
std::string unused_display() {
    for (int n = 900 + static_cast<int>(getpid() % 50);; ++n) {
        struct stat st {};
        if (lstat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0 &&
            lstat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) != 0)
            return ":" + std::to_string(n);
    }
}

const std::string no_server_display = unused_display();

TEST_P(WindowWithoutDisplay, SaysWhyItFailedUnlessAnInvisibleDriverWasChosen) {
    Probe probe("probe-headless", GetParam().env);
    if (GetParam().opens) {
        const auto open = probe.line("open ");
        ASSERT_TRUE(open) << probe.output() << probe.errors();
        int width = 0, height = 0;
        std::istringstream(open->substr(5)) >> width >> height;
        EXPECT_GT(width, 0);
        EXPECT_GT(height, 0);
        ASSERT_TRUE(probe.send("line 15 0 0 50 50"));
        expect_clean_end(probe);
    } else {
        const ExitStatus status = probe.exit_status();
        EXPECT_TRUE(status.exited(3)) << status.describe() << "\n" << probe.output();
        EXPECT_EQ(probe.errors(), "Window creation failed\n" + GetParam().why + "\n");
        EXPECT_EQ(probe.output(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowWithoutDisplay,
    testing::Values(NoDisplay{"Unset", {}, false, "DISPLAY is not set"},
                    NoDisplay{"NoServer", {"DISPLAY=" + no_server_display}, false,
                              "Could not open display " + no_server_display},
                    NoDisplay{"Offscreen", {"SDL_VIDEODRIVER=offscreen"}, true, ""},
                    NoDisplay{"Dummy", {"SDL_VIDEODRIVER=dummy"}, true, ""}),
    [](const testing::TestParamInfo<NoDisplay>& info) { return info.param.name; });

// --- A display SDL cannot start on: the reason read after SDL's call that failed.

struct SdlCannotStart {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::pair<int, rlim_t>> limits;
    std::string why;
};

class WindowWhereSdlCannotStart : public testing::TestWithParam<SdlCannotStart> {};

TEST_P(WindowWhereSdlCannotStart, SaysWhy) {
    Xvfb server(640, 480);
    std::vector<std::string> env = som::test::on_display(server.display());
    env.insert(env.end(), GetParam().env.begin(), GetParam().env.end());
    Probe probe("probe-no-sdl", env, GetParam().limits);
    const ExitStatus status = probe.exit_status();
    EXPECT_TRUE(status.exited(3)) << status.describe() << "\n" << probe.output();
    EXPECT_EQ(probe.errors(), "Window creation failed\n" + GetParam().why + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowWhereSdlCannotStart,
    testing::Values(SdlCannotStart{"UnknownDriver", {"SDL_VIDEODRIVER=garbage"}, {}, "garbage not available"},
                    // The descriptors of the standard streams, the look at the display and
                    // one more: too few for SDL's two connections.
                    SdlCannotStart{"FiveDescriptors", {}, {{RLIMIT_NOFILE, 5}},
                                   "Too few file descriptors are left for SDL's connections to the display"}),
    [](const testing::TestParamInfo<SdlCannotStart>& info) { return info.param.name; });

// --- A bare server (no -noreset, no other client), as a script's own Xvfb is: it resets as
// its last client leaves and cuts off whoever connects meanwhile.

constexpr som::test::XvfbOptions bare{.keeps_state_without_clients = false, .logs_connections = true};

// Start after start, the window opens, and the server's log shows a client connected all
// through each start-up: its look at the display is there until SDL has its own.
TEST(WindowOnABareServer, OpensEveryTimeAndNeverLeavesTheServerWithoutAClient) {
    Xvfb server(800, 600, bare);
    constexpr int starts = 30;
    int opened = 0, left_alone = 0;
    for (int start = 0; start < starts; ++start) {
        SCOPED_TRACE(start);
        // The last start's clients gone from the log first, so that this one's begins clean.
        for (const auto until = Clock::now() + wait_limit;
             som::test::count_clients(server.log()).connected != 0 && Clock::now() < until;)
            std::this_thread::sleep_for(5ms);
        const std::size_t before = server.log().size();
        Probe probe("probe-bare", som::test::on_display(server.display()));
        const auto open = probe.line("open ");
        EXPECT_TRUE(open) << probe.errors();
        const std::string log = server.log().substr(before);
        const som::test::ClientCount clients = som::test::count_clients(log);
        EXPECT_FALSE(clients.ever_left_without_any) << "the server was without a client during the start-up:\n" << log;
        EXPECT_GE(clients.connected, 1) << log;
        opened += open.has_value();
        left_alone += clients.ever_left_without_any;
        probe.send("exit");
        EXPECT_TRUE(probe.exit_status().exited(0));
    }
    RecordProperty("starts", starts);
    RecordProperty("windows opened", opened);
    RecordProperty("start-ups that left the server without a client", left_alone);
}

// The server killed at moments spread over the start-up: the window opens (and then learns
// of the loss), or the start-up fails and says why, never with an empty reason or one that
// says nothing.
TEST(WindowOnABareServer, KilledDuringTheStartUpEitherOpensOrSaysWhy) {
    int opened = 0, failed = 0;
    for (int delay_ms = 0; delay_ms <= 84; delay_ms += 6) {
        SCOPED_TRACE(delay_ms);
        Xvfb server(800, 600, bare);
        Probe probe("probe-killed", som::test::on_display(server.display()));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        server.kill();
        if (probe.line("open ", 5s)) {
            ++opened;
            EXPECT_TRUE(probe.line("dead")) << "the loss went unnoticed:\n" << probe.output() << probe.errors();
            probe.send("exit");
            const ExitStatus end = probe.exit_status();
            EXPECT_TRUE(end.exited(0)) << end.describe() << "\n" << probe.errors();
            continue;
        }
        ++failed;
        const ExitStatus end = probe.exit_status();
        EXPECT_TRUE(end.exited(3)) << end.describe() << "\n" << probe.output() << probe.errors();
        const std::string& errors = probe.errors();
        const std::string head = "Window creation failed\n";
        ASSERT_TRUE(errors.starts_with(head) && errors.ends_with("\n")) << errors;
        const std::string why = errors.substr(head.size(), errors.size() - head.size() - 1);
        EXPECT_FALSE(why.empty()) << "an empty reason";
        EXPECT_EQ(why.find('\n'), std::string::npos) << errors;
        EXPECT_NE(why, "SDL gave no reason");
    }
    RecordProperty("windows opened before the server died", opened);
    RecordProperty("start-ups that failed, each with a reason", failed);
}

// --- The screen's depth: the window finds a visual SDL can draw on by itself.

struct Depth {
    const char* name;
    int depth;
    std::vector<std::string> env;
    bool opens;
    int tolerance;  // how far a channel may be from the palette's, at this depth
};

class WindowOnDepth : public testing::TestWithParam<Depth> {};

// 16 and 24 bits: SDL draws on the default visual. 30 bits: SDL knows no 10-10-10 format,
// so a 32-bit TrueColor visual of the same screen is used. 8 bits: PseudoColor, or a
// TrueColor 3-3-2 SDL has no format for either: no window, and SDL says why; a visual the
// user chose wins even where it cannot work.
TEST_P(WindowOnDepth, OpensWhereSdlCanDrawAndSaysWhyWhereItCannot) {
    const Depth& c = GetParam();
    Xvfb server(640, 480, c.depth);
    XClient x(server.display());
    std::vector<std::string> env = som::test::on_display(server.display());
    for (std::string e : c.env) {
        if (e.ends_with("=default")) e.replace(e.size() - 7, 7, std::to_string(x.default_visual()));
        env.push_back(e);
    }
    Probe probe("probe-depth", env);
    if (!c.opens) {
        const ExitStatus status = probe.exit_status();
        EXPECT_TRUE(status.exited(3)) << status.describe() << "\n" << probe.output();
        EXPECT_EQ(probe.errors(), "Window creation failed\nUnknown window pixel format\n");
        return;
    }
    ASSERT_TRUE(probe.line("open 640 480")) << probe.output() << probe.errors();
    const auto window = x.find_window("probe-depth", wait_limit);
    ASSERT_TRUE(window);
    ASSERT_TRUE(probe.send("line 15 0 10 639 10"));
    ASSERT_TRUE(probe.send("line 40 0 20 639 20"));
    ASSERT_TRUE(probe.send("sync"));
    ASSERT_TRUE(probe.line("synced"));
    auto near = [&](som::Rgb got, som::Rgb want) {
        return std::abs(got.r - want.r) <= c.tolerance && std::abs(got.g - want.g) <= c.tolerance &&
               std::abs(got.b - want.b) <= c.tolerance;
    };
    bool shown = false;
    std::optional<Screenshot> shot;
    for (const auto deadline = Clock::now() + wait_limit; !shown && Clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
        shot = x.screenshot(*window);
        shown = shot && near(shot->at(320, 10), som::canvas_palette()[15]) &&
                near(shot->at(320, 20), som::canvas_palette()[40]) &&
                near(shot->at(320, 15), som::canvas_palette()[0]);
    }
    EXPECT_TRUE(shown) << "white, red and black as drawn";
    expect_clean_end(probe);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, WindowOnDepth,
    testing::Values(Depth{"Depth8", 8, {}, false, 0}, Depth{"Depth16", 16, {}, true, 8},
                    Depth{"Depth24", 24, {}, true, 0}, Depth{"Depth30", 30, {}, true, 0},
                    Depth{"Depth30UsersVisual", 30, {"SDL_VIDEO_X11_VISUALID=default"}, false, 0},
                    Depth{"Depth30UsersWindowVisual", 30,
                          {"SDL_VIDEO_X11_WINDOW_VISUALID=default"}, false, 0}),
    [](const testing::TestParamInfo<Depth>& info) { return info.param.name; });

// --- A screen wider than SDL allows a window: each side at most 16384.

TEST(Window, IsAsLargeAsSdlAllowsOnAWiderScreen) {
    Session s(32767, 1200, "probe-wide");
    ASSERT_OPEN(s);
    EXPECT_EQ(s.width, 16384);
    EXPECT_EQ(s.height, 1200);
    EXPECT_EQ(s.x.size(*s.window), (som::test::WindowSize{16384, 1200}));
    expect_clean_end(s.probe);
}

// --- Under a window manager: the canvas within the screen, inside the frame, and the
// title right in both of its properties.

class WindowUnderManager : public testing::TestWithParam<Screen> {};

TEST_P(WindowUnderManager, TheWholeCanvasIsOnScreenAndTheTitleReadsRight) {
    const auto [w, h] = GetParam();
    Xvfb server(w, h);
    som::test::WindowManager manager(server);
    XClient x(server.display());
    Probe probe("probe-managed", som::test::on_display(server.display()));
    const auto open = probe.line("open ");
    ASSERT_TRUE(open) << probe.output() << probe.errors();
    int width = 0, height = 0;
    std::istringstream(open->substr(5)) >> width >> height;
    const auto window = x.find_window("probe-managed", wait_limit);
    ASSERT_TRUE(window);

    EXPECT_EQ(x.size(*window), (som::test::WindowSize{width, height}));
    const auto origin = x.origin(*window);
    ASSERT_TRUE(origin);
    const auto [left, top] = *origin;
    RecordProperty("inner area", std::to_string(width) + "x" + std::to_string(height) + " at " +
                                     std::to_string(left) + "," + std::to_string(top));
    EXPECT_GT(top, 0) << "room for the title bar";
    EXPECT_GE(left, 0);
    EXPECT_LE(left + width, w);
    EXPECT_LE(top + height, h);
    EXPECT_GE(width, w - 40) << "the frame takes little";
    EXPECT_GE(height, h - 60) << "the frame takes little";

    // The bottom-right canvas pixel reaches the screen.
    ASSERT_TRUE(probe.send("pixel 40 " + std::to_string(width - 1) + " " + std::to_string(height - 1)));
    bool seen = false;
    for (const auto deadline = Clock::now() + wait_limit; !seen && Clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
        const auto screen = x.screenshot(x.root());
        seen = screen && screen->at(left + width - 1, top + height - 1) == som::Rgb{252, 0, 0};
    }
    EXPECT_TRUE(seen) << "the canvas's last pixel on the screen";

    const std::string activity = "pause 1 of 3: press Enter \u00b7 then " + em_dash + " paint";
    ASSERT_TRUE(probe.send("activity " + activity));
    ASSERT_TRUE(probe.line("ok"));
    const std::string want = "probe-managed " + em_dash + " " + activity;
    std::optional<std::string> title;
    for (const auto deadline = Clock::now() + wait_limit;
         (title = x.title(*window)) != want && Clock::now() < deadline;
         std::this_thread::sleep_for(10ms)) {
    }
    EXPECT_EQ(title, want);
    EXPECT_EQ(x.legacy_title(*window), "probe-managed - pause 1 of 3: press Enter \u00b7 then - paint");
    expect_clean_end(probe);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowUnderManager,
                         testing::Values(Screen{800, 600}, Screen{1024, 768}),
                         [](const testing::TestParamInfo<Screen>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// --- Ctrl+C and kill still end the program: SDL keeps its hands off the signals.

class WindowSignal : public testing::TestWithParam<int> {};

TEST_P(WindowSignal, EndsTheProgramWhileItDraws) {
    Session s(640, 480, "probe-signal");
    ASSERT_OPEN(s);
    ASSERT_TRUE(s.probe.send("draw"));
    ASSERT_TRUE(s.probe.line("drawing"));
    ASSERT_EQ(kill(s.probe.pid(), GetParam()), 0);
    const ExitStatus status = s.probe.exit_status();
    EXPECT_TRUE(status.signalled(GetParam())) << status.describe();
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowSignal, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace

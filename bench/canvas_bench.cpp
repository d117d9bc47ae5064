// LINE and PUTPIXEL through a canvas, and through a shown window's in a repaint storm
// (engine_bench):
//   canvas/line, pixel  LINE and PUTPIXEL through a canvas (lock and change tracking), against
//                       the same on a bare image
//   window/line/idle    LINE through the canvas of a shown window, against the same lines on a
//                       bare image of that size
//   window/line/storm   the same while another X client resizes the window again and again,
//                       against window/line/idle
// The window opens on the display the run is given (make bench gives it a private Xvfb of its
// own with xvfb-run); without one, the window's figures say so and the rest run.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bench/engine_bench.h"
#include "platform/raster/canvas.h"
#include "platform/raster/raster.h"
#include "platform/window/window.h"

namespace som::bench {
namespace {

// LINE after LINE across the square, through anything with Canvas::line.
template <class Lines>
void lines(State& state, Lines& canvas) {
    int k = 0;
    for (auto _ : state) {
        const std::int16_t a = static_cast<std::int16_t>(k++ % 600);
        canvas.line(a, 0, static_cast<std::int16_t>(600 - a), 600);
    }
}

void canvas_line(State& state) {
    Canvas canvas(601, 601);
    lines(state, canvas);
}
void raster_line(State& state) {
    Image image(601, 601);
    int k = 0;
    for (auto _ : state) {
        const int a = k++ % 600;
        benchmark::DoNotOptimize(draw_line(image, a, 0, 600 - a, 600, 15));
    }
}
void canvas_pixel(State& state) {
    Canvas canvas(601, 601);
    int k = 0;
    for (auto _ : state) {
        canvas.put_pixel(static_cast<std::int16_t>(k % 601), static_cast<std::int16_t>((k / 601) % 601), 7);
        ++k;
    }
}
void raster_pixel(State& state) {
    Image image(601, 601);
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(put_pixel(image, k % 601, (k / 601) % 601, 7));
        ++k;
    }
}

// ======================= The window in a repaint storm =======================
//
// One window on the display the run is given, opened at the first window benchmark and kept
// until the end of the run. The window thread repaints what LINE changed every frame; in the
// storm another X client resizes the window every few milliseconds, so that nearly every
// frame is a full repaint onto a fresh window surface.

constexpr const char* window_name = "engine_bench repaint storm";

struct WindowRig {
    std::string display;
    std::unique_ptr<Window> window;
    std::string failure;

    static WindowRig& get() {
        static WindowRig rig = open();
        return rig;
    }

private:
    static WindowRig open() {
        WindowRig rig;
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            rig.failure = "no X display for the window (make bench runs it under xvfb-run)";
            return rig;
        }
        rig.display = display;
        setenv("SDL_VIDEODRIVER", "x11", 1);
        rig.window = Window::open(window_name);
        if (!rig.window) rig.failure = "the window did not open";
        return rig;
    }
};

// Another client of the display that resizes the window between two sizes, waiting for
// the server each time, until stopped.
class Resizer {
public:
    explicit Resizer(const std::string& display) : thread_([this, display] { run(display); }) {
        while (!started_.load() && !failed_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Resizer() {
        stop_ = true;
        thread_.join();
    }
    bool failed() const { return failed_.load(); }
    long resizes() const { return resizes_.load(); }

private:
    static ::Window find(Display* d) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        ::Window found = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes{};
            if (XFetchName(d, children[i], &name) != 0 && name != nullptr) {
                if (std::strcmp(name, window_name) == 0 && XGetWindowAttributes(d, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable)
                    found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    void run(const std::string& display) {
        Display* d = XOpenDisplay(display.c_str());
        const ::Window w = d != nullptr ? find(d) : 0;
        if (w == 0) {
            if (d != nullptr) XCloseDisplay(d);
            failed_ = true;
            return;
        }
        started_ = true;
        const int sizes[2][2] = {{1024, 768}, {820, 610}};
        for (long n = 0; !stop_.load(); ++n) {
            XResizeWindow(d, w, static_cast<unsigned>(sizes[n % 2][0]), static_cast<unsigned>(sizes[n % 2][1]));
            XSync(d, False);
            ++resizes_;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        XResizeWindow(d, w, 1024, 768);
        XCloseDisplay(d);
    }

    std::atomic<bool> stop_{false}, started_{false}, failed_{false};
    std::atomic<long> resizes_{0};
    std::thread thread_;
};

// The calling thread's time on a processor and waiting for one, from the scheduler.
struct SchedTimes {
    double on_cpu = 0, queued = 0;  // seconds
    static SchedTimes now() {
        SchedTimes t;
        if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
            unsigned long long run = 0, wait = 0;
            if (std::fscanf(f, "%llu %llu", &run, &wait) == 2) t.on_cpu = run * 1e-9, t.queued = wait * 1e-9;
            std::fclose(f);
        }
        return t;
    }
};

// LINE through the window's canvas. Besides the times: the share of the wall time the
// thread stood ready while the processors ran something else ("queued": the X server, the
// window thread, other work on the machine), and the share it slept ("blocked": waiting for
// the canvas lock, the only thing in LINE that sleeps).
void window_line(State& state, bool storm) {
    WindowRig& rig = WindowRig::get();
    if (!rig.window) return state.SkipWithError(rig.failure.c_str());
    Canvas& canvas = rig.window->canvas();
    std::optional<Resizer> resizer;
    if (storm) {
        resizer.emplace(rig.display);
        if (resizer->failed()) return state.SkipWithError("the resizing client found no window");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the storm under way
    }
    const long before = storm ? resizer->resizes() : 0;
    const SchedTimes first = SchedTimes::now();
    const auto start = std::chrono::steady_clock::now();
    lines(state, canvas);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const SchedTimes last = SchedTimes::now();
    const double queued = last.queued - first.queued, on_cpu = last.on_cpu - first.on_cpu;
    state.counters["queued"] = queued / took.count();
    state.counters["blocked"] = std::max(0.0, took.count() - on_cpu - queued) / took.count();
    if (storm) state.counters["resizes/s"] = static_cast<double>(resizer->resizes() - before) / took.count();
}

// The floor: the same lines on a bare image of the window canvas's size.
void window_line_floor(State& state) {
    WindowRig& rig = WindowRig::get();
    if (!rig.window) return state.SkipWithError(rig.failure.c_str());
    Image image(rig.window->canvas().width(), rig.window->canvas().height());
    int k = 0;
    for (auto _ : state) {
        const int a = k++ % 600;
        benchmark::DoNotOptimize(draw_line(image, a, 0, 600 - a, 600, 15));
    }
}

}  // namespace

void add_canvas_figures() {
    add("canvas/line", canvas_line);
    add("floor/canvas/line", raster_line);
    compare("canvas/line", "floor/canvas/line");
    add("canvas/pixel", canvas_pixel);
    add("floor/canvas/pixel", raster_pixel);
    compare("canvas/pixel", "floor/canvas/pixel");

    add("window/line/idle", [](State& s) { window_line(s, false); });
    add("floor/window/line/idle", window_line_floor);
    add("window/line/storm", [](State& s) { window_line(s, true); });
    compare("window/line/idle", "floor/window/line/idle");
    compare("window/line/storm", "window/line/idle", 1.10, Basis::wall);
}

}  // namespace som::bench

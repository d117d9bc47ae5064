// The canvas window: SDL on a thread of its own (see window.h).
//
// Everything SDL and X happens on the window thread; the program thread only draws into
// the Canvas and, through show_activity() and close(), leaves requests the thread picks
// up at its next frame. What the two threads (and Xlib's handlers, platform/x11_guard.h)
// know of each other is one phase:
//
//   starting ──thread──▶ ready ──open()──▶ shown ──close(), the user, another client──▶ closing
//      │ thread: start-up failed ──▶ failed                                              │
//      │ open(): gave up waiting ──▶ abandoned                                           │
//   failed, abandoned, closing ──thread, SDL let go──▶ finished ──thread──▶ returned ◀─────┘
//   any phase before finished ──display lost──▶ lost ──thread──▶ returned
//
// open() takes the window only from ready, so a display lost during start-up is a failed
// start-up. In lost no SDL or X call is made any more.
#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fenv.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/canvas.h"
#include "platform/palette.h"
#include "platform/video_driver.h"
#include "platform/x11_guard.h"

namespace som {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto frame_interval = std::chrono::milliseconds(16);
// Far beyond any real start-up (the measured one is under 0.2 s); only a hung X server gets
// here.
constexpr auto startup_limit = std::chrono::seconds(15);
constexpr auto close_limit = std::chrono::milliseconds(500);
// How long a failed open() waits for the thread to end, so that it can be joined.
constexpr auto failed_thread_limit = std::chrono::milliseconds(100);
constexpr int minimum_side = 200;

enum class Phase { starting, ready, shown, failed, abandoned, closing, finished, lost, returned };

// Waits until `done()`, in steps of 1 ms, for at most `limit`; whether it came. Only
// nanosleep and atomics: close() runs in end hooks too, maybe in a dying signal handler.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit) {
    const timespec step{0, 1000000};
    for (long long waited = 0; !done(); ++waited) {
        if (waited >= limit.count()) return false;
        nanosleep(&step, nullptr);
    }
    return true;
}

// What the window thread and the rest share. Kept alive by both sides (a shared_ptr), so
// that a thread left behind (detached) never outlives its state.
struct Shared final : DisplayWatcher {
    explicit Shared(std::string name) : program(std::move(name)) {}

    const std::string program;
    std::atomic<Phase> phase{Phase::starting};

    // Made by the thread before ready; fixed afterwards.
    std::unique_ptr<Canvas> canvas;
    std::atomic<Canvas*> live_canvas{nullptr};  // for Xlib's handlers

    std::mutex title_mutex;
    std::optional<std::string> pending_title;

    bool in(Phase p) const { return phase.load() == p; }

    // Moves from `from` to `to`; false, and nothing changed, when the phase is not `from`.
    bool advance(Phase from, Phase to) { return phase.compare_exchange_strong(from, to); }

    // The thread has let go of SDL, or will never touch it again.
    bool let_go() const {
        const Phase p = phase.load();
        return p == Phase::finished || p == Phase::lost || p == Phase::returned;
    }

    void kill_canvas() {
        if (Canvas* c = live_canvas.load()) c->kill();
    }

    void window_destroyed() override {
        kill_canvas();
        advance(Phase::shown, Phase::closing);
    }

    void display_lost() override {
        kill_canvas();
        Phase p = phase.load();
        while (p != Phase::finished && p != Phase::returned && p != Phase::lost &&
               !phase.compare_exchange_weak(p, Phase::lost)) {
        }
    }
};

bool set_hint(const char* name, const char* value) {
    return SDL_SetHintWithPriority(name, value, SDL_HINT_OVERRIDE) == SDL_TRUE;
}

// --- The window thread.

class Session {
public:
    explicit Session(Shared& shared) : s_(shared) {}

    void run() {
        if (start() && s_.advance(Phase::starting, Phase::ready)) {
            // open() is waiting and takes the window at once, unless the display goes
            // first. The program may close it before the first frame: the loop takes it
            // down then.
            wait_until([&] { return !s_.in(Phase::ready); }, std::chrono::milliseconds::max());
            if (!lost()) loop();
            return;
        }
        if (lost()) return;  // not a single SDL call more
        s_.advance(Phase::starting, Phase::failed);
        s_.kill_canvas();
        shut_down();
    }

private:
    bool lost() const { return s_.in(Phase::lost); }

    bool start() {
        x11::take_over_handlers();
        // The GL-backed window surface is slow to create, hangs at exit after a display
        // loss, and trips floating-point traps; SDL must not take Ctrl+C from the terminal.
        if (!set_hint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0") ||
            !set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1") ||
            !set_hint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0"))
            return false;
        const VideoEnvironment environment = VideoEnvironment::of_process();
        std::vector<std::string> available;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
            if (const char* name = SDL_GetVideoDriver(i)) available.emplace_back(name);
        if (const auto drivers = drivers_to_try(available, environment))
            if (drivers->empty() || !set_hint(SDL_HINT_VIDEODRIVER, drivers->c_str())) return false;
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
        sdl_up_ = true;
        if (lost()) return false;

        // SDL falls back to a driver that shows nothing when there is no display.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || !driver_will_do(driver, environment)) return false;

        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
            return false;

        window_ = SDL_CreateWindow(s_.program.c_str(), usable.x, usable.y, usable.w, usable.h,
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        if (window_ == nullptr || lost()) return false;
        watch_display();
        SDL_SetWindowMinimumSize(window_, std::min(minimum_side, usable.w),
                                 std::min(minimum_side, usable.h));
        SDL_StopTextInput();  // keys are ignored: no input method either

        SDL_ShowWindow(window_);
        if (lost()) return false;
        fit_decorations(usable);

        int width = 0, height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        if (width <= 0 || height <= 0) return false;

        mirror_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 8, SDL_PIXELFORMAT_INDEX8);
        if (mirror_ == nullptr || mirror_->format->palette == nullptr) return false;
        SDL_Color colours[256];
        const Palette& palette = canvas_palette();
        for (int i = 0; i < 256; ++i)
            colours[i] = SDL_Color{palette[static_cast<std::size_t>(i)].r,
                                   palette[static_cast<std::size_t>(i)].g,
                                   palette[static_cast<std::size_t>(i)].b, 255};
        if (SDL_SetPaletteColors(mirror_->format->palette, colours, 0, 256) != 0) return false;
        if (SDL_FillRect(mirror_, nullptr, 0) != 0) return false;

        s_.canvas = std::make_unique<Canvas>(width, height);
        s_.live_canvas.store(s_.canvas.get());

        // The first frame: all black, so that the window is shown before open() returns.
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        if (target == nullptr) return false;
        if (SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0)) != 0)
            return false;
        if (SDL_UpdateWindowSurface(window_) != 0) return false;
        return !lost();
    }

    // On X, the guard watches the connection and the window.
    void watch_display() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
            return;
        on_x_ = true;
        x11::watch(info.info.x11.display, info.info.x11.window);
    }

    // Under a window manager the usable area includes the frame; SDL learns the frame once
    // the window is mapped. Shrink the client area to leave room for it.
    void fit_decorations(const SDL_Rect& usable) {
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) return;
        if (top == 0 && left == 0 && bottom == 0 && right == 0) return;
        const int width = std::max(1, usable.w - left - right);
        const int height = std::max(1, usable.h - top - bottom);
        SDL_SetWindowSize(window_, width, height);
        SDL_SetWindowPosition(window_, usable.x + left, usable.y + top);
    }

    void loop() {
        Canvas& canvas = *s_.canvas;
        auto next_frame = Clock::now();
        for (;;) {
            next_frame += frame_interval;
            const auto now = Clock::now();
            if (next_frame < now) next_frame = now;  // fell behind: don't try to catch up
            while (s_.in(Phase::shown)) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    next_frame - Clock::now());
                SDL_Event event;
                // At least 1: SDL 2.26 given 0 here waits for the next event, however long.
                const int timeout = static_cast<int>(std::max<long long>(left.count(), 1));
                if (SDL_WaitEventTimeout(&event, timeout) == 0) break;
                if (lost()) break;
                handle(event, canvas);
            }
            if (lost()) return;  // not a single SDL call more
            if (!s_.in(Phase::shown)) {
                canvas.kill();
                shut_down();
                return;
            }
            apply_title();
            repaint(canvas);
        }
    }

    void handle(const SDL_Event& event, Canvas& canvas) {
        const bool closed = event.type == SDL_QUIT ||
                            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
        if (closed) {
            canvas.kill();
            s_.advance(Phase::shown, Phase::closing);
            return;
        }
        if (event.type != SDL_WINDOWEVENT) return;  // keys and the mouse do nothing here
        switch (event.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
            repaint_all_ = true;
            break;
        default:
            break;
        }
    }

    void apply_title() {
        std::optional<std::string> title;
        {
            std::lock_guard lock(s_.title_mutex);
            title.swap(s_.pending_title);
        }
        if (!title) return;
        SDL_SetWindowTitle(window_, title->c_str());
        if (on_x_) x11::set_title(*title);
    }

    void repaint(Canvas& canvas) {
        // A resize invalidates the surface; SDL hands out a fresh one here.
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        if (target == nullptr) {
            repaint_all_ = true;
            return;
        }
        if (repaint_all_) canvas.mark_all_changed();
        Rect changed;
        canvas.take_changes([&](const Image& image, const Rect& region) {
            changed = region;
            auto* pixels = static_cast<std::uint8_t*>(mirror_->pixels);
            const auto width = static_cast<std::size_t>(region.x1 - region.x0 + 1);
            for (int y = region.y0; y <= region.y1; ++y)
                std::memcpy(pixels + static_cast<std::ptrdiff_t>(y) * mirror_->pitch + region.x0,
                            image.row(y) + region.x0, width);
        });
        if (repaint_all_) {
            repaint_all_ = false;
            SDL_Rect all{0, 0, mirror_->w, mirror_->h};
            // A window larger than the canvas shows black beyond it.
            if (SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0)) != 0 ||
                SDL_BlitSurface(mirror_, &all, target, &all) != 0 ||
                SDL_UpdateWindowSurface(window_) != 0)
                repaint_all_ = true;  // the surface went stale under us: next frame
            return;
        }
        if (changed.empty()) return;
        SDL_Rect source{changed.x0, changed.y0, changed.x1 - changed.x0 + 1,
                        changed.y1 - changed.y0 + 1};
        SDL_Rect dest = source;  // SDL clips it to the window surface
        if (SDL_BlitSurface(mirror_, &source, target, &dest) != 0 ||
            (dest.w > 0 && dest.h > 0 && SDL_UpdateWindowSurfaceRects(window_, &dest, 1) != 0))
            repaint_all_ = true;
    }

    void shut_down() {
        if (mirror_ != nullptr) SDL_FreeSurface(mirror_);
        mirror_ = nullptr;
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        window_ = nullptr;
        if (sdl_up_) SDL_Quit();  // closes the connection: the server drops what is left
        sdl_up_ = false;
        for (Phase from : {Phase::failed, Phase::abandoned, Phase::closing})
            if (s_.advance(from, Phase::finished)) break;
    }

    Shared& s_;
    bool sdl_up_ = false;
    bool on_x_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Surface* mirror_ = nullptr;  // the canvas as last copied, in the canvas's indices
    bool repaint_all_ = false;
};

void window_thread(std::shared_ptr<Shared> shared) {
    // The program runs with floating-point traps on; SDL and Xlib are not written for that.
    fedisableexcept(FE_ALL_EXCEPT);
    Session(*shared).run();
    x11::unguard(*shared);
    shared->phase.store(Phase::returned);
}

class SdlWindow final : public Window {
public:
    SdlWindow(std::shared_ptr<Shared> shared, std::thread thread)
        : s_(std::move(shared)), thread_(std::move(thread)) {}

    ~SdlWindow() override {
        close();
        if (s_->in(Phase::returned))
            thread_.join();
        else
            thread_.detach();  // parked or stuck in a hung server: the state outlives it
    }

    Canvas& canvas() override { return *s_->canvas; }

    void show_activity(const std::string& activity) override {
        std::string title = s_->program + " \u2014 " + activity;
        std::lock_guard lock(s_->title_mutex);
        s_->pending_title = std::move(title);
    }

    // Called from end hooks too, maybe in a dying signal handler: no locks, no allocation;
    // the thread kills the canvas itself before taking the window down.
    void close() override {
        s_->advance(Phase::shown, Phase::closing);
        wait_until([&] { return s_->let_go(); }, close_limit);
    }

private:
    std::shared_ptr<Shared> s_;
    std::thread thread_;
};

void report_failure() {
    std::fputs("Window creation failed\n", stderr);
}

}  // namespace

std::unique_ptr<Window> Window::open(const std::string& program) {
    auto shared = std::make_shared<Shared>(program);
    x11::guard(*shared);
    std::thread thread;
    try {
        thread = std::thread(window_thread, shared);
    } catch (const std::system_error&) {
        x11::unguard(*shared);
        report_failure();
        return nullptr;
    }
    wait_until([&] { return !shared->in(Phase::starting); }, startup_limit);
    if (shared->advance(Phase::ready, Phase::shown))
        return std::make_unique<SdlWindow>(std::move(shared), std::move(thread));

    shared->advance(Phase::starting, Phase::abandoned);
    report_failure();
    // Failed start-ups end at once; a thread parked after a lost display does not.
    if (wait_until([&] { return shared->in(Phase::returned); }, failed_thread_limit))
        thread.join();
    else
        thread.detach();
    return nullptr;
}

}  // namespace som

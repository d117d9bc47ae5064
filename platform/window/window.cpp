// The canvas window: SDL on a thread of its own (see window.h).
//
// Everything SDL and X happens on the window thread; the program thread only draws into
// the Canvas and, through show_activity() and close(), leaves requests the thread picks
// up at its next frame. What the two threads (and Xlib's handlers, platform/window/x11_guard.h)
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
#include "platform/window/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fenv.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <array>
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

#include "platform/raster/canvas.h"
#include "platform/raster/palette.h"
#include "platform/window/video_driver.h"
#include "platform/window/x11_display.h"
#include "platform/window/x11_guard.h"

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
// SDL refuses a window larger than this a side.
constexpr int maximum_side = 16384;
// File descriptors SDL's start-up takes on X: two connections to the display and a few
// of its own.
constexpr int sdl_descriptors = 6;
// How long the start-up waits for a window manager to frame the window and to honour the
// size it is asked for; only a stuck manager runs into it.
constexpr auto manager_limit = std::chrono::milliseconds(2000);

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

    // Why the start-up failed; written by the thread before it leaves starting.
    std::string failure;
    // The display was lost at some point: the start-up's failure, whatever phase follows.
    std::atomic<bool> display_was_lost{false};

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
        display_was_lost.store(true);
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
            return fail(sdl_error());
        const VideoEnvironment environment = VideoEnvironment::of_process();
        // A 30-bit screen's default visual is one SDL cannot draw on; it has a 32-bit one
        // SDL can. At normal priority the user's own SDL_VIDEO_X11_WINDOW_VISUALID wins.
        const x11::DisplayLook look = x11::look_at_display();
        // Held until SDL has connected: alone on a bare server, SDL's connection would
        // come just as the server resets for the last client gone, and be cut off.
        x11::hold(look.connection);
        if (look.visual) {
            char id[32];
            std::snprintf(id, sizeof id, "0x%lx", *look.visual);
            SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, id);
        }

        std::vector<std::string> available;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i)
            if (const char* name = SDL_GetVideoDriver(i)) available.emplace_back(name);
        if (const auto drivers = drivers_to_try(available, environment)) {
            if (drivers->empty())
                return fail(look.error.empty() ? "No video driver can show a window" : look.error);
            if (!set_hint(SDL_HINT_VIDEODRIVER, drivers->c_str())) return fail(sdl_error());
        }
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail(why_sdl_did_not_start(look));
        sdl_up_ = true;
        if (lost()) return false;
        x11::release_held();

        // SDL falls back to a driver that shows nothing when there is no display.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || !driver_will_do(driver, environment))
            return fail(look.error.empty() ? "SDL found no display that shows a window"
                                           : look.error);

        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return fail(sdl_error());
        if (usable.w <= 0 || usable.h <= 0) return fail("The display has no room for a window");
        usable.w = std::min(usable.w, maximum_side);
        usable.h = std::min(usable.h, maximum_side);

        window_ = SDL_CreateWindow(s_.program.c_str(), usable.x, usable.y, usable.w, usable.h,
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        if (window_ == nullptr) return fail(sdl_error());
        if (lost()) return false;
        watch_display();
        SDL_SetWindowMinimumSize(window_, std::min(minimum_side, usable.w),
                                 std::min(minimum_side, usable.h));
        SDL_StopTextInput();  // keys are ignored: no input method either

        SDL_ShowWindow(window_);
        if (lost()) return false;
        fit_decorations(usable);
        if (lost()) return false;

        int width = 0, height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        if (width <= 0 || height <= 0) return fail("The window has no size");

        s_.canvas = std::make_unique<Canvas>(width, height);
        s_.live_canvas.store(s_.canvas.get());

        // The first frame: all black, so that the window is shown before open() returns.
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        if (target == nullptr) return fail(sdl_error());
        if (!map_palette(target->format)) return fail(sdl_error());
        if (SDL_FillRect(target, nullptr, colours_[0]) != 0) return fail(sdl_error());
        if (SDL_UpdateWindowSurface(window_) != 0) return fail(sdl_error());
        return !lost();
    }

    bool fail(std::string reason) {
        s_.failure = std::move(reason);
        return false;
    }

    // Read after SDL_Init failed: what the X library said of the display says more than
    // SDL's "x11 not available", and so does a display gone since or no descriptor left
    // for SDL's connection; otherwise SDL's own words (a driver the user named that is not
    // there, say).
    std::string why_sdl_did_not_start(const x11::DisplayLook& look) {
        if (!look.error.empty()) return look.error;
        if (look.connection != nullptr && !x11::held_display_answers())
            return "The connection to the display was lost";
        if (x11::out_of_descriptors(sdl_descriptors))
            return "Too few file descriptors are left for SDL's connections to the display";
        return sdl_error();
    }

    static std::string sdl_error() {
        const char* e = SDL_GetError();
        return e != nullptr && *e != '\0' ? e : "SDL gave no reason";
    }

    // The canvas palette in the pixel values of `format`.
    bool map_palette(const SDL_PixelFormat* format) {
        const Palette& palette = canvas_palette();
        for (std::size_t i = 0; i < colours_.size(); ++i)
            colours_[i] = SDL_MapRGB(format, palette[i].r, palette[i].g, palette[i].b);
        colours_format_ = format->format;
        if (format->BytesPerPixel >= 1 && format->BytesPerPixel <= 4) return true;
        SDL_SetError("No way to draw on %d bytes a pixel", format->BytesPerPixel);
        return false;
    }

    // On X, the guard watches the connection and the window.
    void watch_display() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
            return;
        on_x_ = true;
        x_display_ = info.info.x11.display;
        x_window_ = info.info.x11.window;
        x11::watch(x_display_, x_window_);
    }

    // Under a window manager the usable area includes the frame, which the manager puts
    // around the window once it is mapped and then announces (_NET_FRAME_EXTENTS). The
    // window is made smaller by the frame and placed inside the usable area, and the
    // start-up waits, within a limit, until the manager has done both.
    void fit_decorations(const SDL_Rect& usable) {
        if (!on_x_ || !x11::window_manager_present(x_display_)) return;
        const auto deadline = Clock::now() + manager_limit;
        std::optional<x11::Extents> frame;
        while (!(frame = x11::frame_extents(x_display_, x_window_)) && Clock::now() < deadline &&
               !lost())
            pump_for_a_moment();
        if (!frame || lost()) return;
        const int width = std::max(1, usable.w - frame->left - frame->right);
        const int height = std::max(1, usable.h - frame->top - frame->bottom);
        const int x = usable.x + frame->left, y = usable.y + frame->top;
        // SDL learns the frame from the same announcement, and places the frame so that
        // the inner area lands where it is asked to be.
        while (!borders_known() && Clock::now() < deadline && !lost()) pump_for_a_moment();
        SDL_SetWindowSize(window_, width, height);
        SDL_SetWindowPosition(window_, x, y);
        for (;;) {
            if (lost()) return;
            int w = 0, h = 0;
            SDL_GetWindowSize(window_, &w, &h);
            const auto origin = x11::inner_origin(x_display_, x_window_);
            if (w == width && h == height && origin && origin->x == x && origin->y == y) return;
            if (Clock::now() >= deadline) return;
            pump_for_a_moment();
        }
    }

    bool borders_known() {
        int top = 0, left = 0, bottom = 0, right = 0;
        return SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0 &&
               (top | left | bottom | right) != 0;
    }

    // Lets SDL take in what the server sent (the frame, a new size) before asking again.
    static void pump_for_a_moment() {
        SDL_PumpEvents();
        const timespec step{0, 5000000};
        nanosleep(&step, nullptr);
    }

    void loop() {
        Canvas& canvas = *s_.canvas;
        repaint_all_ = true;  // what the start-up took from the queue is not seen again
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
        // On X both title properties are set here: SDL's WM_NAME would hold UTF-8 marked
        // as Latin-1, and in the C locale SDL sets nothing at all for a title that is not
        // ASCII.
        if (on_x_) x11::set_title(*title);
        else SDL_SetWindowTitle(window_, title->c_str());
    }

    // The changed region of the canvas goes straight into the window surface, each index
    // through the palette mapped to the surface's pixel values: no copy of the canvas in
    // between.
    void repaint(Canvas& canvas) {
        // A resize invalidates the surface; SDL hands out a fresh one here.
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        if (target == nullptr || SDL_LockSurface(target) != 0) {
            repaint_all_ = true;
            return;
        }
        if (target->format->format != colours_format_ && !map_palette(target->format)) {
            SDL_UnlockSurface(target);
            repaint_all_ = true;
            return;
        }
        const bool all = repaint_all_;
        repaint_all_ = false;
        if (all) {
            // A window larger than the canvas shows black beyond it.
            fill(target, SDL_Rect{0, 0, target->w, target->h}, colours_[0]);
            canvas.mark_all_changed();
        }
        SDL_Rect shown{};
        canvas.take_changes([&](const Image& image, const Rect& region) {
            shown = convert(image, region, target);
        });
        SDL_UnlockSurface(target);
        if (all) shown = SDL_Rect{0, 0, target->w, target->h};
        if (shown.w <= 0 || shown.h <= 0) return;
        if (SDL_UpdateWindowSurfaceRects(window_, &shown, 1) != 0)
            repaint_all_ = true;  // the surface went stale under us: next frame
    }

    // `region` of `image` into `target`, clipped to it; the part written.
    SDL_Rect convert(const Image& image, const Rect& region, SDL_Surface* target) const {
        const int x0 = region.x0, y0 = region.y0;
        const int x1 = std::min(region.x1, target->w - 1);
        const int y1 = std::min(region.y1, target->h - 1);
        if (x1 < x0 || y1 < y0) return SDL_Rect{};
        const int bytes = target->format->BytesPerPixel;
        for (int y = y0; y <= y1; ++y) {
            const std::uint8_t* from = image.row(y) + x0;
            auto* to = static_cast<std::uint8_t*>(target->pixels) +
                       static_cast<std::ptrdiff_t>(y) * target->pitch +
                       static_cast<std::ptrdiff_t>(x0) * bytes;
            switch (bytes) {
            case 4: store<std::uint32_t>(from, to, x1 - x0 + 1); break;
            case 2: store<std::uint16_t>(from, to, x1 - x0 + 1); break;
            case 1: store<std::uint8_t>(from, to, x1 - x0 + 1); break;
            default:  // 3: the low bytes of the value, as SDL keeps them on this machine
                for (int x = 0; x <= x1 - x0; ++x, to += 3)
                    std::memcpy(to, &colours_[from[x]], 3);
            }
        }
        return SDL_Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    template <class Value>
    void store(const std::uint8_t* from, std::uint8_t* to, int count) const {
        for (int x = 0; x < count; ++x, to += sizeof(Value)) {
            const auto value = static_cast<Value>(colours_[from[x]]);
            std::memcpy(to, &value, sizeof(Value));
        }
    }

    static void fill(SDL_Surface* target, const SDL_Rect& area, std::uint32_t value) {
        const int bytes = target->format->BytesPerPixel;
        for (int y = area.y; y < area.y + area.h; ++y) {
            auto* to = static_cast<std::uint8_t*>(target->pixels) +
                       static_cast<std::ptrdiff_t>(y) * target->pitch;
            for (int x = 0; x < area.w; ++x, to += bytes)
                std::memcpy(to, &value, static_cast<std::size_t>(bytes));
        }
    }

    void shut_down() {
        x11::release_held();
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
    void* x_display_ = nullptr;  // on X: the connection and the window
    unsigned long x_window_ = 0;
    SDL_Window* window_ = nullptr;
    std::array<std::uint32_t, 256> colours_{};  // the palette in the surface's pixel values
    std::uint32_t colours_format_ = SDL_PIXELFORMAT_UNKNOWN;
    bool repaint_all_ = false;
};

void window_thread(std::shared_ptr<Shared> shared) {
    // The program runs with floating-point traps on; SDL and Xlib are not written for that.
    fedisableexcept(FE_ALL_EXCEPT);
    // A write to a display server that has died raises SIGPIPE on this thread, which would
    // end the program; held back here it stays pending, the write fails, and the guard
    // sees the display's loss as such.
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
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

// The system's line, then why.
void report_failure(const std::string& reason) {
    std::fputs(("Window creation failed\n" + reason + "\n").c_str(), stderr);
}

}  // namespace

std::unique_ptr<Window> Window::open(const std::string& program) {
    auto shared = std::make_shared<Shared>(program);
    x11::guard(*shared);
    std::thread thread;
    try {
        thread = std::thread(window_thread, shared);
    } catch (const std::system_error& e) {
        x11::unguard(*shared);
        report_failure(std::string("No thread for the window: ") + e.what());
        return nullptr;
    }
    wait_until([&] { return !shared->in(Phase::starting); }, startup_limit);
    if (shared->advance(Phase::ready, Phase::shown))
        return std::make_unique<SdlWindow>(std::move(shared), std::move(thread));

    // The thread wrote why before it left starting for failed, and writes it no more; a
    // display lost on the way leaves no reason of its own, whatever phase the thread has
    // reached since.
    const bool abandoned = shared->advance(Phase::starting, Phase::abandoned);
    if (abandoned)
        report_failure("The display did not answer within " +
                       std::to_string(startup_limit.count()) + " s");
    else if (shared->display_was_lost.load() || shared->failure.empty())
        report_failure("The connection to the display was lost");
    else
        report_failure(shared->failure);
    // Failed start-ups end at once; a thread parked after a lost display does not.
    if (wait_until([&] { return shared->in(Phase::returned); }, failed_thread_limit))
        thread.join();
    else
        thread.detach();
    return nullptr;
}

}  // namespace som

// The canvas window on Windows (window.h): a Win32 window on a thread of its own that
// shows a Canvas.
//
// open() starts the window thread, which makes a window whose frame fills the work area
// (the screen less the taskbar) and, behind it, a 256-colour palette image (a DIB section)
// as large as its inside; the canvas is as large. The window is shown without being
// activated, so the console keeps the keyboard, and open() returns once it is shown, black.
// Every frame the thread copies what changed in the canvas into the image, under the
// canvas lock, and has that part repainted: WM_PAINT blits it from the image. Keys and
// clicks in the window are ignored. Closing the window marks the canvas dead: the program
// runs on and its drawing is dropped.
//
// When no window can be made, open() writes "Window registration failed" or "Window
// creation failed" and, on a line of its own, Windows' reason to standard error, and
// returns nullptr.
//
// What the two threads know of each other is one phase:
//
//   starting ──thread──▶ ready ──open()──▶ shown ──close(), the user──▶ closing
//      │ thread: start-up failed ──▶ failed                              │
//      │ open(): gave up waiting ──▶ abandoned                           │
//   failed, abandoned, closing ──thread, window gone──▶ finished ◀──────┘
#include "platform/window/window.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/raster/canvas.h"
#include "platform/raster/palette.h"
#include "platform/text/windows_text.h"

namespace som {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto frame_interval = std::chrono::milliseconds(16);
// Far beyond any real start-up; only a desktop that does not answer gets here.
constexpr auto startup_limit = std::chrono::seconds(15);
constexpr auto close_limit = std::chrono::milliseconds(500);
constexpr int minimum_side = 200;
// Canvas coordinates are 16-bit; nothing near this is drawn on.
constexpr int maximum_side = 16384;

constexpr wchar_t class_name[] = L"SomCanvasWindow";
// Sent by close(): the thread takes the window down.
constexpr UINT close_request = WM_APP + 1;

enum class Phase { starting, ready, shown, failed, abandoned, closing, finished };

// Windows' reason for the last failure, in words.
std::string last_reason() {
    const DWORD code = GetLastError();
    return code == 0 ? "Windows gave no reason" : reason(code);
}

// Waits until `done()`, in steps of 1 ms, for at most `limit`; whether it came. Only
// Sleep and atomics: close() runs on the way out too.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit) {
    for (long long waited = 0; !done(); ++waited) {
        if (waited >= limit.count()) return false;
        Sleep(1);
    }
    return true;
}

// What the window thread and the rest share. Kept alive by both sides (a shared_ptr), so
// that a thread left behind (detached) never outlives its state.
struct Shared {
    explicit Shared(std::string name) : program(std::move(name)) {}

    const std::string program;
    std::atomic<Phase> phase{Phase::starting};
    std::atomic<HWND> window{nullptr};

    // Made by the thread before ready; fixed afterwards.
    std::unique_ptr<Canvas> canvas;

    std::mutex title_mutex;
    std::optional<std::string> pending_title;

    // What failed, and why; written by the thread before it leaves starting.
    std::string failure;

    bool in(Phase p) const { return phase.load() == p; }
    bool advance(Phase from, Phase to) { return phase.compare_exchange_strong(from, to); }
};

// --- The window thread.

class Session {
public:
    explicit Session(Shared& shared) : s_(shared) {}

    ~Session() {
        if (memory_ != nullptr) DeleteDC(memory_);
        if (image_ != nullptr) DeleteObject(image_);
    }

    void run() {
        if (start() && s_.advance(Phase::starting, Phase::ready)) {
            // open() is waiting and takes the window at once.
            wait_until([&] { return !s_.in(Phase::ready); }, std::chrono::milliseconds::max());
            loop();
        } else {
            s_.advance(Phase::starting, Phase::failed);
            if (s_.canvas) s_.canvas->kill();
        }
        if (window_ != nullptr) DestroyWindow(window_);
        window_ = nullptr;
        for (Phase from : {Phase::failed, Phase::abandoned, Phase::closing})
            if (s_.advance(from, Phase::finished)) break;
    }

private:
    bool start() {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW kind{};
        kind.cbSize = sizeof kind;
        kind.lpfnWndProc = procedure;
        kind.hInstance = instance;
        kind.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        kind.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        kind.lpszClassName = class_name;
        if (!RegisterClassExW(&kind) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return fail("Window registration failed");

        RECT work{};
        if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return fail("Window creation failed");
        window_ = CreateWindowExW(0, class_name, wide(s_.program).c_str(), WS_OVERLAPPEDWINDOW, work.left, work.top,
                                  work.right - work.left, work.bottom - work.top, nullptr, nullptr, instance, this);
        if (window_ == nullptr) return fail("Window creation failed");
        s_.window.store(window_);

        RECT inside{};
        GetClientRect(window_, &inside);
        const int width = std::min<int>(inside.right - inside.left, maximum_side);
        const int height = std::min<int>(inside.bottom - inside.top, maximum_side);
        if (width <= 0 || height <= 0) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return fail("Window creation failed");
        }
        if (!make_image(width, height)) return fail("Window creation failed");
        s_.canvas = std::make_unique<Canvas>(width, height);

        // Shown but not active: the keys stay with the console.
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        UpdateWindow(window_);
        return true;
    }

    bool fail(const char* what) {
        s_.failure = std::string(what) + "\n" + last_reason();
        return false;
    }

    // The palette image, black, top row first.
    bool make_image(int width, int height) {
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[256];
        } info{};
        info.header.biSize = sizeof info.header;
        info.header.biWidth = width;
        info.header.biHeight = -height;
        info.header.biPlanes = 1;
        info.header.biBitCount = 8;
        info.header.biCompression = BI_RGB;
        info.header.biClrUsed = 256;
        const Palette& palette = canvas_palette();
        for (int i = 0; i < 256; ++i) info.colours[i] = RGBQUAD{palette[i].b, palette[i].g, palette[i].r, 0};
        void* bits = nullptr;
        image_ = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        if (image_ == nullptr || bits == nullptr) return false;
        bits_ = static_cast<std::uint8_t*>(bits);
        stride_ = (width + 3) & ~3;
        image_width_ = width;
        image_height_ = height;
        std::memset(bits_, 0, static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height));
        memory_ = CreateCompatibleDC(nullptr);
        return memory_ != nullptr && SelectObject(memory_, image_) != nullptr;
    }

    void loop() {
        auto next_frame = Clock::now();
        while (s_.in(Phase::shown)) {
            next_frame += frame_interval;
            const auto now = Clock::now();
            if (next_frame < now) next_frame = now;  // fell behind: don't try to catch up
            for (;;) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_frame - Clock::now()).count();
                if (left <= 0 || !s_.in(Phase::shown)) break;
                MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
                MSG message;
                while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
            }
            if (!s_.in(Phase::shown)) break;
            apply_title();
            show_changes();
        }
        s_.canvas->kill();
    }

    void apply_title() {
        std::optional<std::string> title;
        {
            std::lock_guard lock(s_.title_mutex);
            title.swap(s_.pending_title);
        }
        if (title) SetWindowTextW(window_, wide(*title).c_str());
    }

    // The changed region of the canvas into the image, and that part repainted.
    void show_changes() {
        GdiFlush();  // GDI is done with the image before it is written to
        RECT changed{};
        s_.canvas->take_changes([&](const Image& image, const Rect& region) {
            const int x1 = std::min(region.x1, image_width_ - 1), y1 = std::min(region.y1, image_height_ - 1);
            if (x1 < region.x0 || y1 < region.y0) return;
            for (int y = region.y0; y <= y1; ++y)
                std::memcpy(bits_ + static_cast<std::ptrdiff_t>(y) * stride_ + region.x0, image.row(y) + region.x0,
                            static_cast<std::size_t>(x1 - region.x0 + 1));
            changed = RECT{region.x0, region.y0, x1 + 1, y1 + 1};
        });
        if (changed.right > changed.left) InvalidateRect(window_, &changed, FALSE);
    }

    void paint() {
        PAINTSTRUCT paint{};
        const HDC target = BeginPaint(window_, &paint);
        if (target == nullptr) return;
        const RECT& area = paint.rcPaint;
        BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, memory_, area.left,
               area.top, SRCCOPY);
        // A window larger than the canvas shows black beyond it.
        const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        if (area.right > image_width_) {
            const RECT right{std::max<LONG>(area.left, image_width_), area.top, area.right, area.bottom};
            FillRect(target, &right, black);
        }
        if (area.bottom > image_height_) {
            const RECT below{area.left, std::max<LONG>(area.top, image_height_), area.right, area.bottom};
            FillRect(target, &below, black);
        }
        EndPaint(window_, &paint);
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* session = reinterpret_cast<Session*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (session == nullptr) return DefWindowProcW(window, message, w, l);
        switch (message) {
            case WM_PAINT:
                session->paint();
                return 0;
            case WM_ERASEBKGND:
                return 1;  // the paint covers it all
            case WM_GETMINMAXINFO:
                reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = POINT{minimum_side, minimum_side};
                return 0;
            case WM_CLOSE:  // the user, or close()
            case close_request:
                if (session->s_.canvas) session->s_.canvas->kill();
                session->s_.advance(Phase::shown, Phase::closing);
                return 0;  // the thread takes the window down
            default:
                // Keys and clicks do what they do to any window, and nothing to the program.
                return DefWindowProcW(window, message, w, l);
        }
    }

    Shared& s_;
    HWND window_ = nullptr;
    HBITMAP image_ = nullptr;
    HDC memory_ = nullptr;
    std::uint8_t* bits_ = nullptr;
    int stride_ = 0, image_width_ = 0, image_height_ = 0;
};

void window_thread(std::shared_ptr<Shared> shared) {
    // Frames timed to the millisecond rather than to Windows' default tick of 15.6 ms.
    timeBeginPeriod(1);
    Session(*shared).run();
}

class Win32Window final : public Window {
public:
    Win32Window(std::shared_ptr<Shared> shared, std::thread thread)
        : s_(std::move(shared)), thread_(std::move(thread)) {}

    ~Win32Window() override {
        close();
        if (s_->in(Phase::finished)) thread_.join();
        else thread_.detach();  // a desktop that does not answer: the state outlives it
    }

    Canvas& canvas() override { return *s_->canvas; }

    void show_activity(const std::string& activity) override {
        std::string title = s_->program + " \u2014 " + activity;
        std::lock_guard lock(s_->title_mutex);
        s_->pending_title = std::move(title);
    }

    // Called on the way out too, maybe from a console event's thread or a fault's
    // handler: no locks, no allocation.
    void close() override {
        if (s_->advance(Phase::shown, Phase::closing)) {
            if (s_->canvas) s_->canvas->kill();
            PostMessageW(s_->window.load(), close_request, 0, 0);
        }
        wait_until([&] { return s_->in(Phase::finished); }, close_limit);
    }

private:
    std::shared_ptr<Shared> s_;
    std::thread thread_;
};

void report_failure(const std::string& reason) { std::fputs((reason + "\n").c_str(), stderr); }

}  // namespace

std::unique_ptr<Window> Window::open(const std::string& program) {
    auto shared = std::make_shared<Shared>(program);
    std::thread thread;
    try {
        thread = std::thread(window_thread, shared);
    } catch (const std::system_error& e) {
        report_failure(std::string("Window creation failed\nNo thread for the window: ") + e.what());
        return nullptr;
    }
    wait_until([&] { return !shared->in(Phase::starting); }, startup_limit);
    if (shared->advance(Phase::ready, Phase::shown))
        return std::make_unique<Win32Window>(std::move(shared), std::move(thread));

    // The thread wrote why before it left starting for failed, and writes it no more.
    if (shared->advance(Phase::starting, Phase::abandoned))
        report_failure("Window creation failed\nThe desktop did not answer within " +
                       std::to_string(startup_limit.count()) + " s");
    else
        report_failure(shared->failure);
    if (wait_until([&] { return shared->in(Phase::finished); }, std::chrono::milliseconds(100))) thread.join();
    else thread.detach();
    return nullptr;
}

}  // namespace som

// Test harness: a private X server, and a client that looks at it from outside as a user
// (or another program) would.
//
//   Xvfb server(1024, 768);           // a free display :N, one 1024x768x24 screen, ready
//   run the program under test with on_display(server.display()) (child.h)
//   XClient x(server.display());
//   auto w = x.find_window("solidanim", 10s);  // a viewable top-level window, by title
//   x.title(*w); x.size(*w); x.screenshot(*w); // what is on the screen
//   x.close_window(*w);                        // the close button (WM_DELETE_WINDOW)
//   x.destroy_window(*w);                      // another client destroys it
//   server.kill();                             // SIGKILL: the display is lost
//
// There is no window manager unless a WindowManager is started on the server; without one,
// windows keep the size and place they ask for. Every wait is
// bounded. Failing to start a server or to connect throws std::runtime_error; a query on
// a window that is gone gives nullopt or false. An XClient survives its server's death:
// it notices (broken()) and from then on answers nullopt/false without touching the
// connection. The server is stopped when the Xvfb object goes, and gets SIGTERM if the
// test process dies first. Use both from the thread that made them; XClient installs
// Xlib's process-wide error handlers of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/raster/palette.h"  // som::Rgb (header only)
#include "tests/support/child.h"

namespace som::test {

using XWindowId = unsigned long;

struct WindowSize {
    int width = 0, height = 0;
    bool operator==(const WindowSize&) const = default;
};

// A window's contents as 8-bit RGB, row by row.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;

    const Rgb& at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// How the server runs, beyond its screen.
struct XvfbOptions {
    int depth = 24;
    // False: a bare server, as a script's own Xvfb is (no -noreset): it resets whenever
    // its last client leaves, and cuts off a client that connects meanwhile.
    bool keeps_state_without_clients = true;
    // The server logs every client's connection and disconnection (-audit 4): log().
    bool logs_connections = false;
    std::chrono::milliseconds timeout = std::chrono::seconds(15);
};

class Xvfb {
public:
    // Starts `Xvfb :N -screen 0 WxHxDEPTH -nolisten tcp -noreset` on a display number no
    // one uses and returns once it accepts connections. Throws std::runtime_error (with the
    // server's own complaint) if that does not happen within `timeout`.
    Xvfb(int width, int height, int depth = 24,
         std::chrono::milliseconds timeout = std::chrono::seconds(15));
    Xvfb(int width, int height, const XvfbOptions& options);
    ~Xvfb();  // stop()
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }  // ":N"
    int width() const { return width_; }
    int height() const { return height_; }
    pid_t pid() const;
    bool running() const { return server_ != nullptr; }

    // Ends the server in order (SIGTERM, SIGKILL after 3 s). Idempotent.
    void stop();
    // Ends it at once with SIGKILL, as a crash would: its clients lose the display.
    void kill();

    // All the server has written to standard error so far.
    std::string log() const;

private:
    int width_, height_;
    int number_ = -1;
    std::string display_;
    std::unique_ptr<Child> server_;
    int log_fd_ = -1;
};

// Clients of the server, counted from its log (XvfbOptions::logs_connections): connected
// now, and whether none at all was left at some moment after the first connected.
struct ClientCount {
    int connected = 0;
    bool ever_left_without_any = false;
};
ClientCount count_clients(const std::string& log);

class XClient {
public:
    // Connects to `display`; throws std::runtime_error if that fails.
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // The server has gone away under this connection.
    bool broken() const { return broken_; }

    // The root window of the default screen: the screen as a whole.
    XWindowId root();

    // The first viewable top-level window whose title contains `part`, looked for until
    // `timeout` has passed.
    std::optional<XWindowId> find_window(std::string_view part,
                                         std::chrono::milliseconds timeout);
    // Whether `window` is destroyed or unmapped within `timeout`.
    bool wait_gone(XWindowId window, std::chrono::milliseconds timeout);

    // _NET_WM_NAME (UTF-8), or WM_NAME when that is missing.
    std::optional<std::string> title(XWindowId window);
    // WM_NAME alone, as a window manager that reads only it would show it, in UTF-8.
    std::optional<std::string> legacy_title(XWindowId window);
    // Where the window's top-left inner corner is on the screen.
    std::optional<std::pair<int, int>> origin(XWindowId window);
    // The id of the screen's default visual.
    unsigned long default_visual();
    std::optional<WindowSize> size(XWindowId window);

    // Size from outside, as a user dragging the border would set it.
    // Resizes `window` (XResizeWindow); false if it is gone.
    bool resize(XWindowId window, int width, int height);
    // The smallest size the window asks a window manager to allow (WM_NORMAL_HINTS,
    // PMinSize), or nullopt when it asks for none.
    std::optional<WindowSize> minimum_size(XWindowId window);
    // The window's contents as shown on the screen (XGetImage). The window must be
    // viewable and on the screen.
    std::optional<Screenshot> screenshot(XWindowId window);

    // Sends WM_DELETE_WINDOW as a window manager does for the close button; false if the
    // window is gone or does not take part in that protocol.
    bool close_window(XWindowId window);
    // Destroys a window of another client from outside.
    bool destroy_window(XWindowId window);
    // Maps a plain window of one colour at (x, y), above everything (override-redirect),
    // to hide part of what is below; destroy_window() takes it away again.
    std::optional<XWindowId> cover(int x, int y, int width, int height, Rgb colour);

private:
    bool sync_ok();
    bool alive(XWindowId window);

    void* display_ = nullptr;  // Display*, kept out of this header
    bool broken_ = false;
};

// A window manager (openbox) on `server`'s display, ready once it has run its startup
// command, that is once it takes events; it frames the windows mapped from then on.
// Throws std::runtime_error if it does not come up within `timeout`.
class WindowManager {
public:
    explicit WindowManager(const Xvfb& server,
                           std::chrono::milliseconds timeout = std::chrono::seconds(15));
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    std::unique_ptr<Child> manager_;
};

// The ways a program's window is lost: the user closes it, another client destroys it,
// or the X server dies under it.
enum class WindowLoss { closed_by_user, destroyed_by_another_client, server_killed };

// Loses `window` of `server` the way `loss` says, looking through `x`; false if that could
// not be done. A closed or destroyed window is gone from the screen when it returns.
bool lose_window(WindowLoss loss, Xvfb& server, XClient& x, XWindowId window);

}  // namespace som::test

/*
 * Starts a private Xvfb server on a display number that no lock or socket claims, waits on a pipe
 * until the server writes its number there, and keeps the server's standard error in an unlinked
 * temporary file that log() rereads from the start. XClient drives that display through Xlib and
 * checks each request with a synchronous round trip, reading the error code that a process-wide
 * handler records. It marks itself broken when the connection dies, and from then on its queries
 * answer nullopt or false. WindowManager starts openbox and treats it as ready once its startup
 * command has deleted a marker file; lose_window combines the client's close or destroy with
 * wait_gone, or kills the server outright.
 */
#include "tests/support/xvfb.h"

#include "tests/support/command.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace som::test {
namespace {

using std::chrono::milliseconds;

// lstat rather than stat, so a stale socket or a dangling link still counts as taken.
bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The lock file and Unix socket an X server makes for display n; both are checked before a number
// is tried, and both are removed after kill().
std::string lock_path(int n) { return "/tmp/.X" + std::to_string(n) + "-lock"; }
std::string socket_path(int n) { return "/tmp/.X11-unix/X" + std::to_string(n); }

// pread from offset 0 leaves the descriptor's own offset alone, so each call returns the whole
// file from its start; it stops at end of file or on the first error.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return text;
}

using test::Fd;

}  // namespace

// --- The server.

Xvfb::Xvfb(int width, int height, int depth, milliseconds timeout)
    : Xvfb(width, height, XvfbOptions{.depth = depth, .timeout = timeout}) {}

// One deadline covers every attempt. With pid 12345 the first candidate is 100 + 345 = :445, and
// at most 50 numbers, :445 to :494, are tried; a skipped number still uses up an attempt.
Xvfb::Xvfb(int width, int height, const XvfbOptions& o) : width_(width), height_(height) {
    const auto deadline = Clock::now() + o.timeout;
    const std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(o.depth);
    std::string complaints;
    // Start away from :0 and apart from other test processes running at the same time;
    // a server that loses the race for its number just fails, and the next one is tried.
    int candidate = 100 + static_cast<int>(getpid() % 400);
    for (int attempt = 0; attempt < 50 && Clock::now() < deadline; ++attempt, ++candidate) {
        if (exists(socket_path(candidate)) || exists(lock_path(candidate))) continue;

        // The log is unlinked at once, so only the descriptor keeps it alive; it disappears when
        // the last descriptor closes.
        char log_name[] = "/tmp/som-xvfb-log-XXXXXX";
        Fd log(mkstemp(log_name));
        if (log.fd < 0) throw std::runtime_error("Xvfb: mkstemp failed");
        if (unlink(log_name) != 0) throw std::runtime_error("Xvfb: unlink failed");
        int ends[2];
        // Both ends are close-on-exec; options.pass hands the write end to the server as fd 3, the
        // descriptor that -displayfd names.
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("Xvfb: pipe failed");
        Fd ready(ends[0]), ready_write(ends[1]);

        // The server writes its display number to fd 3 once it accepts connections.
        const std::string display = ":" + std::to_string(candidate);
        ChildOptions options;
        options.argv = {"Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp", "-displayfd", "3"};
        if (o.keeps_state_without_clients) options.argv.push_back("-noreset");
        if (o.logs_connections) options.argv.insert(options.argv.end(), {"-audit", "4"});
        options.in = options.out = Stream::null();
        options.err = Stream::of(log.fd);
        options.pass = {{ready_write.fd, 3}};
        options.death_signal = SIGTERM;
        auto server = std::make_unique<Child>();
        if (!server->start(options)) throw std::runtime_error("Xvfb: " + server->error());
        // The parent's copy of the write end must close, or read would never see end of file when
        // the server exits and the loop would wait out the whole deadline.
        ready_write.reset();

        std::string answer;
        bool ended = false;
        // Reads until a newline arrives, polling with whatever time is left; an interrupted poll
        // or read is retried.
        while (answer.find('\n') == std::string::npos) {
            pollfd p{ready.fd, POLLIN, 0};
            const int r = poll(&p, 1, millis_left(deadline));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;  // out of time
            char buffer[32];
            const ssize_t n = read(ready.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // End of file means every writer has closed, that is, the server exited before it was
            // ready, for instance after losing the race for this number.
            if (n <= 0) {
                ended = true;
                break;
            }
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        // Success: the child, number, display and log move into the object, and log.fd is cleared
        // so the Fd wrapper does not close the kept descriptor.
        if (answer.find('\n') != std::string::npos) {
            server_ = std::move(server);
            number_ = candidate;
            display_ = display;
            log_fd_ = log.fd;  // kept for log()
            log.fd = -1;
            return;
        }
        // A hung server gets SIGKILL at once; an exited one is only reaped. A second SIGKILL
        // follows if the 5 s wait finds it still running, and the server is reaped before its log
        // is read.
        if (!ended) server->kill(SIGKILL);
        if (server->wait(milliseconds(5000)).kind == ExitStatus::Kind::running) server->kill(SIGKILL);
        server->wait(milliseconds(1000));
        complaints += display + ": " + read_all(log.fd);
        // An exited server sends the loop on to the next number, while a timeout ends the search.
        if (!ended) break;  // a server that hangs is no better on another number
    }
    // Reached after 50 attempts, at the deadline, or after a hang, with each tried display's log
    // attached.
    throw std::runtime_error("Xvfb did not start: " + complaints);
}

// stop() runs first so the server is gone before its log descriptor closes.
Xvfb::~Xvfb() {
    stop();
    if (log_fd_ >= 0) close(log_fd_);
}

std::string Xvfb::log() const { return log_fd_ >= 0 ? read_all(log_fd_) : std::string(); }

// Only lines ending in a newline are counted. For the lines connected, connected, disconnected,
// disconnected the count goes 1, 2, 1, 0, so the result is connected 0 with ever_left_without_any
// set. A disconnect logged before any connect drives the count negative without setting the flag.
ClientCount count_clients(const std::string& log) {
    ClientCount count;
    bool any = false;
    std::size_t at = 0;
    for (std::size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string_view line(log.data() + at, end - at);
        if (line.find(" connected from ") != std::string_view::npos) {
            ++count.connected;
            any = true;
        } else if (line.ends_with(" disconnected")) {
            --count.connected;
            if (any && count.connected == 0) count.ever_left_without_any = true;
        }
    }
    return count;
}

// -1 once stop() or kill() has released the child.
pid_t Xvfb::pid() const { return server_ ? server_->pid() : -1; }

// Polite shutdown first; a server still running after 3 s goes through kill(), which also removes
// its lock and socket.
void Xvfb::stop() {
    if (!server_) return;
    server_->kill(SIGTERM);
    if (server_->wait(milliseconds(3000)).kind == ExitStatus::Kind::running) kill();
    server_.reset();
}

// number_ stays set after the child is released, so the paths below still name this server's
// files.
void Xvfb::kill() {
    if (!server_) return;
    server_->kill(SIGKILL);
    server_->wait(milliseconds(5000));
    server_.reset();
    // A killed server leaves its lock and socket behind; no one else can own them yet.
    unlink(lock_path(number_).c_str());
    unlink(socket_path(number_).c_str());
}

// --- The client.

namespace {

// Shared by every XClient in the process: sync_ok() takes and clears whatever code was recorded
// last, whichever connection caused it.
std::atomic<int> last_error{0};

// Keeps only the latest error code; returning means Xlib carries on instead of exiting.
int record_error(Display*, XErrorEvent* error) {
    last_error.store(error->error_code);
    return 0;
}

// Returning hands over to the connection's exit handler, which marks the client broken.
int carry_on(Display*) { return 0; }

Display* dpy(void* display) { return static_cast<Display*>(display); }

}  // namespace

// The handlers are process-wide and reinstalled by each new client. The exit handler captures
// this, which is why copying is deleted; it sets broken_ so Xlib does not end the process.
XClient::XClient(const std::string& display) {
    XSetErrorHandler(record_error);
    XSetIOErrorHandler(carry_on);
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) throw std::runtime_error("cannot connect to X display " + display);
    XSetIOErrorExitHandler(
        d, [](Display*, void* self) { static_cast<XClient*>(self)->broken_ = true; }, this);
    display_ = d;
}

XClient::~XClient() {
    // A dead connection is left as it is: closing it would only fail again.
    if (!broken_) XCloseDisplay(dpy(display_));
}

// XSync waits until the server has handled every queued request, so any error they caused has
// reached record_error by now. The result is true only if the connection still lives and no error
// was recorded since the last call.
bool XClient::sync_ok() {
    if (broken_) return false;
    XSync(dpy(display_), False);
    return !broken_ && last_error.exchange(0) == 0;
}

// The first sync clears any stale error, so the final sync reflects only this query. IsViewable
// requires the window and all its ancestors to be mapped; a destroyed window yields BadWindow and
// false.
bool XClient::alive(XWindowId window) {
    // A stale error alone does not stop the query; only a dead connection does.
    if (!sync_ok() && broken_) return false;
    XWindowAttributes attributes{};
    const Status got = XGetWindowAttributes(dpy(display_), window, &attributes);
    return sync_ok() && got != 0 && attributes.map_state == IsViewable;
}

XWindowId XClient::root() { return DefaultRootWindow(dpy(display_)); }

// Polls every 20 ms and scans top-level windows and their children in XQueryTree's order, bottom
// of the stack first. The deadline is checked only after a full scan, so a zero timeout still
// scans once.
std::optional<XWindowId> XClient::find_window(std::string_view part, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (!sync_ok() && broken_) return std::nullopt;
        Display* d = dpy(display_);
        std::vector<XWindowId> candidates;
        // Top-level windows, and one level further down for frames of a window manager.
        auto children_of = [&](XWindowId parent) {
            std::vector<XWindowId> found;
            Window root = 0, up = 0;
            Window* children = nullptr;
            unsigned count = 0;
            // The sync afterwards drops the BadWindow from a window that vanished between listing
            // and querying, so it cannot spoil the next check.
            if (XQueryTree(d, parent, &root, &up, &children, &count) != 0 && children) {
                found.assign(children, children + count);
                XFree(children);
            }
            sync_ok();
            return found;
        };
        for (XWindowId top : children_of(DefaultRootWindow(d))) {
            candidates.push_back(top);
            for (XWindowId inner : children_of(top)) candidates.push_back(inner);
        }
        for (XWindowId w : candidates) {
            if (!alive(w)) continue;
            const auto name = title(w);
            if (name && name->find(part) != std::string::npos) return w;
        }
        if (broken_ || Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(milliseconds(20));
    }
}

// A broken connection counts as gone, because the server and all its windows are. An unviewable
// window counts as gone unless the connection broke during that very check.
bool XClient::wait_gone(XWindowId window, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (broken_) return true;
        if (!alive(window)) return !broken_;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
}

// _NET_WM_NAME is read as UTF8_STRING first. If that fails, WM_NAME is returned as raw bytes of
// whatever type it has, without conversion. Only 8-bit-format data is accepted, and the length of
// 65536 is in 32-bit units.
std::optional<std::string> XClient::title(XWindowId window) {
    if (!sync_ok() && broken_) return std::nullopt;
    Display* d = dpy(display_);
    auto property = [&](Atom name, Atom type) -> std::optional<std::string> {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const int got = XGetWindowProperty(d, window, name, 0, 65536, False, type, &actual,
                                           &format, &items, &after, &data);
        std::optional<std::string> text;
        if (got == Success && data != nullptr && format == 8)
            text = std::string(reinterpret_cast<const char*>(data), items);
        if (data != nullptr) XFree(data);
        // Each read ends with a sync, so a failed _NET_WM_NAME read falls through to WM_NAME
        // instead of leaving an error behind.
        if (!sync_ok()) return std::nullopt;
        return text;
    };
    // With only_if_exists False these create the atoms when the server does not know them yet.
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    if (auto name = property(net_wm_name, utf8)) return name;
    return property(XA_WM_NAME, AnyPropertyType);
}

// Unlike title(), the property goes through Xutf8TextPropertyToTextList, which converts STRING or
// COMPOUND_TEXT encodings to UTF-8; only the first list element is kept.
std::optional<std::string> XClient::legacy_title(XWindowId window) {
    if (!sync_ok() && broken_) return std::nullopt;
    Display* d = dpy(display_);
    XTextProperty property{};
    const Status got = XGetTextProperty(d, window, &property, XA_WM_NAME);
    if (!sync_ok() || got == 0 || property.value == nullptr) {
        if (property.value != nullptr) XFree(property.value);
        return std::nullopt;
    }
    std::optional<std::string> text;
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(d, &property, &list, &count) == Success && count > 0)
        text = list[0];
    if (list != nullptr) XFreeStringList(list);
    XFree(property.value);
    return text;
}

// Translates the window's (0, 0) into root coordinates; same is False when the window is on
// another screen than the root.
std::optional<std::pair<int, int>> XClient::origin(XWindowId window) {
    if (!sync_ok() && broken_) return std::nullopt;
    Display* d = dpy(display_);
    int x = 0, y = 0;
    Window child = 0;
    const Bool same = XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    if (!sync_ok() || !same) return std::nullopt;
    return std::pair{x, y};
}

unsigned long XClient::default_visual() {
    Display* d = dpy(display_);
    return XVisualIDFromVisual(DefaultVisual(d, DefaultScreen(d)));
}

// The inner width and height, without the border.
std::optional<WindowSize> XClient::size(XWindowId window) {
    if (!sync_ok() && broken_) return std::nullopt;
    XWindowAttributes attributes{};
    const Status got = XGetWindowAttributes(dpy(display_), window, &attributes);
    if (!sync_ok() || got == 0) return std::nullopt;
    return WindowSize{attributes.width, attributes.height};
}

bool XClient::resize(XWindowId window, int width, int height) {
    if (!sync_ok() && broken_) return false;
    XResizeWindow(dpy(display_), window, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    return sync_ok();
}

// Without the PMinSize flag the min fields mean nothing, so nullopt is returned even if the hints
// exist.
std::optional<WindowSize> XClient::minimum_size(XWindowId window) {
    if (!sync_ok() && broken_) return std::nullopt;
    XSizeHints hints{};
    long supplied = 0;
    const Status got = XGetWMNormalHints(dpy(display_), window, &hints, &supplied);
    if (!sync_ok() || got == 0 || (hints.flags & PMinSize) == 0) return std::nullopt;
    return WindowSize{hints.min_width, hints.min_height};
}

// XGetImage reads the window's full size; if the window is unmapped or reaches off screen the
// server reports an error and the sync turns it into nullopt.
std::optional<Screenshot> XClient::screenshot(XWindowId window) {
    const auto extent = size(window);
    if (!extent) return std::nullopt;
    XImage* image = XGetImage(dpy(display_), window, 0, 0,
                              static_cast<unsigned>(extent->width),
                              static_cast<unsigned>(extent->height), AllPlanes, ZPixmap);
    if (!sync_ok() || image == nullptr) {
        if (image != nullptr) XDestroyImage(image);
        return std::nullopt;
    }
    // Each channel by its mask, scaled to 8 bits whatever the visual's depth.
    struct Channel {
        unsigned long mask;
        int shift = 0;
        unsigned long max = 0;
        // shift counts the mask's trailing zero bits and max is the channel's largest value. For
        // mask 0xF800, shift is 11 and max is 31; a field of 16 becomes 16 × 255 / 31 = 131. A
        // zero mask gives max 0, and the channel reads as 0.
        explicit Channel(unsigned long m) : mask(m) {
            while (mask != 0 && ((mask >> shift) & 1u) == 0) ++shift;
            max = mask >> shift;
        }
        std::uint8_t operator()(unsigned long pixel) const {
            if (max == 0) return 0;
            return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
        }
    };
    const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    Screenshot shot;
    shot.width = extent->width;
    shot.height = extent->height;
    // Row by row, top to bottom, which matches Screenshot::at's y × width + x.
    shot.pixels.reserve(static_cast<std::size_t>(shot.width) *
                        static_cast<std::size_t>(shot.height));
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            shot.pixels.push_back(Rgb{red(pixel), green(pixel), blue(pixel)});
        }
    XDestroyImage(image);
    return shot;
}

// A ClientMessage is sent only if WM_PROTOCOLS lists WM_DELETE_WINDOW, because a client that does
// not take part would ignore it. Format 32 carries the protocol atom and a timestamp. With an
// empty event mask, XSendEvent delivers to the client that created the window.
bool XClient::close_window(XWindowId window) {
    if (!sync_ok() && broken_) return false;
    Display* d = dpy(display_);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
    Atom* offered = nullptr;
    int count = 0;
    bool takes_part = false;
    if (XGetWMProtocols(d, window, &offered, &count) != 0 && offered != nullptr) {
        for (int i = 0; i < count; ++i) takes_part = takes_part || offered[i] == delete_window;
        XFree(offered);
    }
    if (!sync_ok() || !takes_part) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(d, window, False, NoEventMask, &event);
    return sync_ok() && sent != 0;
}

bool XClient::destroy_window(XWindowId window) {
    if (!sync_ok() && broken_) return false;
    XDestroyWindow(dpy(display_), window);
    return sync_ok();
}

// Each 0–255 component times 257 spans X's 16-bit range: 255 becomes 65535, 128 becomes 32896.
// Override-redirect keeps any window manager from framing or moving the cover.
std::optional<XWindowId> XClient::cover(int x, int y, int width, int height, Rgb colour) {
    if (!sync_ok() && broken_) return std::nullopt;
    Display* d = dpy(display_);
    XColor pixel{};
    pixel.red = static_cast<unsigned short>(colour.r * 257);
    pixel.green = static_cast<unsigned short>(colour.g * 257);
    pixel.blue = static_cast<unsigned short>(colour.b * 257);
    if (XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &pixel) == 0 || !sync_ok())
        return std::nullopt;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = pixel.pixel;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, CopyFromParent,
                                   InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixel, &attributes);
    if (!sync_ok() || w == 0) return std::nullopt;
    XMapRaised(d, w);
    if (!sync_ok()) return std::nullopt;
    return w;
}

// --- A window manager.

WindowManager::WindowManager(const Xvfb& server, milliseconds timeout) {
    // Openbox announces itself (_NET_SUPPORTING_WM_CHECK) before it takes its first event,
    // and a window mapped in between can stay unmanaged for good: SDL then waits for its
    // MapNotify forever. Its startup command runs once it is ready; ours removes a file.
    char marker[] = "/tmp/som-openbox-starting-XXXXXX";
    // mkstemp creates the marker file; openbox's startup command deletes it, and its absence is
    // the readiness signal.
    Fd made(mkstemp(marker));
    if (made.fd < 0) throw std::runtime_error("openbox: mkstemp failed");
    ChildOptions options;
    options.argv = {"openbox", "--sm-disable", "--startup", std::string("rm -f ") + marker};
    options.env = on_display(server.display());
    options.in = options.out = options.err = Stream::null();
    options.death_signal = SIGTERM;
    manager_ = std::make_unique<Child>();
    if (!manager_->start(options)) {
        unlink(marker);
        throw std::runtime_error("openbox: " + manager_->error());
    }
    const auto deadline = Clock::now() + timeout;
    // Checks every 10 ms and gives up early if openbox has already exited.
    const auto up = [&] { return !exists(marker); };
    while (!up() && Clock::now() < deadline &&
           manager_->wait(milliseconds(0)).kind == ExitStatus::Kind::running)
        std::this_thread::sleep_for(milliseconds(10));
    // Removes the marker if openbox never got to it.
    if (!up()) {
        unlink(marker);
        throw std::runtime_error("openbox did not come up on " + server.display());
    }
}

// SIGTERM first, then SIGKILL if openbox is still running after 3 s.
WindowManager::~WindowManager() {
    manager_->kill(SIGTERM);
    if (manager_->wait(milliseconds(3000)).kind == ExitStatus::Kind::running)
        manager_->kill(SIGKILL);
}

// --- Losing a window.

bool lose_window(WindowLoss loss, Xvfb& server, XClient& x, XWindowId window) {
    // A close or destroy counts only once the window has stopped being viewable within 5 s. A
    // server kill always reports success.
    switch (loss) {
        case WindowLoss::closed_by_user:
            return x.close_window(window) && x.wait_gone(window, milliseconds(5000));
        case WindowLoss::destroyed_by_another_client:
            return x.destroy_window(window) && x.wait_gone(window, milliseconds(5000));
        case WindowLoss::server_killed:
            server.kill();
            return true;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

}  // namespace som::test

#include "platform/window/x11_guard.h"

#include <unistd.h>

#include <atomic>

#include "platform/window/x11_display.h"
#include "platform/window/xlib.h"

#include <X11/Xatom.h>

namespace som::x11 {
namespace {

// The guarded window, as Xlib's process-wide handlers see it.
std::atomic<DisplayWatcher*> watcher{nullptr};
std::atomic<Display*> display{nullptr};
std::atomic<unsigned long> window{0};
std::atomic<Display*> held{nullptr};  // the start-up's own connection
std::atomic<bool> held_lost{false};
std::atomic<bool> held_exit_handled{false};
Atom net_wm_name = 0, utf8_string = 0;  // on the window thread only
thread_local bool on_window_thread = false;

[[noreturn]] void park_forever() {
    for (;;) pause();
}

// A protocol error. Most are SDL's own probing (it catches those with handlers of its
// own); one naming our window means the window was destroyed behind our back.
int on_x_error(Display*, XErrorEvent* error) {
    DisplayWatcher* w = watcher.load();
    const unsigned long mine = window.load();
    if (w != nullptr && mine != 0 && error->resourceid == mine &&
        (error->error_code == BadWindow || error->error_code == BadDrawable))
        w->window_destroyed();
    return 0;
}

// The connection is gone. The start-up's own look at the display is met only in our own
// calls, which expect the failure: returning lets Xlib call the exit handler, ours, which
// returns too, and the call fails. SDL's connection is another matter: Xlib goes on after
// a returning handler as though the read had worked, and SDL then takes an event from an
// empty queue and crashes. So the window thread stays here for good; the program goes on
// without its window and ends through _exit.
int on_x_io_error(Display* lost) {
    if (lost == held.load()) held_lost.store(true);
    DisplayWatcher* w = watcher.load();
    if (w == nullptr) return 0;
    w->display_lost();
    if (lost == held.load() && held_exit_handled.load()) return 0;
    if (on_window_thread) park_forever();
    return 0;
}

void on_x_io_exit(Display*, void*) {
    if (DisplayWatcher* w = watcher.load()) w->display_lost();
}

}  // namespace

void guard(DisplayWatcher& w) {
    watcher.store(&w);
    display.store(nullptr);
    window.store(0);
}

void unguard(DisplayWatcher& w) {
    DisplayWatcher* expected = &w;
    if (watcher.compare_exchange_strong(expected, nullptr)) {
        display.store(nullptr);
        window.store(0);
    }
}

void take_over_handlers() {
    on_window_thread = true;
    const Xlib& x = xlib();
    if (x.set_error_handler != nullptr) x.set_error_handler(on_x_error);
    if (x.set_io_error_handler != nullptr) x.set_io_error_handler(on_x_io_error);
}

void hold(void* connection) {
    const Xlib& x = xlib();
    Display* d = static_cast<Display*>(connection);
    if (d == nullptr) return;
    held_lost.store(false);
    held.store(d);
    // Where Xlib cannot be told to return instead of exiting, a loss of it parks this
    // thread as one of SDL's does (on_x_io_error).
    if (x.set_io_exit_handler != nullptr) {
        x.set_io_exit_handler(d, on_x_io_exit, nullptr);
        held_exit_handled.store(true);
    }
}

void release_held() {
    const Xlib& x = xlib();
    // Still known as the held one while it closes: a server gone meanwhile is met there.
    // A lost connection is left as it is: closing it would only fail again.
    Display* d = held.load();
    if (d != nullptr && !held_lost.load() && x.close_display != nullptr) x.close_display(d);
    held.store(nullptr);
}

bool held_display_answers() {
    const Xlib& x = xlib();
    Display* d = held.load();
    if (d == nullptr || held_lost.load()) return false;
    if (x.sync != nullptr) x.sync(d, False);
    return !held_lost.load();
}

void watch(void* connection, unsigned long id) {
    const Xlib& x = xlib();
    Display* d = static_cast<Display*>(connection);
    window.store(id);
    display.store(d);
    if (d == nullptr) return;
    if (x.intern_atom != nullptr) {
        net_wm_name = x.intern_atom(d, "_NET_WM_NAME", False);
        utf8_string = x.intern_atom(d, "UTF8_STRING", False);
    }
}

void set_title(const std::string& title) {
    const Xlib& x = xlib();
    Display* d = display.load();
    if (d == nullptr || !Xlib::have(x.change_property, x.flush) || net_wm_name == 0 ||
        utf8_string == 0)
        return;
    const ::Window w = window.load();
    // _NET_WM_NAME, what window managers show, in UTF-8; WM_NAME, for those that read only
    // that, in Latin-1 as its type STRING says.
    x.change_property(d, w, net_wm_name, utf8_string, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()),
                      static_cast<int>(title.size()));
    const std::string legacy = latin1_title(title);
    x.change_property(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(legacy.data()),
                      static_cast<int>(legacy.size()));
    // Xlib keeps the change in its buffer until something else flushes it, which may be
    // long when nothing is drawn.
    x.flush(d);
}

}  // namespace som::x11

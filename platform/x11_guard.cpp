#include "platform/x11_guard.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>

namespace som::x11 {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using IoErrorHandler = int (*)(Display*);
using IoExitHandler = void (*)(Display*, void*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using SetIoExitHandler = void (*)(Display*, IoExitHandler, void*);
using Flush = int (*)(Display*);
using InternAtom = Atom (*)(Display*, const char*, Bool);
using ChangeProperty = int (*)(Display*, ::Window, Atom, Atom, int, int, const unsigned char*,
                               int);

struct Xlib {
    SetErrorHandler set_error_handler = nullptr;
    SetIoErrorHandler set_io_error_handler = nullptr;
    SetIoExitHandler set_io_exit_handler = nullptr;  // libX11 1.7 and later
    Flush flush = nullptr;
    InternAtom intern_atom = nullptr;
    ChangeProperty change_property = nullptr;
};

template <class F>
F symbol(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

const Xlib& xlib() {
    static const Xlib functions = [] {
        Xlib x;
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr) library = dlopen("libX11.so.6", RTLD_LAZY);
        if (library == nullptr) return x;  // no X at all: SDL cannot pick the X driver either
        x.set_error_handler = symbol<SetErrorHandler>(library, "XSetErrorHandler");
        x.set_io_error_handler = symbol<SetIoErrorHandler>(library, "XSetIOErrorHandler");
        x.set_io_exit_handler = symbol<SetIoExitHandler>(library, "XSetIOErrorExitHandler");
        x.flush = symbol<Flush>(library, "XFlush");
        x.intern_atom = symbol<InternAtom>(library, "XInternAtom");
        x.change_property = symbol<ChangeProperty>(library, "XChangeProperty");
        return x;  // the library stays open for the life of the process
    }();
    return functions;
}

// The guarded window, as Xlib's process-wide handlers see it.
std::atomic<DisplayWatcher*> watcher{nullptr};
std::atomic<Display*> display{nullptr};
std::atomic<unsigned long> window{0};
std::atomic<Display*> exit_handled_display{nullptr};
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

// The connection is gone. Returning lets Xlib call the exit handler: ours (installed on
// the display once the window exists) returns as well, and Xlib then just fails every
// later call. Without ours, Xlib would exit() the whole process from this thread, so the
// window thread stays here for good instead; the process ends later through _exit.
int on_x_io_error(Display* lost) {
    DisplayWatcher* w = watcher.load();
    if (w == nullptr) return 0;
    w->display_lost();
    if (exit_handled_display.load() == lost) return 0;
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
    exit_handled_display.store(nullptr);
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
    if (x.set_io_exit_handler != nullptr) {
        x.set_io_exit_handler(d, on_x_io_exit, nullptr);
        exit_handled_display.store(d);
    }
}

void set_title(const std::string& title) {
    const Xlib& x = xlib();
    Display* d = display.load();
    if (d == nullptr) return;
    // In the C locale SDL gives up on a title that is not ASCII (the em dash) before it
    // sets _NET_WM_NAME, what window managers show; that one is plain UTF-8 anyway.
    if (x.change_property != nullptr && net_wm_name != 0 && utf8_string != 0)
        x.change_property(d, window.load(), net_wm_name, utf8_string, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(title.data()),
                          static_cast<int>(title.size()));
    // SDL leaves the change in Xlib's buffer until something else flushes it, which may
    // be long when nothing is drawn.
    if (x.flush != nullptr) x.flush(d);
}

}  // namespace som::x11

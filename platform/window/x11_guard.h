// The X11 guard: losing the display must not end the process. Left alone, Xlib calls
// exit() from whichever thread meets a dead connection; the guard puts handlers of its
// own in place, so that a broken connection, or our window destroyed by another client,
// is reported to the window instead, and the process goes on.
//
// Xlib is looked up at run time rather than linked: SDL brings libX11 in (or does not,
// where there is no X), and these must be the very functions SDL's copy uses. Where there
// is no libX11 every call here does nothing.
//
// One window of the process is guarded at a time. The handlers run on the thread that
// meets the error: the window thread, the only one that talks to X.
#pragma once

#include <string>

namespace som {

// What the guard reports to. After display_lost() no X or SDL call may be made.
class DisplayWatcher {
public:
    virtual void window_destroyed() = 0;
    virtual void display_lost() = 0;

protected:
    ~DisplayWatcher() = default;
};

namespace x11 {

// From now on the guard reports to `watcher`; unguard() ends that, if it still is.
void guard(DisplayWatcher& watcher);
void unguard(DisplayWatcher& watcher);

// On the window thread, before SDL starts: Xlib's process-wide handlers become the
// guard's, and this is the thread to park for good should SDL's connection break (Xlib
// would exit() otherwise, or go on into a crash in SDL).
void take_over_handlers();

// On the window thread: `display` (an X Display*, the start-up's look at the display)
// stays open until release_held(), which closes it. A server without another client
// resets when its last client leaves, and cuts off whoever connects meanwhile: SDL's
// connection must come while this one is there. Its loss is the loss of the display,
// reported to the watcher; it never ends the process.
void hold(void* display);
void release_held();
// Whether the held connection still reaches its server: a round trip, on the window
// thread. False, and the watcher told, when the server has gone.
bool held_display_answers();

// The window is up: `display` (an X Display*) is its connection, `window` its id. Errors
// naming the window, and the loss of this connection, now go to the watcher; a lost
// connection parks the window thread instead of exiting.
void watch(void* display, unsigned long window);

// Sets the watched window's title as _NET_WM_NAME in UTF-8, what window managers show,
// and as WM_NAME in Latin-1 (latin1_title, x11_display.h), and sends both at once.
void set_title(const std::string& title);

}  // namespace x11
}  // namespace som

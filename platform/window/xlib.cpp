/*
 * Resolves the Xlib functions once, on the first call, into a static table shared by every caller.
 * A function-local static makes that first initialisation thread-safe, and a missing library or
 * symbol leaves its pointer null.
 */
#include "platform/window/xlib.h"

#include <dlfcn.h>

namespace som::x11 {
namespace {

template <class F>
void look_up(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

const Xlib& xlib() {
    static const Xlib functions = [] {
        Xlib x;
        // RTLD_NOLOAD first picks up the copy SDL has already loaded, so these are the same
        // functions SDL calls; the library is opened afresh only when none is loaded.
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr) library = dlopen("libX11.so.6", RTLD_LAZY);
        if (library == nullptr) return x;  // no X at all: SDL cannot pick the X driver either
        look_up(library, "XSetErrorHandler", x.set_error_handler);
        look_up(library, "XSetIOErrorHandler", x.set_io_error_handler);
        look_up(library, "XSetIOErrorExitHandler", x.set_io_exit_handler);
        look_up(library, "XOpenDisplay", x.open_display);
        look_up(library, "XCloseDisplay", x.close_display);
        look_up(library, "XGetVisualInfo", x.get_visual_info);
        look_up(library, "XFree", x.free);
        look_up(library, "XFlush", x.flush);
        look_up(library, "XSync", x.sync);
        look_up(library, "XInternAtom", x.intern_atom);
        look_up(library, "XChangeProperty", x.change_property);
        look_up(library, "XGetWindowProperty", x.get_window_property);
        look_up(library, "XTranslateCoordinates", x.translate_coordinates);
        return x;  // the library stays open for the life of the process
    }();
    return functions;
}

}  // namespace som::x11

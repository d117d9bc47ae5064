// Xlib, looked up at run time rather than linked: SDL brings libX11 in (or does not, where
// there is no X), and these must be the very functions SDL's copy uses. Where there is no
// libX11 every pointer is null, and each caller does without.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace som::x11 {

struct Xlib {
    using ErrorHandler = int (*)(Display*, XErrorEvent*);
    using IoErrorHandler = int (*)(Display*);
    using IoExitHandler = void (*)(Display*, void*);

    ErrorHandler (*set_error_handler)(ErrorHandler) = nullptr;
    IoErrorHandler (*set_io_error_handler)(IoErrorHandler) = nullptr;
    void (*set_io_exit_handler)(Display*, IoExitHandler, void*) = nullptr;  // libX11 1.7 on
    Display* (*open_display)(const char*) = nullptr;
    int (*close_display)(Display*) = nullptr;
    XVisualInfo* (*get_visual_info)(Display*, long, XVisualInfo*, int*) = nullptr;
    int (*free)(void*) = nullptr;
    int (*flush)(Display*) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
    int (*change_property)(Display*, Window, Atom, Atom, int, int, const unsigned char*,
                           int) = nullptr;
    int (*get_window_property)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                               unsigned long*, unsigned long*, unsigned char**) = nullptr;
    Bool (*translate_coordinates)(Display*, Window, Window, int, int, int*, int*,
                                  Window*) = nullptr;

    // Every function the caller needs is there.
    template <class... F>
    static bool have(F*... f) {
        return ((f != nullptr) && ...);
    }
};

const Xlib& xlib();

}  // namespace som::x11

// What the window asks of an X display itself, beside SDL: a visual SDL can draw on, why a
// display cannot be opened, the frame a window manager puts around the window, and the
// title as legacy window managers read it. The choices are pure functions; the rest looks
// at the display through Xlib (xlib.h) and does nothing where there is no libX11.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace som::x11 {

// --- Visuals. SDL draws into a window only on a TrueColor visual whose pixel layout it
// knows: 15, 16 or 24 bits with 5-5-5, 5-6-5 or 8-8-8 masks, or 32 bits holding 8-8-8. A
// 30-bit screen's default visual (10-10-10) is not one of them, nor is any 8-bit visual
// (PseudoColor, or TrueColor 3-3-2, which SDL has no format for).

struct Visual {
    unsigned long id;
    bool true_colour;
    int depth;
    unsigned long red_mask, green_mask, blue_mask;
};

bool sdl_can_draw_on(const Visual& visual);

// The visual to hand SDL: nullopt when the default will do (it is then left alone) or
// when none will (SDL then fails on its own); otherwise the first that will, preferring
// 24 bits, then 32, 16 and 15.
std::optional<unsigned long> visual_to_use(std::span<const Visual> visuals,
                                           unsigned long default_id);

// Opens the display named by DISPLAY and, unless the user chose a visual
// (SDL_VIDEO_X11_VISUALID), picks one for SDL. `error` is set ("Could not open display
// :99", and why where it can be told) when the display cannot be opened, and the result is
// then nullopt. The connection is left open (an X Display*), for the caller to hold until
// SDL has one of its own (x11_guard.h, hold()).
struct DisplayLook {
    std::optional<unsigned long> visual;
    std::string error;
    void* connection = nullptr;
};
DisplayLook look_at_display();

// Fewer than `wanted` file descriptors can still be opened (EMFILE or ENFILE): a
// connection to the display needs one, SDL's start-up a few.
bool out_of_descriptors(int wanted = 1);

// --- The frame.

// Left, right, top and bottom, in pixels, as _NET_FRAME_EXTENTS says.
struct Extents {
    int left = 0, right = 0, top = 0, bottom = 0;
};
// The window manager's frame around `window` on `display` (an X Display*), once it has
// said; nullopt before that, or without a window manager.
std::optional<Extents> frame_extents(void* display, unsigned long window);
// Whether a window manager runs on `display` (_NET_SUPPORTING_WM_CHECK on the root).
bool window_manager_present(void* display);
// Where the window's inner top-left corner is on the screen.
struct Point {
    int x = 0, y = 0;
};
std::optional<Point> inner_origin(void* display, unsigned long window);

// --- The title.

// UTF-8 `text` as Latin-1, the encoding of WM_NAME's type STRING: what Latin-1 has is
// kept, the dashes become '-', anything else '?'; what is not UTF-8 is '?' a byte.
std::string latin1_title(std::string_view text);

}  // namespace som::x11

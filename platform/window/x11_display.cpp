/*
 * Implements the display checks that run beside SDL: choosing a visual, telling why a display
 * cannot be opened, reading the window manager's frame and position, and converting a title to
 * Latin-1. look_at_display gathers the screen's visuals into Visual records for visual_to_use,
 * which tests each one with sdl_can_draw_on; cardinals reads the properties behind frame_extents
 * and window_manager_present. Each Xlib call goes through xlib() and is skipped when its pointer
 * is null.
 */
#include "platform/window/x11_display.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/text/utf8.h"
#include "platform/window/xlib.h"

namespace som::x11 {

bool sdl_can_draw_on(const Visual& v) {
    if (!v.true_colour) return false;
    const auto masks = [&](unsigned long r, unsigned long g, unsigned long b) {
        // Either channel order is accepted, so a 15-bit visual with red at 0x001f and blue at
        // 0x7c00 passes too.
        return (v.red_mask == r && v.green_mask == g && v.blue_mask == b) ||
               (v.red_mask == b && v.green_mask == g && v.blue_mask == r);
    };
    switch (v.depth) {
    case 15: return masks(0x7c00, 0x03e0, 0x001f);
    case 16: return masks(0xf800, 0x07e0, 0x001f);
    case 24:
    case 32: return masks(0xff0000, 0x00ff00, 0x0000ff);
    default: return false;
    }
}

std::optional<unsigned long> visual_to_use(std::span<const Visual> visuals,
                                           unsigned long default_id) {
    // A working default ends the search with nullopt, so SDL keeps its own choice; a 30-bit
    // default fails here and falls through to the search below.
    for (const Visual& v : visuals)
        if (v.id == default_id && sdl_can_draw_on(v)) return std::nullopt;
    // Depth order, not list order, decides: when a 16-bit visual is listed before a 24-bit one,
    // the 24-bit id is returned.
    for (const int depth : {24, 32, 16, 15})
        for (const Visual& v : visuals)
            if (v.depth == depth && sdl_can_draw_on(v)) return v.id;
    return std::nullopt;
}

DisplayLook look_at_display() {
    const Xlib& x = xlib();
    DisplayLook look;
    const char* named = std::getenv("DISPLAY");
    if (named == nullptr || *named == '\0') {
        look.error = "DISPLAY is not set";
        return look;
    }
    if (!Xlib::have(x.open_display, x.close_display, x.get_visual_info, x.free)) {
        look.error = "There is no X library to open display " + std::string(named);
        return look;
    }
    Display* d = x.open_display(nullptr);
    if (d == nullptr) {
        look.error = "Could not open display " + std::string(named);
        // The descriptor probe runs only after the failure, so this reason is added only when
        // descriptors are short at that moment.
        if (out_of_descriptors()) look.error += ": no file descriptor is left for the connection";
        return look;
    }
    // When the user names a visual, that choice is left to SDL: look.visual stays nullopt and no
    // visuals are queried.
    const char* chosen = std::getenv("SDL_VIDEO_X11_VISUALID");
    if (chosen == nullptr || *chosen == '\0') {
        XVisualInfo pattern{};
        pattern.screen = DefaultScreen(d);
        int count = 0;
        XVisualInfo* infos = x.get_visual_info(d, VisualScreenMask, &pattern, &count);
        std::vector<Visual> visuals;
        for (int i = 0; i < count; ++i)
            visuals.push_back({infos[i].visualid, infos[i].c_class == TrueColor, infos[i].depth,
                               infos[i].red_mask, infos[i].green_mask, infos[i].blue_mask});
        if (infos != nullptr) x.free(infos);
        look.visual = visual_to_use(visuals, DefaultVisual(d, DefaultScreen(d))->visualid);
    }
    look.connection = d;
    return look;
}

bool out_of_descriptors(int wanted) {
    std::vector<int> opened;
    bool exhausted = false;
    // Each descriptor stays open while the next is tried, so every attempt needs one more free
    // slot; with wanted 3 and two slots free, the third open fails with EMFILE and the result is
    // true.
    while (static_cast<int>(opened.size()) < wanted && !exhausted) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) opened.push_back(fd);
        else exhausted = errno == EMFILE || errno == ENFILE;
        if (fd < 0 && !exhausted) break;  // some other trouble: not this one
    }
    for (const int fd : opened) close(fd);
    return exhausted;
}

namespace {

// A property of 32-bit items, as longs (Xlib's format-32 convention); empty if missing.
std::vector<long> cardinals(Display* d, ::Window w, const char* name, Atom type) {
    const Xlib& x = xlib();
    std::vector<long> values;
    if (!Xlib::have(x.intern_atom, x.get_window_property, x.free)) return values;
    // only_if_exists is True: if the server has no such atom, nobody can have set the property,
    // and no atom gets created just to ask.
    const Atom property = x.intern_atom(d, name, True);
    if (property == None) return values;
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // At most 16 longs are read; a property of another type or format leaves the result empty.
    if (x.get_window_property(d, w, property, 0, 16, False, type, &actual, &format, &items,
                              &after, &data) == Success &&
        data != nullptr && actual == type && format == 32) {
        const long* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + items);
    }
    if (data != nullptr) x.free(data);
    return values;
}

}  // namespace

std::optional<Extents> frame_extents(void* display, unsigned long window) {
    Display* d = static_cast<Display*>(display);
    const auto v = cardinals(d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    // Any count other than four, including the empty result before the manager has set the
    // property, reads as not yet known.
    if (v.size() != 4) return std::nullopt;
    return Extents{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                   static_cast<int>(v[3])};
}

bool window_manager_present(void* display) {
    Display* d = static_cast<Display*>(display);
    const auto check = cardinals(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return !check.empty() && check[0] != 0;
}

std::optional<Point> inner_origin(void* display, unsigned long window) {
    const Xlib& x = xlib();
    Display* d = static_cast<Display*>(display);
    if (!Xlib::have(x.translate_coordinates)) return std::nullopt;
    Point p;
    ::Window child = 0;
    // Translating the window's (0,0) into root coordinates gives the inner corner's place on the
    // screen, with the frame excluded.
    if (!x.translate_coordinates(d, window, DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child))
        return std::nullopt;
    return p;
}

std::string latin1_title(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Character c = utf8::first_character(text.substr(i));
        // A byte that does not start a valid UTF-8 character becomes a single '?', and only that
        // byte is skipped, so decoding resumes at the next byte.
        if (c.length == 0) {
            out += '?';
            ++i;
            continue;
        }
        i += c.length;
        // Code points below 0x100 map directly to Latin-1 bytes: U+00E9 becomes the single byte
        // 0xE9.
        if (c.code < 0x100) out += static_cast<char>(c.code);
        else if (c.code == U'\u2013' || c.code == U'\u2014' || c.code == U'\u2212') out += '-';
        else if (c.code == U'\u2026') out += "...";
        else out += '?';
    }
    return out;
}

}  // namespace som::x11

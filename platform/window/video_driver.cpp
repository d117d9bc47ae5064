/*
 * Picks SDL video drivers from SDL's list and three environment variables, without calling SDL.
 * of_process reads the variables. drivers_to_try builds the list handed to SDL before it starts,
 * and driver_will_do then checks the driver SDL chose; both share the headless test.
 */
#include "platform/window/video_driver.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace som {
namespace {

bool equal_nocase(std::string_view a, std::string_view b) {
    // The size check comes first so std::equal never reads past b. The cast to unsigned char keeps
    // tolower defined for bytes above 127.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) {
               return std::tolower(static_cast<unsigned char>(p)) ==
                      std::tolower(static_cast<unsigned char>(q));
           });
}

bool headless(std::string_view driver) {
    return equal_nocase(driver, "offscreen") || equal_nocase(driver, "dummy") ||
           equal_nocase(driver, "evdev");
}

// Whether the user named this driver in SDL_VIDEODRIVER.
bool requested(std::string_view driver, std::string_view list) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        // With no comma, substr takes the rest. Trimming spaces lets " wayland" in "x11, wayland"
        // match "wayland".
        std::string_view name = list.substr(0, comma);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (equal_nocase(name, driver)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, just like one set to nothing.
    return value != nullptr ? value : "";
}

}  // namespace

VideoEnvironment VideoEnvironment::of_process() {
    return {variable("SDL_VIDEODRIVER"), variable("WAYLAND_DISPLAY"), variable("XDG_RUNTIME_DIR")};
}

std::optional<std::string> drivers_to_try(const std::vector<std::string>& available,
                                          const VideoEnvironment& environment) {
    if (!environment.sdl_videodriver.empty()) return std::nullopt;
    // A compositor's socket is found under XDG_RUNTIME_DIR, or named by a full path.
    const bool wayland_possible = !environment.xdg_runtime_dir.empty() ||
                                  environment.wayland_display.starts_with('/');
    std::string list;
    for (const std::string& name : available) {
        if (headless(name)) continue;
        // E.g. available {x11, wayland, offscreen}, XDG_RUNTIME_DIR unset and WAYLAND_DISPLAY
        // "wayland-0" give "x11".
        if (!wayland_possible && equal_nocase(name, "wayland")) continue;
        if (!list.empty()) list += ',';
        list += name;
    }
    return list;
}

bool driver_will_do(std::string_view driver, const VideoEnvironment& environment) {
    // A headless driver passes only when named; an empty SDL_VIDEODRIVER names none.
    return !headless(driver) || requested(driver, environment.sdl_videodriver);
}

}  // namespace som

// Which of SDL's video drivers the window may use, as a function of SDL's list of drivers
// and the environment: pure, so that every case can be tried without a display.
//
// Unless the user chose drivers (SDL_VIDEODRIVER, a comma-separated list), SDL is told to
// try only those that can show a window: none that shows nothing (offscreen, dummy,
// evdev), and not Wayland where it cannot connect (libwayland would say so on standard
// error, which is the program's). Whatever SDL then settles on must show a window, unless
// the user named that driver. Names compare without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace som {

// The variables that decide; an unset one is empty.
struct VideoEnvironment {
    std::string sdl_videodriver;  // SDL_VIDEODRIVER
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string xdg_runtime_dir;  // XDG_RUNTIME_DIR

    static VideoEnvironment of_process();
};

// The drivers to hand SDL, comma-separated, from `available` in SDL's order; nullopt
// when the user chose (SDL is left to it). An empty list: no driver can show a window.
std::optional<std::string> drivers_to_try(const std::vector<std::string>& available,
                                          const VideoEnvironment& environment);

// Whether `driver`, the one SDL settled on, will do.
bool driver_will_do(std::string_view driver, const VideoEnvironment& environment);

}  // namespace som

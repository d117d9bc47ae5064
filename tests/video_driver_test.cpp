// The choice of SDL's video driver, as a function of SDL's list and the environment.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/window/video_driver.h"

namespace som {
namespace {

// Offscreen, dummy and evdev never reach a result, and wayland only where the environment shows a
// way to its socket; the rest keep this order.
const std::vector<std::string> sdl_list = {"x11", "wayland", "KMSDRM", "offscreen", "dummy", "evdev"};

struct TryCase {
    const char* name;
    std::vector<std::string> available;
    // Filled in the cases as the user's driver choice, the Wayland socket, then the runtime
    // directory.
    VideoEnvironment environment;
    // nullopt leaves the choice to SDL; otherwise the names joined by commas, and an empty string
    // when none is left.
    std::optional<std::string> drivers;
};

const TryCase try_cases[] = {
    {"nothing set: no Wayland, nothing that shows nothing", sdl_list, {}, "x11,KMSDRM"},
    {"a runtime directory: Wayland may connect", sdl_list, {"", "", "/run/user/1000"}, "x11,wayland,KMSDRM"},
    {"a Wayland socket by full path", sdl_list, {"", "/tmp/wayland-test", ""}, "x11,wayland,KMSDRM"},
    {"a Wayland socket by name alone, with nowhere to look for it", sdl_list, {"", "wayland-0", ""}, "x11,KMSDRM"},
    {"the user chose: SDL is left to it", sdl_list, {"offscreen", "", ""}, std::nullopt},
    {"names in any case", {"X11", "Wayland", "OFFSCREEN", "Dummy"}, {}, "X11"},
    {"only drivers that show nothing", {"offscreen", "dummy"}, {}, ""},
    {"SDL's order kept", {"KMSDRM", "x11"}, {}, "KMSDRM,x11"},
};

TEST(VideoDriver, TheDriversToTry) {
    for (const TryCase& c : try_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drivers_to_try(c.available, c.environment), c.drivers);
    }
}

struct SettledCase {
    const char* name;
    const char* driver;
    const char* sdl_videodriver;
    // A driver that shows windows will do as it is; one that shows nothing only when the user's
    // list names it as a whole entry, in any case and with spaces around it.
    bool will_do;
};

const SettledCase settled_cases[] = {
    {"a driver that shows windows", "x11", "", true},
    {"offscreen, not asked for", "offscreen", "", false},
    {"dummy, asked for among others, spaced and in capitals", "dummy", "x11, Dummy ", true},
    {"evdev, asked for last", "evdev", "offscreen,evdev", true},
    {"offscreen where only x11 was asked for", "offscreen", "x11", false},
    {"a name that merely begins like the driver", "dummy", "dummyx", false},
};

TEST(VideoDriver, TheDriverSDLSettledOnWillDo) {
    for (const SettledCase& c : settled_cases) {
        SCOPED_TRACE(c.name);
        // Only the first field of the environment, the user's list, is set here.
        EXPECT_EQ(driver_will_do(c.driver, {c.sdl_videodriver, "", ""}), c.will_do);
    }
}

}  // namespace
}  // namespace som

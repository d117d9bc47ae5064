// The window's choices about an X display, without one: which visual SDL is handed, and a
// title as Latin-1 for WM_NAME.
#include "platform/window/x11_display.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace som::x11 {
namespace {

// Xvfb's visuals at each depth, as far as they matter here.
const Visual rgb24{0x21, true, 24, 0xff0000, 0xff00, 0xff};
// Blue in the low byte and red in the high, the reverse of rgb24; the default is still taken as it
// is.
const Visual bgr24{0x23, true, 24, 0xff, 0xff00, 0xff0000};
const Visual argb32{0x46, true, 32, 0xff0000, 0xff00, 0xff};
const Visual rgb30{0x21, true, 30, 0x3ff00000, 0xffc00, 0x3ff};
// Differs from rgb30 only in its id and in the flag, which is false, as it is for pseudo8.
const Visual direct30{0x22, false, 30, 0x3ff00000, 0xffc00, 0x3ff};
const Visual rgb565{0x21, true, 16, 0xf800, 0x7e0, 0x1f};
const Visual rgb555{0x24, true, 15, 0x7c00, 0x3e0, 0x1f};
const Visual pseudo8{0x21, false, 8, 0, 0, 0};
const Visual bgr233{0x24, true, 8, 0x7, 0x38, 0xc0};

TEST(Visual, TheDefaultWhereSdlCanDrawOnItElseTheBestThatItCan) {
    struct Case {
        const char* name;
        std::vector<Visual> visuals;
        unsigned long default_id;
        // Empty means the default is kept or nothing better is found; otherwise it is the id of
        // the visual chosen instead.
        std::optional<unsigned long> chosen;
    };
    // Read from the cases: a 24- or 16-bit default is kept. A 30-bit default gives way to a 24-bit
    // visual first, then a 32-bit one, then a 15-bit one. An 8-bit set gets nothing.
    const Case cases[] = {
        {"24 bits: the default", {rgb24, argb32}, 0x21, std::nullopt},
        {"24 bits, blue first: the default", {bgr24}, 0x23, std::nullopt},
        {"16 bits: the default", {rgb565}, 0x21, std::nullopt},
        {"30 bits: the 32-bit one", {rgb30, direct30, argb32}, 0x21, 0x46},
        {"30 bits with a 24-bit one: that", {rgb30, argb32, Visual{0x50, true, 24, 0xff0000, 0xff00, 0xff}}, 0x21, 0x50},
        {"30 bits and a 15-bit one", {rgb30, rgb555}, 0x21, 0x24},
        {"8 bits: none will do", {pseudo8, bgr233}, 0x21, std::nullopt},
        {"no visuals", {}, 0x21, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visual_to_use(c.visuals, c.default_id), c.chosen);
    }
}

TEST(Title, Latin1KeepsWhatLatin1HasAndSpellsTheDashes) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string latin1;
    };
    const Case cases[] = {
        {"ASCII", "tessfour", "tessfour"},
        {"em dash and middle dot", "planeanim \u2014 step 240 \u00b7 rate",
         "planeanim - step 240 \xb7 rate"},
        {"Latin-1 letters", "\u00dcbung l\u00e4uft", "\xdc" "bung l\xe4" "uft"},
        {"outside Latin-1", "\u03c3 \U0001F600", "? ?"},
        {"cut short", std::string("a\xe2\x80", 3), "a??"},
        {"stray continuation", std::string("\x80z", 2), "?z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(latin1_title(c.utf8), c.latin1);
    }
}

}  // namespace
}  // namespace som::x11

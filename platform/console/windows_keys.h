// Keys from Windows' console: its key events (ReadConsoleInputW's KEY_EVENT records) turned
// into the keys that were typed, in typing order, the same keys a terminal's bytes give
// (keys.h). Pure: the caller hands each event over and nothing here calls Windows, so the
// translation is tested on every platform.
//
// A key press gives its key as often as it repeats: a character (the UTF-16 unit it typed;
// a character beyond the first plane comes as two events, the first held), Enter,
// Backspace, Esc, Home, End, the left and right arrows, or any other key (it was typed and
// edits nothing). Releases, and presses of Shift, Ctrl, Alt, Caps Lock, Num Lock or Scroll
// Lock alone, give nothing; but the release of Alt that ends an Alt+numpad code gives the
// character it typed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/console/keys.h"

namespace som {

struct ConsoleKeyEvent {
    bool down = true;
    std::uint16_t virtual_key = 0;  // VK_…
    char16_t unit = 0;              // the UTF-16 unit typed, 0 for none
    std::uint16_t repeat = 1;       // how many presses the event stands for
};

// The virtual-key codes the translation looks at, as Windows numbers them.
namespace virtual_key {
inline constexpr std::uint16_t back = 0x08, enter = 0x0D, shift = 0x10, control = 0x11,
                               alt = 0x12, caps_lock = 0x14, escape = 0x1B, end = 0x23,
                               home = 0x24, left = 0x25, right = 0x27, num_lock = 0x90,
                               scroll_lock = 0x91,
                               left_shift = 0xA0, right_alt = 0xA5;  // the sided Shift, Ctrl, Alt
}

class ConsoleKeyReader {
public:
    // Appends the keys `event` gives to `out`.
    void take(const ConsoleKeyEvent& event, std::vector<Key>& out);

    // The first half of a character is held, waiting for the second.
    bool pending() const { return high_surrogate_ != 0; }

private:
    Key key_of(const ConsoleKeyEvent& event);

    char16_t high_surrogate_ = 0;
};

}  // namespace som

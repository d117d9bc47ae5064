/*
 * Turns each console key event into zero or more keys. Releases and bare modifier presses give
 * nothing, except the Alt release that carries an Alt+numpad character. A high surrogate waits in
 * the reader until the next event. Anything else maps by its typed unit or, with no unit, by its
 * virtual-key code, and is repeated as often as the event repeats.
 */
#include "platform/console/windows_keys.h"

namespace som {
namespace {

// The sided codes left_shift through right_alt (0xA0 to 0xA5) cover left and right Shift, Ctrl and
// Alt.
bool modifier_alone(std::uint16_t key) {
    using namespace virtual_key;
    return key == shift || key == control || key == alt || key == caps_lock || key == num_lock ||
           key == scroll_lock || (key >= left_shift && key <= right_alt);
}

bool high_half(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low_half(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A character typed: the controls as a terminal's bytes would give them (Enter, Backspace
// and Esc, and Ctrl+M, Ctrl+H and Ctrl+[ with them); characters without a column of their
// own edit nothing.
Key key_of_character(char32_t code) {
    switch (code) {
        case '\r':
        case '\n': return Key::of(KeyKind::enter);
        case 0x08:
        case 0x7F: return Key::of(KeyKind::backspace);
        case 0x1B: return Key::of(KeyKind::escape);
        default: break;
    }
    // A code whose display_width is not positive edits nothing and becomes other.
    return display_width(code) > 0 ? Key::character(code) : Key::of(KeyKind::other);
}

}  // namespace

Key ConsoleKeyReader::key_of(const ConsoleKeyEvent& event) {
    // A typed unit decides before the virtual key, so Ctrl+M, which types 0x0D, is Enter.
    if (event.unit != 0) return key_of_character(event.unit);
    switch (event.virtual_key) {
        case virtual_key::enter: return Key::of(KeyKind::enter);
        case virtual_key::back: return Key::of(KeyKind::backspace);
        case virtual_key::escape: return Key::of(KeyKind::escape);
        case virtual_key::home: return Key::of(KeyKind::home);
        case virtual_key::end: return Key::of(KeyKind::end);
        case virtual_key::left: return Key::of(KeyKind::left);
        case virtual_key::right: return Key::of(KeyKind::right);
        default: return Key::of(KeyKind::other);
    }
}

void ConsoleKeyReader::take(const ConsoleKeyEvent& event, std::vector<Key>& out) {
    const bool alt_code = !event.down && event.virtual_key == virtual_key::alt && event.unit != 0;
    if (!event.down && !alt_code) return;
    // A modifier pressed with no unit types nothing, but one that does type a unit goes on.
    if (event.down && event.unit == 0 && modifier_alone(event.virtual_key)) return;

    // A held high half is used by the very next key event. With 0xD83D held and 0xDE00 arriving,
    // the code is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, pushed once whatever the repeat. Any
    // other event first yields other for the lone half, then is handled on its own.
    if (high_surrogate_ != 0) {
        const char16_t high = high_surrogate_;
        high_surrogate_ = 0;
        if (low_half(event.unit)) {
            const char32_t code = 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) +
                                  (static_cast<char32_t>(event.unit) - 0xDC00);
            out.push_back(key_of_character(code));
            return;
        }
        out.push_back(Key::of(KeyKind::other));  // a half without its other half
    }
    if (high_half(event.unit)) {
        high_surrogate_ = event.unit;
        return;
    }
    // A low half with no high half before it is other.
    const Key key = low_half(event.unit) ? Key::of(KeyKind::other) : key_of(event);
    // A repeat of 0 still counts as one press, and an Alt-code release always counts once.
    const int times = alt_code || event.repeat == 0 ? 1 : event.repeat;
    for (int i = 0; i < times; ++i) out.push_back(key);
}

}  // namespace som

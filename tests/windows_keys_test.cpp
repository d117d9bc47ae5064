// Keys from Windows' console (windows_keys.h): each case a run of key events as the console
// hands them over, and the keys the program must see. Pure: it runs on every platform.
#include "platform/console/windows_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace som {
namespace {

namespace vk = virtual_key;

// Keys written the way the table reads: characters quoted, the others by name.
std::string describe(const std::vector<Key>& keys) {
    // Joins keys with single spaces, so an empty vector gives an empty string, which is what the
    // case for modifiers and locks alone expects.
    std::string text;
    for (const Key& key : keys) {
        if (!text.empty()) text += ' ';
        switch (key.kind) {
            // Quotes the key's text as a whole, so a pair of halves read as one character shows as
            // a single quoted item.
            case KeyKind::character: text += "'" + std::string(key.text()) + "'"; break;
            case KeyKind::enter: text += "<Enter>"; break;
            case KeyKind::backspace: text += "<Bs>"; break;
            case KeyKind::escape: text += "<Esc>"; break;
            case KeyKind::home: text += "<Home>"; break;
            case KeyKind::end: text += "<End>"; break;
            case KeyKind::left: text += "<Left>"; break;
            case KeyKind::right: text += "<Right>"; break;
            case KeyKind::other: text += "<Other>"; break;
        }
    }
    return text;
}

// Fields go in the order down, key, unit, repeat; a unit of 0 stands for an event that carries no
// character, and repeat defaults to a single press.
ConsoleKeyEvent press(std::uint16_t key, char16_t unit = 0, std::uint16_t repeat = 1) {
    return {true, key, unit, repeat};
}
// A release always has a repeat of 1, so only presses can exercise the repeat count.
ConsoleKeyEvent release(std::uint16_t key, char16_t unit = 0) { return {false, key, unit, 1}; }

// What the console gives for a character typed on a layout: the key, then the unit.
ConsoleKeyEvent typed(char16_t unit) { return press(0x41, unit); }

// Each case lists the events in the order the console delivers them, with the expected keys
// written in describe's form.
TEST(WindowsKeys, EventsGiveTheKeysThatWereTyped) {
    const struct {
        const char* name;
        std::vector<ConsoleKeyEvent> events;
        const char* keys;
    } cases[] = {
        {"a letter, pressed and released", {press(0x41, u'a'), release(0x41, u'a')}, "'a'"},
        {"Shift held for a capital", {press(vk::shift), press(0x41, u'A'), release(0x41, u'A'), release(vk::shift)}, "'A'"},
        {"modifiers and locks alone give nothing",
         {press(vk::control), press(vk::alt), press(vk::caps_lock), press(vk::num_lock), press(vk::scroll_lock),
          press(vk::left_shift), press(vk::right_alt)},
         ""},
        {"the editing keys by their virtual keys",
         {press(vk::home), press(vk::end), press(vk::left), press(vk::right), press(vk::back, u'\b'),
          press(vk::escape, 0x1B), press(vk::enter, u'\r')},
         "<Home> <End> <Left> <Right> <Bs> <Esc> <Enter>"},
        {"Esc and Enter without a unit (wine gives Esc none)", {press(vk::escape), press(vk::enter)}, "<Esc> <Enter>"},
        {"Ctrl+M, Ctrl+H and Ctrl+[ as a terminal's bytes", {typed(u'\r'), typed(0x08), typed(0x1B)}, "<Enter> <Bs> <Esc>"},
        {"another control edits nothing", {typed(0x03), typed(u'\t')}, "<Other> <Other>"},
        {"a key without a character: the up arrow, F1", {press(0x26), press(0x70)}, "<Other> <Other>"},
        {"a key held: its repeats", {press(0x41, u'x', 3)}, "'x' 'x' 'x'"},
        {"UTF-8 of the first plane", {typed(u'\u00e9'), typed(u'\u2014'), typed(u'\u4e2d')}, "'é' '—' '中'"},
        {"a character of two halves", {typed(0xD83D), typed(0xDE00)}, "'😀'"},
        {"a half alone, then a letter", {typed(0xD83D), typed(u'a')}, "<Other> 'a'"},
        {"a second half alone", {typed(0xDE00)}, "<Other>"},
        {"a combining mark takes no column: it edits nothing", {typed(0x0301)}, "<Other>"},
        {"Alt+numpad: the character comes with Alt's release",
         {press(vk::alt), press(0x61), release(0x61), press(0x63), release(0x63), release(vk::alt, u'\u00e9')},
         "<Other> <Other> 'é'"},
    };
    // A fresh reader per case keeps a held first half from one case from leaking into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleKeyReader reader;
        std::vector<Key> keys;
        // One event may add no key, one key, or several: press(0x41, u'x', 3) adds three 'x' keys,
        // while a modifier press adds none.
        for (const ConsoleKeyEvent& event : c.events) reader.take(event, keys);
        EXPECT_EQ(describe(keys), c.keys);
        // No case may end with a half still held; in "a half alone, then a letter" the lone half
        // must turn into <Other> once 'a' arrives, not stay pending.
        EXPECT_FALSE(reader.pending());
    }
}

// Checks the held state step by step, which the table can only check at the end of each run.
TEST(WindowsKeys, TheFirstHalfOfACharacterIsHeldUntilTheSecond) {
    ConsoleKeyReader reader;
    std::vector<Key> keys;
    reader.take(typed(0xD83D), keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(reader.pending());
    // A release carrying the held half neither emits a key nor clears the pending half.
    reader.take(release(0x41, 0xD83D), keys);  // its release changes nothing
    EXPECT_TRUE(reader.pending());
    // The second half completes the pair, giving one character key and leaving nothing pending.
    reader.take(typed(0xDE00), keys);
    EXPECT_EQ(describe(keys), "'😀'");
    EXPECT_FALSE(reader.pending());
}

}  // namespace
}  // namespace som

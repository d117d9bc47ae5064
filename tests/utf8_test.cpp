// UTF-8 read strictly: what is a character, what is not, cut where; and which characters
// act on how text is shown.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/text/utf8.h"

namespace som::utf8 {
namespace {

using namespace std::string_view_literals;

// first_character reads one character from the start of the bytes and reports its code and byte
// count; each valid case is paired with its boundary neighbour, such as the last scalar value
// against one past it and the value just below the surrogates against a surrogate.
TEST(Utf8, TheFirstCharacterOrNone) {
    struct Case {
        const char* name;
        std::string_view bytes;
        char32_t code;
        std::size_t length;  // 0: not UTF-8 here
    } const cases[] = {
        {"ASCII", "ab"sv, U'a', 1},
        {"NUL", "\0x"sv, 0, 1},
        {"two bytes", "\xc3\xa9!"sv, U'\u00e9', 2},
        {"three bytes", "\xe2\x80\x94"sv, U'\u2014', 3},
        {"four bytes", "\xf0\x9f\x98\x80"sv, U'\U0001F600', 4},
        {"the last scalar value", "\xf4\x8f\xbf\xbf"sv, U'\U0010FFFF', 4},
        {"just below the surrogates", "\xed\x9f\xbf"sv, U'\uD7FF', 3},
        {"overlong two", "\xc0\x80"sv, 0, 0},
        {"overlong two, C1", "\xc1\xbf"sv, 0, 0},
        {"overlong three", "\xe0\x9f\xbf"sv, 0, 0},
        {"overlong four", "\xf0\x8f\xbf\xbf"sv, 0, 0},
        {"a surrogate", "\xed\xa0\x80"sv, 0, 0},
        {"past U+10FFFF", "\xf4\x90\x80\x80"sv, 0, 0},
        {"F5", "\xf5\x80\x80\x80"sv, 0, 0},
        {"a stray continuation byte", "\x80"sv, 0, 0},
        {"cut short", "\xe2\x80"sv, 0, 0},
        {"broken by ASCII", "\xe2x\x80"sv, 0, 0},
        {"nothing", ""sv, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Character got = first_character(c.bytes);
        EXPECT_EQ(got.length, c.length);
        // A rejected sequence is judged by its length alone; its code is not checked.
        if (c.length != 0) {
            EXPECT_EQ(got.code, c.code);
        }
    }
}

// Fed across reads: a character split anywhere comes whole; a byte that cannot go on
// drops what came before and may start a character of its own.
TEST(Utf8, FedAByteAtATime) {
    // One Decoder is reused for both sequences: its state carries from feed to feed, and pending()
    // is true only while a sequence is part-way.
    Decoder decoder;
    EXPECT_EQ(decoder.feed(0xe2), Decoder::Step::more);
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(decoder.feed(0x80), Decoder::Step::more);
    EXPECT_EQ(decoder.feed(0xae), Decoder::Step::done);
    EXPECT_EQ(decoder.code(), U'\u202e');
    EXPECT_FALSE(decoder.pending());

    EXPECT_EQ(decoder.feed(0xc3), Decoder::Step::more);
    // The second lead byte is refused rather than kept: pending() is false after it, so the caller
    // feeds it again to start a new character, as the next lines do.
    EXPECT_EQ(decoder.feed(0xc3), Decoder::Step::invalid);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(decoder.feed(0xc3), Decoder::Step::more);
    EXPECT_EQ(decoder.feed(0xa9), Decoder::Step::done);
    EXPECT_EQ(decoder.code(), U'\u00e9');
}

TEST(Utf8, ControlsAreThoseThatActOnHowTextIsShown) {
    // Those expected as controls: C0 and C1 controls, DEL, and the marks, embeddings, isolates and
    // separators that change direction or line breaking.
    for (const char32_t code : {U'\0', U'\x1b', U'\x7f', U'\u0085', U'\u009b', U'\u061c', U'\u200e', U'\u200f',
                                U'\u2028', U'\u2029', U'\u202a', U'\u202e', U'\u2066', U'\u2069'}) {
        SCOPED_TRACE(static_cast<unsigned>(code));
        EXPECT_TRUE(is_control(code));
    }
    // Printable neighbours: U+2065 and U+206A lie just outside U+2066 to U+2069, and the joiner
    // U+200D sits beside the marks.
    for (const char32_t code : {U' ', U'~', U'\u00a0', U'\u00e9', U'\u200d', U'\u2014', U'\u2065', U'\u206a',
                                U'\U0001F600'}) {
        SCOPED_TRACE(static_cast<unsigned>(code));
        EXPECT_FALSE(is_control(code));
    }
}

}  // namespace
}  // namespace som::utf8

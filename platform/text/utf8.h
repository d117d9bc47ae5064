// UTF-8, read strictly and once for every reader of text: the console's keys, somrun's
// messages, the window's legacy title. A character is the shortest form of a Unicode
// scalar value: no overlong form, no surrogate (U+D800–U+DFFF), nothing past U+10FFFF.
// Anything else is not UTF-8, a byte at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace som::utf8 {

// Fed a byte at a time, as bytes come from a terminal, across reads.
class Decoder {
public:
    enum class Step { more, done, invalid };

    // `byte` after the character so far: more to come, a whole character (code()), or no
    // UTF-8 here. On invalid the character so far is dropped, and `byte` may start another.
    constexpr Step feed(unsigned char byte) {
        if (left_ == 0) return start(byte);
        if (byte < low_ || byte > high_) {
            left_ = 0;
            return Step::invalid;
        }
        code_ = (code_ << 6) | (byte & 0x3Fu);
        low_ = 0x80;
        high_ = 0xBF;
        return --left_ == 0 ? Step::done : Step::more;
    }

    constexpr char32_t code() const { return code_; }
    constexpr bool pending() const { return left_ != 0; }
    constexpr void reset() { left_ = 0; }

private:
    // The lead byte: how many follow, and the range the next must be in (E0, ED, F0 and
    // F4 narrow it to rule out overlong forms, surrogates and code points past U+10FFFF).
    constexpr Step start(unsigned char byte) {
        low_ = 0x80;
        high_ = 0xBF;
        if (byte < 0x80) {
            code_ = byte;
            return Step::done;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            left_ = 1;
            code_ = byte & 0x1Fu;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            left_ = 2;
            code_ = byte & 0x0Fu;
            if (byte == 0xE0) low_ = 0xA0;
            if (byte == 0xED) high_ = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            left_ = 3;
            code_ = byte & 0x07u;
            if (byte == 0xF0) low_ = 0x90;
            if (byte == 0xF4) high_ = 0x8F;
        } else {
            return Step::invalid;  // a stray continuation byte, C0, C1, F5–FF
        }
        return Step::more;
    }

    char32_t code_ = 0;
    int left_ = 0;
    unsigned char low_ = 0x80, high_ = 0xBF;
};

// The character at the start of `text`, and its length in bytes; length 0 where the text
// does not start with one (cut short included).
struct Character {
    char32_t code = 0;
    std::size_t length = 0;
};

constexpr Character first_character(std::string_view text) {
    Decoder decoder;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (decoder.feed(static_cast<unsigned char>(text[i]))) {
            case Decoder::Step::done: return {decoder.code(), i + 1};
            case Decoder::Step::invalid: return {};
            case Decoder::Step::more: break;
        }
    }
    return {};
}

// A character that is not text but acts on how text is shown: the C0 controls, DEL, the
// C1 controls, the line and paragraph separators, and the bidirectional formatting
// characters (U+061C, U+200E, U+200F, U+202A–U+202E, U+2066–U+2069), which turn the text
// after them around on a terminal.
constexpr bool is_control(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
           code == 0x200F || code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

}  // namespace som::utf8

// One line being typed at the console: its text, the cursor, and the bytes that bring the
// terminal's row from what it shows to the line as it is. Pure: the caller writes the echo.
//
// Keys change the line; redraw() shows the change. A caller that applies every key it has
// at hand and then redraws shows a paste in one piece, and the redraw costs what changed
// since the last one: back to the first changed character, the line from there, blanks for
// what got shorter, back to the cursor. A key costs the bytes of its character, or the
// line at most (Home, End); nothing costs the rest of the line for every character typed.
//
// The echo only moves the cursor with backspaces and rewrites, so it starts wherever
// the terminal's cursor is (after a prompt) and never touches what is left of it. It
// assumes the line fits on the rest of the screen row: a terminal does not back up
// across a wrapped row.
#pragma once

#include <cstddef>
#include <string>

#include "platform/console/keys.h"

namespace som {

class LineEditor {
public:
    // What is kept of a line. The programs throw every line away, so this only bounds
    // the memory of a user leaning on a key (or pasting a file) without Enter: past it,
    // characters are neither kept nor echoed, as a full line buffer would refuse them.
    static constexpr std::size_t max_bytes = 64 * 1024;

    // Applies `key` to the line. Keys after Enter are ignored.
    void apply(const Key& key);

    // Appends to `echo` what makes the terminal show the line and the cursor as they are
    // now; once the line is done, then a line break (once).
    void redraw(std::string& echo);

    bool done() const { return done_; }
    std::string text() const;
    std::size_t size() const { return before_.size() + after_.size(); }  // bytes of text()
    std::size_t cursor() const { return before_.size(); }  // a byte offset into text()
    int cursor_column() const;                             // columns left of the cursor
    int columns() const;                                   // columns of the whole line

private:
    void changed_from(std::size_t at);
    void move_shown_cursor(std::size_t to, std::string& echo);

    // The line, split at the cursor: typing and erasing at the cursor touch only the end
    // of `before_`, and moving it moves a character from one end to the other.
    std::string before_;  // left of the cursor
    std::string after_;   // right of the cursor, last byte first

    // What the terminal's row shows, from where the echo started: its text and columns,
    // and where its cursor is (a byte offset into `shown_`, and columns from the start).
    // The line's first `unchanged_` bytes are as shown.
    std::string shown_;
    int shown_columns_ = 0;
    std::size_t shown_cursor_ = 0;
    int shown_cursor_column_ = 0;
    std::size_t unchanged_ = std::string::npos;

    bool done_ = false;
    bool ended_ = false;  // the line break is echoed
};

}  // namespace som

#include "platform/console/line_editor.h"

#include "platform/text/utf8.h"

#include <algorithm>
#include <string_view>

namespace som {
namespace {

bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The text holds only whole characters that the decoder made, and a byte below 0x80 is a
// printable ASCII character: one column.
int columns_of(std::string_view text) {
    int columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++columns;
            ++at;
            continue;
        }
        const utf8::Character c = utf8::first_character(text.substr(at));
        columns += display_width(c.code);
        at += std::max<std::size_t>(c.length, 1);
    }
    return columns;
}

// The length of the first character of the text after the cursor, which is kept last
// byte first: its lead byte is the last.
std::size_t next_length(const std::string& reversed) {
    char bytes[4];
    std::size_t n = 0;
    for (auto byte = reversed.rbegin(); byte != reversed.rend() && n < sizeof bytes; ++byte) bytes[n++] = *byte;
    return std::max<std::size_t>(utf8::first_character({bytes, n}).length, 1);
}

std::size_t previous_start(std::string_view text, std::size_t at) {
    do --at;
    while (at > 0 && continuation(text[at]));
    return at;
}

void back(std::string& echo, int columns) { echo.append(static_cast<std::size_t>(columns), '\b'); }

// Moves the last `count` bytes of one side of the cursor to the other, last byte first.
void move_across(std::string& from, std::string& to, std::size_t count) {
    to.append(from.rbegin(), from.rbegin() + static_cast<std::ptrdiff_t>(count));
    from.resize(from.size() - count);
}

}  // namespace

std::string LineEditor::text() const {
    return before_ + std::string(after_.rbegin(), after_.rend());
}

int LineEditor::cursor_column() const { return columns_of(before_); }

int LineEditor::columns() const { return columns_of(text()); }

void LineEditor::apply(const Key& key) {
    if (done_) return;
    switch (key.kind) {
        case KeyKind::character:
            if (size() + key.size > max_bytes) return;
            changed_from(before_.size());
            before_.append(key.text());
            break;
        case KeyKind::backspace:
            if (!before_.empty()) {
                const std::size_t start = previous_start(before_, before_.size());
                changed_from(start);
                before_.resize(start);
            }
            break;
        case KeyKind::escape:
            changed_from(0);
            before_.clear();
            after_.clear();
            break;
        case KeyKind::home:
            move_across(before_, after_, before_.size());
            break;
        case KeyKind::end:
            move_across(after_, before_, after_.size());
            break;
        case KeyKind::left:
            if (!before_.empty()) {
                const std::size_t start = previous_start(before_, before_.size());
                move_across(before_, after_, before_.size() - start);
            }
            break;
        case KeyKind::right:
            // The next character's lead byte is the last byte of `after_`.
            if (!after_.empty())
                move_across(after_, before_, next_length(after_));
            break;
        case KeyKind::enter:
            done_ = true;
            break;
        case KeyKind::other:
            break;
    }
}

// An edit at `at` leaves the bytes before it as they were.
void LineEditor::changed_from(std::size_t at) { unchanged_ = std::min(unchanged_, at); }

// Moves the terminal's cursor within what it shows: back over columns, or forward by
// writing again what is there.
void LineEditor::move_shown_cursor(std::size_t to, std::string& echo) {
    const std::string_view shown = shown_;
    if (to < shown_cursor_) {
        const int columns = columns_of(shown.substr(to, shown_cursor_ - to));
        back(echo, columns);
        shown_cursor_column_ -= columns;
    } else {
        const std::string_view skipped = shown.substr(shown_cursor_, to - shown_cursor_);
        echo.append(skipped);
        shown_cursor_column_ += columns_of(skipped);
    }
    shown_cursor_ = to;
}

// Every count of columns here is over bytes that the echo writes or backs over anyway, so
// a redraw costs the work of its echo.
void LineEditor::redraw(std::string& echo) {
    if (ended_) return;
    const std::size_t size = this->size();
    const std::size_t cursor = before_.size();
    // Both hold whole characters and agree up to here, so this is a character boundary
    // of each.
    const std::size_t same = std::min({unchanged_, shown_.size(), size});
    unchanged_ = std::string::npos;
    if (same == shown_.size() && same == size) {
        move_shown_cursor(cursor, echo);
    } else {
        move_shown_cursor(same, echo);
        const int same_column = shown_cursor_column_;
        const int old_tail = shown_columns_ - same_column;
        // The line from the first change on.
        shown_.resize(same);
        if (same < cursor) {
            shown_.append(before_, same);
            shown_.append(after_.rbegin(), after_.rend());
        } else {
            const auto skipped = static_cast<std::ptrdiff_t>(same - cursor);
            shown_.append(after_.rbegin() + skipped, after_.rend());
        }
        const std::string_view shown = shown_;
        const std::string_view tail = shown.substr(same);
        echo.append(tail);
        shown_columns_ = same_column + columns_of(tail);
        // Blanks over the columns the line no longer reaches, then back to the cursor.
        const int blanks = std::max(0, old_tail - (shown_columns_ - same_column));
        echo.append(static_cast<std::size_t>(blanks), ' ');
        shown_cursor_ = cursor;
        shown_cursor_column_ = cursor >= same
                                   ? same_column + columns_of(shown.substr(same, cursor - same))
                                   : same_column - columns_of(shown.substr(cursor, same - cursor));
        back(echo, blanks + shown_columns_ - shown_cursor_column_);
    }
    if (done_) {
        echo.append("\r\n");
        ended_ = true;
    }
}

}  // namespace som

/*
 * Tests LineEditor, which applies Keys to one line of text and, on redraw, appends the terminal
 * bytes that bring the screen up to date. Screen replays those bytes on a single terminal row
 * after a prompt and tracks each cell, the cursor column, the leftmost column reached and the line
 * breaks. This lets every test compare what is shown with text(), columns() and cursor_column(). A
 * table of edits typed through KeyDecoder is checked both redrawn after every key and redrawn once
 * at the end. Other tests bound the echo of long pastes, require no-op keys to echo nothing, and
 * check the max_bytes cap.
 */
#include "platform/console/line_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console/keys.h"

namespace som {
namespace {

// One terminal row, enough of one to check an echo: printable characters (the wide
// ones this test types take two cells), backspace, CR, LF. Anything else in an echo is
// a fault. A cell is "" if never written; a wide character's second cell is `wide_tail`.
class Screen {
public:
    // Marks a wide character's second cell; text() skips it, and put() uses it to find the other
    // half of a wide character being overwritten.
    static constexpr const char* wide_tail = "\x01";

    // The prompt is played first, so prompt_ and leftmost_ both start at the column where it ends;
    // a later leftmost() below that means the echo backed into the prompt.
    explicit Screen(std::string_view prompt) {
        play(prompt);
        prompt_ = column_;
        leftmost_ = column_;
    }

    // Backspace moves the cursor left but never past column 0 and lowers leftmost_. CR returns to
    // column 0 without counting a line. LF counts a line without moving the column. Any other
    // control byte or DEL fails the test.
    void play(std::string_view bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const auto byte = static_cast<unsigned char>(bytes[at]);
            if (byte == '\b') {
                if (column_ > 0) --column_;
                leftmost_ = std::min(leftmost_, column_);
                ++at;
            } else if (byte == '\r') {
                column_ = 0;
                ++at;
            } else if (byte == '\n') {
                ++line_breaks_;
                ++at;
            } else if (byte < 0x20 || byte == 0x7F) {
                ADD_FAILURE() << "control byte " << int(byte) << " in the echo";
                ++at;
            } else {
                // The sequence length comes from the lead byte: under 0x80 one byte, under 0xE0
                // two, under 0xF0 three, otherwise four.
                const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
                // Of what this test types, only the CJK ideographs (lead E4–E9) are wide.
                const int width = length == 3 && byte >= 0xE4 && byte <= 0xE9 ? 2 : 1;
                // Writes the whole character into the cell at the cursor and advances by its
                // width.
                put(std::string(bytes.substr(at, length)), width);
                at += length;
            }
        }
    }

    int prompt_columns() const { return prompt_; }
    int column() const { return column_; }
    int leftmost() const { return leftmost_; }
    int line_breaks() const { return line_breaks_; }

    // The text of cells [from, to), wide tails left out.
    std::string text(int from, int to) const {
        std::string shown;
        for (int c = from; c < to; ++c) {
            // Cells beyond the vector count as never written, and an unwritten cell shows as "?",
            // so a gap never matches a space or a character of the line.
            const std::string cell = c < static_cast<int>(cells_.size()) ? cells_[c] : "";
            if (cell != wide_tail) shown += cell.empty() ? "?" : cell;
        }
        return shown;
    }

    // True when every cell from `from` onward is unwritten or a space, so text erased from the end
    // of the line must have been overwritten with spaces.
    bool blank_from(int from) const {
        for (int c = from; c < static_cast<int>(cells_.size()); ++c)
            if (!cells_[c].empty() && cells_[c] != " ") return false;
        return true;
    }

private:
    // Growing to column_ + width + 1 keeps cells_[c + 1] in range in the loop below. For example,
    // a wide character at column 5 needs at least 8 cells, because the loop reads cells 6 and 7.
    void put(std::string character, int width) {
        if (cells_.size() < static_cast<std::size_t>(column_ + width + 1))
            cells_.resize(static_cast<std::size_t>(column_ + width + 1));
        // Overwriting either half of a wide character blanks the other half.
        for (int c = column_; c < column_ + width; ++c) {
            // A tail at c means its lead at c - 1 loses its character; a tail at c + 1 means the
            // cell at c held a wide lead whose second half now stands alone.
            if (cells_[c] == wide_tail && c > 0) cells_[c - 1] = " ";
            if (cells_[c + 1] == wide_tail) cells_[c + 1] = " ";
        }
        cells_[column_] = std::move(character);
        if (width == 2) cells_[column_ + 1] = wide_tail;
        column_ += width;
    }

    std::vector<std::string> cells_;
    int column_ = 0;
    int prompt_ = 0;
    int leftmost_ = 0;
    int line_breaks_ = 0;
};

// cursor_column and the line's columns count from the end of the prompt, with wide characters
// taking two; done is whether Enter has ended the line.
struct EditCase {
    const char* name;
    const char* typed;  // bytes from the terminal, through the key decoder
    const char* line;
    int cursor_column;
    bool done;
};

// For example, "Left over a wide character" types two ideographs, steps left over the second and
// inserts X between them, so the cursor is at column 3: two for the first ideograph and one for X.
// In the Esc case "\x1b\x1b[D" decodes as Esc, which clears the line, then Left, which does
// nothing on an empty line.
const EditCase edit_cases[] = {
    {"typing", "abc", "abc", 3, false},
    {"insert in the middle", "abc\x1b[D\x1b[DX", "aXbc", 2, false},
    {"insert at Home", "abc\x1b[HX", "Xabc", 1, false},
    {"End after Home", "abc\x1b[H\x1bOFd", "abcd", 4, false},
    {"Backspace at the end", "abc\x7f", "ab", 2, false},
    {"Backspace in the middle", "abcd\x1b[D\x1b[D\x08", "acd", 1, false},
    {"Backspace at the start does nothing", "ab\x1b[H\x7f", "ab", 0, false},
    {"Left stops at the start", "ab\x1b[D\x1b[D\x1b[D", "ab", 0, false},
    {"Right stops at the end", "ab\x1b[H\x1b[C\x1b[C\x1b[C", "ab", 2, false},
    {"Right over a character and insert", "abc\x1b[H\x1b[CX", "aXbc", 2, false},
    {"Esc clears the line", "abc\x1b", "", 0, false},
    {"Esc with the cursor in the middle, then typing", "abcdef\x1b[D\x1b[D\x1b\x1b[Dxy", "xy", 2,
     false},
    {"arrows with modifiers", "abc\x1b[1;5DX", "abXc", 3, false},
    {"keys that edit nothing", "a\x01\x1b[A\t\x1b[3~b", "ab", 2, false},
    {"multibyte characters", "\xc3\xa9\xe2\x82\xac\x1b[Da", "\xc3\xa9" "a\xe2\x82\xac", 2, false},
    {"Backspace over a multibyte character", "\xc3\xa9\xe2\x82\xac\x7f", "\xc3\xa9", 1, false},
    {"insert before wide characters", "\xe4\xb8\xad" "a\x1b[D\x1b[D\xc3\xa9",
     "\xc3\xa9\xe4\xb8\xad" "a", 1, false},
    {"Backspace over a wide character", "a\xe4\xb8\xad" "b\x1b[D\x7f", "ab", 1, false},
    {"Left over a wide character", "\xe4\xb8\xad\xe6\x96\x87\x1b[DX", "\xe4\xb8\xadX\xe6\x96\x87",
     3, false},
    {"Esc over wide characters", "\xe4\xb8\xad\xe6\x96\x87\x1b[D\x1b", "", 0, false},
    {"Enter ends the line", "ab\r", "ab", 2, true},
    {"Enter in the middle ends it whole", "abc\x1b[D\n", "abc", 2, true},
    {"keys after Enter are not this line's", "ab\rcd\x7f\x1b", "ab", 2, true},
};

// Redrawing once after all the keys makes a redraw cover many changes at once, as it does for a
// burst of typed-ahead keys.
enum class Redraw { after_every_key, once_at_the_end };

TEST(LineEditorTest, EchoShowsTheLineAndTheCursor) {
    for (const Redraw redraw : {Redraw::after_every_key, Redraw::once_at_the_end}) {
        SCOPED_TRACE(redraw == Redraw::after_every_key ? "redrawn after every key"
                                                       : "redrawn once, as for a burst of keys");
        for (const EditCase& c : edit_cases) {
            SCOPED_TRACE(c.name);
            KeyDecoder decoder;
            std::vector<Key> keys;
            decoder.feed(c.typed, keys);
            decoder.flush(keys);

            LineEditor editor;
            // Every case gets a fresh editor and a fresh screen with the same prompt, and start is
            // the first column the line may use.
            Screen screen("Press Enter: ");
            const int start = screen.prompt_columns();
            std::string echo;
            for (const Key& key : keys) {
                editor.apply(key);
                if (redraw == Redraw::once_at_the_end) continue;
                echo.clear();
                editor.redraw(echo);
                screen.play(echo);
                // Once Enter is applied, the echo has ended the row, so the per-key checks against
                // the row no longer apply.
                if (editor.done()) continue;
                // After every key, not only at the end: what is shown is the line.
                ASSERT_EQ(screen.text(start, start + editor.columns()), editor.text());
                ASSERT_TRUE(screen.blank_from(start + editor.columns()));
                ASSERT_EQ(screen.column(), start + editor.cursor_column());
            }
            echo.clear();
            editor.redraw(echo);
            screen.play(echo);

            EXPECT_EQ(editor.text(), c.line);
            EXPECT_EQ(editor.cursor_column(), c.cursor_column);
            EXPECT_EQ(editor.done(), c.done);
            // Beyond matching the line, the prompt's cells must be unchanged and the cursor must
            // never have backed into them.
            EXPECT_EQ(screen.text(0, start), "Press Enter: ");  // the prompt is never touched
            EXPECT_GE(screen.leftmost(), start);
            EXPECT_EQ(screen.text(start, start + editor.columns()), editor.text());
            EXPECT_TRUE(screen.blank_from(start + editor.columns()));
            // An ended line must give exactly one line break and leave the cursor at column 0; an
            // open line gives none and leaves the cursor at the editor's column.
            if (c.done) {
                EXPECT_EQ(screen.line_breaks(), 1);
                EXPECT_EQ(screen.column(), 0);
            } else {
                EXPECT_EQ(screen.line_breaks(), 0);
                EXPECT_EQ(screen.column(), start + editor.cursor_column());
            }
        }
    }
}

// Helpers that build bursts of one repeated key or one repeated character.
std::vector<Key> keys_of(std::size_t count, const Key& key) { return std::vector<Key>(count, key); }
std::vector<Key> characters(std::size_t count, char32_t code) { return keys_of(count, Key::character(code)); }

// The keys of one burst are all applied before a single redraw.
struct PasteCase {
    const char* name;
    std::vector<std::vector<Key>> bursts;  // each applied whole, then one redraw
};

// Long bursts of keys into a long line, each shown in one redraw as the console shows a
// paste. Each redraw costs what changed, at most a few bytes for each byte of the line;
// one rewrite of the rest of the line for each character, as a paste into the middle once
// cost, would be hundreds of megabytes here.
TEST(LineEditorTest, APasteIsShownInOneRedrawInProportionToTheLine) {
    const Key home = Key::of(KeyKind::home);
    const Key left = Key::of(KeyKind::left);
    const Key backspace = Key::of(KeyKind::backspace);
    const PasteCase cases[] = {
        {"30,000 characters, Home, 30,000 more", {characters(30000, U'a'), {home}, characters(30000, U'b')}},
        {"into the middle", {characters(30000, U'a'), keys_of(15000, left), characters(30000, U'b')}},
        {"into the middle of wide characters",
         {characters(10000, U'\u4e2d'), keys_of(5000, left), characters(20000, U'x')}},
        {"Backspace held down in the middle",
         {characters(40000, U'a'), keys_of(20000, left), keys_of(15000, backspace)}},
        {"a paste to the cap, then past it", {characters(LineEditor::max_bytes - 100, U'a'), {home},
                                             characters(1000, U'b')}},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineEditor editor;
        Screen screen("> ");
        const int start = screen.prompt_columns();
        std::string echo;
        std::size_t echoed = 0;
        for (std::size_t b = 0; b < c.bursts.size(); ++b) {
            SCOPED_TRACE("burst " + std::to_string(b + 1));
            const std::size_t before = editor.size();
            for (const Key& key : c.bursts[b]) editor.apply(key);
            echo.clear();
            editor.redraw(echo);
            screen.play(echo);
            echoed += echo.size();
            // One redraw of a burst may write at most three bytes per byte of the longer of the
            // line before and after it. For example, after 30,000 'a', Home and 30,000 'b' the
            // line is 60,000 bytes, so the last redraw may write up to 180,000.
            EXPECT_LE(echo.size(), 3 * std::max(before, editor.size()));
            ASSERT_EQ(screen.text(start, start + editor.columns()), editor.text());
            ASSERT_TRUE(screen.blank_from(start + editor.columns()));
            ASSERT_EQ(screen.column(), start + editor.cursor_column());
            ASSERT_GE(screen.leftmost(), start);
        }
        // Records the total echo bytes of each case in the test's report, so costs can be compared
        // across runs.
        RecordProperty(std::string("echo bytes, ") + c.name, static_cast<int>(echoed));
    }
}

// Keys that change nothing on the screen echo nothing, however many there are.
TEST(LineEditorTest, KeysThatEndWhereTheyStartedEchoNothing) {
    // The first redraw brings the echo up to date and is then cleared, so the final echo covers
    // only the keys that return the cursor to where it started.
    LineEditor editor;
    for (const Key& key : characters(1000, U'a')) editor.apply(key);
    std::string echo;
    editor.redraw(echo);
    echo.clear();
    for (int i = 0; i < 500; ++i) editor.apply(Key::of(KeyKind::left));
    for (int i = 0; i < 500; ++i) editor.apply(Key::of(KeyKind::right));
    editor.apply(Key::of(KeyKind::home));
    editor.apply(Key::of(KeyKind::end));
    editor.apply(Key::of(KeyKind::other));
    editor.redraw(echo);
    EXPECT_EQ(echo, "");
}

// Ten million 'x' keys with a redraw after each: the total echoed equals max_bytes, so each
// refused character adds nothing to the echo.
TEST(LineEditorTest, AVeryLongLineIsCappedAndNotEchoedPastTheCap) {
    LineEditor editor;
    const Key x = Key::character(U'x');
    std::string echo;
    std::size_t echoed = 0;
    for (int i = 0; i < 10'000'000; ++i) {
        editor.apply(x);
        editor.redraw(echo);
        echoed += echo.size();
        echo.clear();
    }
    EXPECT_EQ(editor.text().size(), LineEditor::max_bytes);
    EXPECT_EQ(echoed, LineEditor::max_bytes);  // what the screen shows is what is kept

    // Room again after a Backspace; Enter still ends the line.
    editor.apply(Key::of(KeyKind::backspace));
    editor.apply(Key::character(U'y'));
    EXPECT_EQ(editor.text().size(), LineEditor::max_bytes);
    EXPECT_EQ(editor.text().back(), 'y');
    editor.apply(Key::of(KeyKind::enter));
    EXPECT_TRUE(editor.done());
    editor.redraw(echo);
    EXPECT_EQ(echo, "\by\r\n");
}

// The line is filled to one byte short of the cap. Characters of three and two bytes are then
// refused whole, changing neither the text nor the echo, while a one-byte character still fits and
// echoes as itself.
TEST(LineEditorTest, ACharacterThatDoesNotFitIsRefusedWhole) {
    LineEditor editor;
    std::string echo;
    for (std::size_t i = 0; i + 1 < LineEditor::max_bytes; ++i) editor.apply(Key::character(U'x'));
    editor.redraw(echo);
    echo.clear();
    editor.apply(Key::character(U'\u20ac'));  // three bytes, one free
    EXPECT_EQ(editor.text().size(), LineEditor::max_bytes - 1);
    editor.apply(Key::character(U'\u00e9'));  // two bytes, one free
    EXPECT_EQ(editor.text().size(), LineEditor::max_bytes - 1);
    editor.redraw(echo);
    EXPECT_EQ(echo, "");
    editor.apply(Key::character(U'z'));
    EXPECT_EQ(editor.text().size(), LineEditor::max_bytes);
    editor.redraw(echo);
    EXPECT_EQ(echo, "z");
}

}  // namespace
}  // namespace som

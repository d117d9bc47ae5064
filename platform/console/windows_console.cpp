// The console on Windows (console.h): Windows' console when standard input is one, or
// whatever standard input is.
//
// On the console: its input mode set to hand over every key as it is pressed (no line
// input, no echo of its own; Ctrl+C stays a console event, which ends the program,
// platform/runtime/process.h), its key events read with ReadConsoleInputW and turned into
// keys (windows_keys.h), every key typed while the program is busy kept in typing order.
// KEYPRESSED never waits and never consumes; READLN edits one line with the line editor
// and echoes it: to standard output when that is the console, otherwise to the console's
// screen itself (CONOUT$). The mode is restored on every way out: normal end, run-time
// error, Ctrl+C, Ctrl+Break, the console closed.
//
// When the console's screen cannot be had, "No way to get the console handle" (or, if its
// size cannot be read, "No way to get console screen buffer info") goes to standard error
// and the program ends with status 1 before its first step.
//
// Not a console (a pipe, a file, NUL, none): READLN reads one line and returns at once at
// end of input; KEYPRESSED is true when input is waiting or at end of input.
#include "platform/console/console.h"

#include <windows.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/console/keys.h"
#include "platform/console/line_editor.h"
#include "platform/console/windows_keys.h"
#include "platform/runtime/process.h"
#include "platform/runtime/runtime_error.h"
#include "platform/text/windows_text.h"

namespace som {
namespace {

// A failed read of standard input ends the program as the nearest run-time error there
// is: 100, "disk read error".
constexpr int input_error = 100;

// Keys applied between two redraws at most, so that a flood of input is still shown as
// it comes.
constexpr std::size_t keys_per_redraw = LineEditor::max_bytes;

constexpr DWORD events_per_read = 128;
constexpr std::size_t chunk = 4096;

// ---- The console's mode, shared with the way out -----------------------------------------

HANDLE console_input = INVALID_HANDLE_VALUE;
DWORD saved_mode = 0;
volatile LONG mode_changed = 0;

void restore_mode() {
    if (mode_changed) SetConsoleMode(console_input, saved_mode);
}

[[noreturn]] void fail_to_set_up(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    end_process(1);
}

// ---- Standard input is the console ---------------------------------------------------------

class WindowsConsole final : public Console {
public:
    WindowsConsole(HANDLE input, HANDLE screen) : input_(input), screen_(screen) {}

    bool key_pressed() override {
        // Reading only into an empty queue bounds it; the console keeps the rest.
        if (keys_.empty() && !reader_.pending()) take_waiting();
        return !keys_.empty() || reader_.pending();
    }

    void read_line() override {
        LineEditor editor;
        std::string echo;
        std::size_t unshown = 0;  // keys applied since the line was last shown
        while (!editor.done()) {
            if (!keys_.empty() && unshown < keys_per_redraw) {
                editor.apply(keys_.front());
                keys_.pop_front();
                ++unshown;
                continue;
            }
            editor.redraw(echo);
            write_echo(echo);
            unshown = 0;
            if (!keys_.empty()) continue;
            if (WaitForSingleObject(input_, INFINITE) != WAIT_OBJECT_0) runtime_error(input_error);
            take_waiting();
        }
        editor.redraw(echo);
        write_echo(echo);
    }

private:
    // Whatever events wait in the console, the keys among them kept. Whether any wait is
    // asked of the handle itself: wine's console on a terminal reads the terminal then, and
    // not for GetNumberOfConsoleInputEvents.
    void take_waiting() {
        const DWORD waiting = WaitForSingleObject(input_, 0);
        if (waiting == WAIT_TIMEOUT) return;
        if (waiting != WAIT_OBJECT_0) runtime_error(input_error);
        INPUT_RECORD records[events_per_read];
        DWORD got = 0;
        if (!ReadConsoleInputW(input_, records, events_per_read, &got)) runtime_error(input_error);
        for (DWORD i = 0; i < got; ++i) {
            if (records[i].EventType != KEY_EVENT) continue;  // the mouse, focus, a resize
            const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
            reader_.take({key.bKeyDown != 0, key.wVirtualKeyCode, static_cast<char16_t>(key.uChar.UnicodeChar),
                          key.wRepeatCount},
                         decoded_);
        }
        keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
        decoded_.clear();
    }

    // A console that no longer takes the echo has gone away; the line still ends at
    // Enter, so a failed echo is dropped, not an error.
    void write_echo(std::string& echo) {
        if (!echo.empty() && !echo_broken_) {
            const std::wstring text = wide(echo);
            for (DWORD done = 0; done < text.size();) {
                DWORD written = 0;
                if (!WriteConsoleW(screen_, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                                   nullptr) ||
                    written == 0) {
                    echo_broken_ = true;
                    break;
                }
                done += written;
            }
        }
        echo.clear();
    }

    const HANDLE input_, screen_;
    ConsoleKeyReader reader_;
    std::vector<Key> decoded_;
    std::deque<Key> keys_;
    bool echo_broken_ = false;
};

// ---- Standard input is anything else -----------------------------------------------------

class StreamConsole final : public Console {
public:
    explicit StreamConsole(HANDLE input) : input_(input) {
        const DWORD type = input == nullptr || input == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(input);
        pipe_ = type == FILE_TYPE_PIPE;
        at_end_ = type == FILE_TYPE_UNKNOWN;  // none at all
    }

    // Reads only what is there, so it never waits: a pipe says how much; a file or a
    // device such as NUL answers at once.
    bool key_pressed() override {
        if (begin_ == end_ && !at_end_) {
            DWORD available = 0;
            if (!pipe_) fill();
            else if (!PeekNamedPipe(input_, nullptr, 0, nullptr, &available, nullptr)) at_end_ = true;
            else if (available > 0) fill();
        }
        return begin_ < end_ || at_end_;
    }

    // Reads up to and including the next '\n'; nothing of the line is kept.
    void read_line() override {
        for (;;) {
            if (begin_ == end_) {
                if (at_end_) return;
                fill();
                continue;
            }
            for (; begin_ < end_; ++begin_) {
                if (buffer_[begin_] == '\n') {
                    ++begin_;
                    return;
                }
            }
        }
    }

private:
    void fill() {
        begin_ = end_ = 0;
        DWORD got = 0;
        if (ReadFile(input_, buffer_, sizeof buffer_, &got, nullptr)) {
            if (got == 0) at_end_ = true;
            end_ = got;
            return;
        }
        const DWORD error = GetLastError();
        // The writer has gone, or the handle is no handle: the end of input.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF || error == ERROR_INVALID_HANDLE) {
            at_end_ = true;
            return;
        }
        runtime_error(input_error);
    }

    const HANDLE input_;
    bool pipe_ = false;
    char buffer_[chunk];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
};

// The console's screen, where the echo goes: standard output if that is it.
HANDLE console_screen() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) return out;
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) fail_to_set_up("No way to get the console handle");
    return screen;
}

Console& make_console() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
        static StreamConsole stream(input);
        return stream;
    }
    const HANDLE screen = console_screen();
    CONSOLE_SCREEN_BUFFER_INFO about{};
    if (!GetConsoleScreenBufferInfo(screen, &about)) fail_to_set_up("No way to get console screen buffer info");

    console_input = input;
    saved_mode = mode;
    // First on every way out (platform/runtime/process.h).
    on_end_first(restore_mode);
    // Every key as it is pressed, with no echo of the console's own; Ctrl+C an event.
    mode_changed = 1;  // first, so that an event arriving in between restores
    if (!SetConsoleMode(input, ENABLE_PROCESSED_INPUT)) mode_changed = 0;
    // Asked once now, the console takes keys from now on: wine's, on a terminal, leaves the
    // terminal to its own line editing (and echo) until a program asks for input.
    WaitForSingleObject(input, 0);
    static WindowsConsole console(input, screen);
    return console;
}

}  // namespace

Console& Console::instance() {
    static Console& console = make_console();
    return console;
}

}  // namespace som

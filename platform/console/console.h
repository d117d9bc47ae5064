// The console: the terminal the program was started from, or whatever standard input is.
//
// On a terminal: raw mode (no echo, no line discipline, signals kept), and a key reader
// that keeps every key typed while the program is busy, in typing order. KEYPRESSED never
// waits and never consumes; READLN edits one line (echo, Backspace, Esc clears, Home, End,
// the arrows, Enter), starting with a pending key, and discards it; a burst of keys (a
// paste) is shown in one piece. The terminal's settings are restored on every way out:
// normal end, run-time error, SIGINT, SIGTERM, SIGHUP (the program then dies of the same
// signal); SIGTSTP hands the terminal back in its normal mode while the program is stopped.
// A terminal that is not the program's controlling one (setsid) is read as from the
// foreground, by a thread of its own, and its interrupt and quit keys raise SIGINT and
// SIGQUIT as they are typed, whatever the program is doing. After any stop (SIGSTOP too)
// raw mode is taken again in the foreground.
// A read that the terminal refuses to the background for good (EIO: the shell that
// started the program has gone) is the end of input, as a hang-up is.
//
// Not a terminal (a pipe, a file, /dev/null, closed): READLN reads one line and returns
// at once at end of input; KEYPRESSED is true when input is waiting or at end of input.
#pragma once

namespace som {

class Console {
public:
    // The process console, set up on first use.
    static Console& instance();

    virtual ~Console() = default;
    virtual bool key_pressed() = 0;
    virtual void read_line() = 0;
};

}  // namespace som

// The canvas window: an SDL window on a thread of its own that shows a Canvas.
//
// open() starts the window thread, which opens a window as large as the display's usable
// area (at most 16384 pixels a side), its frame inside that area under a window manager,
// black, and returns once the window is shown. The thread repaints the changed
// regions of the canvas at display rate under the canvas lock; keys and clicks in the
// window are ignored, and it is shown without taking the keyboard from the terminal.
// Closing the window, or losing the display altogether, marks the canvas dead: the program
// runs on and its drawing is dropped.
//
// When no window can be made, open() writes "Window creation failed" and, on a line of its
// own, why (with what to do where there is no display at all: "No display (DISPLAY is not
// set): run it from a desktop session, or try somrun or the web page"; or SDL's reason) to
// standard error, and returns nullptr.
#pragma once

#include <memory>
#include <string>

namespace som {

class Canvas;

class Window {
public:
    static std::unique_ptr<Window> open(const std::string& program);

    virtual ~Window() = default;
    virtual Canvas& canvas() = 0;
    // The title becomes "program — activity".
    virtual void show_activity(const std::string& activity) = 0;
    // Takes the window down now (the run-time error path); drawing is dropped afterwards.
    virtual void close() = 0;
};

}  // namespace som

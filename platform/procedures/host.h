// What a program runs on: a canvas, a console, a clock, the seed of its generator, and
// whoever watches it. A program's procedures (INITGRAPH, READLN, KEYPRESSED, DELAY,
// RANDOMIZE, …) reach the one host installed for the process, and nothing else: the
// desktop host (an SDL window and the terminal) in the eight programs, an in-memory host
// in the headless runner and the tests. A new host is one more class derived from Host.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/procedures/activity.h"
#include "platform/real/real.h"

namespace som {

class Canvas;

// A lattice seen from outside the run: its sizes and the program's own weight arrays,
// row by row, J fastest; W3 is null in planar lattices.
struct LatticeView {
    int XNEUR, YNEUR;
    int components;            // 2 or 3
    const Real *W1, *W2, *W3;
};

// The lattice after one training step, for a host that measures the training or shows
// the step.
struct StepReport : LatticeView {
    int N;                     // the step just done
    Real ALFAT, SIGMT;         // the rate and width it used
    Real X1 = 0, X2 = 0, X3 = 0;  // the sample it pulled towards (X3 0 in planar lattices)
};

class Host {
public:
    virtual ~Host() = default;

    // INITGRAPH: opens the canvas and returns once it is shown; nullptr when it cannot
    // be opened (the host has said why on standard error).
    virtual Canvas* open_canvas() = 0;
    // READLN: one line from the console, discarded.
    virtual void read_line() = 0;
    // KEYPRESSED: never waits and never consumes the key.
    virtual bool key_pressed() = 0;
    // DELAY.
    virtual void delay(std::uint16_t ms) = 0;
    // RANDOMIZE: what the generator is seeded with.
    virtual std::uint32_t random_seed() = 0;
    // What the program is doing now (activity.h), for a user who has only the window to
    // look at. For an activity that goes on (the training, the painted points), the
    // answer is how many more steps or points to let pass before the next report; a host
    // that wants no more answers not_again.
    static constexpr std::int64_t not_again = std::numeric_limits<std::int64_t>::max() / 2;
    virtual std::int64_t show_activity(const Activity& /*activity*/) { return not_again; }
    // Whether the host wants to see every training step, and each step when it does. A
    // watcher must not draw or touch the program's generator: a run is the same with or
    // without one.
    virtual bool watches_steps() const { return false; }
    virtual void watch_step(const StepReport& /*report*/) {}
};

// From now on the procedures act on `host`; a canvas opened on an earlier host is forgotten.
void install_host(Host& host);
Host& host();

}  // namespace som

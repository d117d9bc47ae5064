// What a program is doing, told to its host for a user who has only the window to look
// at: the training's step and schedule, a pause (which of how many, and what Enter does
// next), the painting of the regions or of random points. describe() gives the words
// after the program's name in the window's title, e.g.
//
//   training step 240 of 500 · rate 0.0634 · width 2.32
//   pause 1 of 3: press Enter in the terminal you started it from to paint the regions
//   48213 points painted · press a key in the terminal you started it from to stop — Enter
//     also ends the program
//
// the keys' place named as the host's user knows it: the desktop programs read the terminal
// they were started from (their window ignores keys), the page its console.
//
// The training and the painting of points report as they go, but only when the host has
// asked to hear (progress_wanted, procedures.h); a Pacer decides how often that is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/real/real.h"

namespace som {

struct Activity {
    enum class Kind { training, pause, painting_regions, painting_points };
    Kind kind;
    std::int64_t count = 0;    // training: the step done; pause: which; points: how many
    std::int64_t of = 0;       // training: the steps; pause: how many
    Real ALFAT = 0, SIGMT = 0; // training: the rate and width of the step
    const char* then = "";     // pause: what Enter does next ("paint the regions", "end")

    static Activity training(std::int64_t N, std::int64_t steps, Real ALFAT, Real SIGMT) {
        return {Kind::training, N, steps, ALFAT, SIGMT, ""};
    }
    static Activity pause(std::int64_t which, std::int64_t pauses, const char* then) {
        return {Kind::pause, which, pauses, 0, 0, then};
    }
    static Activity painting_regions() { return {Kind::painting_regions}; }
    static Activity painting_points(std::int64_t points) {
        return {Kind::painting_points, points};
    }

    // Whether it reports again and again as it goes (the training, the points).
    bool goes_on() const { return kind == Kind::training || kind == Kind::painting_points; }
};

// Where the user types.
enum class KeysFrom { terminal, console };

std::string describe(const Activity& activity, KeysFrom keys);

// Paces the reports of a long loop, so that the title changes a few times a second at
// most while the loop pays for no clock. Each report is answered with whether to show it
// and how many more steps to let pass before the next report: the stride doubles while
// reports come faster than a quarter of `aim_ms` apart and halves while they come slower
// than `aim_ms`. A new loop (restart) begins with a stride of 1.
class Pacer {
public:
    struct Answer {
        bool show;
        std::int64_t next_in;
    };

    static constexpr std::uint32_t aim_ms = 100;        // between two reports
    static constexpr std::uint32_t title_every_ms = 250; // between two titles
    static constexpr std::int64_t largest_stride = std::int64_t{1} << 24;

    Answer report(std::uint32_t now_ms);
    void restart() { started_ = false; }

private:
    bool started_ = false;
    std::uint32_t last_report_ms_ = 0, last_shown_ms_ = 0;
    std::int64_t stride_ = 1;
};

}  // namespace som

// One training step, shown: the input point, the winner, and the pull of the step on every
// neuron, drawn over a copy of the canvas (never the program's own) in its palette.
//
//   step_shown   what step N did, worked out from the lattice as it stood before the step
//                and the step's report: the winner as the step found it (the first neuron
//                at the smallest squared distance) and each neuron's neighbourhood factor
//                h = e^(−D2 / (2·SIGMT²)), in the step's own arithmetic; the step moved
//                each neuron ALFAT · h of its way to the input
//   with_step    the picture: the lattice before the step in dark grey; from each neuron a
//                yellow line h of its way to the input (the winner's reaches it, a far
//                neuron's is short or none); a green ring about the winner; a red cross
//                on the input
//   step_words   the step in one line of words, for the page
//
// Positions are the lattice drawing's own (ROUND(w) + 300, engine/drawing.h) and lines the
// raster's integer ones, so the picture is the same on every processor. A pull shorter
// than half a pixel draws nothing. The weights are only read.
#pragma once

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/drawing.h"
#include "engine/image_pen.h"
#include "engine/training.h"
#include "engine/viewed_lattice.h"
#include "engine/winner.h"
#include "platform/raster/raster.h"
#include "platform/real/host_float.h"

namespace som {

struct StepShown {
    int N = 0;
    Real ALFAT = 0, SIGMT = 0;
    Real X1 = 0, X2 = 0, X3 = 0;
    Winner winner;
    std::vector<Real> h;  // each neuron's factor, cell by cell (I by I, J fastest)
};

// The step view's colours, from the canvas palette.
struct StepColours {
    static constexpr std::uint8_t lattice = 8;  // dark grey
    static constexpr std::uint8_t pull = 14;    // yellow
    static constexpr std::uint8_t winner = 10;  // light green
    static constexpr std::uint8_t input = 12;   // light red
};
inline constexpr int input_cross_arm = 7;              // pixels from the centre, each way
inline constexpr unsigned winner_ring_radius[] = {9, 10};  // two rings: one pixel is lost on a projector

// `before`: the lattice as step `after.N` found it; `after`: that step's report.
inline StepShown step_shown(const LatticeView& before, const StepReport& after) {
    StepShown step{after.N, after.ALFAT, after.SIGMT, after.X1, after.X2, after.X3, {}, {}};
    on_view(before, [&](const auto& map) {
        using L = std::remove_cvref_t<decltype(map)>;
        step.winner = find_winner(map.XNEUR, map.YNEUR, [&](int I, int J) {
            if constexpr (L::solid)
                return squared_distance(map.W1(I, J), map.W2(I, J), map.W3(I, J), step.X1, step.X2, step.X3);
            else
                return squared_distance(map.W1(I, J), map.W2(I, J), step.X1, step.X2);
        });
        PlainNeighbourhood neighbourhood;
        for (int I = 1; I <= map.XNEUR; ++I)
            for (int J = 1; J <= map.YNEUR; ++J)
                step.h.push_back(factor_of(I, J, step.winner, step.SIGMT, neighbourhood));
    });
    return step;
}

inline Image with_step(Image canvas, const LatticeView& before, const StepShown& step) {
    ImagePen pen{canvas, StepColours::lattice};
    on_view(before, [&](const auto& map) {
        for_each_segment(map.XNEUR, map.YNEUR,
                         [&](int I1, int J1, int I2, int J2) { draw_segment(map, pen, I1, J1, I2, J2); });
        std::size_t k = 0;
        for (int I = 1; I <= map.XNEUR; ++I)
            for (int J = 1; J <= map.YNEUR; ++J, ++k) {
                // The end of the pull: W + h · (X − W), h of the way to the input.
                const Real W1 = map.W1(I, J), W2 = map.W2(I, J), h = step.h[k];
                const int x0 = canvas_coordinate(W1), y0 = canvas_coordinate(W2);
                const int x1 = canvas_coordinate(product_plus(h, step.X1 - W1, W1));
                const int y1 = canvas_coordinate(product_plus(h, step.X2 - W2, W2));
                if (x1 != x0 || y1 != y0) draw_line(canvas, x0, y0, x1, y1, StepColours::pull);
            }
        const int wx = canvas_coordinate(map.W1(step.winner.GYOZTESI, step.winner.GYOZTESJ));
        const int wy = canvas_coordinate(map.W2(step.winner.GYOZTESI, step.winner.GYOZTESJ));
        for (unsigned radius : winner_ring_radius) draw_circle(canvas, wx, wy, radius, StepColours::winner);
    });
    const int x = canvas_coordinate(step.X1), y = canvas_coordinate(step.X2);
    for (int across = -1; across <= 1; ++across) {  // three pixels thick
        draw_line(canvas, x - input_cross_arm, y + across, x + input_cross_arm, y + across, StepColours::input);
        draw_line(canvas, x + across, y - input_cross_arm, x + across, y + input_cross_arm, StepColours::input);
    }
    return canvas;
}

// "step 137: input at (-12, 88), winner neuron (3, 7), each neuron pulled 0.0641·h of its
// way, h = e^(−D²/(2·2.356²)) at lattice distance D from the winner" (the reals to a few
// digits, for reading; the picture has them exactly).
inline std::string step_words(const StepShown& step, bool solid) {
    const auto d = [](Real r) { return nearest_double(bits_of(r)); };
    char input[96];
    if (solid) std::snprintf(input, sizeof input, "(%.6g, %.6g, %.6g)", d(step.X1), d(step.X2), d(step.X3));
    else std::snprintf(input, sizeof input, "(%.6g, %.6g)", d(step.X1), d(step.X2));
    char line[320];
    std::snprintf(line, sizeof line,
                  "step %d: input at %s, winner neuron (%d, %d), each neuron pulled %.4g\u00b7h of its way, "
                  "h = e^(\u2212D\u00b2/(2\u00b7%.4g\u00b2)) at lattice distance D from the winner",
                  step.N, input, step.winner.GYOZTESI, step.winner.GYOZTESJ, d(step.ALFAT), d(step.SIGMT));
    return line;
}

}  // namespace som

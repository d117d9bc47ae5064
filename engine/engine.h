// The map engine. A program is a catalogue row (its lattice, domain, steps, display
// passes and colouring, all compile-time constants) and a run sequence; deriving from
// Engine<row> gives the run sequence its procedures, with their own names:
//
//   SULYOK   random starting weights
//   TANUL    the training run, with the display passes of the animated programs, ending
//            with one drawing of the trained lattice
//   GRAFIKA  open the canvas
//   RAJZOL   draw the lattice;  TOROL  erase it (solid programs)
//   SZINEZ   paint the disk by winning neuron
//   READLN   a pause, told to the host as which of how many, and what Enter starts next
//
// Everything outside the map (the canvas, the console, DELAY, the generator, what the
// user is shown, whoever watches the training) is reached through the platform
// procedures (platform/procedures/procedures.h) over the installed host, and only so. The pure templates
// underneath take the procedures as what they draw with and draw from.
//
// A run may be given other constants (engine/constants.h) before it starts: the schedule,
// the steps, and the lattice's size, for which the run has a lattice sized when it is made
// in place of the row's.
#pragma once

#include <cstdint>
#include <span>

#include <optional>

#include "engine/colouring.h"
#include "engine/constants.h"
#include "engine/drawing.h"
#include "engine/lattice.h"
#include "engine/samplers.h"
#include "engine/training.h"
#include "engine/weights_text.h"
#include "platform/procedures/procedures.h"
#include "platform/runtime/checked_integer.h"

namespace som {

// One row of the catalogue.
struct Row {
    int XNEUR;             // neurons along I
    int YNEUR;             // neurons along J
    int components;        // 2, or 3 in the solid programs (W3 shown as colour)
    Start start;           // starting weights: uniform over the disk (ball), or Gaussian
    Domain domain;         // where the training inputs come from
    int steps;             // training steps
    int cadence;           // a display pass after every cadence-th step; 0 for none
    std::uint16_t delay;   // ms a display pass stays on screen
    Colouring colouring;   // what follows the first pause
};

// The platform procedures as the pen, the painter and the key source of the templates.
struct Procedures {
    static std::uint32_t random(std::uint32_t n) { return RANDOM(n); }
    static void set_color(std::uint16_t c) { SETCOLOR(c); }
    static void line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
        LINE(x1, y1, x2, y2);
    }
    static void put_pixel(std::int16_t x, std::int16_t y, std::uint16_t c) { PUTPIXEL(x, y, c); }
    static void put_pixels(std::span<const Pixel> pixels) { som::put_pixels(pixels); }
    static bool key_pressed() { return KEYPRESSED(); }
};

template <Row R>
struct Engine {
    static constexpr Domain domain = R.domain;
    using Map = Lattice<R.XNEUR, R.YNEUR, R.components>;
    using SizedMap = SizedLattice<R.components>;

    // The schedule, the steps and the lattice's size: the program's own unless the run
    // was given others.
    static inline Real ALFA0 = Schedule::ALFA0;
    static inline Real ALFA1 = Schedule::ALFA1;
    static inline std::int32_t ALFAN = Schedule::ALFAN;
    static inline Real SIGM0 = Schedule::SIGM0;
    static inline Real SIGM1 = Schedule::SIGM1;
    static inline std::int32_t SIGMN = Schedule::SIGMN;
    static inline std::int32_t XNEUR = R.XNEUR;
    static inline std::int32_t YNEUR = R.YNEUR;
    static inline std::int32_t STEPS = R.steps;

    // The program-wide data: the weights and the two decrements.
    static inline Map map;
    static inline std::optional<SizedMap> sized_map;  // in place of map, for other sizes
    static inline Real DALFA = 0;
    static inline Real DSIGM = 0;

    // The program's own constants, with their decimal text (the same values).
    static_assert(decimal_to_extended("0.065") == constant_bits(Schedule::ALFA0) &&
                  decimal_to_extended("0.00011") == constant_bits(Schedule::ALFA1) &&
                  decimal_to_extended("2.4") == constant_bits(Schedule::SIGM0) &&
                  decimal_to_extended("0.6") == constant_bits(Schedule::SIGM1));
    static Constants constants() {
        return {Schedule::ALFA0, Schedule::ALFA1, Schedule::ALFAN, Schedule::SIGM0, Schedule::SIGM1,
                Schedule::SIGMN, R.XNEUR,          R.YNEUR,         R.steps,         "0.065",
                "0.00011",       "2.4",            "0.6"};
    }

    // The run's constants, checked (engine/constants.h), before it starts.
    static void use_constants(const Constants& c) {
        ALFA0 = c.ALFA0;
        ALFA1 = c.ALFA1;
        ALFAN = c.ALFAN;
        SIGM0 = c.SIGM0;
        SIGM1 = c.SIGM1;
        SIGMN = c.SIGMN;
        STEPS = c.STEPS;
        XNEUR = c.XNEUR;
        YNEUR = c.YNEUR;
        if (XNEUR == R.XNEUR && YNEUR == R.YNEUR) sized_map.reset();
        else sized_map.emplace(XNEUR, YNEUR);
    }

    // The lattice as it stands: sizes and weight arrays.
    static LatticeView lattice() {
        return on_map([](const auto& m) {
            const Real* W3 = nullptr;
            if constexpr (R.components == 3) W3 = m.W3.data();
            return LatticeView{m.XNEUR, m.YNEUR, R.components, m.W1.data(), m.W2.data(), W3};
        });
    }

    static void GRAFIKA() {
        std::int16_t GD, GM;
        DETECTGRAPH(GD, GM);
        INITGRAPH(GD, GM, "");
    }

    static void SULYOK() {
        on_map([](auto& m) { initial_weights<R.start>(m, RANDOM); });
    }

    static void RAJZOL() {
        on_map([](const auto& m) { draw_lattice(m, pen); });
    }

    static void TOROL() {
        on_map([](const auto& m) { erase_lattice(m, pen); });
    }

    static void TANUL() {
        pauses_done = 0;  // every pause of a run follows its training
        show_activity(Activity::training(0, STEPS, ALFA0, SIGM0));
        on_map([](auto& m) { train(m); });
        RAJZOL();
    }

    static void SZINEZ() {
        static_assert(R.colouring != Colouring::none, "this program paints no regions");
        if constexpr (R.colouring == Colouring::raster) {
            show_activity(Activity::painting_regions());
            on_map([](const auto& m) { colour_raster(m, pen); });
        } else if constexpr (R.colouring == Colouring::random_points) {
            CountingPen counting;
            show_activity(Activity::painting_points(0));
            on_map([&](const auto& m) { colour_random_points(m, counting); });
            RAJZOL();
        }
    }

    // A pause, told to the host as which of the program's pauses it is and what Enter
    // starts next: what follows the first pause is the colouring's.
    static void READLN() {
        if (pauses_done < pauses) ++pauses_done;
        show_activity(Activity::pause(pauses_done, pauses, after_pause[pauses_done - 1]));
        som::READLN();
    }

private:
    static inline Procedures pen;
    static inline int pauses_done = 0;

    static constexpr int pauses = R.colouring == Colouring::raster          ? 3
                                  : R.colouring == Colouring::random_points ? 2
                                                                            : 1;
    static constexpr const char* after_pause[3] = {
        R.colouring == Colouring::raster          ? "paint the regions"
        : R.colouring == Colouring::random_points ? "paint random points of the disk"
                                                  : "end",
        R.colouring == Colouring::raster ? "draw the lattice over them" : "end",
        "end"};

    // The painter of random points, counting them for the host as it asks about the key.
    struct CountingPen : Procedures {
        std::int64_t points = 0;
        bool key_pressed() {
            ++points;
            if (progress_wanted(points)) show_activity(Activity::painting_points(points));
            return Procedures::key_pressed();
        }
    };

    // f(the lattice of this run): the row's, or the one sized for the run.
    template <class F>
    static decltype(auto) on_map(F&& f) {
        if (sized_map) return f(*sized_map);
        return f(map);
    }

    template <class L>
    static void train(L& m) {
        const bool watched = steps_watched();
        StepScratch<L> scratch(m);
        auto neighbourhood = neighbourhood_cache(m);
        Rates rates{ALFA0, SIGM0, ALFA1, SIGM1};
        const std::int32_t steps = STEPS;
        std::int32_t N = 0;
        do {
            N = add32(N, 1);
            const Sample x = draw_sample<R.domain>(RANDOM);
            train_step(m, x, rates.ALFAT, rates.SIGMT, scratch, neighbourhood);
            if (watched) report_step({lattice(), N, rates.ALFAT, rates.SIGMT, x.X1, x.X2, x.X3});
            if (progress_wanted(N))
                show_activity(Activity::training(N, steps, rates.ALFAT, rates.SIGMT));
            rates.lower(DALFA, DSIGM);
            if constexpr (R.cadence != 0)
                if (N % R.cadence == 0) display_pass();
        } while (!(N >= steps));
    }

    // The lattice after this step, shown for a moment and erased.
    static void display_pass() {
        if constexpr (R.components == 3) {
            RAJZOL();
            DELAY(R.delay);
            TOROL();
        } else {
            SETCOLOR(15);
            RAJZOL();
            DELAY(R.delay);
            SETCOLOR(0);
            RAJZOL();
            SETCOLOR(15);
        }
    }
};

}  // namespace som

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
#pragma once

#include <cstdint>
#include <span>

#include "engine/colouring.h"
#include "engine/drawing.h"
#include "engine/lattice.h"
#include "engine/samplers.h"
#include "engine/training.h"
#include "platform/procedures/procedures.h"

namespace som {

enum class Colouring { none, raster, random_points };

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
struct Engine : Schedule {
    static constexpr int XNEUR = R.XNEUR;
    static constexpr int YNEUR = R.YNEUR;
    static constexpr Domain domain = R.domain;
    using Map = Lattice<R.XNEUR, R.YNEUR, R.components>;

    // The program-wide data: the weights and the two decrements.
    static inline Map map;
    static inline Real DALFA = 0;
    static inline Real DSIGM = 0;

    static void GRAFIKA() {
        std::int16_t GD, GM;
        DETECTGRAPH(GD, GM);
        INITGRAPH(GD, GM, "");
    }

    static void SULYOK() { initial_weights<R.start>(map, RANDOM); }

    static void RAJZOL() { draw_lattice(map, pen); }

    static void TOROL() { erase_lattice(map, pen); }

    static void TANUL() {
        pauses_done = 0;  // every pause of a run follows its training
        show_activity(Activity::training(0, R.steps, ALFA0, SIGM0));
        const bool watched = steps_watched();
        StepScratch<Map> scratch;
        CachedNeighbourhood<max_D2<Map>> neighbourhood;
        Rates rates;
        std::int32_t N = 0;
        do {
            N = add32(N, 1);
            const Sample x = draw_sample<R.domain>(RANDOM);
            train_step(map, x, rates.ALFAT, rates.SIGMT, scratch, neighbourhood);
            if (watched) report(N, rates);
            if (progress_wanted(N))
                show_activity(Activity::training(N, R.steps, rates.ALFAT, rates.SIGMT));
            rates.lower(DALFA, DSIGM);
            if constexpr (R.cadence != 0)
                if (N % R.cadence == 0) display_pass();
        } while (!(N >= R.steps));
        RAJZOL();
    }

    static void SZINEZ() {
        static_assert(R.colouring != Colouring::none, "this program paints no regions");
        if constexpr (R.colouring == Colouring::raster) {
            show_activity(Activity::painting_regions());
            colour_raster(map, pen);
        } else if constexpr (R.colouring == Colouring::random_points) {
            CountingPen counting;
            show_activity(Activity::painting_points(0));
            colour_random_points(map, counting);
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

    static void report(int N, const Rates& rates) {
        const Real* W3 = nullptr;
        if constexpr (Map::solid) W3 = map.W3.data();
        report_step({N, rates.ALFAT, rates.SIGMT, XNEUR, YNEUR, R.components, map.W1.data(),
                     map.W2.data(), W3});
    }

    // The lattice after this step, shown for a moment and erased.
    static void display_pass() {
        if constexpr (Map::solid) {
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

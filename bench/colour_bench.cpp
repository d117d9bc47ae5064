// Region colouring and the chain's random points (engine_bench):
//   colour/P            the raster colouring through the canvas, against its floor
//   colour/P/bare       the same engine code into a bare image (where the time goes)
//   chain/points        chainanim's random-point colouring through the canvas
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>

#include "bench/engine_bench.h"
#include "bench/floors.h"
#include "engine/colouring.h"
#include "engine/samplers.h"
#include "platform/procedures/procedures.h"
#include "platform/raster/canvas.h"
#include "platform/real/real_literal.h"

namespace som::bench {
namespace {

// One generator seeded with 1, shared by the colouring and chain benchmarks and the chain floor's
// timed loop, so each run draws on from wherever the previous one left it.
std::mt19937 generator(1);

// The I/O the engine's colouring calls, routed through a canvas. key_pressed reports a key once
// `polls` reaches `keys_after`; with the default 0, the first poll already reports one.
struct CanvasIo {
    Canvas& canvas;
    std::mt19937& g;
    std::uint64_t polls = 0, keys_after = 0;
    void put_pixel(std::int16_t x, std::int16_t y, std::uint16_t c) { canvas.put_pixel(x, y, c); }
    void put_pixels(std::span<const Pixel> pixels) { canvas.put_pixels(pixels); }  // as the procedures do
    std::uint32_t random(std::uint32_t n) { return random_below(g, n); }
    bool key_pressed() { return ++polls >= keys_after; }
};

// Its own generator seeded with 3, so an engine figure and its floor colour the same weights
// whatever the shared generator has done.
template <int X, int Y>
Lattice<X, Y, 2> random_map() {
    std::mt19937 g(3);
    auto random = [&](std::uint32_t n) { return random_below(g, n); };
    Lattice<X, Y, 2> map;
    initial_weights<Start::uniform>(map, random);
    return map;
}

template <int X, int Y>
struct PlainWeights {
    Real w[2][X * Y];
    explicit PlainWeights(const Lattice<X, Y, 2>& map) {
        for (int I = 1; I <= X; ++I)
            for (int J = 1; J <= Y; ++J)
                w[0][(I - 1) * Y + J - 1] = map.W1(I, J), w[1][(I - 1) * Y + J - 1] = map.W2(I, J);
    }
    // The first neuron in lattice order at the smallest squared distance.
    int nearest(Real x, Real y) const {
        Real best = 0;
        int win = 0;
        for (int k = 0; k < X * Y; ++k) {
            const Real d = (x - w[0][k]) * (x - w[0][k]) + (y - w[1][k]) * (y - w[1][k]);
            // The first neuron sets `best`; the strict < keeps the earlier neuron on a tie.
            if (k == 0 || d < best) best = d, win = k;
        }
        return win;
    }
};

// Every point of the 601 × 601 square has its distance from the centre tested on its square
// in whole numbers, as the engine does; the points of the disk get their nearest neuron, into
// a bare image.
template <int X, int Y>
void plain_colour(const PlainWeights<X, Y>& weights, Image& image) {
    for (int x = -300; x <= 300; ++x)
        for (int y = -300; y <= 300; ++y) {
            // 90000 is 300²: (180, 240) gives exactly 90000 and is painted, while (181, 240) is
            // skipped.
            if (!(x * x + y * y <= 90000)) continue;
            // Neuron k becomes colour k + 1, so a 2 × 2 lattice paints colours 1 to 4.
            image.set(x + 300, y + 300, static_cast<std::uint8_t>(weights.nearest(x, y) + 1));
        }
}

// Counts the points that pass the same test as the colouring loop, for the per-painted-point
// figure.
int disk_points() {
    int n = 0;
    for (int x = -300; x <= 300; ++x)
        for (int y = -300; y <= 300; ++y) n += x * x + y * y <= 90000;
    return n;
}

void count_points(State& state) {
    // Counted once for the whole run; "tested" is every point of the square, 361201.
    static const int painted = disk_points();
    state.counters["tested"] = 601.0 * 601.0;
    state.counters["painted"] = painted;
}

template <int X, int Y>
void colour(State& state) {
    Canvas canvas(601, 601);
    const auto map = random_map<X, Y>();
    CanvasIo io{canvas, generator};
    for (auto _ : state) colour_raster(map, io);
    count_points(state);
}

// The engine's colouring into a bare image, no canvas: what of the ratio is the engine's
// loop and what the canvas.
struct ImageIo {
    Image& image;
    void put_pixel(std::int16_t x, std::int16_t y, std::uint16_t c) { image.set(x, y, static_cast<std::uint8_t>(c)); }
};

template <int X, int Y>
void colour_bare(State& state) {
    Image image(601, 601);
    const auto map = random_map<X, Y>();
    ImageIo io{image};
    for (auto _ : state) {
        colour_raster(map, io);
        benchmark::DoNotOptimize(image);
    }
    count_points(state);
}

template <int X, int Y>
void colour_floor(State& state) {
    const auto map = random_map<X, Y>();
    const PlainWeights<X, Y> weights(map);
    // Worked out once per lattice size, at the first run: the floor must match the engine's
    // picture bit for bit before it is timed.
    static const bool agrees = [&] {
        Canvas canvas(601, 601);
        CanvasIo io{canvas, generator};
        colour_raster(map, io);
        Image image(601, 601);
        plain_colour(weights, image);
        return image == canvas.snapshot();
    }();
    if (!agrees) return fail(state, "the floor's picture differs from the engine's");
    Image image(601, 601);
    for (auto _ : state) {
        plain_colour(weights, image);
        benchmark::DoNotOptimize(image);
    }
    count_points(state);
}

constexpr int chain_points = 10000;

void plain_chain(const PlainWeights<40, 1>& weights, std::mt19937& g, Image& image) {
    for (int n = 0; n < chain_points; ++n) {
        int x, y;
        do {
            // Rejection sampling: both coordinates are drawn again until the point lies in the
            // disk.
            x = static_cast<int>(below(g, 601)) - 300;
            y = static_cast<int>(below(g, 601)) - 300;
        } while (x * x + y * y > 90000);
        // Colours start at 51 here, where the raster colouring starts at 1.
        image.set(x + 300, y + 300, static_cast<std::uint8_t>(weights.nearest(x, y) + 51));
    }
}

void chain(State& state) {
    Canvas canvas(601, 601);
    const auto map = random_map<40, 1>();
    CanvasIo io{canvas, generator};
    for (auto _ : state) {
        // Resetting the poll count each iteration makes every run stop after `chain_points` polls.
        io.polls = 0;
        io.keys_after = chain_points;
        colour_random_points(map, io);
    }
    state.counters["points"] = chain_points;
}

void chain_floor(State& state) {
    const auto map = random_map<40, 1>();
    const PlainWeights<40, 1> weights(map);
    static const bool agrees = [&] {
        // Two generators with the same seed. Their states match afterwards only if the engine
        // draws exactly as many numbers as `plain_chain` does.
        std::mt19937 a(5), b(5);
        Canvas canvas(601, 601);
        // The key is due after `chain_points` polls.
        CanvasIo io{canvas, a, 0, chain_points};
        colour_random_points(map, io);
        Image image(601, 601);
        plain_chain(weights, b, image);
        return image == canvas.snapshot() && a == b;
    }();
    if (!agrees) return fail(state, "the floor's points differ from the engine's");
    Image image(601, 601);
    for (auto _ : state) {
        plain_chain(weights, generator, image);
        benchmark::DoNotOptimize(image);
    }
    state.counters["points"] = chain_points;
}

template <int X, int Y>
void add_colour(const char* program) {
    const std::string name = std::string("colour/") + program;
    add(name, colour<X, Y>)->Unit(benchmark::kMillisecond);
    add("floor/" + name, colour_floor<X, Y>)->Unit(benchmark::kMillisecond);
    // The colouring through the canvas must stay below 1.5 times its floor's CPU time.
    compare(name, "floor/" + name, 1.5);
    add(name + "/bare", colour_bare<X, Y>)->Unit(benchmark::kMillisecond);
    // The bare engine colouring against the same floor shows how much of the ratio the engine's
    // loop accounts for on its own.
    compare(name + "/bare", "floor/" + name);
}

}  // namespace

void add_colour_figures() {
    add_colour<2, 2>("tessfour");
    add_colour<3, 3>("tessnine");
    // The chain figures are registered alongside the colourings, but only against their own floor
    // and with no target.
    add("chain/points", chain)->Unit(benchmark::kMillisecond);
    add("floor/chain/points", chain_floor)->Unit(benchmark::kMillisecond);
    compare("chain/points", "floor/chain/points");
}

}  // namespace som::bench

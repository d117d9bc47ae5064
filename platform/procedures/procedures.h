// The procedures a program calls, with their own names: the canvas (DETECTGRAPH,
// INITGRAPH, SETCOLOR, LINE, CIRCLE, PUTPIXEL), the console (READLN, KEYPRESSED), DELAY
// and the generator (RANDOMIZE, RANDOM); and, in plain words, what the program is doing
// and each training step, for whoever watches. They are a program's one way out: they act
// on the process's one canvas and one generator through the installed host (host.h).
//
// Drawing before INITGRAPH succeeded writes "Error: Not in graphics mode (use InitGraph
// and test GraphResult afterwards)" to standard error and ends the program with status 1.
#pragma once

#include <cstdint>
#include <random>
#include <span>

#include "platform/procedures/host.h"
#include "platform/raster/raster.h"

namespace som {

void DETECTGRAPH(std::int16_t& driver, std::int16_t& mode);
void INITGRAPH(std::int16_t driver, std::int16_t mode, const char* driver_path);
void SETCOLOR(std::uint16_t colour);
void LINE(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void CIRCLE(std::int16_t x, std::int16_t y, std::uint16_t radius);
void PUTPIXEL(std::int16_t x, std::int16_t y, std::uint16_t colour);
// PUTPIXEL of each pixel in order, the canvas taken once for them all.
void put_pixels(std::span<const Pixel> pixels);

void READLN();
bool KEYPRESSED();
void DELAY(std::uint16_t ms);

void RANDOMIZE();
std::uint32_t RANDOM(std::uint32_t n);

// ⌊u·n⌋ with u = g()/2³²: one draw of the generator per call.
inline std::uint32_t random_below(std::mt19937& g, std::uint32_t n) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(g()) * n) >> 32);
}

// Tells the host what the program is doing, for the window's title.
void show_activity(const Activity& activity);
// In a long loop (the training's steps, the painted points): whether the host wants to
// hear how far it has come at `count`. One comparison, cheap enough for every step.
namespace detail {
inline std::int64_t next_progress = Host::not_again;
}
inline bool progress_wanted(std::int64_t count) { return count >= detail::next_progress; }
// Whether the host watches the training, and the step to show it.
bool steps_watched();
void report_step(const StepReport& report);

}  // namespace som

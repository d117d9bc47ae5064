/*
 * Passes each procedure on to the installed host or its canvas, keeping the process's one host
 * pointer, canvas pointer and generator here. install_host must come before any other call, since
 * host() dereferences the stored pointer as it is. INITGRAPH keeps whatever open_canvas returns,
 * so each drawing procedure goes through drawing_canvas, which ends the process while that pointer
 * is null.
 */
#include "platform/procedures/procedures.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/raster/canvas.h"
#include "platform/procedures/host.h"
#include "platform/runtime/process.h"

namespace som {
namespace {

Host* installed_host = nullptr;
Canvas* canvas = nullptr;
// Default-constructed, so until RANDOMIZE every run draws the same sequence.
std::mt19937 generator;

Canvas& drawing_canvas() {
    if (canvas == nullptr) {
        std::fputs("Error: Not in graphics mode (use InitGraph and test GraphResult afterwards)\n",
                   stderr);
        end_process(1);
    }
    return *canvas;
}

}  // namespace

std::uint32_t millisecond_tick() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast keeps the count modulo 2³², so the tick wraps after about 49.7 days.
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void install_host(Host& host) {
    installed_host = &host;
    // Cleared so that drawing fails until the new host's own INITGRAPH succeeds.
    canvas = nullptr;
    detail::next_progress = Host::not_again;
}

Host& host() { return *installed_host; }

void DETECTGRAPH(std::int16_t& driver, std::int16_t& mode) {
    // One driver: the largest 256-colour canvas the display allows.
    driver = 1;
    mode = 0;
}

void INITGRAPH(std::int16_t, std::int16_t, const char*) { canvas = host().open_canvas(); }

void SETCOLOR(std::uint16_t colour) { drawing_canvas().set_color(colour); }

void LINE(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    drawing_canvas().line(x1, y1, x2, y2);
}

void CIRCLE(std::int16_t x, std::int16_t y, std::uint16_t radius) {
    drawing_canvas().circle(x, y, radius);
}

void PUTPIXEL(std::int16_t x, std::int16_t y, std::uint16_t colour) {
    drawing_canvas().put_pixel(x, y, colour);
}

void put_pixels(std::span<const Pixel> pixels) { drawing_canvas().put_pixels(pixels); }

void READLN() { host().read_line(); }

bool KEYPRESSED() { return host().key_pressed(); }

void DELAY(std::uint16_t ms) { host().delay(ms); }

void RANDOMIZE() { generator.seed(host().random_seed()); }

std::uint32_t RANDOM(std::uint32_t n) { return random_below(generator, n); }

void show_activity(const Activity& activity) {
    const std::int64_t next_in = host().show_activity(activity);
    // The max with 1 puts the next report strictly later: count 1000 with answer 500 gives 1500,
    // and answer 0 gives 1001; an activity that ends, or an answer of not_again, stops the
    // reports.
    detail::next_progress = activity.goes_on() && next_in < Host::not_again
                                ? activity.count + std::max<std::int64_t>(next_in, 1)
                                : Host::not_again;
}

bool steps_watched() { return host().watches_steps(); }

void report_step(const StepReport& report) { host().watch_step(report); }

}  // namespace som

// The hosts of the web edition, which runs in a Web Worker of the page (web/worker.js):
//
//   WebHost       one run of a program for the page's run view. The canvas is an image in
//                 the worker; what changed is posted to the page as RGBA pixels whenever
//                 the program waits or reports, so the page's thread never computes.
//                 The console's keys come from the page as bytes; DELAY and the pauses
//                 sleep without blocking the worker's messages (asyncify).
//   post_picture  the canvas as it stands, posted whole: a program's picture for the
//                 chooser, drawn by an in-memory host (memory_host.h).
//
// What is posted (the page's side is web/page.js): the canvas's size, pixels, what the
// program is doing (its words and numbers, every few dozen milliseconds while it trains
// or paints), each pause once its picture is posted, the console's line, the end; and a
// training step shown when the page asks for one (engine/step_view.h): the picture, drawn
// over a copy of the canvas, and its words, the run held until the page lets it go on.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/viewed_lattice.h"
#include "platform/console/keys.h"
#include "platform/procedures/activity.h"
#include "platform/procedures/host.h"
#include "platform/raster/canvas.h"

namespace som {

class WebHost final : public Host {
public:
    // What a run is started with, from the page's parameters.
    struct Settings {
        int width = 601;
        int height = 601;
        std::uint32_t seed = 0;
        LatticeView (*lattice)() = nullptr;  // the program's lattice, for the step view's first step
    };

    // How often the page hears of the training's step and the painted points: often
    // enough for a live count, seldom enough that posting costs the run nothing.
    static constexpr double progress_every_ms = 40;

    void set_up(Settings settings) { settings_ = settings; }

    Canvas* open_canvas() override;
    void read_line() override;
    bool key_pressed() override;
    void delay(std::uint16_t ms) override;
    std::uint32_t random_seed() override { return settings_.seed; }
    std::int64_t show_activity(const Activity& activity) override;
    // Every step, so that the page may ask to see one at any time in the training.
    bool watches_steps() const override { return true; }
    void watch_step(const StepReport& report) override;

    // Bytes of keys typed on the page, each call whole keys (as a terminal sends them).
    void take_keys(std::string_view bytes);
    // Posts what changed on the canvas since the last call.
    void send_changes();
    // The page's "Show one step" and "Next step" (the next step to be shown, the run held
    // after it), or "Go on" (the run let go).
    void show_next_step(bool show);

    // How long the training may keep the worker before it looks at the page's messages,
    // where nothing else lets it: a request for a step waits at most this long, and the
    // training loses about a hundredth of its time.
    static constexpr double step_poll_ms = 250;
    static constexpr int steps_per_poll = 64;

private:
    void yield(int ms);
    void show_step(const StepReport& report);
    void send_activity(const Activity& activity);

    Settings settings_;
    std::unique_ptr<Canvas> canvas_;
    KeyDecoder decoder_;
    std::vector<Key> decoded_;
    std::deque<Key> keys_;
    double last_yield_ = 0;
    int pauses_ = 0;

    // The long activities' reports: the latest, whether the page has seen it, and how
    // many steps or points to let pass before the next (grown while reports come quickly).
    Activity latest_ = Activity::pause(0, 0, "");
    bool latest_sent_ = true;
    double last_sent_ = 0, last_report_ = 0;
    std::int64_t stride_ = 1;

    // The step view: asked for by the page; the weights before the step to be shown; the
    // run held while the page shows it.
    bool step_wanted_ = false;
    std::optional<LatticeCopy> step_before_;
    bool step_held_ = false;
    int steps_unpolled_ = 0;
};

// Posts the whole of `canvas` to the page as the picture of `program`.
void post_picture(const char* program, const Canvas& canvas);

}  // namespace som

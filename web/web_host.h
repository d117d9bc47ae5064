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
// or paints), each pause once its picture is posted, the console's line, the end.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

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

    // Bytes of keys typed on the page, each call whole keys (as a terminal sends them).
    void take_keys(std::string_view bytes);
    // Posts what changed on the canvas since the last call.
    void send_changes();

private:
    void yield(int ms);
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
};

// Posts the whole of `canvas` to the page as the picture of `program`.
void post_picture(const char* program, const Canvas& canvas);

}  // namespace som

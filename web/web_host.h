// The host of the web edition: the canvas is an image shown on the page's <canvas>, the
// console is the page's console element, DELAY sleeps without freezing the page.
//
// The program runs on the page's own thread; whenever it waits (DELAY, a pause) or polls
// for a key, the page gets the thread back for a moment (asyncify), takes the keys typed
// meanwhile and repaints what changed.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/procedures/activity.h"
#include "platform/raster/canvas.h"
#include "platform/procedures/host.h"
#include "platform/console/keys.h"

namespace som {

class WebHost final : public Host {
public:
    struct Settings {
        int width = 601;
        int height = 601;
        std::uint32_t seed = 0;
    };

    // The canvas's size and the seed, before the run.
    void set_up(Settings settings) { settings_ = settings; }

    Canvas* open_canvas() override;
    void read_line() override;
    bool key_pressed() override;
    void delay(std::uint16_t ms) override;
    std::uint32_t random_seed() override { return settings_.seed; }
    std::int64_t show_activity(const Activity& activity) override;

    // Bytes of keys typed on the page, each call whole keys (as a terminal sends them).
    void take_keys(std::string_view bytes);
    // Puts what changed on the canvas since the last call on the page.
    void repaint();

private:
    void yield(int ms);

    Settings settings_;
    std::unique_ptr<Canvas> canvas_;
    KeyDecoder decoder_;
    std::vector<Key> decoded_;
    std::deque<Key> keys_;
    std::vector<std::uint8_t> rgba_;
    double last_yield_ = 0;
    int pauses_ = 0;
};

}  // namespace som

// A host without a window or a terminal: the canvas is an in-memory image, DELAY does not
// sleep, and a pause does not wait but hands the canvas as it stands to a callback. The
// generator is seeded with a fixed value, or from the clock when none is given. KEYPRESSED
// first reports a key at its keys_after-th call and keeps reporting it. The training is
// watched when on_step is given, what the program is doing when on_activity() asks (in the
// desktop window's words).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/procedures/host.h"
#include "platform/raster/canvas.h"

namespace som {

class MemoryHost final : public Host {
public:
    struct Settings {
        int width = 800;
        int height = 800;
        std::optional<std::uint32_t> seed;
        std::uint64_t keys_after = 100000;
        // Called at every pause with the canvas and the pause's number, from 1.
        std::function<void(const Canvas&, int)> on_pause = nullptr;
        // Called at every DELAY with the canvas (the frames of an animation).
        std::function<void(const Canvas&, std::uint16_t)> on_delay = nullptr;
        // Called after every training step.
        std::function<void(const StepReport&)> on_step = nullptr;
        // Called as the training begins, the starting weights set.
        std::function<void()> on_training_start = nullptr;
    };

    explicit MemoryHost(Settings settings);

    // From now on `told` hears what the program is doing, in the title's words
    // (activity.h); the training and the painted points every `progress_every` steps or
    // points, when that is not 0.
    void on_activity(std::function<void(const std::string&)> told,
                     std::int64_t progress_every = 0);

    Canvas* open_canvas() override;
    void read_line() override;
    bool key_pressed() override;
    void delay(std::uint16_t ms) override;
    std::uint32_t random_seed() override;
    std::int64_t show_activity(const Activity& activity) override;
    bool watches_steps() const override;
    void watch_step(const StepReport& report) override;

    Canvas* canvas() { return canvas_.get(); }
    int pauses() const { return pauses_; }
    std::uint64_t key_polls() const { return key_polls_; }
    std::uint64_t delays() const { return delays_; }
    std::uint64_t delayed_ms() const { return delayed_ms_; }

private:
    Settings settings_;
    std::function<void(const std::string&)> on_activity_;
    std::int64_t progress_every_ = 0;
    std::unique_ptr<Canvas> canvas_;
    int pauses_ = 0;
    std::uint64_t key_polls_ = 0;
    std::uint64_t delays_ = 0;
    std::uint64_t delayed_ms_ = 0;
};

}  // namespace som

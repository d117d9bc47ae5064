/*
 * Calls are counted, and the optional pause and delay callbacks see the canvas once it is opened.
 * The seed is fixed, or from the clock.
 */
#include "platform/memory_host.h"

namespace som {

MemoryHost::MemoryHost(Settings settings) : settings_(std::move(settings)) {}

Canvas* MemoryHost::open_canvas() {
    canvas_ = std::make_unique<Canvas>(settings_.width, settings_.height);
    return canvas_.get();
}

void MemoryHost::read_line() {
    ++pauses_;
    if (settings_.on_pause && canvas_) settings_.on_pause(*canvas_, pauses_);
}

// True from the keys_after-th call on, counting this one.
bool MemoryHost::key_pressed() { return ++key_polls_ >= settings_.keys_after; }

void MemoryHost::delay(std::uint16_t ms) {
    ++delays_;
    delayed_ms_ += ms;
    if (settings_.on_delay && canvas_) settings_.on_delay(*canvas_, ms);
}

std::uint32_t MemoryHost::random_seed() {
    return settings_.seed ? *settings_.seed : millisecond_tick();
}

bool MemoryHost::watches_steps() const { return static_cast<bool>(settings_.on_step); }

void MemoryHost::watch_step(const StepReport& report) { settings_.on_step(report); }

}  // namespace som

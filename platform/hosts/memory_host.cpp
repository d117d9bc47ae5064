/*
 * Opening the canvas allocates a fresh image of the configured size, replacing any earlier one.
 * read_line, key_pressed and delay only count their calls and hand the canvas to the optional
 * callbacks. Activity reports go to the listener set by on_activity.
 */
#include "platform/hosts/memory_host.h"

#include "platform/procedures/procedures.h"

namespace som {

MemoryHost::MemoryHost(Settings settings) : settings_(std::move(settings)) {}

Canvas* MemoryHost::open_canvas() {
    canvas_ = std::make_unique<Canvas>(settings_.width, settings_.height);
    return canvas_.get();
}

void MemoryHost::read_line() {
    ++pauses_;
    // Before open_canvas the callback is skipped, though the pause is still counted.
    if (settings_.on_pause && canvas_) settings_.on_pause(*canvas_, pauses_);
}

// With keys_after 3 the calls answer false, false, then true from then on. With 0 or 1 even the
// first call is true.
bool MemoryHost::key_pressed() { return ++key_polls_ >= settings_.keys_after; }

void MemoryHost::delay(std::uint16_t ms) {
    ++delays_;
    delayed_ms_ += ms;
    if (settings_.on_delay && canvas_) settings_.on_delay(*canvas_, ms);
}

std::uint32_t MemoryHost::random_seed() {
    return settings_.seed ? *settings_.seed : millisecond_tick();
}

void MemoryHost::on_activity(std::function<void(const std::string&)> told,
                             std::int64_t progress_every) {
    on_activity_ = std::move(told);
    progress_every_ = progress_every;
}

std::int64_t MemoryHost::show_activity(const Activity& activity) {
    // Fires on the count-0 training report even when no listener is set.
    if (activity.kind == Activity::Kind::training && activity.count == 0 &&
        settings_.on_training_start)
        settings_.on_training_start();
    if (!on_activity_) return not_again;
    on_activity_(describe(activity, KeysFrom::terminal));
    // A progress_every_ of 0 or less asks for no further reports.
    return progress_every_ > 0 ? progress_every_ : not_again;
}

bool MemoryHost::watches_steps() const { return static_cast<bool>(settings_.on_step); }

void MemoryHost::watch_step(const StepReport& report) { settings_.on_step(report); }

}  // namespace som

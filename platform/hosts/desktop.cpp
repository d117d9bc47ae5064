#include "platform/hosts/desktop.h"

#include <cstdio>
#include <memory>

#include "platform/console/console.h"
#include "platform/hosts/sleep.h"
#include "platform/procedures/activity.h"
#include "platform/procedures/host.h"
#include "platform/procedures/procedures.h"
#include "platform/raster/canvas.h"
#include "platform/runtime/debugger.h"
#include "platform/runtime/process.h"
#include "platform/runtime/runtime_error.h"
#include "platform/window/window.h"

namespace som {
namespace {

class DesktopHost final : public Host {
public:
    explicit DesktopHost(const char* program) : program_(program) {}

    Canvas* open_canvas() override {
        window_ = Window::open(program_);
        return window_ ? &window_->canvas() : nullptr;
    }

    void read_line() override { Console::instance().read_line(); }

    bool key_pressed() override { return Console::instance().key_pressed(); }

    void delay(std::uint16_t ms) override { sleep_for(ms); }

    // The programs' seed is the clock: every run is another. A debugger is told which,
    // so that a run can be repeated (somrun --seed).
    std::uint32_t random_seed() override {
        const std::uint32_t seed = millisecond_tick();
        char line[40];
        std::snprintf(line, sizeof line, "RANDOMIZE: seed %u\n", static_cast<unsigned>(seed));
        tell_debugger(line);
        return seed;
    }

    // The title changes a few times a second at most; the pacer keeps the long loops
    // from asking the clock at every step.
    std::int64_t show_activity(const Activity& activity) override {
        if (!activity.goes_on() || activity.kind != last_kind_) pacer_.restart();
        last_kind_ = activity.kind;
        if (!activity.goes_on()) {
            if (window_) window_->show_activity(describe(activity, KeysFrom::terminal));
            return not_again;
        }
        const Pacer::Answer answer = pacer_.report(millisecond_tick());
        if (answer.show && window_) window_->show_activity(describe(activity, KeysFrom::terminal));
        return answer.next_in;
    }

    void close_window() {
        if (window_) window_->close();
    }

private:
    const char* program_;
    std::unique_ptr<Window> window_;
    Pacer pacer_;
    Activity::Kind last_kind_ = Activity::Kind::pause;
};

DesktopHost* desktop = nullptr;

}  // namespace

void run_program(const char* name, void (*run_sequence)()) {
    Console::instance();  // the key reader is ready before the first step
    trap_float_faults();
    static DesktopHost host(name);
    desktop = &host;
    install_host(host);
    // The window goes away before a run-time error is reported.
    on_end([] { desktop->close_window(); });
    run_sequence();
    end_process(0);
}

}  // namespace som

// The web edition's entry points, called by the worker's script (web/worker.js): run a
// program, hand it keys, show it one training step at a time, read its weights; or draw a
// program's first pause for the chooser; give a program other constants and measure its
// training with them (the lab).
#include <emscripten.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/constants.h"
#include "engine/metrics.h"
#include "engine/viewed_lattice.h"
#include "engine/weights_text.h"
#include "platform/hosts/memory_host.h"
#include "platform/procedures/procedures.h"
#include "platform/raster/palette.h"
#include "programs/table.h"
#include "web/web_host.h"

using namespace som;

namespace {

const RunnerEntry* program = nullptr;

// One program per instance of the module, as one per process on the desktop: the host is
// there from the start, so keys typed before the run are kept for it.
WebHost& the_host() {
    static WebHost host;
    return host;
}

EM_JS(void, page_ended, (), { somWorker.ended(); });

// Leaves the run where it stands: the instance is not used again.
EM_JS(void, stop_here, (), { somWorker.stop(); });

}  // namespace

// The lab: `program`'s own constants with `sets` given, NAME=VALUE a line, checked as
// somrun --set checks them. The constants, or the refusal (somrun's message without its
// "somrun: ").
struct Given {
    std::optional<Constants> constants;
    std::string refusal;
};

Given constants_given(const RunnerEntry& program, std::string_view sets) {
    Constants c = program.constants();
    while (!sets.empty()) {
        const std::size_t end = std::min(sets.find('\n'), sets.size());
        const std::string_view set = sets.substr(0, end);
        sets.remove_prefix(std::min(end + 1, sets.size()));
        if (set.empty()) continue;
        if (std::string why = set_constant(c, set, program.colouring); !why.empty()) return {std::nullopt, why};
    }
    if (std::string why = check_constants(c, program.colouring, program.name); !why.empty()) return {std::nullopt, why};
    return {c, {}};
}

// Gives the program called `name` the constants of `sets` (NAME=VALUE a line; none for its
// own) for its runs from now on: "" when they hold, else the one-line refusal, and the
// program keeps the constants it had.
extern "C" EMSCRIPTEN_KEEPALIVE const char* som_set_constants(const char* name, const char* sets) {
    static std::string refusal;
    const RunnerEntry* entry = find_program(name);
    if (entry == nullptr) return "no such program";
    const Given given = constants_given(*entry, sets);
    if (given.constants) entry->use_constants(*given.constants);
    refusal = given.refusal;
    return refusal.c_str();
}

// The training of the program called `name` with the constants of `sets`, measured as
// somrun --metrics measures it (its CSV, a row every `every` steps), on a canvas of
// `width` × `height` that nothing shows; the refusal instead, as som_set_constants gives it,
// or "" when there is no such program (a refusal never begins "step,", as the CSV does).
// The whole run, on a host of its own, as somrun runs
// it; the program keeps its own constants afterwards.
extern "C" EMSCRIPTEN_KEEPALIVE const char* som_metrics(const char* name, std::uint32_t seed, int width,
                                                        int height, const char* sets, int every) {
    static std::string text;
    const RunnerEntry* entry = find_program(name);
    if (entry == nullptr || every < 1) return "";
    const Given given = constants_given(*entry, sets);
    if (!given.constants) return (text = given.refusal).c_str();
    entry->use_constants(*given.constants);
    TrainingMetrics metrics(entry->domain, every);
    std::optional<LatticeCopy> start;
    MemoryHost::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.seed = seed;
    settings.on_training_start = [&] { start.emplace(entry->lattice()); };
    settings.on_step = [&](const StepReport& report) {
        if (start) {
            metrics.observe(start->report(0, report.ALFAT, report.SIGMT));
            start.reset();
        }
        metrics.observe(report);
    };
    settings.keys_after = 1;  // chainanim's painting, which is not measured, ends at once
    MemoryHost host(settings);
    install_host(host);
    entry->run();
    install_host(the_host());
    entry->use_constants(entry->constants());
    return (text = metrics.csv()).c_str();
}

// Runs the program called `name` to its end; 0 when there is none.
extern "C" EMSCRIPTEN_KEEPALIVE int som_run(const char* name, std::uint32_t seed, int width,
                                            int height) {
    program = find_program(name);
    if (program == nullptr) return 0;
    WebHost& host = the_host();
    host.set_up({width, height, seed, program->lattice});
    install_host(host);
    program->run();
    host.send_changes();
    page_ended();
    return 1;
}

// Runs the program called `name` without delays up to its first pause and posts the
// canvas then; 0 when there is none.
extern "C" EMSCRIPTEN_KEEPALIVE int som_picture(const char* name, std::uint32_t seed, int width,
                                                int height) {
    const RunnerEntry* entry = find_program(name);
    if (entry == nullptr) return 0;
    MemoryHost::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.seed = seed;
    settings.on_pause = [entry](const Canvas& canvas, int) {
        post_picture(entry->name, canvas);
        stop_here();
    };
    static MemoryHost host(settings);  // the run stops at its first pause: once per instance
    install_host(host);
    entry->run();
    return 1;
}

// The canvas's 256 colours, red, green and blue each, for the page's legends.
static_assert(sizeof(Rgb) == 3);
extern "C" EMSCRIPTEN_KEEPALIVE const Rgb* som_palette() { return canvas_palette().data(); }

extern "C" EMSCRIPTEN_KEEPALIVE void som_keys(const char* bytes) { the_host().take_keys(bytes); }

// The page's step view: 1 to hold the run after its next step and show that step (again
// after one shown: "Next step"), 0 to let it go on.
extern "C" EMSCRIPTEN_KEEPALIVE void som_step_view(int show) { the_host().show_next_step(show != 0); }

// The weights as somrun writes them, once the run has ended: the same bits as the desktop.
extern "C" EMSCRIPTEN_KEEPALIVE const char* som_weights() {
    static std::string text;
    text = program != nullptr ? weights_text(program->lattice()) : "";
    return text.c_str();
}

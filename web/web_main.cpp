// The web edition's entry points, called by the worker's script (web/worker.js): run a
// program, hand it keys, read its weights; or draw a program's first pause for the
// chooser.
#include <emscripten.h>

#include <cstdint>
#include <string>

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

// Runs the program called `name` to its end; 0 when there is none.
extern "C" EMSCRIPTEN_KEEPALIVE int som_run(const char* name, std::uint32_t seed, int width,
                                            int height) {
    program = find_program(name);
    if (program == nullptr) return 0;
    WebHost& host = the_host();
    host.set_up({width, height, seed});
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

// The weights as somrun writes them, once the run has ended: the same bits as the desktop.
extern "C" EMSCRIPTEN_KEEPALIVE const char* som_weights() {
    static std::string text;
    text = program != nullptr ? program->weights() : "";
    return text.c_str();
}

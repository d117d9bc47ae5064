// The web edition's entry points, called by the page's script: run a program, hand it
// keys, repaint.
#include <emscripten.h>

#include <cstdint>

#include "tools/runner_registry.h"
#include "platform/graph.h"
#include "web/web_host.h"

using namespace som;

namespace {

WebHost* running = nullptr;

EM_JS(void, page_ended, (), { somPage.ended(); });

}  // namespace

// Runs the program called `name` to its end; 0 when there is none.
extern "C" EMSCRIPTEN_KEEPALIVE int som_run(const char* name, std::uint32_t seed, int width,
                                            int height) {
    const RunnerEntry* program = find_program(name);
    if (program == nullptr) return 0;
    static WebHost host({width, height, seed});
    running = &host;
    install_host(host);
    program->run();
    host.repaint();
    page_ended();
    return 1;
}

extern "C" EMSCRIPTEN_KEEPALIVE void som_keys(const char* bytes) {
    if (running != nullptr) running->take_keys(bytes);
}

extern "C" EMSCRIPTEN_KEEPALIVE void som_repaint() {
    if (running != nullptr) running->repaint();
}

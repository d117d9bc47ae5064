// The web edition's entry points, called by the page's script: run a program, hand it
// keys, repaint.
#include <emscripten.h>

#include <cstdint>
#include <string>

#include "platform/procedures/procedures.h"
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

EM_JS(void, page_ended, (), { somPage.ended(); });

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
    host.repaint();
    page_ended();
    return 1;
}

extern "C" EMSCRIPTEN_KEEPALIVE void som_keys(const char* bytes) { the_host().take_keys(bytes); }

extern "C" EMSCRIPTEN_KEEPALIVE void som_repaint() { the_host().repaint(); }

// The weights as somrun writes them, once the run has ended: the same bits as the desktop.
extern "C" EMSCRIPTEN_KEEPALIVE const char* som_weights() {
    static std::string text;
    text = program != nullptr ? program->weights() : "";
    return text.c_str();
}

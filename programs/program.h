// What every program's file includes: the engine, and SOM_PROGRAM(name), which ends the
// file with the program's entry point: main on the desktop host, or, built into the
// headless runner, its entry in the runner's list of programs.
#pragma once

#include "engine/engine.h"

#ifdef SOM_HEADLESS_RUNNER
#include "engine/weights_text.h"
#include "tools/runner_registry.h"
#define SOM_PROGRAM(name)                                                                   \
    static const som::RunnerEntry som_runner_entry_##name{                                  \
        #name, &name::run, [] { return som::weights_text(name::map); }, &name::SULYOK,      \
        &name::TANUL, name::domain};
#else
#include "platform/desktop.h"
#define SOM_PROGRAM(name) \
    int main() { som::run_program(#name, &name::run); }
#endif

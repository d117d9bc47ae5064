// What every program's file includes: the engine, and SOM_PROGRAM(name), which ends the
// file with the program's entry point: main on the desktop host, or, built into the
// headless runner, its entry (programs/entry.h). A program is also one line of
// programs/list.h.
#pragma once

#include "engine/engine.h"

#ifdef SOM_HEADLESS_RUNNER
#include "engine/weights_text.h"
#include "programs/entry.h"
#define SOM_PROGRAM(name)                                                     \
    extern const som::RunnerEntry som_runner_##name;                          \
    const som::RunnerEntry som_runner_##name{                                 \
        #name, &name::run, [] { return som::weights_text(name::map); },       \
        &name::SULYOK, &name::TANUL, name::domain, name##_row.steps,          \
        name##_row.cadence != 0,                                              \
        name##_row.colouring == som::Colouring::random_points};
#else
#include "platform/hosts/desktop.h"
#define SOM_PROGRAM(name) \
    int main() { som::run_program(#name, &name::run); }
#endif

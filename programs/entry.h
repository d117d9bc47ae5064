// A program as the headless runner holds it: built into the runner, each program's file
// defines one of these (programs/program.h) instead of main.
#pragma once

#include "engine/constants.h"
#include "engine/samplers.h"
#include "platform/procedures/host.h"

namespace som {

struct RunnerEntry {
    const char* name;
    void (*run)();            // the run sequence
    LatticeView (*lattice)(); // the lattice as it stands: at the training's start, after the run
    Constants (*constants)(); // its own constants
    void (*use_constants)(const Constants&);  // others, checked, before the run
    void (*start)();          // SULYOK, for benchmarks of the training
    void (*train)();          // TANUL
    Domain domain;            // where its training inputs come from
    int steps;                // TANUL's training steps
    bool animated;            // shows display passes while it trains
    bool polls_keys;          // paints until a key is pressed (--keys-after)
    Colouring colouring;      // what its palette must hold
};

}  // namespace som

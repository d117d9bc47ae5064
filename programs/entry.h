// A program as the headless runner holds it: built into the runner, each program's file
// defines one of these (programs/program.h) instead of main.
#pragma once

#include <string>

#include "engine/samplers.h"

namespace som {

struct RunnerEntry {
    const char* name;
    void (*run)();            // the run sequence
    std::string (*weights)(); // the weights as text, after the run
    void (*start)();          // SULYOK, for benchmarks of the training
    void (*train)();          // TANUL
    Domain domain;            // where its training inputs come from
    int steps;                // TANUL's training steps
    bool animated;            // shows display passes while it trains
    bool polls_keys;          // paints until a key is pressed (--keys-after)
};

}  // namespace som

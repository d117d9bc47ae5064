// The programs as the headless runner knows them: built into the runner, each program's
// file defines its entry (programs/program.h) instead of main, and the table of entries
// is made from the list of programs (programs/list.h).
#pragma once

#include <string>
#include <string_view>

#include "engine/samplers.h"

namespace som {

struct RunnerEntry {
    const char* name;
    void (*run)();            // the run sequence
    std::string (*weights)(); // the weights as text, after the run
    void (*start)();          // SULYOK, for benchmarks of the training
    void (*train)();          // TANUL
    Domain domain;            // where its training inputs come from
};

// The program called `name`, or nullptr when the runner has none of that name.
const RunnerEntry* find_program(std::string_view name);

}  // namespace som

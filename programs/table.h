// The programs as the headless runner knows them: a table of their entries
// (programs/entry.h), made from the list of programs (programs/list.h).
#pragma once

#include <string_view>

#include "programs/entry.h"

namespace som {

// The program called `name`, or nullptr when the runner has none of that name.
const RunnerEntry* find_program(std::string_view name);

}  // namespace som

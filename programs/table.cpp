/*
 * Expands the program list twice, declaring each program's entry and then gathering their
 * addresses, which find_program searches linearly by name.
 */
#include "programs/table.h"

#include "programs/list.h"

#define SOM_DECLARE_ENTRY(name) extern const som::RunnerEntry som_runner_##name;
SOM_PROGRAMS(SOM_DECLARE_ENTRY)

namespace som {
namespace {

#define SOM_ENTRY(name) &som_runner_##name,
const RunnerEntry* const entries[] = {SOM_PROGRAMS(SOM_ENTRY)};

}  // namespace

const RunnerEntry* find_program(std::string_view name) {
    for (const RunnerEntry* entry : entries)
        if (name == entry->name) return entry;
    return nullptr;
}

}  // namespace som

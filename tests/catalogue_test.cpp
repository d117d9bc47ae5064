// The eight programs as they are built, each run whole on an in-memory host: the number
// of training steps, the display passes and their delays, the pauses, and the key polls
// of chainanim's painting, all as the catalogue gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "platform/graph.h"
#include "platform/memory_host.h"
#include "programs/list.h"
#include "tools/runner_registry.h"

namespace som {
namespace {

struct CatalogueCase {
    const char* program;
    int steps;
    std::uint64_t passes;      // display passes, one DELAY each
    std::uint16_t delay;       // ms of each
    int pauses;
};

const CatalogueCase catalogue[] = {
    {"solidanim", 1000, 200, 100, 1}, {"solidfit", 10000, 0, 0, 1},
    {"tessfour", 10000, 0, 0, 3},     {"chainanim", 1000, 500, 30, 2},
    {"tessnine", 10000, 0, 0, 3},     {"planeanim", 500, 166, 100, 1},
    {"planeskew", 10000, 0, 0, 1},    {"planegauss", 10000, 0, 0, 1},
};

TEST(Catalogue, EveryProgramRunsItsStepsPassesAndPauses) {
    for (const CatalogueCase& c : catalogue) {
        SCOPED_TRACE(c.program);
        const RunnerEntry* program = find_program(c.program);
        ASSERT_NE(program, nullptr);

        int steps_seen = 0;
        MemoryHost host({.width = 601, .height = 601, .seed = 7, .keys_after = 50, .on_pause = {},
                         .on_delay = {}, .on_step = [&](const StepReport& report) {
                             ++steps_seen;
                             EXPECT_EQ(report.N, steps_seen);
                         }});
        install_host(host);
        program->run();

        EXPECT_EQ(steps_seen, c.steps);
        EXPECT_EQ(host.delays(), c.passes);
        EXPECT_EQ(host.delayed_ms(), c.passes * c.delay);
        EXPECT_EQ(host.pauses(), c.pauses);
        // chainanim polls once per painted point until the key comes; nobody else polls.
        EXPECT_EQ(host.key_polls(), std::string_view(c.program) == "chainanim" ? 50u : 0u);
    }
}

// The list of programs is what the runner is built from: each name has its entry, under
// that name, and a row above; a name not in the list has no entry.
TEST(Catalogue, TheRunnerHoldsEveryProgramOfTheListAndNoOther) {
    for (std::string_view name : program_names) {
        SCOPED_TRACE(name);
        const RunnerEntry* entry = find_program(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->name, name);
        EXPECT_TRUE(std::any_of(std::begin(catalogue), std::end(catalogue),
                                [&](const CatalogueCase& c) { return c.program == name; }));
    }
    EXPECT_EQ(std::size(catalogue), std::size(program_names));
    for (const char* stranger : {"", "planeanimx", "planeani", "TESSFOUR", "somrun"}) {
        SCOPED_TRACE(stranger);
        EXPECT_EQ(find_program(stranger), nullptr);
    }
}

}  // namespace
}  // namespace som

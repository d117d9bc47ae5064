// The eight programs as they are built, each run whole on an in-memory host: the number
// of training steps, the display passes and their delays, the pauses, and the key polls
// of chainanim's painting, all as the catalogue gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts/memory_host.h"
#include "platform/procedures/procedures.h"
#include "programs/list.h"
#include "programs/table.h"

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
        // What the runner's --frames relies on: exactly the programs that show display
        // passes are marked animated.
        EXPECT_EQ(program->animated, c.passes > 0);
        // And its --keys-after: the programs that poll for a key.
        EXPECT_EQ(program->polls_keys, host.key_polls() > 0);
        // chainanim polls once per painted point until the key comes; nobody else polls.
        EXPECT_EQ(host.key_polls(), std::string_view(c.program) == "chainanim" ? 50u : 0u);
    }
}

// What each program tells its host it is doing, in the title's words: the training from
// its first step, each pause as which of how many and what Enter starts next, the
// painting. With progress_every, the training reports every that many steps.
TEST(Catalogue, EveryProgramTellsItsHostWhatItDoesAndWhatEnterDoesNext) {
    const std::string end = "press Enter in the console to end";
    struct TitleCase {
        const char* program;
        std::vector<std::string> titles;
    };
    const TitleCase cases[] = {
        {"tessfour",
         {"training step 0 of 10000 \u00b7 rate 0.065 \u00b7 width 2.4",
          "pause 1 of 3: press Enter in the console to paint the regions",
          "painting the regions",
          "pause 2 of 3: press Enter in the console to draw the lattice over them",
          "pause 3 of 3: " + end}},
        {"chainanim",
         {"training step 0 of 1000 \u00b7 rate 0.065 \u00b7 width 2.4",
          "pause 1 of 2: press Enter in the console to paint random points of the disk",
          "0 points painted \u00b7 press a key in the console to stop \u2014 Enter also ends the program",
          "pause 2 of 2: " + end}},
        {"planegauss",
         {"training step 0 of 10000 \u00b7 rate 0.065 \u00b7 width 2.4", "pause 1 of 1: " + end}},
        // Step 500 uses ALFA0 − 499·DALFA and SIGM0 − 499·DSIGM.
        {"planeanim",
         {"training step 0 of 500 \u00b7 rate 0.065 \u00b7 width 2.4",
          "training step 200 of 500 \u00b7 rate 0.0637 \u00b7 width 2.33",
          "training step 400 of 500 \u00b7 rate 0.0624 \u00b7 width 2.27",
          "pause 1 of 1: " + end}},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.program);
        const RunnerEntry* program = find_program(c.program);
        ASSERT_NE(program, nullptr);
        std::vector<std::string> titles;
        MemoryHost host({.width = 601, .height = 601, .seed = 7, .keys_after = 50,
                         .on_pause = {}, .on_delay = {}, .on_step = {}});
        host.on_activity([&](const std::string& t) { titles.push_back(t); },
                         std::string_view(c.program) == "planeanim" ? 200 : 0);
        install_host(host);
        program->run();
        EXPECT_EQ(titles, c.titles);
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

// Every program's golden run (tests/golden): the program, run from the program table on an
// in-memory host as somrun runs it, with the seed and keys of its line in tests/golden/runs
// on the 800x800 canvas the files were made on, gives the committed weights to the byte and
// every pause's picture to the pixel, palette included. e^x, ln, sin and cos are correctly
// rounded, so the files hold on every processor: every tree runs this, a cross-built one
// under its emulator. (somrun_test holds somrun's own files to them too; the web edition
// holds its page to them in the browser, tests/web.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/weights_text.h"
#include "platform/hosts/memory_host.h"
#include "platform/procedures/procedures.h"
#include "platform/raster/palette.h"
#include "platform/raster/raster.h"
#include "programs/list.h"
#include "programs/table.h"
#include "somrun/png_file.h"
#include "support/golden_runs.h"

namespace som {
namespace {

using test::golden_runs;
using test::GoldenRun;
const std::string& golden = test::golden_dir;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(GoldenRuns, EveryProgramHasExactlyOneRunThatReads) {
    std::vector<std::string> programs;
    for (const GoldenRun& run : golden_runs()) {
        EXPECT_FALSE(run.program.empty()) << "tests/golden/runs: cannot read '" << run.line << "'";
        programs.push_back(run.program);
    }
    std::vector<std::string> expected(std::begin(program_names), std::end(program_names));
    std::sort(programs.begin(), programs.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(programs, expected);
}

class Golden : public testing::TestWithParam<GoldenRun> {};

TEST_P(Golden, TheRunGivesTheCommittedFilesExactly) {
    const GoldenRun& run = GetParam();
    const RunnerEntry* program = find_program(run.program);
    ASSERT_NE(program, nullptr) << "tests/golden/runs: '" << run.line << "'";

    std::vector<Image> pauses;
    MemoryHost::Settings settings{.width = 800, .height = 800, .seed = run.seed};
    if (run.keys_after != 0) settings.keys_after = run.keys_after;
    settings.on_pause = [&](const Canvas& canvas, int) { pauses.push_back(canvas.snapshot()); };
    MemoryHost host(settings);
    install_host(host);
    Constants constants = program->constants();
    for (const std::string& set : run.sets) ASSERT_EQ(set_constant(constants, set, program->colouring), "") << set;
    ASSERT_EQ(check_constants(constants, program->colouring, program->name), "");
    program->use_constants(constants);
    program->run();
    const std::string weights = weights_text(program->lattice());
    program->use_constants(program->constants());

    const std::string expected = golden + "/" + run.name;
    EXPECT_EQ(weights, read_file(expected + "/weights.txt"))
        << "the weights differ from " << expected << "/weights.txt";
    ASSERT_EQ(pauses.size(), static_cast<std::size_t>(run.pauses));
    for (int pause = 1; pause <= run.pauses; ++pause) {
        const std::string name = "pause-" + std::to_string(pause) + ".png";
        SCOPED_TRACE(name);
        Image want;
        Palette palette;
        ASSERT_EQ(read_png(expected + "/" + name, want, palette), "");
        EXPECT_TRUE(pauses[pause - 1] == want) << name << ": the pixels differ from the golden picture";
        EXPECT_TRUE(palette == canvas_palette()) << name << ": the golden picture's palette is not the canvas's";
    }
}

std::string test_name(const testing::TestParamInfo<GoldenRun>& info) {
    if (info.param.program.empty()) return "line_" + std::to_string(info.index);
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, Golden, testing::ValuesIn(golden_runs()), test_name);
// The programs with other constants (somrun --set).
INSTANTIATE_TEST_SUITE_P(Lab, Golden, testing::ValuesIn(golden_runs("lab-runs")), test_name);

TEST(GoldenRuns, EveryLabRunReads) {
    for (const GoldenRun& run : golden_runs("lab-runs"))
        EXPECT_FALSE(run.program.empty()) << "tests/golden/lab-runs: cannot read '" << run.line << "'";
}

}  // namespace
}  // namespace som

// The golden runs' list (tests/golden/runs), read once for every test that holds a run to
// its committed files: the program, its seed, chainanim's points before its key, and how
// many pauses it has.
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace som::test {

inline const std::string golden_dir = std::string(SOM_SOURCE_DIR) + "/tests/golden";

// A line of tests/golden/runs: keys_after is 0 for "-"; `line` is the text, for a line that
// does not read (then `program` is empty).
struct GoldenRun {
    std::string program;
    std::uint32_t seed = 0;
    std::uint64_t keys_after = 0;
    int pauses = 0;
    std::string line;
};

inline void PrintTo(const GoldenRun& run, std::ostream* out) { *out << '\'' << run.line << '\''; }

inline std::vector<GoldenRun> golden_runs() {
    std::vector<GoldenRun> runs;
    std::ifstream list(golden_dir + "/runs");
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        GoldenRun run;
        std::string keys;
        std::istringstream fields(line);
        if (!(fields >> run.program >> run.seed >> keys >> run.pauses) || run.pauses < 1) run.program.clear();
        if (keys != "-") {
            std::istringstream count(keys);
            if (!(count >> run.keys_after) || run.keys_after == 0) run.program.clear();
        }
        run.line = line;
        runs.push_back(run);
    }
    return runs;
}

}  // namespace som::test

// The golden runs' lists, read once for every test that holds a run to its committed files:
// tests/golden/runs (a line a program: the program, its seed, chainanim's points before its
// key, and how many pauses it has) and tests/golden/lab-runs (the same after the run's name,
// then the constants the run sets, NAME=VALUE).
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace som::test {

inline const std::string golden_dir = std::string(SOM_SOURCE_DIR) + "/tests/golden";

// A line of a list: keys_after is 0 for "-"; `line` is the text, for a line that does not
// read (then `program` is empty).
struct GoldenRun {
    std::string name;  // of its folder: the program's, or the lab run's
    std::string program;
    std::vector<std::string> sets;
    std::uint32_t seed = 0;
    std::uint64_t keys_after = 0;
    int pauses = 0;
    std::string line;
};

inline void PrintTo(const GoldenRun& run, std::ostream* out) { *out << '\'' << run.line << '\''; }

inline std::vector<GoldenRun> golden_runs(const std::string& list_name = "runs") {
    const bool lab = list_name == "lab-runs";
    std::vector<GoldenRun> runs;
    std::ifstream list(golden_dir + "/" + list_name);
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        GoldenRun run;
        std::string keys;
        std::istringstream fields(line);
        if (lab) fields >> run.name;
        if (!(fields >> run.program >> run.seed >> keys >> run.pauses) || run.pauses < 1) run.program.clear();
        if (!lab) run.name = run.program;
        for (std::string set; fields >> set;) run.sets.push_back(set);
        if (lab && run.sets.empty()) run.program.clear();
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

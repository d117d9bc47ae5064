// The whole training of each program (its TANUL, from seed 1 and its starting weights),
// in whichever real this tree computes with. Built in the x87 tree and in the software
// real's; bench/compare-reals runs the two side by side and prints their ratio.
//
// The label of each figure is a digest of the weights the training leaves, so that the
// comparison can show both reals did the same work to the bit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/training_run.h"
#include "programs/list.h"
#include "programs/table.h"

namespace som {
namespace {

// FNV-1a of the weights text (%La): equal digests, equal bits.
std::string digest(const std::string& text) {
    std::uint64_t h = 0xCBF29CE484222325u;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001B3u;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

void training(benchmark::State& state, const RunnerEntry& entry) {
    prepare_training(entry);
    time_training(state, entry);
    state.SetLabel(digest(entry.weights()));
    state.counters["steps"] = entry.steps;
}

void register_all() {
    for (std::string_view name : program_names) {
        const RunnerEntry* entry = find_program(name);
        benchmark::RegisterBenchmark(("training/" + std::string(name)).c_str(),
                                     [entry](benchmark::State& s) { training(s, *entry); })
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace
}  // namespace som

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    som::register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

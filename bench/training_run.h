// A program's whole training as the benchmarks time it (bench/training_host.h), the
// starting weights untimed.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/training_host.h"

namespace som {

inline void time_training(benchmark::State& state, const RunnerEntry& entry) {
    for (auto _ : state) {
        state.PauseTiming();
        start_training(entry);
        state.ResumeTiming();
        entry.train();
    }
}

}  // namespace som

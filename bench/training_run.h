// A program's whole training as the benchmarks time it: on a host with the in-memory canvas,
// every iteration from seed 1 and the same starting weights, the starting weights untimed.
#pragma once

#include <benchmark/benchmark.h>

#include "platform/procedures/procedures.h"
#include "platform/hosts/memory_host.h"
#include "programs/entry.h"

namespace som {

inline MemoryHost& bench_host() {
    static MemoryHost host({.width = 601, .height = 601, .seed = 1u, .keys_after = 1,
                            .on_pause = {}, .on_delay = {}, .on_step = {}});
    return host;
}

// The program's whole run sequence once on the benchmark host: it sets the decrements and
// opens the canvas that TANUL draws on.
inline void prepare_training(const RunnerEntry& entry) {
    install_host(bench_host());
    entry.run();
}

inline void time_training(benchmark::State& state, const RunnerEntry& entry) {
    for (auto _ : state) {
        state.PauseTiming();
        RANDOMIZE();
        entry.start();
        state.ResumeTiming();
        entry.train();
    }
}

}  // namespace som

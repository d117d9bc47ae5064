// The host every benchmark of a training runs on: the in-memory canvas, seed 1, and a
// program's whole run sequence once on it before any training is timed (it sets the
// decrements and opens the canvas that TANUL draws on).
#pragma once

#include "platform/hosts/memory_host.h"
#include "platform/procedures/procedures.h"
#include "programs/entry.h"

namespace som {

inline MemoryHost& bench_host() {
    static MemoryHost host({.width = 601, .height = 601, .seed = 1u, .keys_after = 1,
                            .on_pause = {}, .on_delay = {}, .on_step = {}});
    return host;
}

inline void prepare_training(const RunnerEntry& entry) {
    install_host(bench_host());
    entry.run();
}

// Every timed training starts from seed 1 and the same starting weights.
inline void start_training(const RunnerEntry& entry) {
    RANDOMIZE();
    entry.start();
}

}  // namespace som

// What the engine benchmarks' files share (engine_bench.cpp runs them): each figure is
// registered with the reference it is compared with, and a floor that disagrees with the
// engine fails its benchmark and the run.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

namespace som::bench {

using benchmark::State;

enum class Basis { cpu, wall };

struct Comparison {
    std::string figure, reference;
    double target;  // the ratio must stay below it; 0 for none
    Basis basis;    // which time the target is judged on
};

inline std::vector<Comparison>& comparisons() {
    static std::vector<Comparison> all;
    return all;
}

// Set when a floor disagrees with the engine: the run then fails.
extern std::atomic<bool> floor_mismatch;

inline void fail(State& state, const std::string& why) {
    floor_mismatch = true;
    state.SkipWithError(why.c_str());
}

template <class F>
benchmark::internal::Benchmark* add(const std::string& name, F fn) {
    return benchmark::RegisterBenchmark(name.c_str(), fn);
}

inline void compare(const std::string& figure, const std::string& reference, double target = 0,
                    Basis basis = Basis::cpu) {
    comparisons().push_back({figure, reference, target, basis});
}

// Each subject's figures and their references (step_bench.cpp, tanul_bench.cpp,
// colour_bench.cpp, canvas_bench.cpp).
void add_step_figures();
void add_training_figures();
void add_colour_figures();
void add_canvas_figures();

}  // namespace som::bench

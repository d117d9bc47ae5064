// Benchmarks of the engine and the canvas, each figure beside a reference measured in the
// same run: its floor (the same arithmetic in the simplest loop: plain arrays, no engine
// structure, bench/floors.h), the plain double-precision loop for the 10000-step trainings,
// or, for LINE in a repaint storm, LINE through the same window's canvas with the window left
// alone. The figures by subject: the training step and the software real (step_bench.cpp),
// whole trainings and e^x, ln, sin and cos (tanul_bench.cpp), region colouring
// (colour_bench.cpp), the canvas and the window (canvas_bench.cpp).
//
// Every floor is checked against the engine before it is timed (the same weights, and
// pictures, bit for bit); a floor that disagrees fails its benchmark and the run. Each figure
// is the median of repetitions, in thread CPU time unless marked wall; the closing table
// (Markdown) gives every ratio in both.
#include "bench/engine_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace som::bench {

std::atomic<bool> floor_mismatch{false};

namespace {

// ======================= The closing table =======================

struct Figure {
    std::vector<double> cpu_ns, wall_ns;  // per iteration, one per repetition
    std::map<std::string, std::vector<double>> counters;  // one per repetition
    bool in_ms = false;
    std::string error;

    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double cpu() const { return median(cpu_ns); }
    bool has(const std::string& counter) const { return counters.count(counter) != 0; }
    double counter(const std::string& name) const { return median(counters.at(name)); }
    double wall() const { return median(wall_ns); }
    // Half the range of the repetitions, relative to the median.
    double spread(bool wall = false) const {
        const std::vector<double>& v = wall ? wall_ns : cpu_ns;
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return (*hi - *lo) / 2 / (wall ? this->wall() : cpu());
    }
};

std::string format(const char* pattern, double a, double b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// A figure in its own unit: ns per point for the colouring, points per second for the
// chain, ms for a training run, ns per call for the rest.
std::string describe(const Figure& f, bool wall) {
    const double ns = wall ? f.wall() : f.cpu();
    std::string text;
    if (f.has("tested"))
        text = format("%.2f ns/point (%.2f ns/painted point)", ns / f.counter("tested"), ns / f.counter("painted"));
    else if (f.has("points"))
        text = format("%.2f M points/s", f.counter("points") / ns * 1e3);
    else if (f.in_ms)
        text = format("%.2f ms", ns / 1e6);
    else
        text = format("%.1f ns", ns);
    text += format(" ±%.0f%%", f.spread(wall) * 100) + (wall ? " wall" : "");
    if (f.has("queued"))
        text += format(" (queued %.1f%%, blocked %.2f%%", f.counter("queued") * 100, f.counter("blocked") * 100) +
                (f.has("resizes/s") ? format(", %.0f resizes/s)", f.counter("resizes/s")) : ")");
    return text;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration) {
                Figure& f = figures_[name];
                if (run.error_occurred) {
                    f.error = run.error_message;
                } else {
                    const double to_ns = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
                    f.cpu_ns.push_back(run.GetAdjustedCPUTime() * to_ns);
                    f.wall_ns.push_back(run.GetAdjustedRealTime() * to_ns);
                    f.in_ms = run.time_unit == benchmark::kMillisecond;
                    for (const auto& [counter, value] : run.counters) f.counters[counter].push_back(value.value);
                }
                if (run.repetitions <= 1 || run.error_occurred) shown.push_back(run);
            } else if (run.aggregate_name == "median") {
                shown.push_back(run);
            }
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        double load[3] = {0, 0, 0};
        getloadavg(load, 3);
        std::printf("\nMedians of the repetitions, ± half their range; load average at the end %.2f %.2f %.2f\n\n",
                    load[0], load[1], load[2]);
        std::printf("| figure | median | reference | median | ratio (CPU) | ratio (wall) | target | verdict |\n");
        std::printf("|---|---|---|---|---|---|---|---|\n");
        for (const Comparison& c : comparisons()) {
            const auto f = figures_.find(c.figure), r = figures_.find(c.reference);
            if (f == figures_.end() || r == figures_.end()) continue;  // filtered out
            const bool wall = c.basis == Basis::wall;
            if (!f->second.error.empty() || !r->second.error.empty()) {
                std::printf("| %s | | %s | | | | | %s |\n", c.figure.c_str(), c.reference.c_str(),
                            (f->second.error.empty() ? r->second.error : f->second.error).c_str());
                continue;
            }
            const double cpu = f->second.cpu() / r->second.cpu(), real = f->second.wall() / r->second.wall();
            std::string target = "", verdict = "";
            if (c.target > 0) {
                target = format("< %.2f×", c.target) + (wall ? " wall" : "");
                const double judged = wall ? real : cpu;
                verdict = judged < c.target ? "holds" : format("missed by %.0f%%", (judged / c.target - 1) * 100);
            }
            std::printf("| %s | %s | %s | %s | %.2f× | %.2f× | %s | %s |\n", c.figure.c_str(),
                        describe(f->second, wall).c_str(), c.reference.c_str(),
                        describe(r->second, wall).c_str(), cpu, real, target.c_str(), verdict.c_str());
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, Figure> figures_;
};

}  // namespace
}  // namespace som::bench

// Unless told otherwise: twelve short repetitions of every figure, interleaved at random, so
// that a change of load on the machine falls on figure and reference alike, and the median
// of many.
int main(int argc, char** argv) {
    std::vector<char*> args{argv[0]};
    static char repetitions[] = "--benchmark_repetitions=12";
    static char min_time[] = "--benchmark_min_time=0.2";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    args.push_back(repetitions);
    args.push_back(min_time);
    args.push_back(interleaving);
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    som::bench::add_step_figures();
    som::bench::add_training_figures();
    som::bench::add_colour_figures();
    som::bench::add_canvas_figures();
    som::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (som::bench::floor_mismatch) {
        std::fputs("engine_bench: a floor computes other results than the engine\n", stderr);
        return 1;
    }
    return 0;
}

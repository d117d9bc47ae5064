// Whole trainings and the functions they call (engine_bench):
//   tanul/P             program P's whole TANUL on the in-memory canvas, DELAY not sleeping
//   titled/tanul/P      the same with the window's title told how far it is, as on the desktop
//   floor/tanul/P       P's floor; double/tanul/P the plain double-precision loop (the
//                       10000-step trainings)
//   libm/tanul/P        P's floor with the C library's expl, logl, sinl and cosl: what the
//                       engine's own e^x, ln, sin and cos cost (planeskew, planegauss)
//   maths/F             one call of EXP, LN, SIN or COS on the arguments the programs give
//                       them, against the C library's (libm/maths/F)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/engine_bench.h"
#include "engine/weights_text.h"
#include "bench/floors.h"
#include "bench/training_run.h"
#include "engine/training.h"
#include "platform/hosts/memory_host.h"
#include "platform/procedures/activity.h"
#include "platform/procedures/procedures.h"
#include "platform/raster/canvas.h"
#include "platform/real/numeric.h"
#include "platform/real/real_literal.h"
#include "programs/table.h"

namespace som::bench {
namespace {

const RunnerEntry& prepare(const char* program) {
    const RunnerEntry& entry = *find_program(program);
    prepare_training(entry);
    return entry;
}

// The benchmark host with the desktop's titles but no window: every report the training
// makes is paced as the desktop host paces it, and each title due is written out.
class TitledHost final : public Host {
public:
    Canvas* open_canvas() override {
        canvas_ = std::make_unique<Canvas>(601, 601);
        return canvas_.get();
    }
    void read_line() override {}
    bool key_pressed() override { return true; }
    void delay(std::uint16_t) override {}
    std::uint32_t random_seed() override { return 1u; }
    std::int64_t show_activity(const Activity& activity) override {
        if (!activity.goes_on() || activity.kind != last_kind_) pacer_.restart();
        last_kind_ = activity.kind;
        const Pacer::Answer answer = pacer_.report(millisecond_tick());
        if (answer.show) title_ = describe(activity, KeysFrom::terminal);
        benchmark::DoNotOptimize(title_);
        return activity.goes_on() ? answer.next_in : not_again;
    }

private:
    std::unique_ptr<Canvas> canvas_;
    Pacer pacer_;
    Activity::Kind last_kind_ = Activity::Kind::pause;
    std::string title_;
};

void tanul(State& state, const char* program) { time_training(state, prepare(program)); }

// The engine's whole run from seed 1 against the floor's: the weights, and the canvas at
// the first pause (outline, display passes and final drawing), bit for bit. Empty when
// they agree.
template <Shape S>
std::string check_training_floor(const char* program) {
    const RunnerEntry& entry = *find_program(program);
    Image engine_picture;
    std::string engine_weights;
    MemoryHost host({.width = 601, .height = 601, .seed = 1u, .keys_after = 1,
                     .on_pause = [&](const Canvas& canvas, int pause) {
                         if (pause != 1) return;
                         engine_picture = canvas.snapshot();
                         engine_weights = weights_text(entry.lattice());
                     },
                     .on_delay = {}, .on_step = {}});
    install_host(host);
    entry.run();
    install_host(bench_host());

    std::mt19937 g(1);
    PlainMap<S, long double> map;
    Image picture(601, 601);
    if (S.outline) draw_circle(picture, 300, 300, 300, 15);
    plain_start(g, map);
    plain_tanul<S, long double, true>(g, map, picture);
    if (plain_weights_text(map) != engine_weights) return "the floor's weights differ from the engine's";
    if (!(picture == engine_picture)) return "the floor's picture differs from the engine's";
    return "";
}

// Times the plain loop's training from seed 1; the starting weights are not timed.
template <Shape S, class R, bool cached, class M = MathsOf<R>>
void time_plain_tanul(State& state) {
    std::mt19937 g;
    PlainMap<S, R> map;
    Image image(601, 601);
    for (auto _ : state) {
        state.PauseTiming();
        g.seed(1);
        plain_start<S, R, M>(g, map);
        state.ResumeTiming();
        plain_tanul<S, R, cached, M>(g, map, image);
        benchmark::DoNotOptimize(map.w);
    }
}

template <Shape S>
void tanul_floor(State& state, const char* program) {
    static const std::string disagreement = check_training_floor<S>(program);
    if (!disagreement.empty()) return fail(state, disagreement);
    time_plain_tanul<S, long double, true>(state);
}

// The floor with the C library's expl, logl, sinl and cosl in place of the engine's EXP,
// LN, SIN and COS: what the engine's own functions cost. Those round a few results
// differently, by a unit in the last place; the weights must end as close as that
// allows, or the loop has taken another path.
template <Shape S>
void tanul_library(State& state) {
    static const bool same_path = [] {
        std::mt19937 g(1);
        PlainMap<S, long double> own, library;
        Image image(601, 601);
        plain_start(g, own);
        plain_tanul<S, long double, true>(g, own, image);
        g.seed(1);
        plain_start<S, long double, LibraryMaths>(g, library);
        plain_tanul<S, long double, true, LibraryMaths>(g, library, image);
        for (int c = 0; c < S.C; ++c)
            for (int k = 0; k < own.N; ++k)
                if (!(std::fabs(own.w[c][k] - library.w[c][k]) < 1e-12L)) return false;
        return true;
    }();
    if (!same_path) return fail(state, "the loop with the C library's functions left the engine's path");
    time_plain_tanul<S, long double, true, LibraryMaths>(state);
}

// The plain double-precision loop of the same shape: the same sampler, schedule and
// drawing, e^x for every neuron of every step. Its weights stay within `tolerance` of the
// engine's (it has not taken another path), or it is no comparison.
template <Shape S>
void tanul_double(State& state) {
    constexpr double tolerance = 1e-6;
    static const double deviation = [] {
        std::mt19937 g(1);
        PlainMap<S, long double> extended;
        PlainMap<S, double> plain;
        Image image(601, 601);
        plain_start(g, extended);
        plain_tanul<S, long double, true>(g, extended, image);
        g.seed(1);
        plain_start(g, plain);
        plain_tanul<S, double, false>(g, plain, image);
        double worst = 0;
        for (int c = 0; c < S.C; ++c)
            for (int k = 0; k < plain.N; ++k)
                worst = std::max(worst, std::fabs(static_cast<double>(extended.w[c][k]) - plain.w[c][k]));
        return worst;
    }();
    if (!(deviation < tolerance)) return fail(state, "the double loop's weights left the engine's path");
    time_plain_tanul<S, double, false>(state);
    state.counters["deviation"] = deviation;
}

// ======================= e^x, ln, sin and cos =======================

// The arguments the programs hand each function: the neighbourhood exponents of a 10 × 10
// lattice over every tenth width of the schedule, the 999 Gaussian draws U, and 2·U·π.
enum class Argument { exponent, draw, angle };

const std::vector<Real>& arguments_of(Argument which) {
    static const std::vector<Real> exponents = [] {
        const Real DALFA = (Schedule::ALFA0 - Schedule::ALFA1) / Schedule::ALFAN;
        const Real DSIGM = (Schedule::SIGM0 - Schedule::SIGM1) / Schedule::SIGMN;
        std::vector<Real> all;
        Rates rates;
        for (int N = 1; N <= 5500; ++N, rates.lower(DALFA, DSIGM))
            if (N % 10 == 1)
                for (int D2 = 1; D2 <= 162; ++D2) all.push_back(((-1.0L * D2) * 0.5L) / (rates.SIGMT * rates.SIGMT));
        return all;
    }();
    static const std::vector<Real> draws = [] {
        std::vector<Real> all;
        for (int k = 0; k < 999; ++k) all.push_back(static_cast<Real>(k) / 1000.0L + 0.001L);
        return all;
    }();
    static const std::vector<Real> angles = [] {
        std::vector<Real> all;
        for (const Real U : draws) all.push_back(2.0L * U * PI);
        return all;
    }();
    return which == Argument::exponent ? exponents : which == Argument::draw ? draws : angles;
}

// One call an iteration, the arguments in turn.
template <Real (*F)(Real)>
void maths(State& state, Argument which) {
    const std::vector<Real>& arguments = arguments_of(which);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(F(arguments[i]));
        if (++i == arguments.size()) i = 0;
    }
}

Real library_exp(Real x) { return expl(x); }
Real library_ln(Real x) { return logl(x); }
Real library_sin(Real x) { return sinl(x); }
Real library_cos(Real x) { return cosl(x); }

// The training with the window's title told how far it is, as on the desktop.
void tanul_titled(State& state, const char* program) {
    static TitledHost host;
    const RunnerEntry& entry = *find_program(program);
    install_host(host);
    entry.run();
    time_training(state, entry);
    install_host(bench_host());
}

template <Shape S>
void add_training(const char* program) {
    const std::string name = std::string("tanul/") + program;
    add(name, [program](State& s) { tanul(s, program); })->Unit(benchmark::kMillisecond);
    // The title's reports cost the training nothing measurable.
    add("titled/" + name, [program](State& s) { tanul_titled(s, program); })
        ->Unit(benchmark::kMillisecond);
    compare("titled/" + name, name, 1.05);
    add("floor/" + name, [program](State& s) { tanul_floor<S>(s, program); })->Unit(benchmark::kMillisecond);
    compare(name, "floor/" + name);
    if constexpr (S.steps == 10000) {
        add("double/" + name, tanul_double<S>)->Unit(benchmark::kMillisecond);
        compare(name, "double/" + name, 4.0);
    }
    // The engine's e^x against the C library's in a 10 × 10 training of 10000 steps; in
    // planegauss ln, sin and cos too.
    if constexpr (S.X == 10 && S.Y == 10 && S.steps == 10000 && S.C == 2) {
        add("libm/" + name, tanul_library<S>)->Unit(benchmark::kMillisecond);
        compare("floor/" + name, "libm/" + name, S.domain == Domain::skewed_disk ? 1.15 : 0.0);
    }
}

}  // namespace

void add_training_figures() {
    //                    X   Y  C  start          domain               steps cadence outline
    add_training<Shape{10, 10, 3, Start::uniform, Domain::ball,         1000,  5, true}>("solidanim");
    add_training<Shape{10, 10, 3, Start::uniform, Domain::ball,        10000,  0, true}>("solidfit");
    add_training<Shape{ 2,  2, 2, Start::uniform, Domain::disk,        10000,  0, true}>("tessfour");
    add_training<Shape{40,  1, 2, Start::uniform, Domain::disk,         1000,  2, true}>("chainanim");
    add_training<Shape{ 3,  3, 2, Start::uniform, Domain::disk,        10000,  0, true}>("tessnine");
    add_training<Shape{10, 10, 2, Start::uniform, Domain::disk,          500,  3, true}>("planeanim");
    add_training<Shape{10, 10, 2, Start::uniform, Domain::skewed_disk, 10000,  0, true}>("planeskew");
    add_training<Shape{10, 10, 2, Start::gauss,   Domain::gauss,       10000,  0, false}>("planegauss");

    add("maths/exp", [](State& s) { maths<EXP>(s, Argument::exponent); });
    add("libm/maths/exp", [](State& s) { maths<library_exp>(s, Argument::exponent); });
    compare("maths/exp", "libm/maths/exp");
    add("maths/ln", [](State& s) { maths<LN>(s, Argument::draw); });
    add("libm/maths/ln", [](State& s) { maths<library_ln>(s, Argument::draw); });
    compare("maths/ln", "libm/maths/ln");
    add("maths/sin", [](State& s) { maths<SIN>(s, Argument::angle); });
    add("libm/maths/sin", [](State& s) { maths<library_sin>(s, Argument::angle); });
    compare("maths/sin", "libm/maths/sin");
    add("maths/cos", [](State& s) { maths<COS>(s, Argument::angle); });
    add("libm/maths/cos", [](State& s) { maths<library_cos>(s, Argument::angle); });
    compare("maths/cos", "libm/maths/cos");
}

}  // namespace som::bench

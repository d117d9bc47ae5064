// Benchmarks of the engine and the canvas, each figure beside a reference measured in the
// same run: its floor (the same arithmetic in the simplest loop: plain arrays, no engine
// structure), the plain double-precision loop for the 10000-step trainings, or, for LINE
// in a repaint storm, LINE through the same window's canvas with the window left alone.
//
//   step/LxLxC          one training step at the floor width (the factor cache warm)
//   soft/step/LxLxC     the floor's step in the software real, against the floor itself
//   soft/distances/…    a step's distances in the software real, each difference taken
//                       once (named) against twice as the formula is written
//   real/OP/soft        sixteen operations of the software real (+, −, ×, ÷, √, <) on
//                       operands like the weights and factors, against the x87's
//                       (real/OP/x87); the counter "op" is one operation's time
//   tanul/P             program P's whole TANUL on the in-memory canvas, DELAY not sleeping
//   libm/tanul/P        P's floor with the C library's expl, logl, sinl and cosl: what the
//                       engine's own e^x, ln, sin and cos cost (planeskew, planegauss)
//   maths/F             one call of EXP, LN, SIN or COS on the arguments the programs give
//                       them, against the C library's (libm/maths/F)
//   colour/P            the raster colouring through the canvas
//   colour/P/bare       the same engine code into a bare image (where the time goes)
//   chain/points        chainanim's random-point colouring through the canvas
//   canvas/line, pixel  LINE and PUTPIXEL through a canvas (lock and change tracking)
//   window/line/idle    LINE through the canvas of a shown window, on a private Xvfb, against
//                       the same lines on a bare image of that size
//   window/line/storm   the same while another X client resizes the window again and again,
//                       against window/line/idle
//
// Every floor is checked against the engine before it is timed (the same weights, and
// pictures, bit for bit); a floor that disagrees fails its benchmark and the run. Each figure
// is the median of repetitions, in thread CPU time unless marked wall; the closing table
// (Markdown) gives every ratio in both.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/training_run.h"
#include "engine/colouring.h"
#include "engine/samplers.h"
#include "engine/training.h"
#include "platform/raster/canvas.h"
#include "platform/procedures/procedures.h"
#include "platform/hosts/memory_host.h"
#include "platform/real/soft_real.h"
#include "platform/window/window.h"
#include "tests/support/xvfb.h"
#include "programs/table.h"

namespace som {
namespace {

using benchmark::State;

// ======================= The floors' arithmetic, in plain arrays =======================
//
// Written for a real type T: long double for the floors (the engine's arithmetic, operation
// for operation), double for the plain double-precision loops.

constexpr long double pi = 3.141592653589793238462643383279502884L;

// Where a loop takes e^x, ln, sin and cos: the engine's own functions (the floors), the C
// library's x87 ones (only as the comparison for the engine's), or double precision's.
struct OwnMaths {
    static long double exp(long double x) { return EXP(x); }
    static long double ln(long double x) { return LN(x); }
    static long double sin(long double x) { return SIN(x); }
    static long double cos(long double x) { return COS(x); }
};

struct LibraryMaths {
    static long double exp(long double x) { return expl(x); }
    static long double ln(long double x) { return logl(x); }
    static long double sin(long double x) { return sinl(x); }
    static long double cos(long double x) { return cosl(x); }
};

struct DoubleMaths {
    static double exp(double x) { return std::exp(x); }
    static double ln(double x) { return std::log(x); }
    static double sin(double x) { return std::sin(x); }
    static double cos(double x) { return std::cos(x); }
};

template <class T>
using MathsOf = std::conditional_t<std::is_same_v<T, double>, DoubleMaths, OwnMaths>;

// ⌊g()·n / 2³²⌋: the engine's RANDOM(n).
inline std::uint32_t below(std::mt19937& g, std::uint32_t n) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(g()) * n) >> 32);
}

template <class T>
T centred(std::mt19937& g) {
    return static_cast<T>(static_cast<std::int32_t>(below(g, 601)) - 300);
}

// X1 = √(−2 ln U1) · cos(2 · U2 · π) · sd, X2 the same with sin; the root taken once.
template <class T, class M = MathsOf<T>>
void plain_gauss(std::mt19937& g, T sd, T (&x)[3]) {
    const T U1 = static_cast<T>(below(g, 999)) / T(1000) + T(0.001L);
    const T U2 = static_cast<T>(below(g, 999)) / T(1000) + T(0.001L);
    const T root = std::sqrt(T(-2) * M::ln(U1));
    x[0] = root * M::cos(T(2) * U2 * T(pi)) * sd;
    x[1] = root * M::sin(T(2) * U2 * T(pi)) * sd;
}

// Disk, skewed disk and ball by rejection (every draw of a rejected point made again), or
// the Gaussian cloud.
template <class T, Domain D, class M = MathsOf<T>>
void plain_sample(std::mt19937& g, T (&x)[3]) {
    if constexpr (D == Domain::gauss) {
        plain_gauss<T, M>(g, T(cloud_spread), x);
    } else {
        for (;;) {
            x[0] = centred<T>(g);
            x[1] = centred<T>(g);
            if constexpr (D == Domain::skewed_disk)
                x[0] = below(g, 5) == 0 ? T(-1) * std::fabs(x[0]) : std::fabs(x[0]);
            if constexpr (D == Domain::ball) x[2] = centred<T>(g);
            T r2 = x[0] * x[0] + x[1] * x[1];
            if constexpr (D == Domain::ball) r2 = r2 + x[2] * x[2];
            if (!(std::sqrt(r2) > T(300))) return;
        }
    }
}

// One training step on weights w[component][k], k = a·Y + b. `factor(D2)` is the
// neighbourhood factor e^(−D2 / (2σ²)) however the caller gets it.
template <int X, int Y, int C, class T, class Factor>
void plain_step(T (&w)[C][X * Y], const T* x, T alfa, Factor&& factor) {
    int win = 0;
    T best = 0;
    for (int k = 0; k < X * Y; ++k) {
        T d = (w[0][k] - x[0]) * (w[0][k] - x[0]) + (w[1][k] - x[1]) * (w[1][k] - x[1]);
        if constexpr (C == 3) d = d + (w[2][k] - x[2]) * (w[2][k] - x[2]);
        if (k == 0 || d < best) best = d, win = k;
    }
    const int wa = win / Y, wb = win % Y;
    for (int a = 0; a < X; ++a)
        for (int b = 0; b < Y; ++b) {
            const int k = a * Y + b;
            const T h = alfa * factor((a - wa) * (a - wa) + (b - wb) * (b - wb));
            for (int c = 0; c < C; ++c) w[c][k] = h * (x[c] - w[c][k]) + w[c][k];
        }
}

template <class T, class M = MathsOf<T>>
T plain_factor(int d2, T sigm) {
    return M::exp(((T(-1) * static_cast<T>(d2)) * T(0.5)) / (sigm * sigm));
}

// The factor computed only for the D2 values a step meets, once per width: the least
// work that gives the plain factor's bits.
template <int MaxD2, class T, class M>
class LazyFactors {
public:
    void width(T sigm) {
        if (sigm != sigm_) sigm_ = sigm, ++generation_;
    }
    T operator()(int d2) {
        if (stamp_[d2] != generation_) factor_[d2] = plain_factor<T, M>(d2, sigm_), stamp_[d2] = generation_;
        return factor_[d2];
    }

private:
    T sigm_ = -1;
    unsigned generation_ = 0;
    unsigned stamp_[MaxD2 + 1] = {};
    T factor_[MaxD2 + 1];
};

// A program as far as its training goes.
struct Shape {
    int X, Y, C;
    Start start;
    Domain domain;
    int steps;
    int cadence;   // a display pass after every cadence-th step; 0 for none
    bool outline;  // CIRCLE(300, 300, 300) before the training (for the checks only)
};

template <Shape S, class T>
struct PlainMap {
    static constexpr int N = S.X * S.Y;
    static constexpr int max_d2 = (S.X - 1) * (S.X - 1) + (S.Y - 1) * (S.Y - 1);
    T w[S.C][N];
};

// SULYOK: every neuron in lattice order from the start sampler.
template <Shape S, class T, class M = MathsOf<T>>
void plain_start(std::mt19937& g, PlainMap<S, T>& map) {
    for (int k = 0; k < map.N; ++k) {
        T x[3];
        if constexpr (S.start == Start::gauss) plain_gauss<T, M>(g, T(start_spread), x);
        else if constexpr (S.C == 3) plain_sample<T, Domain::ball>(g, x);
        else plain_sample<T, Domain::disk>(g, x);
        for (int c = 0; c < S.C; ++c) map.w[c][k] = x[c];
    }
}

// The lattice's segments on a bare image, each neuron's pixel worked out once per drawing:
// planar lattices in `colour`, solid ones in depth colours unless erased (colour 0).
template <Shape S, class T>
void plain_draw(const PlainMap<S, T>& map, Image& image, std::uint8_t colour) {
    int px[map.N], py[map.N];
    for (int k = 0; k < map.N; ++k) {
        px[k] = static_cast<int>(std::rint(map.w[0][k])) + 300;
        py[k] = static_cast<int>(std::rint(map.w[1][k])) + 300;
    }
    auto segment = [&](int k, int l) {
        std::uint8_t c = colour;
        if constexpr (S.C == 3)
            if (colour != 0)
                c = static_cast<std::uint8_t>(static_cast<int>(std::rint((map.w[2][k] + map.w[2][l] + T(600)) / T(60))) + 20);
        draw_line(image, px[k], py[k], px[l], py[l], c);
    };
    for (int a = 0; a + 1 < S.X; ++a)
        for (int b = 0; b < S.Y; ++b) segment(a * S.Y + b, (a + 1) * S.Y + b);
    for (int a = 0; a < S.X; ++a)
        for (int b = 0; b + 1 < S.Y; ++b) segment(a * S.Y + b, a * S.Y + b + 1);
}

// TANUL: the steps with the schedule, the display passes (drawn, then erased in black), and
// the final drawing. `cached`: the lazy factors; otherwise e^x for every neuron.
template <Shape S, class T, bool cached, class M = MathsOf<T>>
void plain_tanul(std::mt19937& g, PlainMap<S, T>& map, Image& image) {
    const T alfa0 = T(0.065L), alfa1 = T(0.00011L), sigm0 = T(2.4L), sigm1 = T(0.6L);
    const T dalfa = (alfa0 - alfa1) / T(10000), dsigm = (sigm0 - sigm1) / T(5500);
    T alfa = alfa0, sigm = sigm0;
    LazyFactors<PlainMap<S, T>::max_d2, T, M> factors;
    for (int n = 1; n <= S.steps; ++n) {
        T x[3];
        plain_sample<T, S.domain, M>(g, x);
        if constexpr (cached) {
            factors.width(sigm);
            plain_step<S.X, S.Y, S.C>(map.w, x, alfa, factors);
        } else {
            plain_step<S.X, S.Y, S.C>(map.w, x, alfa, [&](int d2) { return plain_factor<T, M>(d2, sigm); });
        }
        alfa = alfa - dalfa;
        if (alfa < alfa1) alfa = alfa1;
        sigm = sigm - dsigm;
        if (sigm < sigm1) sigm = sigm1;
        if (S.cadence != 0 && n % S.cadence == 0) {
            plain_draw(map, image, 15);
            plain_draw(map, image, 0);
        }
    }
    plain_draw(map, image, 15);
}

// The weights as the engine writes them ("I J W1 W2 [W3]", %La).
template <Shape S>
std::string plain_weights_text(const PlainMap<S, long double>& map) {
    std::string text;
    char line[256];
    for (int k = 0; k < map.N; ++k) {
        const int I = k / S.Y + 1, J = k % S.Y + 1;
        if constexpr (S.C == 3)
            std::snprintf(line, sizeof line, "%d %d %La %La %La\n", I, J, map.w[0][k], map.w[1][k], map.w[2][k]);
        else
            std::snprintf(line, sizeof line, "%d %d %La %La\n", I, J, map.w[0][k], map.w[1][k]);
        text += line;
    }
    return text;
}

bool same_bits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// ======================= Reporting what each figure is compared with ===================

enum class Basis { cpu, wall };

struct Comparison {
    std::string figure, reference;
    double target;  // the ratio must stay below it; 0 for none
    Basis basis;    // which time the target is judged on
};

std::vector<Comparison>& comparisons() {
    static std::vector<Comparison> all;
    return all;
}

// Set when a floor disagrees with the engine: the run then fails.
std::atomic<bool> floor_mismatch{false};

void fail(State& state, const std::string& why) {
    floor_mismatch = true;
    state.SkipWithError(why.c_str());
}

// ======================= The training step =======================

std::mt19937 generator(1);
std::uint32_t draw(std::uint32_t n) { return random_below(generator, n); }

constexpr Real floor_width = Schedule::SIGM1;
constexpr Real step_alfa = 0.001L;

template <int C>
std::vector<Sample> step_samples() {
    std::vector<Sample> samples;
    for (int i = 0; i < 1024; ++i) samples.push_back(C == 3 ? sample_ball(draw) : sample_disk(draw));
    return samples;
}

template <int X, int Y, int C>
struct PlainStep {
    static constexpr int max_d2 = (X - 1) * (X - 1) + (Y - 1) * (Y - 1);
    Real w[C][X * Y];
    // The factors of the floor width, filled beforehand: where the width no longer changes,
    // every D2 is met in time and the cache holds all of them.
    Real table[max_d2 + 1];
    Real samples[1024][3];

    PlainStep(const Lattice<X, Y, C>& map, const std::vector<Sample>& from) {
        for (int I = 1; I <= X; ++I)
            for (int J = 1; J <= Y; ++J) {
                w[0][(I - 1) * Y + J - 1] = map.W1(I, J);
                w[1][(I - 1) * Y + J - 1] = map.W2(I, J);
                if constexpr (C == 3) w[2][(I - 1) * Y + J - 1] = map.W3(I, J);
            }
        for (int d = 0; d <= max_d2; ++d) table[d] = plain_factor(d, floor_width);
        for (std::size_t i = 0; i < 1024; ++i)
            samples[i][0] = from[i].X1, samples[i][1] = from[i].X2, samples[i][2] = from[i].X3;
    }
    void step(std::size_t i) {
        plain_step<X, Y, C>(w, samples[i & 1023], step_alfa, [&](int d2) { return table[d2]; });
    }
};

// The floor's steps against the engine's, from the same weights and samples.
template <int X, int Y, int C>
bool step_floor_agrees() {
    using L = Lattice<X, Y, C>;
    L map;
    std::mt19937 g(11);
    auto random = [&](std::uint32_t n) { return random_below(g, n); };
    initial_weights<Start::uniform>(map, random);
    std::vector<Sample> samples;
    for (int i = 0; i < 1024; ++i) samples.push_back(C == 3 ? sample_ball(random) : sample_disk(random));
    PlainStep<X, Y, C> plain(map, samples);
    StepScratch<L> scratch;
    CachedNeighbourhood<max_D2<L>> cache;
    for (std::size_t i = 0; i < 3000; ++i) {
        train_step(map, samples[i & 1023], step_alfa, floor_width, scratch, cache);
        plain.step(i);
    }
    for (int I = 1; I <= X; ++I)
        for (int J = 1; J <= Y; ++J) {
            const int k = (I - 1) * Y + J - 1;
            if (!same_bits(map.W1(I, J), plain.w[0][k]) || !same_bits(map.W2(I, J), plain.w[1][k]))
                return false;
            if constexpr (C == 3)
                if (!same_bits(map.W3(I, J), plain.w[2][k])) return false;
        }
    return true;
}

template <int X, int Y, int C>
void step(State& state) {
    using L = Lattice<X, Y, C>;
    L map;
    initial_weights<Start::uniform>(map, draw);
    StepScratch<L> scratch;
    CachedNeighbourhood<max_D2<L>> cache;
    const std::vector<Sample> samples = step_samples<C>();
    std::size_t i = 0;
    for (auto _ : state) {
        train_step(map, samples[i++ & 1023], step_alfa, floor_width, scratch, cache);
        benchmark::DoNotOptimize(map);
    }
}

// The floor: plain arrays, the factors of the floor width in a table filled beforehand.
template <int X, int Y, int C>
void step_floor(State& state) {
    static const bool agrees = step_floor_agrees<X, Y, C>();
    if (!agrees) return fail(state, "the floor's weights differ from the engine's");
    Lattice<X, Y, C> map;
    initial_weights<Start::uniform>(map, draw);
    PlainStep<X, Y, C> plain(map, step_samples<C>());
    std::size_t i = 0;
    for (auto _ : state) {
        plain.step(i++);
        benchmark::DoNotOptimize(plain.w);
    }
}

// ======================= The step in the software real =======================

// The floor's step with every Real a SoftReal: the same operations in the same order.
template <int X, int Y, int C>
struct SoftStep {
    static constexpr int max_d2 = PlainStep<X, Y, C>::max_d2;
    SoftReal w[C][X * Y];
    SoftReal table[max_d2 + 1];
    SoftReal samples[1024][3];
    SoftReal alfa = SoftReal::from_bits(bits_of(step_alfa));

    explicit SoftStep(const PlainStep<X, Y, C>& plain) {
        for (int c = 0; c < C; ++c)
            for (int k = 0; k < X * Y; ++k) w[c][k] = SoftReal::from_bits(bits_of(plain.w[c][k]));
        for (int d = 0; d <= max_d2; ++d) table[d] = SoftReal::from_bits(bits_of(plain.table[d]));
        for (int i = 0; i < 1024; ++i)
            for (int c = 0; c < 3; ++c) samples[i][c] = SoftReal::from_bits(bits_of(plain.samples[i][c]));
    }
    void step(std::size_t i) {
        plain_step<X, Y, C>(w, samples[i & 1023], alfa, [&](int d2) { return table[d2]; });
    }
};

template <int X, int Y, int C>
PlainStep<X, Y, C> plain_step_from_seed() {
    Lattice<X, Y, C> map;
    std::mt19937 g(11);
    auto random = [&](std::uint32_t n) { return random_below(g, n); };
    initial_weights<Start::uniform>(map, random);
    std::vector<Sample> samples;
    for (int i = 0; i < 1024; ++i) samples.push_back(C == 3 ? sample_ball(random) : sample_disk(random));
    return PlainStep<X, Y, C>(map, samples);
}

// The software real's steps against the floor's, from the same weights and samples.
template <int X, int Y, int C>
bool soft_step_agrees() {
    auto plain = plain_step_from_seed<X, Y, C>();
    SoftStep<X, Y, C> soft(plain);
    for (std::size_t i = 0; i < 3000; ++i) {
        plain.step(i);
        soft.step(i);
    }
    for (int c = 0; c < C; ++c)
        for (int k = 0; k < X * Y; ++k)
            if (!(soft.w[c][k].bits() == bits_of(plain.w[c][k]))) return false;
    return true;
}

template <int X, int Y, int C>
void soft_step(State& state) {
    static const bool agrees = soft_step_agrees<X, Y, C>();
    if (!agrees) return fail(state, "the software real's weights differ from the floor's");
    SoftStep<X, Y, C> soft(plain_step_from_seed<X, Y, C>());
    std::size_t i = 0;
    for (auto _ : state) {
        soft.step(i++);
        benchmark::DoNotOptimize(soft.w);
    }
}

// The distances of a step as the engine writes them, (W − X) · (W − X), against the same
// with each difference taken once: with the software real the compiler does not merge the
// repeated difference (each carries its own fault check), so the second form is what a
// software-real build would want. The same bits either way.
template <bool named>
void soft_distances(State& state) {
    SoftStep<10, 10, 2> soft(plain_step_from_seed<10, 10, 2>());
    SoftReal Y[100];
    std::size_t i = 0;
    for (auto _ : state) {
        const SoftReal* x = soft.samples[i++ & 1023];
        for (int k = 0; k < 100; ++k) {
            if constexpr (named) {
                const SoftReal d1 = soft.w[0][k] - x[0], d2 = soft.w[1][k] - x[1];
                Y[k] = d1 * d1 + d2 * d2;
            } else {
                Y[k] = (soft.w[0][k] - x[0]) * (soft.w[0][k] - x[0]) + (soft.w[1][k] - x[1]) * (soft.w[1][k] - x[1]);
            }
        }
        benchmark::DoNotOptimize(Y);
    }
}

// ======================= Single operations =======================

// Operands like the training's: weights and samples within ±300 with fractional parts, and
// factors in (0, 1]; the same values in both types.
struct Operands {
    long double a[1024], b[1024];
    SoftReal soft_a[1024], soft_b[1024];
};

const Operands& operands() {
    static const Operands o = [] {
        Operands o;
        std::mt19937 g(5);
        for (int i = 0; i < 1024; ++i) {
            o.a[i] = static_cast<long double>(static_cast<int>(below(g, 601)) - 300) + below(g, 997) / 997.0L;
            o.b[i] = (below(g, 999) + 1) / 1000.0L;
            o.soft_a[i] = SoftReal::from_bits(bits_of(o.a[i]));
            o.soft_b[i] = SoftReal::from_bits(bits_of(o.b[i]));
        }
        return o;
    }();
    return o;
}

constexpr int operations_per_iteration = 16;

// Sixteen independent operations per iteration, on the next pairs of operands; the
// counter "op" is the time of one.
template <class T, class Op>
void one_operation(State& state, const T (&a)[1024], const T (&b)[1024], Op op) {
    std::size_t i = 0;
    T r[operations_per_iteration];
    for (auto _ : state) {
        for (int j = 0; j < operations_per_iteration; ++j, ++i) r[j] = op(a[i & 1023], b[i & 1023]);
        benchmark::DoNotOptimize(r);
    }
    state.counters["op"] = benchmark::Counter(static_cast<double>(state.iterations()) * operations_per_iteration,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

long double root(long double x) { return sqrtl(x); }
SoftReal root(SoftReal x) { return sqrt(x); }

template <class Op>
void operation_x87(State& state, Op op) { one_operation(state, operands().a, operands().b, op); }
template <class Op>
void operation_soft(State& state, Op op) { one_operation(state, operands().soft_a, operands().soft_b, op); }

// ======================= A whole training run =======================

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
        if (answer.show) title_ = describe(activity);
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
                         engine_weights = entry.weights();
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

// ======================= Region colouring =======================

struct CanvasIo {
    Canvas& canvas;
    std::mt19937& g;
    std::uint64_t polls = 0, keys_after = 0;
    void put_pixel(std::int16_t x, std::int16_t y, std::uint16_t c) { canvas.put_pixel(x, y, c); }
    void put_pixels(std::span<const Pixel> pixels) { canvas.put_pixels(pixels); }  // as the procedures do
    std::uint32_t random(std::uint32_t n) { return random_below(g, n); }
    bool key_pressed() { return ++polls >= keys_after; }
};

template <int X, int Y>
Lattice<X, Y, 2> random_map() {
    std::mt19937 g(3);
    auto random = [&](std::uint32_t n) { return random_below(g, n); };
    Lattice<X, Y, 2> map;
    initial_weights<Start::uniform>(map, random);
    return map;
}

template <int X, int Y>
struct PlainWeights {
    Real w[2][X * Y];
    explicit PlainWeights(const Lattice<X, Y, 2>& map) {
        for (int I = 1; I <= X; ++I)
            for (int J = 1; J <= Y; ++J)
                w[0][(I - 1) * Y + J - 1] = map.W1(I, J), w[1][(I - 1) * Y + J - 1] = map.W2(I, J);
    }
    // The first neuron in lattice order at the smallest squared distance.
    int nearest(Real x, Real y) const {
        Real best = 0;
        int win = 0;
        for (int k = 0; k < X * Y; ++k) {
            const Real d = (x - w[0][k]) * (x - w[0][k]) + (y - w[1][k]) * (y - w[1][k]);
            if (k == 0 || d < best) best = d, win = k;
        }
        return win;
    }
};

// Every point of the 601 × 601 square has its distance from the centre tested with a square
// root, as the engine does; the points of the disk get their nearest neuron, into a bare image.
template <int X, int Y>
void plain_colour(const PlainWeights<X, Y>& weights, Image& image) {
    for (int x = -300; x <= 300; ++x)
        for (int y = -300; y <= 300; ++y) {
            const Real R = sqrtl(static_cast<Real>(x * x + y * y));
            if (!(R <= 300.0L)) continue;
            image.set(x + 300, y + 300, static_cast<std::uint8_t>(weights.nearest(x, y) + 1));
        }
}

int disk_points() {
    int n = 0;
    for (int x = -300; x <= 300; ++x)
        for (int y = -300; y <= 300; ++y) n += x * x + y * y <= 90000;
    return n;
}

void count_points(State& state) {
    static const int painted = disk_points();
    state.counters["tested"] = 601.0 * 601.0;
    state.counters["painted"] = painted;
}

template <int X, int Y>
void colour(State& state) {
    Canvas canvas(601, 601);
    const auto map = random_map<X, Y>();
    CanvasIo io{canvas, generator};
    for (auto _ : state) colour_raster(map, io);
    count_points(state);
}

// The engine's colouring into a bare image, no canvas: what of the ratio is the engine's
// loop and what the canvas.
struct ImageIo {
    Image& image;
    void put_pixel(std::int16_t x, std::int16_t y, std::uint16_t c) { image.set(x, y, static_cast<std::uint8_t>(c)); }
};

template <int X, int Y>
void colour_bare(State& state) {
    Image image(601, 601);
    const auto map = random_map<X, Y>();
    ImageIo io{image};
    for (auto _ : state) {
        colour_raster(map, io);
        benchmark::DoNotOptimize(image);
    }
    count_points(state);
}

template <int X, int Y>
void colour_floor(State& state) {
    const auto map = random_map<X, Y>();
    const PlainWeights<X, Y> weights(map);
    static const bool agrees = [&] {
        Canvas canvas(601, 601);
        CanvasIo io{canvas, generator};
        colour_raster(map, io);
        Image image(601, 601);
        plain_colour(weights, image);
        return image == canvas.snapshot();
    }();
    if (!agrees) return fail(state, "the floor's picture differs from the engine's");
    Image image(601, 601);
    for (auto _ : state) {
        plain_colour(weights, image);
        benchmark::DoNotOptimize(image);
    }
    count_points(state);
}

constexpr int chain_points = 10000;

void plain_chain(const PlainWeights<40, 1>& weights, std::mt19937& g, Image& image) {
    for (int n = 0; n < chain_points; ++n) {
        int x, y;
        do {
            x = static_cast<int>(below(g, 601)) - 300;
            y = static_cast<int>(below(g, 601)) - 300;
        } while (sqrtl(static_cast<Real>(x * x + y * y)) > 300.0L);
        image.set(x + 300, y + 300, static_cast<std::uint8_t>(weights.nearest(x, y) + 51));
    }
}

void chain(State& state) {
    Canvas canvas(601, 601);
    const auto map = random_map<40, 1>();
    CanvasIo io{canvas, generator};
    for (auto _ : state) {
        io.polls = 0;
        io.keys_after = chain_points;
        colour_random_points(map, io);
    }
    state.counters["points"] = chain_points;
}

void chain_floor(State& state) {
    const auto map = random_map<40, 1>();
    const PlainWeights<40, 1> weights(map);
    static const bool agrees = [&] {
        std::mt19937 a(5), b(5);
        Canvas canvas(601, 601);
        CanvasIo io{canvas, a, 0, chain_points};
        colour_random_points(map, io);
        Image image(601, 601);
        plain_chain(weights, b, image);
        return image == canvas.snapshot() && a == b;
    }();
    if (!agrees) return fail(state, "the floor's points differ from the engine's");
    Image image(601, 601);
    for (auto _ : state) {
        plain_chain(weights, generator, image);
        benchmark::DoNotOptimize(image);
    }
    state.counters["points"] = chain_points;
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

// ======================= The canvas =======================

// LINE after LINE across the square, through anything with Canvas::line.
template <class Lines>
void lines(State& state, Lines& canvas) {
    int k = 0;
    for (auto _ : state) {
        const std::int16_t a = static_cast<std::int16_t>(k++ % 600);
        canvas.line(a, 0, static_cast<std::int16_t>(600 - a), 600);
    }
}

void canvas_line(State& state) {
    Canvas canvas(601, 601);
    lines(state, canvas);
}
void raster_line(State& state) {
    Image image(601, 601);
    int k = 0;
    for (auto _ : state) {
        const int a = k++ % 600;
        benchmark::DoNotOptimize(draw_line(image, a, 0, 600 - a, 600, 15));
    }
}
void canvas_pixel(State& state) {
    Canvas canvas(601, 601);
    int k = 0;
    for (auto _ : state) {
        canvas.put_pixel(static_cast<std::int16_t>(k % 601), static_cast<std::int16_t>((k / 601) % 601), 7);
        ++k;
    }
}
void raster_pixel(State& state) {
    Image image(601, 601);
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(put_pixel(image, k % 601, (k / 601) % 601, 7));
        ++k;
    }
}

// ======================= The window in a repaint storm =======================
//
// A private Xvfb and one window on it, opened at the first window benchmark and kept until
// the end of the run. The window thread repaints what LINE changed every frame; in the
// storm another X client resizes the window every few milliseconds, so that nearly every
// frame is a full repaint onto a fresh window surface.

constexpr const char* window_name = "engine_bench repaint storm";

struct WindowRig {
    std::unique_ptr<test::Xvfb> server;
    std::unique_ptr<Window> window;
    std::string failure;

    static WindowRig& get() {
        static WindowRig rig = open();
        return rig;
    }

private:
    static WindowRig open() {
        WindowRig rig;
        try {
            rig.server = std::make_unique<test::Xvfb>(1024, 768);
        } catch (const std::exception& e) {
            // The harness lists every display it tried; the first line says enough.
            const std::string why = e.what();
            rig.failure = "no X server for the window: " + why.substr(0, why.find(": :", 20));
            return rig;
        }
        setenv("DISPLAY", rig.server->display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        rig.window = Window::open(window_name);
        if (!rig.window) rig.failure = "the window did not open";
        return rig;
    }
};

// Another client of the display that resizes the window between two sizes, waiting for
// the server each time, until stopped.
class Resizer {
public:
    explicit Resizer(const std::string& display) : thread_([this, display] { run(display); }) {
        while (!started_.load() && !failed_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Resizer() {
        stop_ = true;
        thread_.join();
    }
    bool failed() const { return failed_.load(); }
    long resizes() const { return resizes_.load(); }

private:
    static ::Window find(Display* d) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        ::Window found = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes{};
            if (XFetchName(d, children[i], &name) != 0 && name != nullptr) {
                if (std::strcmp(name, window_name) == 0 && XGetWindowAttributes(d, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable)
                    found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    void run(const std::string& display) {
        Display* d = XOpenDisplay(display.c_str());
        const ::Window w = d != nullptr ? find(d) : 0;
        if (w == 0) {
            if (d != nullptr) XCloseDisplay(d);
            failed_ = true;
            return;
        }
        started_ = true;
        const int sizes[2][2] = {{1024, 768}, {820, 610}};
        for (long n = 0; !stop_.load(); ++n) {
            XResizeWindow(d, w, static_cast<unsigned>(sizes[n % 2][0]), static_cast<unsigned>(sizes[n % 2][1]));
            XSync(d, False);
            ++resizes_;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        XResizeWindow(d, w, 1024, 768);
        XCloseDisplay(d);
    }

    std::atomic<bool> stop_{false}, started_{false}, failed_{false};
    std::atomic<long> resizes_{0};
    std::thread thread_;
};

// The calling thread's time on a processor and waiting for one, from the scheduler.
struct SchedTimes {
    double on_cpu = 0, queued = 0;  // seconds
    static SchedTimes now() {
        SchedTimes t;
        if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
            unsigned long long run = 0, wait = 0;
            if (std::fscanf(f, "%llu %llu", &run, &wait) == 2) t.on_cpu = run * 1e-9, t.queued = wait * 1e-9;
            std::fclose(f);
        }
        return t;
    }
};

// LINE through the window's canvas. Besides the times: the share of the wall time the
// thread stood ready while the processors ran something else ("queued": the X server, the
// window thread, other work on the machine), and the share it slept ("blocked": waiting for
// the canvas lock, the only thing in LINE that sleeps).
void window_line(State& state, bool storm) {
    WindowRig& rig = WindowRig::get();
    if (!rig.window) return state.SkipWithError(rig.failure.c_str());
    Canvas& canvas = rig.window->canvas();
    std::optional<Resizer> resizer;
    if (storm) {
        resizer.emplace(rig.server->display());
        if (resizer->failed()) return state.SkipWithError("the resizing client found no window");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the storm under way
    }
    const long before = storm ? resizer->resizes() : 0;
    const SchedTimes first = SchedTimes::now();
    const auto start = std::chrono::steady_clock::now();
    lines(state, canvas);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const SchedTimes last = SchedTimes::now();
    const double queued = last.queued - first.queued, on_cpu = last.on_cpu - first.on_cpu;
    state.counters["queued"] = queued / took.count();
    state.counters["blocked"] = std::max(0.0, took.count() - on_cpu - queued) / took.count();
    if (storm) state.counters["resizes/s"] = static_cast<double>(resizer->resizes() - before) / took.count();
}

// The floor: the same lines on a bare image of the window canvas's size.
void window_line_floor(State& state) {
    WindowRig& rig = WindowRig::get();
    if (!rig.window) return state.SkipWithError(rig.failure.c_str());
    Image image(rig.window->canvas().width(), rig.window->canvas().height());
    int k = 0;
    for (auto _ : state) {
        const int a = k++ % 600;
        benchmark::DoNotOptimize(draw_line(image, a, 0, 600 - a, 600, 15));
    }
}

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

// ======================= Registration =======================

template <class F>
benchmark::internal::Benchmark* add(const std::string& name, F fn) {
    return benchmark::RegisterBenchmark(name.c_str(), fn);
}

void compare(const std::string& figure, const std::string& reference, double target = 0,
             Basis basis = Basis::cpu) {
    comparisons().push_back({figure, reference, target, basis});
}

template <int X, int Y, int C>
void add_step() {
    const std::string name = "step/" + std::to_string(X) + "x" + std::to_string(Y) + "x" + std::to_string(C);
    add(name, step<X, Y, C>);
    add("floor/" + name, step_floor<X, Y, C>);
    compare(name, "floor/" + name, 1.2);
}

template <int X, int Y, int C>
void add_soft_step() {
    const std::string name = "step/" + std::to_string(X) + "x" + std::to_string(Y) + "x" + std::to_string(C);
    add("soft/" + name, soft_step<X, Y, C>);
    compare("soft/" + name, "floor/" + name);
}

void add_soft_distances() {
    add("soft/distances/10x10x2", soft_distances<false>);
    add("soft/distances/10x10x2/named", soft_distances<true>);
    compare("soft/distances/10x10x2/named", "soft/distances/10x10x2");
}

// The software real's +, −, ×, ÷, √ and < against the x87's, per operation.
void add_operations() {
    const auto both = [](const char* name, auto op) {
        add(std::string("real/") + name + "/x87", [op](State& s) { operation_x87(s, op); });
        add(std::string("real/") + name + "/soft", [op](State& s) { operation_soft(s, op); });
        compare(std::string("real/") + name + "/soft", std::string("real/") + name + "/x87");
    };
    both("add", [](auto a, auto b) { return a + b; });
    both("subtract", [](auto a, auto b) { return a - b; });
    both("multiply", [](auto a, auto b) { return a * b; });
    both("divide", [](auto a, auto b) { return a / b; });
    both("sqrt", [](auto, auto b) { return root(b); });
    both("less", [](auto a, auto b) { return a < b ? a : b; });
}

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

template <int X, int Y>
void add_colour(const char* program) {
    const std::string name = std::string("colour/") + program;
    add(name, colour<X, Y>)->Unit(benchmark::kMillisecond);
    add("floor/" + name, colour_floor<X, Y>)->Unit(benchmark::kMillisecond);
    compare(name, "floor/" + name, 1.5);
    add(name + "/bare", colour_bare<X, Y>)->Unit(benchmark::kMillisecond);
    compare(name + "/bare", "floor/" + name);
}

void register_all() {
    add_step<10, 10, 2>();
    add_step<10, 10, 3>();
    add_step<2, 2, 2>();
    add_step<3, 3, 2>();
    add_step<40, 1, 2>();
    add_soft_step<10, 10, 2>();
    add_soft_step<10, 10, 3>();
    add_soft_distances();
    add_operations();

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

    add_colour<2, 2>("tessfour");
    add_colour<3, 3>("tessnine");
    add("chain/points", chain)->Unit(benchmark::kMillisecond);
    add("floor/chain/points", chain_floor)->Unit(benchmark::kMillisecond);
    compare("chain/points", "floor/chain/points");

    add("canvas/line", canvas_line);
    add("floor/canvas/line", raster_line);
    compare("canvas/line", "floor/canvas/line");
    add("canvas/pixel", canvas_pixel);
    add("floor/canvas/pixel", raster_pixel);
    compare("canvas/pixel", "floor/canvas/pixel");

    add("window/line/idle", [](State& s) { window_line(s, false); });
    add("floor/window/line/idle", window_line_floor);
    add("window/line/storm", [](State& s) { window_line(s, true); });
    compare("window/line/idle", "floor/window/line/idle");
    compare("window/line/storm", "window/line/idle", 1.10, Basis::wall);
}

}  // namespace
}  // namespace som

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
    som::register_all();
    som::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (som::floor_mismatch) {
        std::fputs("engine_bench: a floor computes other results than the engine\n", stderr);
        return 1;
    }
    return 0;
}

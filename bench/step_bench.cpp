// The training step and the software real (engine_bench):
//   step/LxLxC          one training step at the floor width (the factor cache warm)
//   soft/step/LxLxC     the floor's step in the software real, against the floor itself
//   soft/distances/…    a step's distances in the software real, each difference taken
//                       once (named) against twice as the formula is written
//   real/OP/soft        sixteen operations of the software real (+, −, ×, ÷, √, <) on
//                       operands like the weights and factors, against the x87's
//                       (real/OP/x87); the counter "op" is one operation's time
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/engine_bench.h"
#include "bench/floors.h"
#include "engine/samplers.h"
#include "engine/training.h"
#include "platform/procedures/procedures.h"
#include "platform/real/real_literal.h"
#include "platform/real/soft_real.h"

namespace som::bench {
namespace {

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

}  // namespace

void add_step_figures() {
    add_step<10, 10, 2>();
    add_step<10, 10, 3>();
    add_step<2, 2, 2>();
    add_step<3, 3, 2>();
    add_step<40, 1, 2>();
    add_soft_step<10, 10, 2>();
    add_soft_step<10, 10, 3>();
    add_soft_distances();
    add_operations();
}

}  // namespace som::bench

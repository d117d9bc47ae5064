// The whole training of each program (its TANUL, from seed 1 and its starting weights),
// and single operations on operands like the training's, in whichever real this tree
// computes with. Built in the x87 tree and in the software real's; bench/compare-reals
// runs the two side by side and prints their ratio.
//
//   training/P            program P's whole training; the counter "steps" is its TANUL's
//   operation/add         a + b, 1024 independent sums of weights and steps
//   operation/add chain   s ← s + a, 1024 in a row, each waiting for the one before
//   operation/multiply    a · b, and operation/divide a / b, 1024 independent
//   operation/sqrt        √ of 1024 squared radii of samples, independent
//   operation/compare     a < b, 1024 independent
// The counter "op" of an operation is one operation's time.
//
// The label of each figure is a digest of the weights the training leaves, or of the
// operations' results, so that the comparison can show both reals did the same work to
// the bit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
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

std::string digest_of_bits(const Real* r, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        const ExtendedBits b = bits_of(r[i]);
        text.append(reinterpret_cast<const char*>(&b.significand), 8);
        text.append(reinterpret_cast<const char*>(&b.sign_exponent), 2);
    }
    return digest(text);
}

void training(benchmark::State& state, const RunnerEntry& entry) {
    prepare_training(entry);
    time_training(state, entry);
    state.SetLabel(digest(entry.weights()));
    state.counters["steps"] = entry.steps;
}

// ---- Single operations ----

constexpr int operands = 1024;

// Weights and samples within ±300 with fractional parts, steps in (0, 1] (a rate times a
// factor), and squared radii of whole-number samples within the disk.
struct Operands {
    Real a[operands], b[operands], radius2[operands];
    Operands() {
        std::mt19937 g(5);
        const auto below = [&](std::uint32_t n) { return static_cast<std::int32_t>(g() % n); };
        for (int i = 0; i < operands; ++i) {  // the draws in a fixed order
            const std::int32_t whole = below(601) - 300, fraction = below(997), step = below(1000) + 1;
            const std::int32_t x = below(425) - 212, y = below(425) - 212;
            a[i] = Real(whole) + Real(fraction) / Real(997);
            b[i] = Real(step) / Real(1000);
            radius2[i] = Real(x * x + y * y + 1);
        }
    }
};

const Operands& operands_of_the_training() {
    static const Operands o;
    return o;
}

template <class Operation>
void operation(benchmark::State& state, Operation op) {
    const Operands& o = operands_of_the_training();
    Real r[operands] = {};
    for (auto _ : state) {
        op(o, r);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.counters["op"] = benchmark::Counter(static_cast<double>(state.iterations()) * operands,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(digest_of_bits(r, operands));
}

void register_operations() {
    const auto add = [](const char* name, void (*op)(const Operands&, Real*)) {
        benchmark::RegisterBenchmark((std::string("operation/") + name).c_str(),
                                     [op](benchmark::State& s) { operation(s, op); });
    };
    add("add", [](const Operands& o, Real* r) {
        for (int i = 0; i < operands; ++i) r[i] = o.a[i] + o.b[i];
    });
    add("add chain", [](const Operands& o, Real* r) {
        Real s = 0;
        for (int i = 0; i < operands; ++i) s = s + o.a[i];
        r[0] = s;
    });
    add("multiply", [](const Operands& o, Real* r) {
        for (int i = 0; i < operands; ++i) r[i] = o.a[i] * o.b[i];
    });
    add("divide", [](const Operands& o, Real* r) {
        for (int i = 0; i < operands; ++i) r[i] = o.a[i] / o.b[i];
    });
    add("sqrt", [](const Operands& o, Real* r) {
        for (int i = 0; i < operands; ++i) r[i] = sqrt(o.radius2[i]);
    });
    add("compare", [](const Operands& o, Real* r) {
        for (int i = 0; i < operands; ++i) r[i] = o.a[i] < o.b[i] ? o.a[i] : o.b[i];
    });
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
    som::register_operations();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

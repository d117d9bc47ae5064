// The whole training of programs timed without a benchmark library, so that it builds with
// Emscripten too: the software real compiled to WebAssembly and run by Node.js, against the
// same code compiled for this processor (bench/compare-web runs both).
//
//   training_time [--runs N] PROGRAM…
//
// One line per program: its name, the least and the median of N trainings' times in
// milliseconds (each from seed 1 and the same starting weights, the starting weights
// untimed, on the steady clock: Node.js offers a program no processor clock; the least is
// the one a busy machine disturbs least), and a digest of the weights they leave.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/training_host.h"
#include "programs/table.h"

namespace som {
namespace {

// FNV-1a of the weights text: equal digests, equal bits.
std::uint64_t digest(const std::string& text) {
    std::uint64_t h = 0xCBF29CE484222325u;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001B3u;
    return h;
}

struct Times {
    double least, median;
};

Times training_ms(const RunnerEntry& entry, int runs) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        start_training(entry);
        const auto start = std::chrono::steady_clock::now();
        entry.train();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        ms.push_back(took.count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

}  // namespace
}  // namespace som

int main(int argc, char** argv) {
    int runs = 5;
    std::vector<std::string_view> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else programs.push_back(arg);
    }
    if (runs < 1 || programs.empty()) {
        std::fprintf(stderr, "usage: training_time [--runs N] PROGRAM...\n");
        return 2;
    }
    for (std::string_view name : programs) {
        const som::RunnerEntry* entry = som::find_program(name);
        if (entry == nullptr) {
            std::fprintf(stderr, "training_time: no program '%.*s'\n", static_cast<int>(name.size()), name.data());
            return 2;
        }
        som::prepare_training(*entry);
        const som::Times ms = som::training_ms(*entry, runs);
        std::printf("%s %.3f %.3f %016llx\n", entry->name, ms.least, ms.median,
                    static_cast<unsigned long long>(som::digest(entry->weights())));
    }
    return 0;
}

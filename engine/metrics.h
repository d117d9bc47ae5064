// Training metrics (somrun --metrics, and the web page's lab): at step 0 (the starting weights), every `every`
// steps (100 unless asked otherwise) and after the last, the rate,
// the width, the quantization error (mean distance from an evaluation point to its
// winner) and the topographic error (share of evaluation points whose two nearest neurons
// are not lattice neighbours), and the folds a teacher sees: the share of the lattice's
// cells turned the other way round and how often its border crosses itself
// (engine/folds.h). The evaluation points come from a generator of their own, so measuring
// changes nothing in the run.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/folds.h"
#include "engine/samplers.h"
#include "engine/winner.h"
#include "platform/procedures/host.h"
#include "platform/procedures/procedures.h"
#include "platform/real/host_float.h"

namespace som {

class TrainingMetrics {
public:
    static constexpr int points = 1000;
    // The evaluation points' own generator: a fixed seed, apart from the program's.
    static constexpr std::uint32_t evaluation_seed = 0x5EED5011u;

    // For a training on inputs from `domain`; the evaluation points come from there too.
    explicit TrainingMetrics(Domain domain, int every = 100);

    // Each step of the training, as the host shows it, and step 0 before them.
    void observe(const StepReport& report);

    // The rows so far, with the last step's row added if it was not a round hundred.
    std::string csv();

    // The two errors of a lattice against `samples` (pure, for tests).
    struct Errors {
        double quantization, topographic;
    };
    static Errors measure(const StepReport& lattice, const std::vector<Sample>& samples);

private:
    void add_row(const StepReport& report);

    Domain domain_;
    int every_;
    std::vector<Sample> samples_;
    std::string csv_;
    StepReport last_{};
    int last_written_ = -1;
};

inline TrainingMetrics::TrainingMetrics(Domain domain, int every)
    : domain_(domain), every_(every), csv_("step,ALFAT,SIGMT,quantization_error,topographic_error,fold_share,border_crossings\n") {}

inline TrainingMetrics::Errors TrainingMetrics::measure(const StepReport& r, const std::vector<Sample>& samples) {
    double distance_sum = 0;
    int broken = 0;
    for (const Sample& s : samples) {
        const auto Y = [&](int I, int J) {
            const int k = cell_offset(I, J, r.XNEUR, r.YNEUR);
            if (r.W3 != nullptr) return squared_distance(r.W1[k], r.W2[k], r.W3[k], s.X1, s.X2, s.X3);
            return squared_distance(r.W1[k], r.W2[k], s.X1, s.X2);
        };
        const TwoNearest nearest = find_two_nearest(r.XNEUR, r.YNEUR, Y);
        const Winner& first = nearest.first;
        distance_sum += nearest_double(bits_of(sqrt(Y(first.GYOZTESI, first.GYOZTESJ))));
        if (nearest.second) {
            const int di = std::abs(first.GYOZTESI - nearest.second->GYOZTESI);
            const int dj = std::abs(first.GYOZTESJ - nearest.second->GYOZTESJ);
            broken += di + dj != 1;
        }
    }
    const double count = static_cast<double>(samples.size());
    return {distance_sum / count, broken / count};
}

inline std::string TrainingMetrics::csv() {
    if (last_.N != 0 && last_.N != last_written_) add_row(last_);
    return csv_;
}

inline void TrainingMetrics::observe(const StepReport& report) {
    last_ = report;  // the weights it points at stay where they are
    if (report.N % every_ == 0) add_row(report);
}

inline void TrainingMetrics::add_row(const StepReport& report) {
    if (samples_.empty()) {
        std::mt19937 g(evaluation_seed);
        auto draw = [&](std::uint32_t n) { return random_below(g, n); };
        for (int i = 0; i < points; ++i) samples_.push_back(draw_sample(domain_, draw));
    }
    const Errors e = measure(report, samples_);
    const Folds f = folds(report);
    char row[200];
    std::snprintf(row, sizeof row, "%d,%.21Lg,%.21Lg,%.6f,%.6f,%.6f,%d\n", report.N,
                  printable_long_double(bits_of(report.ALFAT)), printable_long_double(bits_of(report.SIGMT)),
                  e.quantization, e.topographic, f.fold_share, f.border_crossings);
    csv_ += row;
    last_written_ = report.N;
}

}  // namespace som

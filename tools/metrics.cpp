/*
 * Measures how well a trained map fits its input domain and collects the results as CSV text.
 * observe keeps the latest step report and adds a row at each step that is a multiple of `every`;
 * csv first adds the last report's row if it was not yet written, then returns the text. The first
 * row draws `points` evaluation samples with its own fixed-seed generator, so every row of a run,
 * and every run, is measured on the same points. measure finds each sample's nearest and
 * second-nearest neurons to get both errors.
 */
#include "tools/metrics.h"

#include <cmath>
#include <cstdio>
#include <random>

#include "platform/graph.h"

namespace som {
namespace {

// The evaluation points' own generator: a fixed seed, apart from the program's.
constexpr std::uint32_t evaluation_seed = 0x5EED5011u;

}  // namespace

TrainingMetrics::TrainingMetrics(Domain domain)
    : domain_(domain), csv_("step,ALFAT,SIGMT,quantization_error,topographic_error\n") {}

// Quantization error is the mean Euclidean distance from a sample to its nearest neuron;
// topographic error is the share of samples whose two nearest neurons are not grid neighbours.
// Neuron k sits at row k / YNEUR, column k % YNEUR.
TrainingMetrics::Errors TrainingMetrics::measure(const StepReport& r, const std::vector<Sample>& samples) {
    const int n = r.XNEUR * r.YNEUR;
    double distance_sum = 0;
    int broken = 0;
    for (const Sample& s : samples) {
        Real best = 0, second = 0;
        int first_k = -1, second_k = -1;
        for (int k = 0; k < n; ++k) {
            Real d = (r.W1[k] - s.X1) * (r.W1[k] - s.X1) + (r.W2[k] - s.X2) * (r.W2[k] - s.X2);
            // A null W3 means a two-component map, so the third coordinate takes no part.
            if (r.W3 != nullptr) d = d + (r.W3[k] - s.X3) * (r.W3[k] - s.X3);
            // One pass keeps the two smallest squared distances: a new best pushes the old best
            // down to second. Only a strictly smaller distance replaces, so ties go to the lower
            // index.
            if (first_k < 0 || d < best) {
                second = best, second_k = first_k;
                best = d, first_k = k;
            } else if (second_k < 0 || d < second) {
                second = d, second_k = k;
            }
        }
        distance_sum += static_cast<double>(sqrtl(best));
        if (second_k >= 0) {
            const int di = std::abs(first_k / r.YNEUR - second_k / r.YNEUR);
            const int dj = std::abs(first_k % r.YNEUR - second_k % r.YNEUR);
            // Neighbours differ by one step in row or column; diagonals count as broken. With
            // YNEUR 10, k 12 and 22 give di 1, dj 0 (kept); 12 and 23 give 1 + 1 (broken).
            broken += di + dj != 1;
        }
    }
    const double count = static_cast<double>(samples.size());
    return {distance_sum / count, broken / count};
}

std::string TrainingMetrics::csv() {
    // N 0 means no report yet; last_written_ keeps a final step that already fell on a multiple of
    // every from being written twice.
    if (last_.N != 0 && last_.N != last_written_) add_row(last_);
    return csv_;
}

void TrainingMetrics::observe(const StepReport& report) {
    last_ = report;  // the weights it points at stay where they are
    if (report.N % every == 0) add_row(report);
}

void TrainingMetrics::add_row(const StepReport& report) {
    TrainingMetrics& self = *this;
    // Samples are drawn once, on the first row, and reused by every later row.
    if (self.samples_.empty()) {
        std::mt19937 g(evaluation_seed);
        auto draw = [&](std::uint32_t n) { return random_below(g, n); };
        for (int i = 0; i < points; ++i) {
            switch (domain_) {
                case Domain::disk: self.samples_.push_back(sample_disk(draw)); break;
                case Domain::skewed_disk: self.samples_.push_back(sample_skewed_disk(draw)); break;
                case Domain::ball: self.samples_.push_back(sample_ball(draw)); break;
                case Domain::gauss: self.samples_.push_back(sample_gauss(draw, 130.0L)); break;
            }
        }
    }
    const Errors e = measure(report, self.samples_);
    char row[200];
    // Rate and width keep 21 significant digits; the errors get six decimals.
    std::snprintf(row, sizeof row, "%d,%.21Lg,%.21Lg,%.6f,%.6f\n", report.N, report.ALFAT, report.SIGMT,
                  e.quantization, e.topographic);
    self.csv_ += row;
    self.last_written_ = report.N;
}

}  // namespace som

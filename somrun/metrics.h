// Training metrics for somrun --metrics: at step 0 (the starting weights), every `every`
// steps (100 unless asked otherwise) and after the last, the rate,
// the width, the quantization error (mean distance from an evaluation point to its
// winner) and the topographic error (share of evaluation points whose two nearest neurons
// are not lattice neighbours), and the folds a teacher sees: the share of the lattice's
// cells turned the other way round and how often its border crosses itself
// (engine/folds.h). The evaluation points come from a generator of their own, so measuring
// changes nothing in the run.
#pragma once

#include <string>
#include <vector>

#include "engine/samplers.h"
#include "platform/procedures/host.h"

namespace som {

class TrainingMetrics {
public:
    static constexpr int points = 1000;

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

}  // namespace som

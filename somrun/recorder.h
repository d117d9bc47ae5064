// What a somrun run records, and owns until it ends: the pictures at the pauses, the
// weights, the metrics, the GIF, the frames and the steps shown (engine/step_view.h), all through the run's outputs, which
// appear together at the end or not at all (run_outputs.h). Every failure is one line on
// standard error and status 2.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/procedures/host.h"
#include "platform/raster/canvas.h"
#include "programs/entry.h"
#include "somrun/gif_file.h"
#include "somrun/lattice_view.h"
#include "engine/metrics.h"
#include "engine/viewed_lattice.h"
#include "somrun/run_outputs.h"
#include "somrun/somrun_args.h"

namespace som {

// One line on standard error, the run's files removed, status 2.
[[noreturn]] void fail(const std::string& message);

class Recorder {
public:
    // Every output checked, and the GIF opened, before the run.
    Recorder(const RunnerOptions& options, const RunnerEntry& program);

    // The host's callbacks.
    void pause(const Canvas& canvas, int pause);
    void delay(const Canvas& canvas, std::uint16_t ms);
    bool watches_steps() const {
        return metrics_.has_value() || step_frames_ || (captions_ && any_frames_) || !options_.step_views.empty();
    }
    void training_start(const LatticeView& lattice) {
        if (metrics_ || step_frames_ || shows_step(1)) start_.emplace(lattice);
    }
    void step(const StepReport& report, const Canvas& canvas);

    // The weights, the metrics and the GIF written, and every file put in place.
    void finish(const LatticeView& lattice);

private:
    void add_frame(const Image& image, int centiseconds, const std::string& caption);
    void add_to_gif(const Image& image, int centiseconds, const std::string& caption);
    // The caption of a frame at step N, or none without --caption.
    std::string caption_of(int N, const Real& ALFAT, const Real& SIGMT) const;
    bool shows_step(int N) const;
    void show_step(const StepReport& report, const Canvas& canvas);
    void write_picture(const std::string& path, const Image& image);

    const RunnerOptions& options_;
    RunOutputs outputs_;
    std::optional<TrainingMetrics> metrics_;
    FILE* gif_file_ = nullptr;
    std::optional<GifWriter> gif_;
    bool step_frames_, any_frames_, captions_;
    // The last step's number, rate and width, for the captions of the display passes.
    struct Step {
        int N;
        Real ALFAT, SIGMT;
    };
    std::optional<Step> last_step_;
    int frame_ = 0;
    // The starting weights, copied when the training begins: step 0 of the metrics and of
    // the frames, given with the first step's rate and width.
    std::optional<LatticeCopy> start_;
    // The weights before the next step to be shown, kept from the step before it.
    std::optional<LatticeCopy> before_;
};

}  // namespace som

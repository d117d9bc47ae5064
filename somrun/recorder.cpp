/*
 * Records a somrun run. The constructor registers every output with RunOutputs and opens the GIF
 * before any host callback. pause, delay and step turn canvas snapshots into PNGs and frames, and
 * finish writes the weights and metrics and commits all files together. add_frame feeds both the
 * frames folder and the GIF. A step view needs the weights from before its step, so step copies
 * them one step early. Every failure goes through fail and ends the process.
 */
#include "somrun/recorder.h"

#include <algorithm>
#include <vector>

#include "engine/step_view.h"
#include "engine/weights_text.h"
#include "platform/raster/palette.h"
#include "platform/runtime/process.h"
#include "somrun/caption.h"
#include "somrun/decimal_real.h"
#include "somrun/png_file.h"

namespace som {
namespace {

// A step frame lasts 10 cs, that is 0.1 s.
constexpr int step_frame_centiseconds = 10;   // a frame of --frames-every on screen
constexpr int pause_frame_centiseconds = 300; // a pause held in the GIF

// The reasons already name their file; only the program's prefix is added.
void check(const std::string& error) {
    if (!error.empty()) fail("somrun: " + error);
}

// The names the run writes in its output folder (pause-K.png, step-N.png, weights.txt),
// and in its frames folder (frame-NNNN.png,
// four digits or more), which holds this run's frames only.
bool own_file(std::string_view name) {
    // A non-empty run of ASCII digits only, so neither "step-.png" nor "step-1a.png" counts as the
    // run's file.
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (name == "weights.txt") return true;
    // For "pause-12.png", the prefix is 6 characters and ".png" is 4, which leaves "12" to check.
    for (std::string_view prefix : {"pause-", "step-"})
        if (name.starts_with(prefix) && name.ends_with(".png") &&
            digits(name.substr(prefix.size(), name.size() - prefix.size() - 4)))
            return true;
    return false;
}

bool frame_file(std::string_view name) {
    // 14 is "frame-" (6) plus four digits plus ".png" (4), so "frame-007.png" is refused. For
    // "frame-0012.png", substr(6, 4) gives "0012".
    if (!name.starts_with("frame-") || !name.ends_with(".png") || name.size() < 14) return false;
    return name.substr(6, name.size() - 10).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// This never returns: end_process(2) ends the run, and the staged outputs are left to the end hook
// that RunOutputs registers.
void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    end_process(2);
}

Recorder::Recorder(const RunnerOptions& options, const RunnerEntry& program)
    : options_(options),
      step_frames_(options.frames_every != 0),
      any_frames_(!options.frames.empty() || !options.gif.empty()),
      captions_(options.caption) {
    std::vector<OutputDirectory> folders{{options.out, {own_file, false}}};
    // The frames folder's family is the one flagged true; at commit, that family's earlier files
    // not written again are moved out.
    if (!options.frames.empty()) folders.push_back({options.frames, {frame_file, true}});
    // Every output is checked before anything is written, so a clash or unwritable path stops the
    // run before it starts.
    check(outputs_.add_directories(folders));
    if (!options.metrics.empty()) check(outputs_.add_file(options.metrics));
    if (!options.gif.empty()) check(outputs_.add_file(options.gif));

    if (!options.metrics.empty()) metrics_.emplace(program.domain, options.metrics_every);
    if (!options.gif.empty()) {
        std::string error;
        gif_file_ = outputs_.open(options.gif, error);
        if (gif_file_ == nullptr) fail("somrun: " + error);
        // With captions on, the GIF's screen is taller by the caption strip, because add_to_gif
        // adds the strip to each frame.
        const int height = options.height + (captions_ ? caption_height(options.width) : 0);
        gif_.emplace(gif_file_, options.width, height, canvas_palette());
    }
}

void Recorder::write_picture(const std::string& path, const Image& image) {
    std::string error;
    FILE* file = outputs_.open(path, error);
    if (file == nullptr) fail("somrun: " + error);
    const std::string why = write_png(file, image, canvas_palette());
    // The stream is closed before fail because fail does not return.
    if (!why.empty()) {
        std::fclose(file);
        fail("somrun: " + cannot_write(path, why));
    }
    check(RunOutputs::close(file, path));
}

std::string Recorder::caption_of(int N, const Real& ALFAT, const Real& SIGMT) const {
    return captions_ ? training_caption(N, ALFAT, SIGMT) : "";
}

void Recorder::add_to_gif(const Image& image, int centiseconds, const std::string& caption) {
    // Captions are added here and for the frames folder only; the pause pictures in the out folder
    // stay uncaptioned.
    const std::string why = gif_->add(captions_ ? with_caption(image, caption) : image, centiseconds);
    if (!why.empty()) fail("somrun: " + cannot_write(options_.gif, why));
}

void Recorder::add_frame(const Image& image, int centiseconds, const std::string& caption) {
    if (!options_.frames.empty()) {
        char name[32];
        // Frames are numbered from 1 (frame-0001.png); %04d grows past 9999, as frame_file's "four
        // digits or more" allows.
        std::snprintf(name, sizeof name, "/frame-%04d.png", ++frame_);
        write_picture(options_.frames + name, captions_ ? with_caption(image, caption) : image);
    }
    // The GIF gets the uncaptioned image because add_to_gif captions it itself.
    if (gif_) add_to_gif(image, centiseconds, caption);
}

// The pause's own picture, exactly; in the GIF under the caption's strip, if any.
void Recorder::pause(const Canvas& canvas, int pause) {
    const Image image = canvas.snapshot();
    write_picture(options_.out + "/pause-" + std::to_string(pause) + ".png", image);
    if (gif_) add_to_gif(image, pause_frame_centiseconds, pause_caption(pause));
}

void Recorder::delay(const Canvas& canvas, std::uint16_t ms) {
    // A display pass becomes a frame only when some frame output exists and --frames-every is not
    // already taking frames from the steps.
    if (!any_frames_ || step_frames_) return;
    // A pass before any step (none of the programs has one) under an empty strip.
    add_frame(canvas.snapshot(), (ms + 5) / 10,
              last_step_ ? caption_of(last_step_->N, last_step_->ALFAT, last_step_->SIGMT) : "");
}

void Recorder::step(const StepReport& report, const Canvas& canvas) {
    // start_ holds the weights copied at training_start. The first step turns them into step 0,
    // using this step's rate and width, and then drops them.
    if (start_) {
        const StepReport zero = start_->report(0, report.ALFAT, report.SIGMT);
        if (metrics_) metrics_->observe(zero);
        if (step_frames_)
            add_frame(with_lattice(canvas.snapshot(), zero), step_frame_centiseconds,
                      caption_of(0, report.ALFAT, report.SIGMT));
        // When step 1 is shown, the weights before it are the starting ones.
        if (shows_step(1)) before_.emplace(start_->view());
        start_.reset();
    }
    if (metrics_) metrics_->observe(report);
    if (captions_) last_step_ = Step{report.N, report.ALFAT, report.SIGMT};
    // With --frames-every 50, frames come at steps 50, 100 and so on.
    if (step_frames_ && report.N % options_.frames_every == 0)
        add_frame(with_lattice(canvas.snapshot(), report), step_frame_centiseconds,
                  caption_of(report.N, report.ALFAT, report.SIGMT));
    if (before_ && shows_step(report.N)) show_step(report, canvas);
    // Coming after show_step, this replaces the copy just used with the weights after step N,
    // which are "before" step N+1.
    if (shows_step(report.N + 1)) before_.emplace(report);
}

bool Recorder::shows_step(int N) const {
    // binary_search needs step_views sorted in ascending order.
    return std::binary_search(options_.step_views.begin(), options_.step_views.end(), N);
}

// DIR/step-N.png: the canvas as the step left it, the step drawn over a copy.
void Recorder::show_step(const StepReport& report, const Canvas& canvas) {
    const LatticeView& before = before_->view();
    write_picture(options_.out + "/step-" + std::to_string(report.N) + ".png",
                  with_step(canvas.snapshot(), before, step_shown(before, report)));
    // The copy is held only from the step before a shown step until that step is drawn.
    before_.reset();
}

void Recorder::finish(const LatticeView& lattice) {
    const std::string weights = options_.weights_format == WeightsFormat::decimal
                                    ? weights_text(lattice, decimal_text)
                                    : weights_text(lattice);
    check(write_text(outputs_, options_.out + "/weights.txt", weights));
    if (metrics_) check(write_text(outputs_, options_.metrics, metrics_->csv()));
    // The GIF is finished and closed before the commit, which syncs and renames every staged
    // output.
    if (gif_) {
        const std::string why = gif_->finish();
        if (!why.empty()) fail("somrun: " + cannot_write(options_.gif, why));
        check(RunOutputs::close(gif_file_, options_.gif));
    }
    // The commit comes last, so the outputs appear together or not at all.
    check(outputs_.commit());
}

}  // namespace som

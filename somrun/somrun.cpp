// somrun: runs one program's run sequence without a window or a terminal, writing a
// picture at every pause and the trained weights at the end, and on request the training
// metrics, the frames of the training as pictures, and an animated GIF of it.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts/memory_host.h"
#include "platform/procedures/procedures.h"
#include "platform/raster/palette.h"
#include "platform/runtime/process.h"
#include "platform/runtime/runtime_error.h"
#include "programs/table.h"
#include "somrun/decimal_real.h"
#include "somrun/gif_file.h"
#include "somrun/lattice_view.h"
#include "somrun/metrics.h"
#include "somrun/png_file.h"
#include "somrun/run_outputs.h"
#include "somrun/somrun_args.h"

namespace {

constexpr int step_frame_centiseconds = 10;   // a frame of --frames-every on screen
constexpr int pause_frame_centiseconds = 300; // a pause held in the GIF

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    som::end_process(2);
}

void check(const std::string& error) {
    if (!error.empty()) fail("somrun: " + error);
}

void write_picture(som::RunOutputs& outputs, const std::string& path, const som::Image& image) {
    std::string error;
    FILE* file = outputs.open(path, error);
    if (file == nullptr) fail("somrun: " + error);
    const std::string why = som::write_png(file, image, som::canvas_palette());
    if (!why.empty()) {
        std::fclose(file);
        fail("somrun: " + som::cannot_write(path, why));
    }
    check(som::RunOutputs::close(file, path));
}

// Whatever escapes the run (memory running out, above all): one line, and the run's
// files removed on the way out as after any failure. Nothing allocated on the way: the
// memory may be gone.
[[noreturn]] void on_uncaught_exception() {
    const char* what = "an unexpected failure";
    if (const std::exception_ptr escaped = std::current_exception()) {
        try {
            std::rethrow_exception(escaped);
        } catch (const std::bad_alloc&) {
            what = "out of memory";
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    }
    std::fputs("somrun: ", stderr);
    std::fputs(what, stderr);
    std::fputs("\n", stderr);
    som::end_process(2);
}

// The names the run writes in its output folder, and in its frames folder (frame-NNNN.png,
// four digits or more), which holds this run's frames only.
bool own_file(std::string_view name) {
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (name == "weights.txt") return true;
    return name.starts_with("pause-") && name.ends_with(".png") && digits(name.substr(6, name.size() - 10));
}

bool frame_file(std::string_view name) {
    if (!name.starts_with("frame-") || !name.ends_with(".png") || name.size() < 14) return false;
    return name.substr(6, name.size() - 10).find_first_not_of("0123456789") == std::string_view::npos;
}

void print_usage() {
    const std::string usage = som::runner_usage();
    if (std::fputs(usage.c_str(), stdout) == EOF || std::fflush(stdout) != 0)
        fail(std::string("somrun: cannot write the usage: ") + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    std::set_terminate(on_uncaught_exception);
    const som::ParsedArgs parsed = som::parse_runner_args(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) fail(parsed.error);
    for (const std::string& warning : parsed.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
    const som::RunnerOptions& options = *parsed.options;
    if (options.help) {
        print_usage();
        return 0;
    }
    // A file-size limit is a write that fails ("File too large"), said in one line.
    som::file_size_limit_fails_writes();

    const som::RunnerEntry* const found = som::find_program(options.program);
    if (found == nullptr) fail("somrun: " + options.program + " is not built into this somrun");
    const som::RunnerEntry& program = *found;
    if (!options.frames.empty() && !program.animated && options.frames_every == 0)
        fail("somrun: " + options.program + " shows no display passes: give --frames-every N for its frames");
    if (options.keys_after_given && !program.polls_keys)
        std::fprintf(stderr, "somrun: warning: --keys-after changes nothing for %s, which polls no key\n",
                     options.program.c_str());

    // Every output checked before the run, none seen before its end.
    som::RunOutputs outputs;
    std::vector<som::OutputDirectory> folders{{options.out, {own_file, false}}};
    if (!options.frames.empty()) folders.push_back({options.frames, {frame_file, true}});
    check(outputs.add_directories(folders));
    if (!options.metrics.empty()) check(outputs.add_file(options.metrics));
    if (!options.gif.empty()) check(outputs.add_file(options.gif));

    std::optional<som::TrainingMetrics> metrics;
    if (!options.metrics.empty()) metrics.emplace(program.domain, options.metrics_every);
    FILE* gif_file = nullptr;
    std::optional<som::GifWriter> gif;
    if (!options.gif.empty()) {
        std::string error;
        gif_file = outputs.open(options.gif, error);
        if (gif_file == nullptr) fail("somrun: " + error);
        gif.emplace(gif_file, options.width, options.height, som::canvas_palette());
    }
    const bool step_frames = options.frames_every != 0;
    const bool any_frames = !options.frames.empty() || gif.has_value();

    int frame = 0;
    const auto add_frame = [&](const som::Image& image, int centiseconds) {
        if (!options.frames.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%04d.png", ++frame);
            write_picture(outputs, options.frames + name, image);
        }
        if (gif) {
            const std::string why = gif->add(image, centiseconds);
            if (!why.empty()) fail("somrun: " + som::cannot_write(options.gif, why));
        }
    };

    // The starting weights, copied when the training begins: step 0 of the metrics and
    // of the frames, given with the first step's rate and width.
    std::optional<som::LatticeCopy> start;
    som::MemoryHost* running = nullptr;
    const auto on_step = [&](const som::StepReport& report) {
        if (start) {
            const som::StepReport zero = start->report(0, report.ALFAT, report.SIGMT);
            if (metrics) metrics->observe(zero);
            if (step_frames) add_frame(som::with_lattice(running->canvas()->snapshot(), zero), step_frame_centiseconds);
            start.reset();
        }
        if (metrics) metrics->observe(report);
        if (step_frames && report.N % options.frames_every == 0)
            add_frame(som::with_lattice(running->canvas()->snapshot(), report), step_frame_centiseconds);
    };

    som::MemoryHost host({
        .width = options.width,
        .height = options.height,
        .seed = options.seed,
        .keys_after = options.keys_after,
        .on_pause =
            [&](const som::Canvas& canvas, int pause) {
                const som::Image image = canvas.snapshot();
                write_picture(outputs, options.out + "/pause-" + std::to_string(pause) + ".png", image);
                if (gif) {
                    const std::string why = gif->add(image, pause_frame_centiseconds);
                    if (!why.empty()) fail("somrun: " + som::cannot_write(options.gif, why));
                }
            },
        .on_delay =
            [&](const som::Canvas& canvas, std::uint16_t ms) {
                if (any_frames && !step_frames) add_frame(canvas.snapshot(), (ms + 5) / 10);
            },
        .on_step = metrics || step_frames ? std::function<void(const som::StepReport&)>(on_step) : nullptr,
        .on_training_start =
            [&] {
                if (metrics || step_frames) {
                    start = som::lattice_from_text(program.weights());
                    if (!start) fail("somrun: the starting weights could not be read");
                }
            },
    });
    running = &host;
    som::install_host(host);
    som::trap_float_faults();

    program.run();

    std::string weights = program.weights();
    if (options.weights_format == som::WeightsFormat::decimal) {
        const auto decimal = som::weights_in_decimal(weights);
        if (!decimal) fail("somrun: the weights could not be written in decimal");
        weights = *decimal;
    }
    check(som::write_text(outputs, options.out + "/weights.txt", weights));
    if (metrics) check(som::write_text(outputs, options.metrics, metrics->csv()));
    if (gif) {
        const std::string why = gif->finish();
        if (!why.empty()) fail("somrun: " + som::cannot_write(options.gif, why));
        check(som::RunOutputs::close(gif_file, options.gif));
    }
    check(outputs.commit());
    som::end_process(0);
}

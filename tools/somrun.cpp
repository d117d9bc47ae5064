// somrun: runs one program's run sequence without a window or a terminal, writing a
// picture at every pause and the trained weights at the end.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/graph.h"
#include "platform/memory_host.h"
#include "platform/palette.h"
#include "platform/process.h"
#include "platform/runtime_error.h"
#include "tools/atomic_file.h"
#include "tools/metrics.h"
#include "tools/png_file.h"
#include "tools/runner_registry.h"
#include "tools/somrun_args.h"

namespace {

// Prints the message and ends the process with status 2, for bad arguments and for file errors
// alike.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    som::end_process(2);
}

// DIR must exist (or be made) and take new files.
void check_out_dir(const std::string& dir) {
    // EEXIST is accepted: an existing path is used, and the stat below checks it is a directory.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        fail("somrun: cannot make " + dir + ": " + std::strerror(errno));
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        fail("somrun: " + dir + " is not a directory");
    // Creating and removing a unique file shows the directory takes new files before any training
    // time is spent.
    std::string probe = dir + "/.somrun-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) fail("somrun: cannot write in " + dir + ": " + std::strerror(errno));
    close(fd);
    unlink(probe.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // argv + 1 skips the program's own name.
    const som::ParsedArgs parsed = som::parse_runner_args(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) fail(parsed.error);
    const som::RunnerOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(som::runner_usage().c_str(), stdout);
        return 0;
    }
    const som::RunnerEntry* const found = som::find_program(options.program);
    // Parsing already checked the name against program_names; this catches a listed program that
    // this build's registry lacks.
    if (found == nullptr) fail("somrun: " + options.program + " is not built into this somrun");
    const som::RunnerEntry& program = *found;
    check_out_dir(options.out);
    if (!options.frames.empty()) check_out_dir(options.frames);
    // Made only with --metrics; the program's domain chooses where the evaluation samples come
    // from.
    std::optional<som::TrainingMetrics> metrics;
    if (!options.metrics.empty()) metrics.emplace(program.domain);
    int frame = 0;

    som::MemoryHost host({
        .width = options.width,
        .height = options.height,
        .seed = options.seed,
        .keys_after = options.keys_after,
        .on_pause =
            [&](const som::Canvas& canvas, int pause) {
                // Each pause K writes DIR/pause-K.png; a failed write ends the run at once with
                // status 2.
                const std::string path = options.out + "/pause-" + std::to_string(pause) + ".png";
                const std::string error = som::write_png(path, canvas.snapshot(), som::canvas_palette());
                if (!error.empty()) fail("somrun: " + error);
            },
        .on_delay =
            [&](const som::Canvas& canvas, std::uint16_t) {
                // Without --frames, display passes write nothing and frame stays 0.
                if (options.frames.empty()) return;
                char name[32];
                // Frames count from 1 with at least four digits, e.g. frame-0001.png; frame 10000
                // simply prints five.
                std::snprintf(name, sizeof name, "/frame-%04d.png", ++frame);
                const std::string error = som::write_png(options.frames + name, canvas.snapshot(), som::canvas_palette());
                if (!error.empty()) fail("somrun: " + error);
            },
        .on_step = metrics ? std::function([&](const som::StepReport& report) { metrics->observe(report); })
                           : nullptr,
    });
    // Installed before the run, so every drawing, pause and step of the program reaches this host.
    som::install_host(host);
    som::trap_float_faults();

    program.run();

    // Weights are written after the run ends; the CSV is written only if the weights succeeded,
    // and the first error is reported.
    std::string error = som::write_text_file(options.out + "/weights.txt", program.weights());
    if (error.empty() && metrics) error = som::write_text_file(options.metrics, metrics->csv());
    if (!error.empty()) fail("somrun: " + error);
    som::end_process(0);
}

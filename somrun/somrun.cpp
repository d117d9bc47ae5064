// somrun: runs one program's run sequence without a window or a terminal, writing a
// picture at every pause and the trained weights at the end, and on request the training
// metrics, the frames of the training as pictures, an animated GIF of it, and single
// steps drawn as the step view shows them; the program's constants as given (--set) or
// its own.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "platform/hosts/memory_host.h"
#include "platform/procedures/procedures.h"
#include "platform/runtime/process.h"
#include "platform/runtime/runtime_error.h"
#include "programs/table.h"
#include "somrun/recorder.h"
#include "somrun/somrun_args.h"

namespace {

using som::fail;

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

void print_usage() {
    const std::string usage = som::runner_usage();
    if (std::fputs(usage.c_str(), stdout) == EOF || std::fflush(stdout) != 0)
        fail(std::string("somrun: cannot write the usage: ") + std::strerror(errno));
}

// The program's own constants with the run's --set applied in order, checked.
som::Constants constants_of(const som::RunnerOptions& options, const som::RunnerEntry& program) {
    som::Constants c = program.constants();
    for (const std::string& set : options.sets) {
        const std::string why = som::set_constant(c, set, program.colouring);
        if (!why.empty()) fail("somrun: " + som::printable(why));
    }
    const std::string why = som::check_constants(c, program.colouring, program.name);
    if (!why.empty()) fail("somrun: " + som::printable(why));
    return c;
}

// Every step to be drawn is one the run takes.
void check_step_views(const som::RunnerOptions& options, const som::Constants& constants) {
    if (!options.step_views.empty() && options.step_views.back() > constants.STEPS)
        fail("somrun: --step-view " + std::to_string(options.step_views.back()) + " is past the last of " +
             options.program + "'s " + std::to_string(constants.STEPS) + " training steps");
}

const som::RunnerEntry& program_for(const som::RunnerOptions& options) {
    const som::RunnerEntry* const program = som::find_program(options.program);
    if (program == nullptr) fail("somrun: " + options.program + " is not built into this somrun");
    if (!options.frames.empty() && !program->animated && options.frames_every == 0)
        fail("somrun: " + options.program + " shows no display passes: give --frames-every N for its frames");
    if (options.keys_after_given && !program->polls_keys)
        std::fprintf(stderr, "somrun: warning: --keys-after changes nothing for %s, which polls no key\n",
                     options.program.c_str());
    return *program;
}

// Said once the outputs are known to be writable, so that a refusal stays one line.
void warn_of_a_gif_of_pauses_only(const som::RunnerOptions& options, const som::RunnerEntry& program) {
    if (!options.gif.empty() && !program.animated && options.frames_every == 0)
        std::fprintf(stderr,
                     "somrun: warning: %s shows no display passes: the GIF holds only its pauses "
                     "(give --frames-every N for the training)\n",
                     options.program.c_str());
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
    const som::RunnerEntry& program = program_for(options);
    const som::Constants constants = constants_of(options, program);
    check_step_views(options, constants);
    program.use_constants(constants);

    som::Recorder recorder(options, program);  // every output checked before the run
    warn_of_a_gif_of_pauses_only(options, program);
    som::MemoryHost* running = nullptr;
    som::MemoryHost host({
        .width = options.width,
        .height = options.height,
        .seed = options.seed,
        .keys_after = options.keys_after,
        .on_pause = [&](const som::Canvas& canvas, int pause) { recorder.pause(canvas, pause); },
        .on_delay = [&](const som::Canvas& canvas, std::uint16_t ms) { recorder.delay(canvas, ms); },
        .on_step = recorder.watches_steps()
                       ? std::function<void(const som::StepReport&)>(
                             [&](const som::StepReport& report) { recorder.step(report, *running->canvas()); })
                       : nullptr,
        .on_training_start = [&] { if (recorder.watches_steps()) recorder.training_start(program.lattice()); },
    });
    running = &host;
    som::install_host(host);
    som::trap_float_faults();
    program.run();
    recorder.finish(program.lattice());
    som::end_process(0);
}

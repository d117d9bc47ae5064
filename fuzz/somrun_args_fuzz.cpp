// Any command line through som::parse_runner_args. An input is the arguments, each ended
// by a NUL byte (the last one need not be), as a process receives them.
//
// Checked: the parse gives either options or a message, never both; the message, and each
// warning, is one printable line starting "somrun: " (no control, no character that
// reorders text); options are in range, name a program of the list, and read back the
// same from the command line that states them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf8.h"
#include "programs/list.h"
#include "somrun/somrun_args.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "somrun_args_fuzz: %s\n", what);
    std::abort();
}

void require(bool ok, const char* what) {
    if (!ok) fail(what);
}

bool same(const som::RunnerOptions& a, const som::RunnerOptions& b) {
    return a.program == b.program && a.seed == b.seed && a.width == b.width &&
           a.height == b.height && a.keys_after == b.keys_after && a.out == b.out &&
           a.metrics == b.metrics && a.metrics_every == b.metrics_every && a.frames == b.frames &&
           a.frames_every == b.frames_every && a.gif == b.gif && a.caption == b.caption &&
           a.weights_format == b.weights_format && a.step_views == b.step_views && a.help == b.help;
}

// The command line that states `o` in full.
std::vector<std::string> stated(const som::RunnerOptions& o) {
    std::vector<std::string> args{o.program};
    if (o.seed) args.insert(args.end(), {"--seed", std::to_string(*o.seed)});
    args.insert(args.end(), {"--size", std::to_string(o.width) + "x" + std::to_string(o.height)});
    args.insert(args.end(), {"--keys-after", std::to_string(o.keys_after)});
    args.insert(args.end(), {"--out", o.out});
    if (!o.metrics.empty()) args.insert(args.end(), {"--metrics", o.metrics});
    if (!o.frames.empty()) args.insert(args.end(), {"--frames", o.frames});
    args.push_back("--metrics-every=" + std::to_string(o.metrics_every));
    if (o.frames_every != 0) args.insert(args.end(), {"--frames-every", std::to_string(o.frames_every)});
    if (!o.gif.empty()) args.push_back("--gif=" + o.gif);
    if (o.caption) args.push_back("--caption");
    if (!o.step_views.empty()) {
        std::string steps;
        for (int N : o.step_views) steps += (steps.empty() ? "" : ",") + std::to_string(N);
        args.push_back("--step-view=" + steps);
    }
    args.push_back(o.weights_format == som::WeightsFormat::hex ? "--weights-format=hex" : "--weights-format=decimal");
    return args;
}

void check_message(const std::string& error) {
    require(error.starts_with("somrun: ") && error.size() > 8, "a message that does not start \"somrun: \"");
    // One line on a terminal: no newline, and no other control either (a carriage return
    // or an escape sequence would rewrite what is shown, a bidirectional control turn it
    // around); valid UTF-8 throughout.
    for (std::size_t at = 0; at < error.size();) {
        const som::utf8::Character c = som::utf8::first_character(std::string_view(error).substr(at));
        require(c.length != 0, "a message that is not UTF-8");
        require(!som::utf8::is_control(c.code), "a message that is not one printable line");
        at += c.length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t end = std::min(input.find('\0', at), input.size());
        args.emplace_back(input.substr(at, end - at));
        at = end + 1;
    }

    const som::ParsedArgs parsed = som::parse_runner_args(args);
    if (!parsed.options) {
        check_message(parsed.error);
        return 0;
    }
    require(parsed.error.empty(), "both options and a message");
    for (const std::string& warning : parsed.warnings) check_message(warning);
    const som::RunnerOptions& o = *parsed.options;
    if (o.help) {
        require(std::find(args.begin(), args.end(), "--help") != args.end() ||
                    std::find(args.begin(), args.end(), "-h") != args.end(),
                "help without --help or -h");
        return 0;
    }

    require(std::find(std::begin(som::program_names), std::end(som::program_names), o.program) !=
                std::end(som::program_names),
            "a program that is not in the list");
    require(o.width >= 1 && o.width <= som::max_canvas_side, "a width out of range");
    require(o.height >= 1 && o.height <= som::max_canvas_side, "a height out of range");
    require(o.keys_after >= 1 && o.keys_after <= som::max_keys_after, "--keys-after out of range");
    require(o.metrics_every >= 1 && o.metrics_every <= som::max_every, "--metrics-every out of range");
    require(o.frames_every >= 0 && o.frames_every <= som::max_every, "--frames-every out of range");
    require(!o.out.empty(), "an empty output directory");
    require(std::is_sorted(o.step_views.begin(), o.step_views.end()) &&
                std::adjacent_find(o.step_views.begin(), o.step_views.end()) == o.step_views.end(),
            "steps to show not ascending, or one twice");
    for (int N : o.step_views) require(N >= 1 && N <= som::max_every, "a step to show out of range");

    const som::ParsedArgs again = som::parse_runner_args(stated(o));
    require(again.options && same(*again.options, o), "options that do not read back the same");
    return 0;
}

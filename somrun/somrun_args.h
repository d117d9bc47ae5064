// The headless runner's command line:
//
//     somrun PROGRAM [--seed N] [--size WxH] [--keys-after N] [--out DIR]
//                    [--metrics FILE] [--metrics-every N] [--frames DIR] [--frames-every N]
//                    [--gif FILE] [--caption] [--weights-format hex|decimal] [--portable-math]
//                    [--set NAME=VALUE]... [--step-view N[,N]...]
//
// Every option with a value takes it as the next argument or after '=' (--seed=3); an
// option given twice takes its last value. Parsing is pure: it either gives the options,
// with one-line warnings for options that change nothing, or a one-line message (status 2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace som {

enum class WeightsFormat { hex, decimal };

struct RunnerOptions {
    std::string program;
    std::optional<std::uint32_t> seed;  // none: the clock seeds, as in the programs
    int width = 601;                    // the domain's size: the disk and the ball fit exactly
    int height = 601;
    std::uint64_t keys_after = 100000;
    bool keys_after_given = false;      // for a warning where no key is polled
    std::string out = ".";
    std::string metrics;     // CSV of the training metrics; empty for none
    int metrics_every = 100; // a metrics row every this many steps
    bool metrics_every_given = false;
    std::string frames;      // directory for the frames as PNG files; empty for none
    int frames_every = 0;    // a frame every this many steps; 0: at the display passes
    std::string gif;         // the frames as an animated GIF; empty for none
    bool caption = false;    // the step, rate and width in a strip under each frame
    WeightsFormat weights_format = WeightsFormat::hex;
    std::vector<std::string> sets;  // NAME=VALUE, in order: the program's constants (engine/constants.h)
    std::vector<int> step_views;    // the steps drawn as DIR/step-N.png, ascending, each once
    bool help = false;
};

struct ParsedArgs {
    std::optional<RunnerOptions> options;
    std::string error;                  // set when options is empty
    std::vector<std::string> warnings;  // "somrun: warning: …", one line each
};

inline constexpr int max_canvas_side = 4096;
// Longer than any chainanim painting worth watching (about three minutes at this many),
// short enough that a mistyped number still ends.
inline constexpr std::uint64_t max_keys_after = 1000000000;
inline constexpr int max_every = 1000000;

// The --help text; its list of programs is programs/list.h.
std::string runner_usage();

ParsedArgs parse_runner_args(const std::vector<std::string>& args);

// `text` made safe to show on one line of a terminal: control characters (C0, DEL, C1,
// the line separators and the bidirectional controls: platform/text/utf8.h) and bytes
// that are not valid UTF-8 are written as \n, \r, \t or \xHH a byte; valid UTF-8 letters
// stay as they are.
std::string printable(std::string_view text);

}  // namespace som

/*
 * Turns somrun's command line into RunnerOptions, or into a one-line failure, and also writes the
 * usage text and makes any text printable for messages. parse_runner_args walks the arguments
 * once. An argument that starts with '-' and is longer than one character is a flag or an option;
 * an option's value follows '=' (only in the "--" form) or is the next argument. Any other
 * argument must be one of program_names, and only one is allowed. Numbers go through parse_number,
 * and every refusal goes through failure. Warnings about options that change nothing are collected
 * at the end for the caller to print.
 */
#include "somrun/somrun_args.h"

#include <algorithm>
#include <charconv>

#include "platform/text/utf8.h"
#include "programs/list.h"

namespace som {

namespace {

// The usage text's width; the program names wrap to stay within it.
constexpr std::size_t usage_width = 86;

// A whole decimal number, nothing else around it.
template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    // Requiring a leading digit refuses a sign or a space, which from_chars would accept as '-'
    // for a signed T: "-3" gives nothing rather than -3.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value out of T's range and trailing text are both refused: "4294967296" for std::uint32_t
    // fails with an error, and "12a" stops at 'a'.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Whole numbers from 1 to max_every, commas between: ascending, each once.
std::optional<std::vector<int>> parse_steps(std::string_view text) {
    std::vector<int> steps;
    for (;;) {
        // With no comma, find gives npos, and min turns it into the text's size, so the last piece
        // runs to the end.
        const std::size_t comma = std::min(text.find(','), text.size());
        const auto n = parse_number<int>(text.substr(0, comma));
        // An empty piece, as in "3,,5" or a trailing comma, fails here because parse_number
        // refuses empty text.
        if (!n || *n < 1 || *n > max_every) return std::nullopt;
        steps.push_back(*n);
        if (comma == text.size()) break;
        text.remove_prefix(comma + 1);
    }
    // The input may be in any order and may repeat: "5,3,5" becomes 3,5. check_step_views in
    // somrun.cpp relies on back() being the largest.
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    return steps;
}

// Writes the byte as \x and two uppercase hex digits, high nibble first: 0xA0 gives "\xA0".
void append_hex(std::string& line, unsigned char byte) {
    line += "\\x";
    line += "0123456789ABCDEF"[byte >> 4];
    line += "0123456789ABCDEF"[byte & 0xF];
}

// The message goes through printable, so an argument quoted in it with a newline or a stray byte
// still prints as one line.
ParsedArgs failure(const std::string& message) { return {std::nullopt, "somrun: " + printable(message), {}}; }

// The options that take a value, and the flags.
constexpr std::string_view valued[] = {"--seed",   "--size",          "--keys-after", "--out",
                                       "--metrics", "--metrics-every", "--frames",     "--frames-every",
                                       "--gif",    "--weights-format", "--set",        "--step-view"};
// "-h" is the only short form; any other single-dash argument longer than one character is
// reported as an unknown option.
constexpr std::string_view flags[] = {"--help", "-h", "--portable-math", "--caption"};

template <std::size_t n>
bool one_of(std::string_view name, const std::string_view (&names)[n]) {
    for (std::string_view known : names)
        if (name == known) return true;
    return false;
}

}  // namespace

// Newline, carriage return and tab become \n, \r and \t. A whole UTF-8 character that is not a
// control is copied as it is, and anything else is written byte by byte in hex.
std::string printable(std::string_view text) {
    std::string line;
    for (std::size_t i = 0; i < text.size();) {
        const char byte = text[i];
        if (byte == '\n' || byte == '\r' || byte == '\t') {
            line += byte == '\n' ? "\\n" : byte == '\r' ? "\\r" : "\\t";
            ++i;
            continue;
        }
        const utf8::Character c = utf8::first_character(text.substr(i));
        // A length of 0 means no valid UTF-8 starts at i; the loop below then escapes at least one
        // byte, so i always moves on. A lone 0xFF becomes "\xFF", and reading goes on with the
        // next byte.
        if (c.length != 0 && !utf8::is_control(c.code)) {
            line += text.substr(i, c.length);
            i += c.length;
            continue;
        }
        // A control, a character that turns the text around, or no UTF-8: each byte.
        for (std::size_t end = i + std::max<std::size_t>(c.length, 1); i < end; ++i)
            append_hex(line, static_cast<unsigned char>(text[i]));
    }
    return line;
}

std::string runner_usage() {
    std::string text =
        "usage: somrun PROGRAM [--seed N] [--size WxH] [--keys-after N] [--out DIR]\n"
        "                      [--metrics FILE] [--metrics-every N] [--frames DIR]\n"
        "                      [--frames-every N] [--gif FILE] [--caption]\n"
        "                      [--weights-format hex|decimal] [--portable-math]\n"
        "                      [--set NAME=VALUE]... [--step-view N[,N]...]\n"
        "Runs PROGRAM's run sequence on an in-memory canvas; each pause writes DIR/pause-K.png,\n"
        "the end writes DIR/weights.txt. A run's files appear together when it ends, or not\n"
        "at all.\n";
    const std::string indent = "                      ";
    // The label is padded to the indent's 22 characters, so names on every line start in the same
    // column.
    std::string line = "  PROGRAM             ";
    for (std::string_view name : program_names) {
        // A line wraps only once it already holds a name and the space plus the next name would
        // pass 86 characters. At 80 characters, a 6-letter name makes 87 and starts a new line. A
        // first name longer than the width is still placed.
        if (line.size() > indent.size() && line.size() + 1 + name.size() > usage_width) {
            text += line + "\n";
            line = indent;
        }
        // A space goes only between names, never straight after the label or the indent.
        if (line.size() > indent.size()) line += ' ';
        line += name;
    }
    text += line + "\n";
    text +=
        "  --seed N            seed the generator with N (0 to 4294967295), not the clock\n"
        "  --size WxH          canvas size, at most 4096x4096 (default 601x601, the domain's);\n"
        "                      the domain stays at the top left, and a larger canvas only\n"
        "                      adds black to its right and below it\n"
        "  --keys-after N      chainanim: a key is first seen at the N-th poll, N from 1 to\n"
        "                      1000000000 (default 100000)\n"
        "  --out DIR           where the pictures and weights go (default: the current folder)\n"
        "  --metrics FILE      write the training's rate, width, quantization and topographic\n"
        "                      errors as CSV, from step 0 (the run itself is unchanged)\n"
        "  --metrics-every N   a metrics row every N steps (default 100)\n"
        "  --frames DIR        write the frames as DIR/frame-NNNN.png\n"
        "  --frames-every N    a frame every N training steps, the lattice drawn on the canvas\n"
        "                      (default: at every display pass of an animated program)\n"
        "  --gif FILE          write the frames and the pauses as an animated GIF\n"
        "  --caption           a strip under each frame saying the step, the rate and the\n"
        "                      width (under the GIF's pauses: which pause); the pauses'\n"
        "                      pictures stay as they are\n"
        "  --weights-format F  hex (default, %La) or decimal (21 significant digits); both\n"
        "                      read back exactly with strtold\n"
        "  --set NAME=VALUE    run with another value of one of the program's constants: ALFA0,\n"
        "                      ALFA1, SIGM0, SIGM1 (decimals above 0, the floors at most the\n"
        "                      starting values), ALFAN, SIGMN (1 to 1000000000), XNEUR, YNEUR\n"
        "                      (1 to 100; chainanim: XNEUR to 205, YNEUR 1; tessfour and\n"
        "                      tessnine: XNEUR·YNEUR to 255), STEPS (1 to 1000000); repeatable\n"
        "  --step-view N,...   draw training step N as DIR/step-N.png: the canvas then, with the\n"
        "                      lattice before the step, the input (a red cross), the winner (a\n"
        "                      green ring) and each neuron's pull (yellow); the run unchanged\n"
        "  --portable-math     the default, and does nothing: e^x, ln, sin and cos give the\n"
        "                      same bits on every processor; accepted for older scripts\n"
        "Every option's value may also follow '=', as in --seed=3; an option given twice\n"
        "takes its last value.\n";
    return text;
}

ParsedArgs parse_runner_args(const std::vector<std::string>& args) {
    RunnerOptions options;
    bool have_program = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is taken as a program name and is refused as an unknown program.
        if (arg.size() > 1 && arg[0] == '-') {
            // Only "--" options are split at '=', so "-h=1" is looked up whole and reported as
            // unknown.
            const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
            const std::string name = arg.substr(0, equals);
            if (one_of(name, flags)) {
                if (equals != std::string::npos) return failure(name + " takes no value, not '" + arg + "'");
                if (name == "--portable-math") continue;  // the functions are the same everywhere
                if (name == "--caption") {
                    options.caption = true;
                    continue;
                }
                // Help returns at once: later arguments, even bad ones, are not read, and no
                // program is needed.
                options.help = true;
                return {options, {}, {}};
            }
            if (!one_of(name, valued)) return failure("unknown option '" + name + "' (try --help)");
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else {
                // The next argument is taken even if it starts with '-': "--out --gif" sets the
                // output directory to "--gif".
                if (i + 1 >= args.size()) return failure(name + " needs a value");
                value = args[++i];
            }
            if (name == "--seed") {
                const auto seed = parse_number<std::uint32_t>(value);
                if (!seed) return failure("--seed wants a whole number from 0 to 4294967295, not '" + value + "'");
                options.seed = *seed;
            } else if (name == "--size") {
                // The split is at the first 'x': "601x601" gives 601 by 601, "601" has no 'x' and
                // fails, and in "1x2x3" the height text "2x3" fails.
                const auto x = value.find('x');
                const auto w = x == std::string::npos ? std::nullopt : parse_number<int>(std::string_view(value).substr(0, x));
                const auto h = x == std::string::npos ? std::nullopt : parse_number<int>(std::string_view(value).substr(x + 1));
                if (!w || !h || *w < 1 || *h < 1)
                    return failure("--size wants WxH with whole numbers from 1, not '" + value + "'");
                if (*w > max_canvas_side || *h > max_canvas_side)
                    return failure("--size " + value + " is over 4096x4096");
                options.width = *w;
                options.height = *h;
            } else if (name == "--keys-after") {
                const auto n = parse_number<std::uint64_t>(value);
                if (!n || *n < 1 || *n > max_keys_after)
                    return failure("--keys-after wants a whole number from 1 to 1000000000, not '" + value + "'");
                options.keys_after = *n;
                options.keys_after_given = true;
            } else if (name == "--metrics-every" || name == "--frames-every") {
                const auto n = parse_number<int>(value);
                if (!n || *n < 1 || *n > max_every)
                    return failure(name + " wants a whole number from 1 to 1000000, not '" + value + "'");
                (name == "--metrics-every" ? options.metrics_every : options.frames_every) = *n;
                // Only --metrics-every is marked as given, for the warning below; frames_every's
                // default of 0 already shows it was not set.
                if (name == "--metrics-every") options.metrics_every_given = true;
            } else if (name == "--step-view") {
                const auto steps = parse_steps(value);
                if (!steps)
                    return failure("--step-view wants steps from 1 to 1000000, commas between, not '" + value + "'");
                // A later --step-view replaces the earlier list rather than adding to it.
                options.step_views = *steps;
            } else if (name == "--set") {
                // Each --set is kept, in order, and constants_of applies them one after another,
                // so a later one for the same name wins.
                options.sets.push_back(value);  // checked against the program's constants
            } else if (name == "--weights-format") {
                if (value != "hex" && value != "decimal")
                    return failure("--weights-format wants hex or decimal, not '" + value + "'");
                options.weights_format = value == "hex" ? WeightsFormat::hex : WeightsFormat::decimal;
            } else {
                // The four path options share one branch. An empty value is refused; a directory
                // is asked of --out and --frames, a file of --metrics and --gif.
                if (value.empty()) return failure(name + (name == "--out" || name == "--frames" ? " wants a directory" : " wants a file"));
                (name == "--out" ? options.out : name == "--metrics" ? options.metrics
                                              : name == "--frames"  ? options.frames
                                                                    : options.gif) = value;
            }
            continue;
        }
        // A second argument that is not an option is refused rather than taken as a later program.
        if (have_program) return failure("one program at a time, not '" + arg + "' too");
        bool known = false;
        for (std::string_view name : program_names) known = known || name == arg;
        if (!known) return failure("unknown program '" + arg + "' (try --help)");
        options.program = arg;
        have_program = true;
    }
    // Without a program only --help can succeed, because it returns before reaching this point.
    if (!have_program) return failure("which program? (try --help)");
    ParsedArgs parsed{options, {}, {}};
    // Accepted, for scripts that pass them whatever else they ask for, but said.
    if (options.frames_every != 0 && options.frames.empty() && options.gif.empty())
        parsed.warnings.push_back("somrun: warning: --frames-every changes nothing without --frames or --gif");
    if (options.caption && options.frames.empty() && options.gif.empty())
        parsed.warnings.push_back("somrun: warning: --caption changes nothing without --frames or --gif");
    if (options.metrics_every_given && options.metrics.empty())
        parsed.warnings.push_back("somrun: warning: --metrics-every changes nothing without --metrics");
    return parsed;
}

}  // namespace som

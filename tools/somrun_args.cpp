/*
 * Parses the headless runner's arguments into RunnerOptions and builds its --help text.
 * parse_runner_args walks the arguments once: --help returns at once, each known option takes the
 * next argument as its value, and exactly one bare argument must be a name in program_names. Every
 * failure goes through failure, which prefixes the message and makes control characters visible so
 * the message stays on one line. runner_usage wraps the program list to usage_width.
 */
#include "tools/somrun_args.h"

#include <charconv>
#include <string_view>

#include "programs/list.h"

namespace som {

namespace {

// The usage text's width; the program names wrap to stay within it.
constexpr std::size_t usage_width = 86;

// A whole decimal number, nothing else around it.
template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    // Requiring a digit first refuses any sign or space, including the minus that from_chars would
    // take for a signed T.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value too large for T gives result_out_of_range, and trailing text such as '12x' leaves
    // end short; both fail.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The message quotes what was typed; a control character in it (a newline, an escape
// sequence) is shown as \n, \r, \t or \xHH, so that the message stays one line.
ParsedArgs failure(const std::string& message) {
    std::string line = "somrun: ";
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        // Printable ASCII and every byte from 0x80 up pass through, so UTF-8 keeps its characters;
        // 0x7F and bytes below 0x20 are escaped.
        if (byte >= 0x20 && byte != 0x7F) {
            line += c;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            line += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
        } else {
            line += "\\x";
            // High nibble then low nibble: byte 0x1B becomes \x1B.
            line += "0123456789ABCDEF"[byte >> 4];
            line += "0123456789ABCDEF"[byte & 0xF];
        }
    }
    return {std::nullopt, line};
}

}  // namespace

std::string runner_usage() {
    std::string text =
        "usage: somrun PROGRAM [--seed N] [--size WxH] [--keys-after N] [--out DIR]\n"
        "                      [--metrics FILE] [--frames DIR] [--portable-math]\n"
        "Runs PROGRAM's run sequence on an in-memory canvas; each pause writes DIR/pause-K.png,\n"
        "the end writes DIR/weights.txt.\n";
    // As wide as the '  PROGRAM' label column, so wrapped names line up under the first one.
    const std::string indent = "                   ";
    std::string line = "  PROGRAM          ";
    for (std::string_view name : program_names) {
        // Wrap before a name that would pass usage_width, but only once the line already holds a
        // name, so a name longer than the width still gets a line of its own.
        if (line.size() > indent.size() && line.size() + 1 + name.size() > usage_width) {
            text += line + "\n";
            line = indent;
        }
        // A space only between names, never after the label column.
        if (line.size() > indent.size()) line += ' ';
        line += name;
    }
    text += line + "\n";
    text +=
        "  --seed N         seed the generator with N (0 to 4294967295) instead of the clock\n"
        "  --size WxH       canvas size, at most 4096x4096 (default 800x800)\n"
        "  --keys-after N   chainanim: a key is first seen at the N-th poll (default 100000)\n"
        "  --out DIR        where the files go (default: the current directory)\n"
        "  --metrics FILE   write the training's rate, width, quantization and topographic\n"
        "                   errors every 100 steps as CSV (the run itself is unchanged)\n"
        "  --frames DIR     write DIR/frame-NNNN.png at every display pass of an animation\n"
        "  --portable-math  accepted and changes nothing: e^x, ln, sin and cos give the same\n"
        "                   bits on every processor anyway\n";
    return text;
}

ParsedArgs parse_runner_args(const std::vector<std::string>& args) {
    RunnerOptions options;
    bool have_program = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // --help returns at once, ignoring anything after it, but an error in an earlier argument
        // has already returned.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return {options, {}};
        }
        // Accepted anywhere and takes no value.
        if (arg == "--portable-math") continue;  // the functions are the same everywhere
        // A lone '-' is not an option; it falls through and is checked as a program name.
        if (arg.size() > 1 && arg[0] == '-') {
            if (arg != "--seed" && arg != "--size" && arg != "--keys-after" && arg != "--out" &&
                arg != "--metrics" && arg != "--frames")
                return failure("unknown option '" + arg + "' (try --help)");
            // An option last in the list has no value to take.
            if (i + 1 >= args.size()) return failure(arg + " needs a value");
            // The value is taken as it is, even if it starts with '-': '--out --seed' sets out to
            // '--seed'.
            const std::string& value = args[++i];
            if (arg == "--seed") {
                const auto seed = parse_number<std::uint32_t>(value);
                if (!seed) return failure("--seed wants a whole number from 0 to 4294967295, not '" + value + "'");
                options.seed = *seed;
            } else if (arg == "--size") {
                const auto x = value.find('x');
                // find gives the first 'x', so '800x600x2' leaves '600x2' as the height, which
                // parse_number refuses.
                const auto w = x == std::string::npos ? std::nullopt : parse_number<int>(std::string_view(value).substr(0, x));
                const auto h = x == std::string::npos ? std::nullopt : parse_number<int>(std::string_view(value).substr(x + 1));
                // Zero is refused here; negatives never parse at all.
                if (!w || !h || *w < 1 || *h < 1)
                    return failure("--size wants WxH with whole numbers from 1, not '" + value + "'");
                // Checked after parsing: '5000x10' parses but fails here with the over-size
                // message.
                if (*w > max_canvas_side || *h > max_canvas_side)
                    return failure("--size " + value + " is over 4096x4096");
                options.width = *w;
                options.height = *h;
            } else if (arg == "--keys-after") {
                const auto n = parse_number<std::uint64_t>(value);
                // Zero is refused, so a key is seen at the first poll at the earliest.
                if (!n || *n < 1) return failure("--keys-after wants a whole number from 1, not '" + value + "'");
                options.keys_after = *n;
            } else if (arg == "--metrics") {
                if (value.empty()) return failure("--metrics wants a file");
                options.metrics = value;
            } else if (arg == "--frames") {
                if (value.empty()) return failure("--frames wants a directory");
                options.frames = value;
            } else {
                if (value.empty()) return failure("--out wants a directory");
                options.out = value;
            }
            continue;
        }
        // A second bare argument fails even if it names a known program.
        if (have_program) return failure("one program at a time, not '" + arg + "' too");
        bool known = false;
        for (std::string_view name : program_names) known = known || name == arg;
        if (!known) return failure("unknown program '" + arg + "' (try --help)");
        options.program = arg;
        have_program = true;
    }
    // Options alone, with no program name, are refused.
    if (!have_program) return failure("which program? (try --help)");
    return {options, {}};
}

}  // namespace som

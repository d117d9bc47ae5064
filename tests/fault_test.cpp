// Run-time errors, checked from outside the process: every fault the programs can meet
// ends fault_probe (a process of its own, under emulation too) with its number as the
// status and the exact report on standard output, the fault and the frames named by
// addr2line; the frames a terminal is shown; a report into a pipe that no one reads; and
// the report's text itself. The Windows tree's probe is held to the same under wine
// (windows_fault_test), and meets a stack overflow as a run-time error too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime/runtime_error.h"
#include "support/child.h"
#if SOM_PROBE_ON_WINDOWS
#include "support/wine.h"
#else
#define SOM_SKIP_WITHOUT_WINE() static_cast<void>(0)
#endif

#ifndef SOM_PROBE_RUNNER
#define SOM_PROBE_RUNNER ""  // an emulator, for a cross build
#endif
#ifndef SOM_ADDR2LINE
#define SOM_ADDR2LINE "addr2line"
#endif
#ifndef SOM_PROBE_IMAGE_BASE
#define SOM_PROBE_IMAGE_BASE 0  // the report's offsets are addresses in the file
#endif

namespace som {
namespace {

using test::Outcome;

#if SOM_PROBE_ON_WINDOWS
const std::string runner = test::wine_run + " " + test::wine_prefix;
const std::string probe = test::windows_exe("fault_probe");
#else
const std::string runner = SOM_PROBE_RUNNER;
const std::string probe = std::string(SOM_BIN_DIR) + "/fault_probe";
#endif

// The probe with `fault`, through the emulator where there is one; started by
// posix_spawn, as a forked child never runs on under emulation.
std::vector<std::string> probe_with(const std::string& fault) {
    std::vector<std::string> argv;
    std::istringstream words(runner);
    for (std::string word; words >> word;) argv.push_back(word);
    argv.push_back(probe);
    argv.push_back(fault);
    return argv;
}

Outcome run_probe(const std::string& fault, int out_fd = -1) {
    return test::run_spawned(probe_with(fault), test::Millis(120000), out_fd);
}

struct Report {
    int number = 0;
    std::string fault;                // "0x…"
    std::vector<std::string> frames;  // "0x…", in order
};

// The report exactly as it must be: the first line, a line per frame, an empty line,
// nothing else.
bool read_report(const std::string& text, Report& report) {
    static const std::regex whole(R"(Runtime error (\d+) at (0x[0-9A-F]{8})\n((?:  0x[0-9A-F]{8}\n)*)\n)");
    std::smatch m;
    if (!std::regex_match(text, m, whole)) return false;
    report.number = std::stoi(m[1].str());
    report.fault = m[2].str();
    std::istringstream lines(m[3].str());
    for (std::string line; std::getline(lines, line);) report.frames.push_back(line.substr(2));
    return true;
}

// The functions addr2line gives for `address` of the probe, innermost first (inlined
// calls each a line).
std::vector<std::string> functions_at(unsigned long address) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", address + SOM_PROBE_IMAGE_BASE);
    const Outcome where = test::run_spawned({SOM_ADDR2LINE, "-f", "-C", "-i", "-e", probe, hex});
    std::vector<std::string> names;
    std::istringstream lines(where.out);
    for (std::string name, place; std::getline(lines, name) && std::getline(lines, place);) names.push_back(name);
    return names;
}

bool names(const std::vector<std::string>& functions, const std::string& part) {
    for (const std::string& f : functions)
        if (f.find(part) != std::string::npos) return true;
    return false;
}

std::string joined(const std::vector<std::string>& functions) {
    std::string all;
    for (const std::string& f : functions) all += (all.empty() ? "" : " < ") + f;
    return all;
}

struct FaultCase {
    const char* fault;  // the probe's function that meets it
    int number;
    // Where the fault may be named instead: the check it called, where a build keeps that
    // a function of its own (numeric.h's checks are inlined in an optimized build).
    const char* or_in;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.fault; }

const FaultCase fault_cases[] = {
    {"real_divide_by_zero", division_by_zero, nullptr},
    {"real_zero_by_zero", invalid_float_op, nullptr},
    {"real_overflow", float_overflow, nullptr},
    {"exp_overflow", float_overflow, "som::EXP"},
    {"exp_just_beyond", float_overflow, "som::EXP"},
    {"exp_of_the_largest", float_overflow, "som::EXP"},
    {"ln_of_zero", invalid_float_op, "som::LN"},
    {"ln_of_minus_zero", invalid_float_op, "som::LN"},
    {"ln_of_a_negative_subnormal", invalid_float_op, "som::LN"},
    {"ln_of_minus_infinity", invalid_float_op, "som::LN"},
    {"sin_of_infinity", invalid_float_op, "som::SIN"},
    {"cos_of_minus_infinity", invalid_float_op, "som::COS"},
    {"round_above_the_range", invalid_float_op, "ROUND"},
    {"round_below_the_range", invalid_float_op, "ROUND"},
    {"round_of_a_nan", invalid_float_op, "ROUND"},
    {"add_overflow", integer_overflow, "som::add32"},
    {"sub_overflow", integer_overflow, "som::sub32"},
    {"mul_overflow", integer_overflow, "som::mul32"},
    {"int16_out_of_range", value_out_of_range, "som::to_int16"},
    {"uint16_out_of_range", value_out_of_range, "som::to_uint16"},
    {"coordinate_out_of_range", value_out_of_range, "som::to_int16"},
    {"index_out_of_range", value_out_of_range, "som::Grid"},
    {"soft_zero_by_zero", invalid_float_op, nullptr},
    {"soft_infinity_minus_infinity", invalid_float_op, nullptr},
    {"soft_zero_times_infinity", invalid_float_op, nullptr},
    {"soft_root_of_minus_one", invalid_float_op, nullptr},
    {"soft_divide_by_zero", division_by_zero, nullptr},
    {"soft_sum_overflow", float_overflow, nullptr},
    {"soft_product_overflow", float_overflow, nullptr},
    {"soft_nan_below_one", invalid_float_op, nullptr},
    {"soft_one_at_least_nan", invalid_float_op, nullptr},
    {"soft_signalling_nan_equals_one", invalid_float_op, nullptr},
    {"soft_signalling_nan_plus_one", invalid_float_op, nullptr},
    {"soft_round_beyond", invalid_float_op, "ROUND"},
    {"soft_round_of_a_nan", invalid_float_op, "ROUND"},
#if defined(__x86_64__)
    // The x87's traps, in every x86 build; the last strikes in the C library's e^x and is
    // named where the probe called it.
    {"x87_divide_by_zero", division_by_zero, nullptr},
    {"x87_zero_by_zero", invalid_float_op, nullptr},
    {"x87_overflow", float_overflow, nullptr},
#if !SOM_PROBE_ON_WINDOWS  // the Windows C library's e^x gives infinity, and no fault
    {"x87_overflow_in_the_library", float_overflow, nullptr},
#endif
#endif
};

class Fault : public testing::TestWithParam<FaultCase> {};

// The status and the exact report; the fault in the function that met it; among the
// frames, that function's caller and its caller in turn, wherever the fault was delivered
// (the x87 delivers a fault of a function's last instruction in its caller).
TEST_P(Fault, EndsTheProcessWithItsNumberAndAReportThatNamesWhere) {
    SOM_SKIP_WITHOUT_WINE();
    const FaultCase& c = GetParam();
    const Outcome o = run_probe(c.fault);
    EXPECT_EQ(o.status, c.number) << o.out << o.err;
    Report report;
    ASSERT_TRUE(read_report(o.out, report)) << o.out;
    EXPECT_EQ(report.number, c.number);
    ASSERT_FALSE(report.frames.empty());

    const std::vector<std::string> at = functions_at(std::stoul(report.fault, nullptr, 16));
    EXPECT_TRUE(names(at, c.fault) || (c.or_in != nullptr && names(at, c.or_in))) << joined(at);

    // A frame is a return address: the call is the byte before it.
    std::vector<std::string> chain;
    for (const std::string& frame : report.frames) {
        const std::vector<std::string> here = functions_at(std::stoul(frame, nullptr, 16) - 1);
        chain.insert(chain.end(), here.begin(), here.end());
    }
    std::size_t meet = 0;
    while (meet < chain.size() && chain[meet].find("meet") == std::string::npos) ++meet;
    ASSERT_LT(meet, chain.size()) << "the fault's caller is missing: " << joined(chain);
    RecordProperty("frames", static_cast<int>(report.frames.size()));
    EXPECT_TRUE(names(std::vector<std::string>(chain.begin() + static_cast<std::ptrdiff_t>(meet), chain.end()), "main"))
        << joined(chain);
}

INSTANTIATE_TEST_SUITE_P(RuntimeErrors, Fault, testing::ValuesIn(fault_cases),
                         [](const auto& info) { return std::string(info.param.fault); });

// Offsets into the executable: the same report from run to run, whatever the load address.
TEST(FaultReport, IsTheSameFromRunToRun) {
    SOM_SKIP_WITHOUT_WINE();
    for (const char* fault : {"index_out_of_range", "real_zero_by_zero", "soft_divide_by_zero"}) {
        SCOPED_TRACE(fault);
        const Outcome first = run_probe(fault);
        const Outcome second = run_probe(fault);
        EXPECT_FALSE(first.out.empty());
        EXPECT_EQ(first.out, second.out);
    }
}

// An error 20 calls deep: every frame when the report goes to a file or a pipe, at most
// nine on a terminal.
TEST(FaultReport, ATerminalIsShownAtMostNineFrames) {
    SOM_SKIP_WITHOUT_WINE();
    const Outcome piped = run_probe("index_out_of_range_deep");
    EXPECT_EQ(piped.status, value_out_of_range);
    Report report;
    ASSERT_TRUE(read_report(piped.out, report)) << piped.out;
    EXPECT_GT(report.frames.size(), 20u);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    const Outcome shown_there = run_probe("index_out_of_range_deep", terminal);
    close(terminal);
    EXPECT_EQ(shown_there.status, value_out_of_range);
    std::string shown;
    char buffer[4096];
    for (pollfd poller{master, POLLIN, 0}; poll(&poller, 1, 100) > 0;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] != '\r') shown += buffer[i];
    }
#if SOM_PROBE_ON_WINDOWS
    // wine's console draws on the terminal with control sequences of its own (the cursor
    // hidden and shown again): only the text is the report.
    shown = std::regex_replace(shown, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
#endif
    close(master);
    Report on_terminal;
    ASSERT_TRUE(read_report(shown, on_terminal)) << shown;
    EXPECT_EQ(on_terminal.frames.size(), 9u);
    RecordProperty("frames into a pipe", static_cast<int>(report.frames.size()));
    RecordProperty("frames on a terminal", static_cast<int>(on_terminal.frames.size()));
}

// Standard output a pipe whose reader has gone: the report cannot be read, but the status
// is still the error's number, not death by SIGPIPE.
TEST(FaultReport, IntoAPipeNoOneReadsTheStatusIsStillTheNumber) {
    SOM_SKIP_WITHOUT_WINE();
    // A trapped or checked fault of the real, a failed integer check.
    const FaultCase cases[] = {{"real_divide_by_zero", division_by_zero, nullptr},
                               {"soft_sum_overflow", float_overflow, nullptr},
                               {"mul_overflow", integer_overflow, nullptr}};
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        close(ends[0]);
        const Outcome o = run_probe(c.fault, ends[1]);
        close(ends[1]);
        EXPECT_EQ(o.status, c.number) << o.err;
        RecordProperty(std::string("status of ") + c.fault, o.status);
    }
}

#if SOM_PROBE_ON_WINDOWS
// Calls that never return until the stack is gone: on Windows a run-time error of its own,
// reported where it struck (on Linux a fault, SIGSEGV).
TEST(FaultReport, AStackOverflowIsARunTimeErrorOnWindows) {
    SOM_SKIP_WITHOUT_WINE();
    const Outcome o = run_probe("stack_without_bottom");
    EXPECT_EQ(o.status, stack_overflow) << o.out << o.err;
    Report report;
    ASSERT_TRUE(read_report(o.out, report)) << o.out;
    EXPECT_EQ(report.number, stack_overflow);
    const std::vector<std::string> at = functions_at(std::stoul(report.fault, nullptr, 16));
    EXPECT_TRUE(names(at, "without_bottom")) << joined(at);
}
#endif

TEST(FaultReport, FormatsNumberFaultAndFrames) {
    char out[256];
    const std::uintptr_t frames[] = {0x1234, 0xABCDEF01};
    const int length = format_report(out, sizeof out, 215, 0x5A, frames, 2);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)),
              "Runtime error 215 at 0x0000005A\n  0x00001234\n  0xABCDEF01\n\n");
}

}  // namespace
}  // namespace som

// The run-time error report: its exact text, the status, and addresses that are stable
// offsets into the executable.
#include <cstdio>
#include <gtest/gtest.h>
#include <regex>
#include <string>

#include "platform/runtime/runtime_error.h"
#include "support/child.h"
#include "support/pty_session.h"

namespace som {
namespace {

using test::Outcome;
using test::run_shell;

const std::string probe = std::string(SOM_BIN_DIR) + "/runtime_error_probe";

TEST(RuntimeError, ReportAndStatusForEveryNumber) {
    const std::regex report(R"(Runtime error (\d+) at 0x[0-9A-F]{8}\n(  0x[0-9A-F]{8}\n)+\n)");
    for (int number : {201, 215, 200, 207, 205}) {
        SCOPED_TRACE(number);
        const Outcome r = run_shell(probe + " " + std::to_string(number));
        EXPECT_EQ(r.status, number);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.out, m, report)) << r.out;
        EXPECT_EQ(m[1].str(), std::to_string(number));
    }
}

TEST(RuntimeError, AddressesAreTheSameFromRunToRunAndNameTheFault) {
    for (int number : {201, 207}) {
        SCOPED_TRACE(number);
        const Outcome first = run_shell(probe + " " + std::to_string(number));
        const Outcome second = run_shell(probe + " " + std::to_string(number));
        EXPECT_EQ(first.out, second.out);
        // The fault address leads addr2line (through inlined checks) to the failing function.
        const std::string fault = first.out.substr(first.out.find("0x"), 10);
        const Outcome where = run_shell("addr2line -f -C -i -e " + probe + " " + fault);
        EXPECT_NE(where.out.find("fail_with"), std::string::npos) << where.out;
    }
}

// e^20000 overflows: inside the C library's x87 code, which no reader of the report has the
// symbols of, or in EXP's check, inlined into its caller. Either way the fault is given
// where the program made the call.
TEST(RuntimeError, AnOverflowOfEToTheXIsReportedWhereTheProgramCalledIt) {
    // EXP's check is inlined into its caller, except where a sanitizer keeps EXP a call of
    // its own: then the fault is in EXP, which the program called.
    struct Case {
        const char* mode;
        const char* caller;
        const char* or_in;
    } const cases[] = {{"--in-library", "overflow_in_library", "overflow_in_library"},
                       {"--exp", "overflow_in_exp", "som::EXP("}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const Outcome r = run_shell(probe + " 205 " + c.mode);
        EXPECT_EQ(r.status, 205);
        ASSERT_EQ(r.out.rfind("Runtime error 205 at 0x", 0), 0u) << r.out;
        const std::string fault = r.out.substr(r.out.find("0x"), 10);
        const Outcome where = run_shell("addr2line -f -C -i -e " + probe + " " + fault);
        EXPECT_TRUE(where.out.find(c.caller) != std::string::npos ||
                    where.out.find(c.or_in) != std::string::npos)
            << where.out;
    }
}

// The software real raises its faults in the operators, inlined: the fault is the
// operator's place in the function that used it, as for a trapped x87 fault.
TEST(RuntimeError, ASoftwareRealFaultIsReportedInTheFunctionThatMetIt) {
    for (int number : {200, 205, 207}) {
        SCOPED_TRACE(number);
        const Outcome r = run_shell(probe + " " + std::to_string(number) + " --soft-real");
        EXPECT_EQ(r.status, number);
        ASSERT_EQ(r.out.rfind("Runtime error " + std::to_string(number) + " at 0x", 0), 0u) << r.out;
        const std::string fault = r.out.substr(r.out.find("0x"), 10);
        const Outcome where = run_shell("addr2line -f -C -i -e " + probe + " " + fault);
        EXPECT_NE(where.out.find("fail_in_soft_real"), std::string::npos) << where.out;
    }
}

// An error 20 calls deep: every frame when the report goes to a file or a pipe, at most
// nine on a terminal.
TEST(RuntimeError, ATerminalIsShownAtMostNineFrames) {
    const auto frames = [](const std::string& report) {
        int n = 0;
        for (std::size_t at = report.find("\n  0x"); at != std::string::npos; at = report.find("\n  0x", at + 1)) ++n;
        return n;
    };
    const Outcome piped = run_shell(probe + " 201 --deep");
    EXPECT_EQ(piped.status, 201);
    EXPECT_GT(frames(piped.out), 20) << piped.out;

    test::PtySession terminal;
    ASSERT_TRUE(terminal.start({probe, "201", "--deep"})) << terminal.error();
    EXPECT_TRUE(terminal.wait_exit().exited(201));
    std::string shown;
    for (char c : terminal.output())
        if (c != '\r') shown += c;
    EXPECT_EQ(frames(shown), 9) << shown;
    EXPECT_TRUE(shown.ends_with("\n\n")) << shown;
}

TEST(RuntimeError, FormatsNumberFaultAndFrames) {
    char out[256];
    const std::uintptr_t frames[] = {0x1234, 0xABCDEF01};
    const int length = format_report(out, sizeof out, 215, 0x5A, frames, 2);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)),
              "Runtime error 215 at 0x0000005A\n  0x00001234\n  0xABCDEF01\n\n");
}

}  // namespace
}  // namespace som

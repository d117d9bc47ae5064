// Test harness: the Windows executables of the windows tree (SOM_WINDOWS_BIN, made by
// make windows), run from a test here under wine, in that tree's own prefix
// (cmake/wine-run, which makes it at the first run).
//
//   SOM_SKIP_WITHOUT_WINE();                    // where wine cannot start: skipped, one line why
//   program.start(under_wine("tessfour"), env); // a PtySession, a Child: argv for wine-run
//   run_shell(wine_command("somrun", "tessfour --seed 13 --out DIR"));
//
// The tests share the prefix, and with it one wine session: they take turns (RESOURCE_LOCK,
// tests/CMakeLists.txt), and a test with an X server of its own ends the session before the
// server (WineSessionEnd).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace som::test {

inline const std::string windows_bin = SOM_WINDOWS_BIN;
inline const std::string wine_run = std::string(SOM_SOURCE_DIR) + "/cmake/wine-run";
inline const std::string wine_prefix = (std::filesystem::path(windows_bin).parent_path() / "wine").string();

inline std::string windows_exe(const std::string& name) { return windows_bin + "/" + name + ".exe"; }

// The arguments that run the Windows executable `name` with `args` under wine.
inline std::vector<std::string> under_wine(const std::string& name, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{wine_run, wine_prefix, windows_exe(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The same as a command for /bin/sh; `args` are shell words already.
inline std::string wine_command(const std::string& name, const std::string& args) {
    return "'" + wine_run + "' '" + wine_prefix + "' '" + windows_exe(name) + "' " + args;
}

// Why wine cannot start here (wine-run's one line, status 77), or nothing. Found once per
// test process, without starting wine (which costs seconds); the first asks may make the
// prefix.
inline const std::optional<std::string>& wine_cannot_start() {
    static const std::optional<std::string> why = []() -> std::optional<std::string> {
        Outcome ready = run_shell("'" + wine_run + "' '" + wine_prefix + "' --ready");
        if (ready.status != 77) return std::nullopt;
        while (!ready.err.empty() && ready.err.back() == '\n') ready.err.pop_back();
        return ready.err;
    }();
    return why;
}

// The prefix's wine session ended, its server gone: a session outlives its last program by
// a few seconds, and its desktop (explorer) stays on the X display it started on, which
// must not go before it. Waited for on going out of scope, within a minute.
struct WineSessionEnd {
    WineSessionEnd() = default;
    WineSessionEnd(const WineSessionEnd&) = delete;
    WineSessionEnd& operator=(const WineSessionEnd&) = delete;
    ~WineSessionEnd() { run_shell("WINEPREFIX='" + wine_prefix + "' wineserver -w", Millis(60000)); }
};

}  // namespace som::test

#define SOM_SKIP_WITHOUT_WINE()                                                        \
    do {                                                                               \
        if (const auto& why = ::som::test::wine_cannot_start()) GTEST_SKIP() << *why; \
    } while (false)

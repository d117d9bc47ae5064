// The headless runner: its command-line contract, its files, a golden run of every
// program that catches any change to the arithmetic or to the order of random draws, and
// what it leaves when it is killed or stopped while it writes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/palette.h"
#include "platform/real.h"
#include "support/child.h"
#include "support/command.h"
#include "tools/png_file.h"

namespace som {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Fd;
using test::ms_since;
using test::Outcome;
using test::run_shell;
using test::ScratchDir;

const std::string somrun = std::string(SOM_BIN_DIR) + "/somrun";
const std::string golden = std::string(SOM_SOURCE_DIR) + "/tests/golden";

std::set<std::string> files_in(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(Somrun, HelpPrintsUsage) {
    const Outcome o = run_shell(somrun + " --help");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("usage: somrun PROGRAM", 0), 0u) << o.out;
}

TEST(Somrun, BadArgumentsGiveOneLineAndStatus2AndNoFiles) {
    struct Case {
        const char* args;
        const char* message;
    } const cases[] = {
        {"planeanimx", "somrun: unknown program 'planeanimx' (try --help)"},
        {"", "somrun: which program? (try --help)"},
        {"tessfour tessnine", "somrun: one program at a time, not 'tessnine' too"},
        {"tessfour --seed 12a", "somrun: --seed wants a whole number from 0 to 4294967295, not '12a'"},
        {"tessfour --seed -1", "somrun: --seed wants a whole number from 0 to 4294967295, not '-1'"},
        {"tessfour --seed 4294967296", "somrun: --seed wants a whole number from 0 to 4294967295, not '4294967296'"},
        {"tessfour --seed", "somrun: --seed needs a value"},
        {"tessfour --size 800", "somrun: --size wants WxH with whole numbers from 1, not '800'"},
        {"tessfour --size 0x600", "somrun: --size wants WxH with whole numbers from 1, not '0x600'"},
        {"tessfour --size 600x+5", "somrun: --size wants WxH with whole numbers from 1, not '600x+5'"},
        {"tessfour --size 4097x10", "somrun: --size 4097x10 is over 4096x4096"},
        {"tessfour --keys-after 0", "somrun: --keys-after wants a whole number from 1, not '0'"},
        {"tessfour --colour 3", "somrun: unknown option '--colour' (try --help)"},
        {"tessfour -s 3", "somrun: unknown option '-s' (try --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ScratchDir dir;
        const Outcome o = run_shell(somrun + " --out " + dir.path + " " + c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, std::string(c.message) + "\n");
        EXPECT_TRUE(files_in(dir.path).empty());
    }
}

TEST(Somrun, AnUnwritableDirectoryIsStatus2) {
    ScratchDir dir;
    test::run_shell("touch " + (dir / "file"));
    for (const std::string& out : {dir / "file", std::string("/proc/no-such/dir")}) {
        SCOPED_TRACE(out);
        const Outcome o = run_shell(somrun + " tessfour --seed 1 --out " + out);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err.rfind("somrun: ", 0), 0u);
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    }
    EXPECT_EQ(files_in(dir.path), std::set<std::string>{"file"});
}

TEST(Somrun, WritesPalettePicturesAtTheRequestedSize) {
    ScratchDir dir;
    const Outcome o = run_shell(somrun + " tessnine --seed 3 --size 640x480 --out " + dir.path);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(files_in(dir.path),
              (std::set<std::string>{"pause-1.png", "pause-2.png", "pause-3.png", "weights.txt"}));
    Image image;
    Palette palette;
    ASSERT_EQ(read_png(dir / "pause-2.png", image, palette), "");
    EXPECT_EQ(image.width(), 640);
    EXPECT_EQ(image.height(), 480);
    EXPECT_EQ(palette, canvas_palette());
    // The regions of nine neurons, clipped at the bottom of the short canvas.
    std::set<int> colours(image.pixels().begin(), image.pixels().end());
    for (int c = 1; c <= 9; ++c) EXPECT_TRUE(colours.count(c)) << c;
}

TEST(Somrun, WithoutASeedTheClockSeedsAndRunsDiffer) {
    ScratchDir a, b;
    ASSERT_EQ(run_shell(somrun + " planeanim --out " + a.path).status, 0);
    usleep(20000);
    ASSERT_EQ(run_shell(somrun + " planeanim --out " + b.path).status, 0);
    EXPECT_NE(test::read_file(a / "weights.txt"), test::read_file(b / "weights.txt"));
}

TEST(Somrun, ChainPaintsExactlyAsManyPointsAsPollsBeforeTheKey) {
    ScratchDir dir;
    ASSERT_EQ(run_shell(somrun + " chainanim --seed 9 --keys-after 1 --out " + dir.path).status, 0);
    Image first, second;
    Palette palette;
    ASSERT_EQ(read_png(dir / "pause-1.png", first, palette), "");
    ASSERT_EQ(read_png(dir / "pause-2.png", second, palette), "");
    // One point, in the colour of a link (51–90); with this seed it lies off the chain,
    // which is drawn over the painted points again.
    int changed = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            if (first.get(x, y) != second.get(x, y)) {
                ++changed;
                EXPECT_GE(second.get(x, y), 51);
                EXPECT_LE(second.get(x, y), 90);
            }
    EXPECT_EQ(changed, 1);
}

TEST(Somrun, MetricsChangeNothingInTheRunAndFollowTheSchedule) {
    ScratchDir plain, measured;
    ASSERT_EQ(run_shell(somrun + " tessnine --seed 15 --out " + plain.path).status, 0);
    const Outcome o = run_shell(somrun + " tessnine --seed 15 --out " + measured.path + " --metrics " +
                                (measured / "metrics.csv"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(test::read_file(plain / "weights.txt"), test::read_file(measured / "weights.txt"));
    for (const char* picture : {"pause-1.png", "pause-2.png", "pause-3.png"})
        EXPECT_EQ(test::read_file(plain / picture), test::read_file(measured / picture)) << picture;

    std::istringstream csv(test::read_file(measured / "metrics.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "step,ALFAT,SIGMT,quantization_error,topographic_error");
    int rows = 0;
    double first_error = 0, last_error = 0, last_sigma = 0;
    while (std::getline(csv, line)) {
        ++rows;
        int step;
        double alfa, sigma, quantization, topographic;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf,%lf,%lf", &step, &alfa, &sigma, &quantization, &topographic), 5) << line;
        EXPECT_EQ(step, rows * 100);
        // The rate and width that step used: lowered linearly from the first step on,
        // the width held at its floor from step 5502.
        EXPECT_NEAR(alfa, 0.065 - (step - 1) * ((0.065 - 0.00011) / 10000), 1e-12) << line;
        EXPECT_NEAR(sigma, std::max(0.6, 2.4 - (step - 1) * ((2.4 - 0.6) / 5500)), 1e-12) << line;
        EXPECT_GE(topographic, 0.0);
        EXPECT_LE(topographic, 1.0);
        if (rows == 1) first_error = quantization;
        last_error = quantization;
        last_sigma = sigma;
    }
    EXPECT_EQ(rows, 100);
    EXPECT_LT(last_error, first_error);
    EXPECT_EQ(last_sigma, 0.6);
}

TEST(Somrun, FramesAreWrittenAtEveryDisplayPass) {
    ScratchDir out, frames;
    ASSERT_EQ(run_shell(somrun + " planeanim --seed 16 --out " + out.path + " --frames " +
                        frames.path).status, 0);
    EXPECT_EQ(files_in(frames.path).size(), 166u);
    EXPECT_TRUE(files_in(frames.path).count("frame-0166.png"));
    EXPECT_EQ(test::read_file(out / "weights.txt"), test::read_file(golden + "/planeanim/weights.txt"));
}

TEST(Somrun, TheReadmePicturesAreReproducedPixelForPixel) {
    ScratchDir dir;
    const Outcome o = run_shell("SOMRUN=" + somrun + " " + std::string(SOM_SOURCE_DIR) +
                                "/tools/make-pictures " + dir.path + " --pauses-only");
    ASSERT_EQ(o.status, 0) << o.err;
    const std::set<std::string> made = files_in(dir.path);
    EXPECT_EQ(made.size(), 13u);
    for (const std::string& name : made) {
        SCOPED_TRACE(name);
        Image got, committed;
        Palette palette;
        ASSERT_EQ(read_png(dir / name, got, palette), "");
        ASSERT_EQ(read_png(std::string(SOM_SOURCE_DIR) + "/docs/images/" + name, committed, palette), "");
        EXPECT_TRUE(got == committed);
    }
}

// The golden runs: seed, and for chainanim how long the painting goes on. e^x, ln, sin and
// cos are correctly rounded, so the files hold on every processor.
struct GoldenCase {
    const char* program;
    const char* args;
    int pauses;
};

const GoldenCase golden_cases[] = {
    {"solidanim", "--seed 11", 1},  {"solidfit", "--seed 12", 1},
    {"tessfour", "--seed 13", 3},   {"chainanim", "--seed 14 --keys-after 30000", 2},
    {"tessnine", "--seed 15", 3},   {"planeanim", "--seed 16", 1},
    {"planeskew", "--seed 17", 1},  {"planegauss", "--seed 18", 1},
};

TEST(Somrun, EveryProgramReproducesItsGoldenRunExactly) {
    for (const GoldenCase& c : golden_cases) {
        SCOPED_TRACE(c.program);
        ScratchDir dir;
        const Outcome o = run_shell(somrun + " " + c.program + " " + c.args + " --out " + dir.path);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string expected = golden + "/" + c.program;
        EXPECT_EQ(test::read_file(dir / "weights.txt"), test::read_file(expected + "/weights.txt"));
        for (int pause = 1; pause <= c.pauses; ++pause) {
            SCOPED_TRACE(pause);
            const std::string name = "pause-" + std::to_string(pause) + ".png";
            Image got, want;
            Palette palette;
            ASSERT_EQ(read_png(dir / name, got, palette), "");
            ASSERT_EQ(read_png(expected + "/" + name, want, palette), "");
            EXPECT_TRUE(got == want) << name << " differs from the golden picture";
        }
        EXPECT_EQ(files_in(dir.path).size(), static_cast<std::size_t>(c.pauses + 1));
    }
}

// --portable-math is still accepted, and changes nothing.
TEST(Somrun, PortableMathIsAcceptedAndChangesNothing) {
    ScratchDir dir;
    const Outcome o = run_shell(somrun + " planegauss --seed 18 --portable-math --out " + dir.path);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(test::read_file(dir / "weights.txt"), test::read_file(golden + "/planegauss/weights.txt"));
}

// somrun killed with SIGKILL at moments chosen by watching its directory: as the
// temporary file of one of its files appears, once it has grown, once it is closed but
// not yet renamed, and just after the rename. Whatever the moment, a final name holds the
// whole file or nothing. A kill before the rename leaves that one temporary file,
// NAME.XXXXXX, behind: nothing can remove it after SIGKILL, and nothing else is left.
enum class At { created, grown, closed, renamed };

struct KillMoment {
    const char* name;
    const char* file;
    At at;
};

const KillMoment kill_moments[] = {
    {"pause-1 created", "pause-1.png", At::created},  {"pause-1 grown", "pause-1.png", At::grown},
    {"pause-2 created", "pause-2.png", At::created},  {"pause-2 closed", "pause-2.png", At::closed},
    {"pause-3 grown", "pause-3.png", At::grown},      {"pause-3 renamed", "pause-3.png", At::renamed},
    {"weights created", "weights.txt", At::created},  {"weights closed", "weights.txt", At::closed},
};

// The order somrun tessnine writes its files in.
const std::string files_in_order[] = {"pause-1.png", "pause-2.png", "pause-3.png", "weights.txt"};

// A picture file big enough that writing it takes a while: tens of milliseconds.
constexpr const char* big = "4096x4096";
constexpr std::size_t grown_bytes = 8192;

std::size_t index_of(const std::string& file) {
    return static_cast<std::size_t>(std::find(std::begin(files_in_order), std::end(files_in_order), file) -
                                    std::begin(files_in_order));
}

// The name of the file whose temporary `name` is, or "" if it is none.
std::string temporary_of(const std::string& name) {
    for (const std::string& file : files_in_order)
        if (name.size() == file.size() + 7 && name.compare(0, file.size() + 1, file + ".") == 0) return file;
    return "";
}

// The file that `name` is while it is being written: its temporary, or the file itself
// (were it written in place).
std::string written_as(const std::string& name) {
    if (index_of(name) < std::size(files_in_order)) return name;
    return temporary_of(name);
}

struct WatchedRun {
    test::ExitStatus status;
    bool killed = false;
};

// Runs somrun tessnine into `dir` and hands every change in `dir` (inotify mask and name)
// to `kill_now`; sends somrun `signal` as soon as that says so.
WatchedRun run_somrun_watched(const std::string& dir,
                              const std::function<bool(std::uint32_t, const std::string&)>& kill_now,
                              int signal = SIGKILL) {
    WatchedRun run;
    Fd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch.fd < 0 || inotify_add_watch(watch.fd, dir.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
        return run;
    test::ChildOptions options;
    options.argv = {somrun, "tessnine", "--seed", "1", "--size", big, "--out", dir};
    test::Child child;
    if (!child.start(options)) return run;
    const auto until = Clock::now() + 30s;
    bool& killed = run.killed;
    bool ended = false;
    alignas(inotify_event) char buffer[8192];
    while (!killed && !ended && Clock::now() < until) {
        pollfd poller{watch.fd, POLLIN, 0};
        poll(&poller, 1, 20);
        for (ssize_t n; !killed && (n = read(watch.fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; !killed && at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && kill_now(event->mask, event->name)) killed = child.kill(signal);
                at += sizeof(inotify_event) + event->len;
            }
        }
        ended = !killed && child.wait(0ms).kind != test::ExitStatus::Kind::running;
    }
    // A signal it may act on: give it time to, before making sure it is gone.
    run.status = child.wait(10s);
    if (run.status.kind == test::ExitStatus::Kind::running) {
        child.kill(SIGKILL);
        run.status = child.wait(10s);
    }
    return run;
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SomrunKilled, LeavesOnlyWholeFilesUnderFinalNames) {
    // The whole run, left alone: the files to compare with, and how long each write takes.
    test::ScratchDir whole;
    std::map<std::string, Clock::time_point> begun;
    std::map<std::string, long long> write_ms;
    const test::ExitStatus status = run_somrun_watched(whole.path, [&](std::uint32_t mask, const std::string& name) {
        if ((mask & IN_CREATE) != 0 && !written_as(name).empty()) begun[written_as(name)] = Clock::now();
        if ((mask & IN_MOVED_TO) != 0 && begun.count(name) != 0) write_ms[name] = ms_since(begun[name]);
        return false;
    }).status;
    ASSERT_TRUE(status.exited(0)) << status.describe();
    ASSERT_EQ(names_in(whole.path), (std::vector<std::string>(std::begin(files_in_order), std::end(files_in_order))));
    for (const std::string& file : files_in_order) {
        if (file.ends_with(".png")) {
            Image image;
            Palette palette;
            ASSERT_EQ(read_png(whole / file, image, palette), "") << file;
            ASSERT_EQ(image.width(), 4096);
        }
        RecordProperty("ms writing " + file, static_cast<int>(write_ms[file]));
        RecordProperty("bytes of " + file, static_cast<int>(std::filesystem::file_size(whole / file)));
    }

    int kills = 0, mid_write = 0, after_end = 0;
    for (const KillMoment& m : kill_moments) {
        SCOPED_TRACE(m.name);
        test::ScratchDir dir;
        const WatchedRun run = run_somrun_watched(dir.path, [&](std::uint32_t mask, const std::string& name) {
            const bool mine = written_as(name) == m.file;
            switch (m.at) {
                case At::created: return (mask & IN_CREATE) != 0 && mine;
                case At::grown: {
                    struct stat info {};
                    return (mask & IN_MODIFY) != 0 && mine && stat((dir / name).c_str(), &info) == 0 &&
                           static_cast<std::size_t>(info.st_size) >= grown_bytes;
                }
                case At::closed: return (mask & IN_CLOSE_WRITE) != 0 && mine;
                case At::renamed: return (mask & IN_MOVED_TO) != 0 && name == m.file;
            }
            return false;
        });
        ASSERT_TRUE(run.killed) << "the moment never came";
        const bool by_kill = run.status.signalled(SIGKILL);
        const bool ran_out = run.status.exited(0);  // done before the kill came
        ASSERT_TRUE(by_kill || ran_out) << run.status.describe();
        kills += by_kill;
        after_end += ran_out;

        // What is there: whole files under final names, in the order written, then at most
        // the temporary file of the next one.
        std::size_t finals = 0;
        std::vector<std::string> temporaries;
        for (const std::string& name : names_in(dir.path)) {
            if (!temporary_of(name).empty()) {
                temporaries.push_back(name);
                continue;
            }
            ASSERT_LT(finals, std::size(files_in_order)) << "unexpected " << name;
            EXPECT_EQ(name, files_in_order[finals]) << "written out of order, or a stranger";
            const std::string got = test::read_file(dir / name), want = test::read_file(whole / name);
            EXPECT_TRUE(got == want) << name << " is not whole: " << got.size() << " bytes of " << want.size();
            ++finals;
        }
        ASSERT_LE(temporaries.size(), 1u) << temporaries.front();
        if (!temporaries.empty()) {
            ASSERT_LT(finals, std::size(files_in_order));
            EXPECT_EQ(temporary_of(temporaries.front()), files_in_order[finals]) << temporaries.front();
            ++mid_write;
        }
        const std::size_t k = index_of(m.file);
        if (m.at == At::renamed) EXPECT_GT(finals, k) << "killed before the rename it waited for";
        else EXPECT_LE(finals, k + 1) << "killed long after the moment it waited for";
    }
    RecordProperty("kills", kills);
    RecordProperty("kills mid-write", mid_write);
    RecordProperty("runs done before the kill", after_end);
    EXPECT_GT(mid_write, 0) << "no kill landed while a file was being written";
}

// Ctrl+C, a hang-up, Ctrl+\ or a plain kill while a picture is being written: somrun
// removes the half-written temporary file and dies of the signal; the pictures written
// before stay.
TEST(SomrunStopped, ByASignalMidWriteLeavesNoTemporaryBehind) {
    rlimit none{0, 0};  // SIGQUIT dumps core by default: not in the build tree
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &none), 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        test::ScratchDir dir;
        const WatchedRun run = run_somrun_watched(
            dir.path,
            [&](std::uint32_t mask, const std::string& name) {
                struct stat info {};
                return (mask & IN_MODIFY) != 0 && temporary_of(name) == "pause-2.png" &&
                       stat((dir / name).c_str(), &info) == 0 &&
                       static_cast<std::size_t>(info.st_size) >= grown_bytes;
            },
            signal);
        ASSERT_TRUE(run.killed) << "the moment never came";
        EXPECT_TRUE(run.status.signalled(signal)) << run.status.describe();
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"pause-1.png"});
        Image image;
        Palette palette;
        EXPECT_EQ(read_png(dir / "pause-1.png", image, palette), "");
    }
}

}  // namespace
}  // namespace som

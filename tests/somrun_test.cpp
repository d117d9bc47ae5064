// The headless runner: its command-line contract, its files (all of a run's or none,
// special files written in place, write failures with their reason), its frames and
// animations, and what it leaves when it is killed or stopped while it writes. Every
// program's golden run is golden_test's.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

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

#include "platform/raster/palette.h"
#include "platform/real/real.h"
#include "somrun/caption.h"
#include "somrun/png_file.h"
#include "support/child.h"
#include "support/command.h"
#include "support/gif_reader.h"
#include "support/reals.h"

namespace som {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Fd;
using test::GifFrame;
using test::read_gif;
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

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool is_staging(const std::string& name) { return name.rfind(".somrun-", 0) == 0; }

// Everything under `dir`, by path relative to it: a file's contents, a link's target, a
// folder as "/". To see that a run left a directory exactly as it found it.
std::map<std::string, std::string> contents_of(const std::string& dir) {
    std::map<std::string, std::string> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = std::filesystem::relative(entry.path(), dir).string();
        if (entry.is_symlink()) all[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory()) all[name] = "/";
        else all[name] = test::read_file(entry.path());
    }
    return all;
}

// An earlier run's files in `dir`, to be left alone by a run that fails.
void earlier_run_into(const std::string& dir) {
    ASSERT_EQ(run_shell(somrun + " tessnine --seed 2 --out " + dir).status, 0);
}

TEST(Somrun, HelpPrintsUsageOrSaysWhyItCannot) {
    const Outcome o = run_shell(somrun + " --help");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("usage: somrun PROGRAM", 0), 0u) << o.out;

    const Outcome full = run_shell(somrun + " --help >/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "somrun: cannot write the usage: No space left on device\n");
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
        {"tessfour --keys-after 0", "somrun: --keys-after wants a whole number from 1 to 1000000000, not '0'"},
        {"chainanim --keys-after 18446744073709551615",
         "somrun: --keys-after wants a whole number from 1 to 1000000000, not '18446744073709551615'"},
        {"chainanim --keys-after=1000000001",
         "somrun: --keys-after wants a whole number from 1 to 1000000000, not '1000000001'"},
        {"tessfour --colour 3", "somrun: unknown option '--colour' (try --help)"},
        {"tessfour --colour=3", "somrun: unknown option '--colour' (try --help)"},
        {"tessfour -s 3", "somrun: unknown option '-s' (try --help)"},
        {"tessfour --seed=", "somrun: --seed wants a whole number from 0 to 4294967295, not ''"},
        {"tessfour --portable-math=yes", "somrun: --portable-math takes no value, not '--portable-math=yes'"},
        {"tessfour --help=1", "somrun: --help takes no value, not '--help=1'"},
        {"tessfour --metrics-every 0", "somrun: --metrics-every wants a whole number from 1 to 1000000, not '0'"},
        {"tessfour --frames-every=x", "somrun: --frames-every wants a whole number from 1 to 1000000, not 'x'"},
        {"tessfour --weights-format octal", "somrun: --weights-format wants hex or decimal, not 'octal'"},
        {"tessfour --gif=", "somrun: --gif wants a file"},
        // The program's constants: each refusal names the constant and its range.
        {"planeanim --set SIGM0=0.5", "somrun: SIGM0 wants a decimal number at least SIGM1 (0.6), not '0.5'; give SIGM1 too"},
        {"planeanim --set=XNEUR=101", "somrun: XNEUR wants a whole number from 1 to 100, not '101'"},
        {"planeanim --set ALFA0=1e5000",
         "somrun: ALFA0 wants a decimal number above 0 that an extended real holds (at most about 1.19e4932), "
         "not '1e5000', which is beyond the largest"},
        {"tessnine --set XNEUR=16 --set=YNEUR=16",
         "somrun: XNEUR·YNEUR wants at most 255 for tessnine, a colour for each neuron's region, not 16·16 = 256"},
        {"chainanim --set YNEUR=2", "somrun: YNEUR wants 1 for chainanim, a chain coloured link by link, not '2'"},
        {"planeanim --set STEPS=1 --set WIDTH=3",
         "somrun: --set knows ALFA0, ALFA1, ALFAN, SIGM0, SIGM1, SIGMN, XNEUR, YNEUR and STEPS, not 'WIDTH'"},
        {"planeanim --set", "somrun: --set needs a value"},
        // A step to be shown is one the run takes, as its constants have it.
        {"planeanim --step-view 501", "somrun: --step-view 501 is past the last of planeanim's 500 training steps"},
        {"planeanim --set STEPS=20 --step-view=21,5",
         "somrun: --step-view 21 is past the last of planeanim's 20 training steps"},
        {"planeanim --step-view 0", "somrun: --step-view wants steps from 1 to 1000000, commas between, not '0'"},
        {"planeanim --step-view 3,,4", "somrun: --step-view wants steps from 1 to 1000000, commas between, not '3,,4'"},
        {"planeanim --step-view=", "somrun: --step-view wants steps from 1 to 1000000, commas between, not ''"},
        // What was typed is quoted, its control characters and broken UTF-8 escaped; a
        // letter of another alphabet stays itself.
        {"$'tess\\x1b[2J\\tfour'", "somrun: unknown program 'tess\\x1B[2J\\tfour' (try --help)"},
        {"$'caf\\xc3\\xa9\\xff\\xc3'", "somrun: unknown program 'caf\xc3\xa9\\xFF\\xC3' (try --help)"},
        {"$'\\xc2\\x9b2J'", "somrun: unknown program '\\xC2\\x9B2J' (try --help)"},
        // Bidirectional controls turn what follows around on a terminal: escaped too.
        {"$'tess\\xe2\\x80\\xaeruof'", "somrun: unknown program 'tess\\xE2\\x80\\xAEruof' (try --help)"},
        {"$'\\xe2\\x81\\xa6x\\xe2\\x81\\xa9\\xe2\\x80\\x8f'",
         "somrun: unknown program '\\xE2\\x81\\xA6x\\xE2\\x81\\xA9\\xE2\\x80\\x8F' (try --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ScratchDir dir;
        const Outcome o = run_shell("exec bash -c \"" + somrun + " --out " + dir.path + " " + c.args + "\"");
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, std::string(c.message) + "\n");
        EXPECT_TRUE(files_in(dir.path).empty());
    }
}

// Every output is checked before the run: a failure is one line, status 2, and nothing
// is made, not even the output directory that would have been new.
TEST(Somrun, OutputsAreCheckedBeforeTheRun) {
    struct Case {
        const char* args;     // D stands for the scratch directory
        const char* message;  // the same; empty: only "somrun: " and one line
    } const cases[] = {
        {"tessfour --out D/file", "somrun: D/file is not a directory"},
        {"tessfour --out /proc/no-such/dir", "somrun: cannot make /proc/no-such/dir: No such file or directory"},
        {"tessfour --out D/new --frames-every 10 --frames /proc/no-such/dir",
         "somrun: cannot make /proc/no-such/dir: No such file or directory"},
        {"tessfour --out D/new --metrics D/no-such/m.csv", "somrun: cannot write D/no-such/m.csv: No such file or directory"},
        {"tessfour --out D/new --metrics D/file/m.csv", "somrun: cannot write D/file/m.csv: Not a directory"},
        {"tessfour --out D/new --metrics /proc/m.csv", ""},
        {"tessfour --out D/new --gif D", "somrun: cannot write D: it is a directory"},
        {"tessfour --out D/new --frames D/frames", "somrun: tessfour shows no display passes: give --frames-every N for its frames"},
        {"planeanim --out D/new --frames D/new/frames --gif D/new/frames", "somrun: D/new/frames is both a file and a directory of this run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ScratchDir dir;
        test::run_shell("touch " + (dir / "file"));
        // Each D that starts a word; the scratch path put in may hold a D of its own.
        const auto with_dir = [&](std::string text) {
            for (std::size_t at = 0; (at = text.find('D', at)) != std::string::npos;) {
                if (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\'') {
                    text.replace(at, 1, dir.path);
                    at += dir.path.size();
                } else {
                    ++at;
                }
            }
            return text;
        };
        const Outcome o = run_shell(somrun + " --seed 1 " + with_dir(c.args));
        EXPECT_EQ(o.status, 2);
        if (*c.message != 0) {
            EXPECT_EQ(o.err, with_dir(c.message) + "\n");
        }
        EXPECT_EQ(o.err.rfind("somrun: ", 0), 0u) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"file"});
    }
}

// An output named like a file the run writes itself, whatever path names it (through a
// link to the folder too): refused before the run, one line, the earlier files as they were.
TEST(Somrun, AnOutputNamedLikeOneOfTheRunsOwnFilesIsRefused) {
    struct Case {
        const char* args;  // D stands for the scratch directory
        const char* named; // the output refused
    } const cases[] = {
        {"tessfour --out D --metrics D/pause-1.png", "D/pause-1.png"},
        {"tessfour --out D --gif D/weights.txt", "D/weights.txt"},
        {"tessfour --out D --metrics D/pause-7.png", "D/pause-7.png"},
        {"tessfour --out D --metrics D/link/weights.txt", "D/link/weights.txt"},
        {"planeanim --out D/o --frames D/fr --metrics D/fr/frame-0001.png", "D/fr/frame-0001.png"},
        {"planeanim --out D --frames D/pause-9.png", "D/pause-9.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ScratchDir dir;
        ASSERT_NO_FATAL_FAILURE(earlier_run_into(dir.path));
        ASSERT_EQ(symlink(".", (dir / "link").c_str()), 0);
        const auto before = contents_of(dir.path);
        std::string args = c.args, named = c.named;
        for (std::string* text : {&args, &named})
            for (std::size_t at = 0; (at = text->find('D', at)) != std::string::npos; at += dir.path.size())
                text->replace(at, 1, dir.path);
        const Outcome o = run_shell(somrun + " --seed 1 " + args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, "somrun: " + named + " is also one of this run's own files\n");
        EXPECT_TRUE(contents_of(dir.path) == before) << "the refused run changed the directory";
    }
}

// What would stop the commit after the run is found before it: a folder where the run
// writes a file, another user's file in a sticky folder. One line, the earlier files as
// they were, nothing of the run made.
TEST(Somrun, AnObstacleToTheCommitIsFoundBeforeTheRun) {
    ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(earlier_run_into(dir.path));
    ASSERT_EQ(mkdir((dir / "weights.txt.new").c_str(), 0755), 0);
    ASSERT_EQ(std::rename((dir / "weights.txt").c_str(), (dir / "weights.txt.old").c_str()), 0);
    ASSERT_EQ(std::rename((dir / "weights.txt.new").c_str(), (dir / "weights.txt").c_str()), 0);
    auto before = contents_of(dir.path);
    Outcome o = run_shell(somrun + " tessnine --seed 1 --out " + dir.path);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "somrun: cannot write " + (dir / "weights.txt") + ": it is a directory\n");
    EXPECT_TRUE(contents_of(dir.path) == before) << "the refused run changed the directory";

    // The sticky folder: somrun run as another user (nobody), the earlier weights a third's.
    if (geteuid() != 0) GTEST_SKIP() << "only root can run somrun as another user here";
    ScratchDir shared;
    ASSERT_EQ(chmod(shared.path.c_str(), 01777), 0);
    ASSERT_NO_FATAL_FAILURE(earlier_run_into(shared.path));
    for (const std::string& name : names_in(shared.path)) ASSERT_EQ(chown((shared / name).c_str(), 1234, 1234), 0);
    before = contents_of(shared.path);
    o = run_shell("setpriv --reuid=65534 --regid=65534 --clear-groups " + somrun + " tessnine --seed 1 --out " +
                  shared.path);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "somrun: cannot write " + (shared / "pause-1.png") + ": another user's file in a sticky directory\n");
    EXPECT_TRUE(contents_of(shared.path) == before) << "the refused run changed the directory";
}

// An obstacle that comes after the checks, while the run is held writing its metrics to a
// FIFO no one reads yet: the commit fails on it, takes back the moves it made and puts the
// earlier files back. One line, all of the run's files or none.
TEST(Somrun, ACommitThatFailsHalfWayPutsTheEarlierFilesBack) {
    ScratchDir dir, pipe_dir;
    ASSERT_NO_FATAL_FAILURE(earlier_run_into(dir.path));
    const auto before = contents_of(dir.path);
    ASSERT_EQ(mkfifo((pipe_dir / "metrics").c_str(), 0600), 0);
    Fd reader(open((pipe_dir / "metrics").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.fd, 0);
    test::ChildOptions options;
    options.argv = {somrun, "tessnine", "--seed", "1", "--out", dir.path, "--metrics", pipe_dir / "metrics",
                    "--metrics-every", "1"};
    options.err = test::Stream::pipe();
    test::Child child;
    ASSERT_TRUE(child.start(options)) << child.error();
    // The metrics come once every picture and the weights are staged; the FIFO holds far
    // less than they are, so somrun waits there.
    pollfd poller{reader.fd, POLLIN, 0};
    ASSERT_EQ(poll(&poller, 1, 60000), 1) << "no metrics came";
    ASSERT_EQ(mkdir((dir / "weights.txt.new").c_str(), 0755), 0);
    ASSERT_EQ(std::rename((dir / "weights.txt").c_str(), (dir / "weights.txt.old").c_str()), 0);
    ASSERT_EQ(std::rename((dir / "weights.txt.new").c_str(), (dir / "weights.txt").c_str()), 0);
    auto expected = contents_of(dir.path);  // but the staging folder, which must go
    std::erase_if(expected, [](const auto& entry) { return is_staging(entry.first); });
    char buffer[65536];
    for (const auto until = Clock::now() + 30s; Clock::now() < until;) {
        const ssize_t n = read(reader.fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EAGAIN)) break;  // the writer's end, or trouble
        if (n < 0) poll(&poller, 1, 100);
    }
    const test::ExitStatus status = child.wait(30s);
    EXPECT_TRUE(status.exited(2)) << status.describe();
    std::string err(4096, '\0');
    err.resize(static_cast<std::size_t>(std::max<ssize_t>(0, read(child.err(), err.data(), err.size()))));
    EXPECT_EQ(err, "somrun: cannot write " + (dir / "weights.txt") + ": Is a directory\n");
    EXPECT_TRUE(contents_of(dir.path) == expected) << "the pictures of the failed run stayed, or the earlier ones did not";
    EXPECT_EQ(expected.count("pause-1.png"), 1u);
    EXPECT_EQ(expected["pause-1.png"], before.at("pause-1.png"));
}

// A link is written through: the file it leads to takes the run's contents (made, where
// the link dangles), the link stays a link; a run that fails leaves that file as it was.
TEST(Somrun, AnOutputThroughALinkIsWrittenThroughItOnlyAtTheEnd) {
    ScratchDir plain;
    ASSERT_EQ(run_shell(somrun + " tessfour --seed 1 --out " + plain.path + " --gif " + (plain / "run.gif")).status, 0);
    const std::string fresh = test::read_file(plain / "run.gif");
    struct Case {
        const char* name;
        bool target_there;
        const char* failing;  // an option that makes the run fail at its end, or ""
    } const cases[] = {
        {"an existing file", true, ""},
        {"a dangling link", false, ""},
        {"a run that fails after its GIF", true, " --metrics /dev/full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
        if (c.target_there) std::ofstream(dir / "real/old.gif") << "the GIF of an earlier run";
        ASSERT_EQ(symlink("real/old.gif", (dir / "link.gif").c_str()), 0);
        const Outcome o = run_shell(somrun + " tessfour --seed 1 --out " + (dir / "out") + " --gif " + (dir / "link.gif") +
                                    c.failing);
        struct stat info {};
        ASSERT_EQ(lstat((dir / "link.gif").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced";
        if (*c.failing != '\0') {
            EXPECT_EQ(o.status, 2);
            EXPECT_EQ(test::read_file(dir / "real/old.gif"), "the GIF of an earlier run");
            EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"old.gif"});
            continue;
        }
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(test::read_file(dir / "real/old.gif") == fresh) << "not the run's GIF";
        EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"old.gif"});
    }
}

// A frames folder used again holds this run's frames only, the earlier run's extra ones
// gone; a file of the user's there stays.
TEST(Somrun, AFramesFolderUsedAgainHoldsOnlyThisRunsFrames) {
    ScratchDir dir;
    ASSERT_EQ(run_shell(somrun + " planeanim --seed 16 --out " + (dir / "out") + " --frames " + (dir / "frames")).status, 0);
    ASSERT_EQ(files_in(dir / "frames").size(), 166u);
    std::ofstream(dir / "frames/notes.txt") << "mine";
    const Outcome o = run_shell(somrun + " tessfour --seed 13 --frames-every 2500 --out " + (dir / "out") + " --frames " +
                                (dir / "frames"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(files_in(dir / "frames"), (std::set<std::string>{"frame-0001.png", "frame-0002.png", "frame-0003.png",
                                                               "frame-0004.png", "frame-0005.png", "notes.txt"}));
    EXPECT_EQ(test::read_file(dir / "frames/notes.txt"), "mine");
}

// A new folder inside another new output folder, the inner named first or last.
TEST(Somrun, AFolderInsideAnotherIsMadeWhicheverIsNamedFirst) {
    for (const char* args : {"--frames D/new --out D/new/sub", "--out D/new --frames D/new/sub"}) {
        SCOPED_TRACE(args);
        ScratchDir dir;
        std::string with_dir = args;
        for (std::size_t at = 0; (at = with_dir.find('D', at)) != std::string::npos; at += dir.path.size())
            with_dir.replace(at, 1, dir.path);
        const Outcome o = run_shell(somrun + " planeanim --seed 16 " + with_dir);
        ASSERT_EQ(o.status, 0) << o.err;
        const bool frames_outside = std::string(args).starts_with("--frames D/new ");
        const std::string out = frames_outside ? dir / "new/sub" : dir / "new";
        const std::string frames = frames_outside ? dir / "new" : dir / "new/sub";
        EXPECT_EQ(test::read_file(out + "/weights.txt"), test::read_file(golden + "/planeanim/weights.txt"));
        EXPECT_TRUE(files_in(frames).count("frame-0166.png"));
    }
}

// The files made durable at the commit as careful tools do it: each file, then its
// folder, synced on its own; never the whole file system (syncfs, sync), whose flush
// waits for every other program's data too. Seen from outside, system call by call.
TEST(SomrunDurability, EachFileAndItsFolderAreSyncedNotTheFileSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own system calls would be traced too";
#endif
    if (run_shell("command -v strace").status != 0) GTEST_SKIP() << "no strace (tools/setup test installs it)";
    ScratchDir dir;
    const Outcome o = run_shell("strace -f -qq -e trace=fsync,fdatasync,syncfs,sync -o " + (dir / "calls") + " " + somrun +
                                " tessnine --seed 1 --out " + (dir / "out"));
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string calls = test::read_file(dir / "calls");
    const auto count = [&](const std::string& call) {
        int n = 0;
        for (std::size_t at = 0; (at = calls.find(" " + call + "(", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    EXPECT_EQ(count("syncfs") + count("sync"), 0) << calls;
    // Four files and the folder they are staged in, before the rename; the folder after.
    EXPECT_GE(count("fsync"), 6) << calls;
    RecordProperty("fsync calls for four files", count("fsync"));
}

// Options that change nothing for this run: accepted, the run as without them, and one
// warning line each; an option given twice takes its last value.
TEST(Somrun, OptionsThatChangeNothingAreSaidOnceAndTheLastOfTwoWins) {
    struct Case {
        const char* args;
        const char* warning;  // or ""
        const char* same_as;  // the run it must equal
    } const cases[] = {
        {"tessfour --seed 13 --frames-every 10", "--frames-every changes nothing without --frames or --gif", "tessfour --seed 13"},
        {"tessfour --seed 13 --metrics-every=5", "--metrics-every changes nothing without --metrics", "tessfour --seed 13"},
        {"tessfour --seed 13 --caption", "--caption changes nothing without --frames or --gif", "tessfour --seed 13"},
        {"tessfour --seed 13 --keys-after 3", "--keys-after changes nothing for tessfour, which polls no key", "tessfour --seed 13"},
        {"chainanim --seed 14 --keys-after 3", "", "chainanim --seed 14 --keys-after 3"},
        {"tessfour --seed 1 --seed 13", "", "tessfour --seed 13"},
        {"tessfour --seed 13 --size 640x480 --size 601x601", "", "tessfour --seed 13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ScratchDir got, want;
        const Outcome o = run_shell(somrun + " " + c.args + " --out " + got.path);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, *c.warning ? "somrun: warning: " + std::string(c.warning) + "\n" : "");
        ASSERT_EQ(run_shell(somrun + " " + c.same_as + " --out " + want.path).status, 0);
        EXPECT_TRUE(contents_of(got.path) == contents_of(want.path));
    }
}

// A device, a FIFO, a link to standard output: written in place, never replaced by a
// regular file.
TEST(Somrun, SpecialFilesAreWrittenInPlace) {
    ScratchDir dir;
    const std::string header = "step,ALFAT,SIGMT,quantization_error,topographic_error,fold_share,border_crossings\n";

    // A link to standard output: the CSV arrives there.
    ASSERT_EQ(symlink("/proc/self/fd/1", (dir / "stdout").c_str()), 0);
    Outcome o = run_shell(somrun + " tessfour --seed 1 --out " + (dir / "out") + " --metrics " + (dir / "stdout"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind(header, 0), 0u) << o.out;
    struct stat info {};
    EXPECT_EQ(lstat((dir / "stdout").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    // A FIFO, read as it is written.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    o = run_shell("cat " + (dir / "fifo") + " & " + somrun + " tessfour --seed 1 --out " + (dir / "out") +
                  " --metrics " + (dir / "fifo") + "; wait");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind(header, 0), 0u) << o.out;
    EXPECT_EQ(stat((dir / "fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // A device node: only root may make one.
    if (mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here (not root): " << std::strerror(errno);
    }
    o = run_shell(somrun + " tessfour --seed 1 --out " + (dir / "out") + " --metrics " + (dir / "null") +
                  " --gif " + (dir / "null"));
    EXPECT_EQ(o.status, 2);  // the same file twice
    o = run_shell(somrun + " tessfour --seed 1 --out " + (dir / "out") + " --metrics " + (dir / "null"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(stat((dir / "null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"fifo", "null", "out", "stdout"}));
}

// A symbolic link to a regular file: written through, the link kept; the file holds
// exactly the new contents, however much longer it was before.
TEST(Somrun, ALinkToARegularFileHoldsExactlyTheNewContents) {
    ScratchDir dir, plain;
    ASSERT_EQ(run_shell(somrun + " tessfour --seed 1 --out " + plain.path + " --metrics " + (plain / "m.csv")).status, 0);
    const std::string fresh = test::read_file(plain / "m.csv");
    ASSERT_LT(fresh.size(), 200000u);
    std::ofstream(dir / "real.csv") << std::string(200000, 'x');
    ASSERT_EQ(symlink("real.csv", (dir / "link.csv").c_str()), 0);
    const Outcome o = run_shell(somrun + " tessfour --seed 1 --out " + (dir / "out") + " --metrics " + (dir / "link.csv"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(test::read_file(dir / "real.csv") == fresh)
        << test::read_file(dir / "real.csv").size() << " bytes, not the " << fresh.size() << " of the run";
    struct stat info {};
    ASSERT_EQ(lstat((dir / "link.csv").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"link.csv", "out", "real.csv"}));
}

// A full disk: one line with the system's reason, and nothing left on it.
TEST(Somrun, AFullDiskIsOneLineWithTheReason) {
    ScratchDir dir;
    const std::string disk = dir / "disk";
    mkdir(disk.c_str(), 0755);
    if (mount("somrun-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    struct Case {
        const char* name;
        std::string args;
    } const cases[] = {
        {"pictures", "planeanim --seed 1 --out " + disk + " --frames " + disk + "/frames"},
        {"a GIF", "planeanim --seed 1 --out " + disk + " --gif " + disk + "/a.gif"},
        {"a big picture", "tessnine --seed 1 --size 4096x4096 --out " + disk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run_shell(somrun + " " + c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err.rfind("somrun: cannot write " + disk + "/", 0), 0u) << o.err;
        EXPECT_TRUE(o.err.ends_with(": No space left on device\n")) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
        EXPECT_TRUE(names_in(disk).empty());
    }
    umount(disk.c_str());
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

// The rows of a metrics file: step, rate, width, and the two errors.
struct MetricsRow {
    int step;
    double alfa, sigma, quantization, topographic;
};

std::vector<MetricsRow> metrics_rows(const std::string& path) {
    std::istringstream csv(test::read_file(path));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "step,ALFAT,SIGMT,quantization_error,topographic_error,fold_share,border_crossings");
    std::vector<MetricsRow> rows;
    while (std::getline(csv, line)) {
        MetricsRow r{};
        EXPECT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf,%lf,%lf", &r.step, &r.alfa, &r.sigma, &r.quantization,
                              &r.topographic), 5) << line;
        rows.push_back(r);
    }
    return rows;
}

TEST(Somrun, MetricsChangeNothingInTheRunAndFollowTheSchedule) {
    ScratchDir plain, measured;
    ASSERT_EQ(run_shell(somrun + " tessnine --seed 15 --out " + plain.path).status, 0);
    struct Case {
        const char* name;
        const char* every;  // the option, or none
        int step_apart;
    } const cases[] = {{"every 100 by default", "", 100}, {"every 250", " --metrics-every 250", 250},
                       {"every 3, given with =", " --metrics-every=3", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run_shell(somrun + " tessnine --seed 15 --out " + measured.path + " --metrics " +
                                    (measured / "metrics.csv") + c.every);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(test::read_file(plain / "weights.txt"), test::read_file(measured / "weights.txt"));
        for (const char* picture : {"pause-1.png", "pause-2.png", "pause-3.png"})
            EXPECT_EQ(test::read_file(plain / picture), test::read_file(measured / picture)) << picture;

        const std::vector<MetricsRow> rows = metrics_rows(measured / "metrics.csv");
        ASSERT_FALSE(rows.empty());
        // Step 0, the starting weights, then every so many steps, then the last step.
        std::vector<int> steps, expected;
        for (const MetricsRow& r : rows) steps.push_back(r.step);
        for (int step = 0; step <= 10000; step += c.step_apart) expected.push_back(step);
        if (expected.back() != 10000) expected.push_back(10000);
        EXPECT_EQ(steps, expected);
        for (const MetricsRow& r : rows) {
            SCOPED_TRACE(r.step);
            // The rate and width the step used (step 0: those the first step uses):
            // lowered linearly from the first step on, the width held at its floor from
            // step 5502.
            const int used = std::max(r.step, 1);
            EXPECT_NEAR(r.alfa, 0.065 - (used - 1) * ((0.065 - 0.00011) / 10000), 1e-12);
            EXPECT_NEAR(r.sigma, std::max(0.6, 2.4 - (used - 1) * ((2.4 - 0.6) / 5500)), 1e-12);
            EXPECT_GE(r.topographic, 0.0);
            EXPECT_LE(r.topographic, 1.0);
        }
        // The starting weights are a uniform scatter over the disk, farther from the
        // points than the trained lattice.
        EXPECT_LT(rows.back().quantization, rows.front().quantization);
        EXPECT_EQ(rows.back().sigma, 0.6);
    }
}

// Every program marked animated: a frame at each display pass, the run itself unchanged.
TEST(Somrun, FramesAreWrittenAtEveryDisplayPass) {
    struct Case {
        const char* program;
        const char* args;  // its golden run's
        std::size_t frames;
        const char* last;
    } const cases[] = {{"planeanim", "--seed 16", 166, "frame-0166.png"},
                       {"chainanim", "--seed 14 --keys-after 30000", 500, "frame-0500.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ScratchDir out, frames;
        const Outcome o = run_shell(somrun + " " + c.program + " " + c.args + " --size 800x800 --out " + out.path +
                                    " --frames " + frames.path);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(files_in(frames.path).size(), c.frames);
        EXPECT_TRUE(files_in(frames.path).count(c.last));
        EXPECT_EQ(test::read_file(out / "weights.txt"), test::read_file(golden + "/" + c.program + "/weights.txt"));
    }
}

// --frames-every: the canvas with the lattice drawn on it, from step 0 on, for a program
// without display passes too; the run itself unchanged.
TEST(Somrun, FramesEveryNStepsShowTheLatticeAsItTrains) {
    ScratchDir out, frames;
    const Outcome o = run_shell(somrun + " tessfour --seed 13 --size 800x800 --frames-every=2500 --out " + out.path +
                                " --frames " + frames.path);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(test::read_file(out / "weights.txt"), test::read_file(golden + "/tessfour/weights.txt"));
    EXPECT_EQ(files_in(frames.path), (std::set<std::string>{"frame-0001.png", "frame-0002.png", "frame-0003.png",
                                                            "frame-0004.png", "frame-0005.png"}));
    // The last frame, step 10000, is the trained lattice over the disk: what the first
    // pause shows.
    Image last, pause;
    Palette palette;
    ASSERT_EQ(read_png(frames / "frame-0005.png", last, palette), "");
    ASSERT_EQ(read_png(golden + "/tessfour/pause-1.png", pause, palette), "");
    EXPECT_TRUE(last == pause);
    // Step 0: the lattice where it started, in white, somewhere else.
    Image first;
    ASSERT_EQ(read_png(frames / "frame-0001.png", first, palette), "");
    EXPECT_FALSE(first == last);
    EXPECT_TRUE(std::count(first.pixels().begin(), first.pixels().end(), 15) > 100);
}

// --step-view: each step asked for as DIR/step-N.png, the canvas of that step with the step
// drawn over a copy; the run's own pauses, weights and frames unchanged.
TEST(Somrun, StepViewsShowTheStepAndChangeNothingInTheRun) {
    struct Case {
        const char* name;
        const char* run;  // a golden run's arguments, with those of its frames
        const char* golden;
        const char* steps;
        std::set<std::string> files;
    } const cases[] = {
        {"planar, the first and the last step, with frames", "planeanim --seed 16", "planeanim", "500,1,3",
         {"pause-1.png", "step-1.png", "step-3.png", "step-500.png", "weights.txt"}},
        {"solid, with frames every 1000 steps", "solidfit --seed 12 --frames-every 1000", "solidfit", "2,9999",
         {"pause-1.png", "step-2.png", "step-9999.png", "weights.txt"}},
        {"a lattice sized at run time", "planegauss --seed 18 --set XNEUR=20 --set YNEUR=20 --frames-every 2500",
         "planegauss-20x20", "4", {"pause-1.png", "step-4.png", "weights.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir plain_out, plain_frames, out, frames;
        const std::string run = somrun + " " + c.run + " --size 800x800";
        ASSERT_EQ(run_shell(run + " --out " + plain_out.path + " --frames " + plain_frames.path).status, 0);
        const Outcome o = run_shell(run + " --out " + out.path + " --frames " + frames.path + " --step-view " + c.steps);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(files_in(out.path), c.files);
        EXPECT_EQ(test::read_file(out / "weights.txt"), test::read_file(golden + "/" + c.golden + "/weights.txt"));
        EXPECT_EQ(test::read_file(out / "pause-1.png"), test::read_file(golden + "/" + c.golden + "/pause-1.png"));
        EXPECT_EQ(contents_of(frames.path), contents_of(plain_frames.path));
        for (const std::string& file : c.files) {
            if (!file.starts_with("step-")) continue;
            SCOPED_TRACE(file);
            Image step;
            Palette palette;
            ASSERT_EQ(read_png(out / file, step, palette), "");
            EXPECT_EQ(step.width(), 800);
            // The input's cross and the winner's ring are there.
            EXPECT_NE(std::count(step.pixels().begin(), step.pixels().end(), 12), 0);
            EXPECT_NE(std::count(step.pixels().begin(), step.pixels().end(), 10), 0);
        }
    }
}

TEST(Somrun, TheReadmePicturesAreReproducedPixelForPixel) {
    ScratchDir dir;
    const Outcome o = run_shell("SOMRUN=" + somrun + " " + std::string(SOM_SOURCE_DIR) +
                                "/tools/make-pictures " + dir.path + " --pauses-only");
    ASSERT_EQ(o.status, 0) << o.err;
    const std::set<std::string> made = files_in(dir.path);
    EXPECT_EQ(made.size(), 17u);
    for (const std::string& name : made) {
        SCOPED_TRACE(name);
        Image got, committed;
        Palette palette;
        ASSERT_EQ(read_png(dir / name, got, palette), "");
        ASSERT_EQ(read_png(std::string(SOM_SOURCE_DIR) + "/docs/images/" + name, committed, palette), "");
        EXPECT_TRUE(got == committed);
    }
}

// --gif: the frames and the pauses, exactly, in the canvas palette; after the first,
// only what changed; each on screen for the program's display-pass delay (planeanim
// 100 ms), the pause for three seconds.
TEST(Somrun, TheGifShowsEveryFrameExactly) {
    struct Case {
        const char* name;
        const char* args;
        int centiseconds;  // of a frame that is not the pause
    } const cases[] = {
        {"planeanim's display passes", "planeanim --seed 16", 10},
        {"tessfour every 1000 steps", "tessfour --seed 13 --frames-every 1000", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const auto start = Clock::now();
        const Outcome o = run_shell(somrun + " " + c.args + " --out " + (dir / "out") + " --frames " + (dir / "frames") +
                                    " --gif " + (dir / "run.gif"));
        RecordProperty(std::string("ms for ") + c.name + " with frames and GIF", static_cast<int>(ms_since(start)));
        ASSERT_EQ(o.status, 0) << o.err;
        RecordProperty(std::string("bytes of the GIF of ") + c.name,
                       static_cast<int>(std::filesystem::file_size(dir / "run.gif")));
        Palette palette{};
        const std::vector<GifFrame> frames = read_gif(dir / "run.gif", palette);
        EXPECT_EQ(palette, canvas_palette());

        // The frames as pictures, then the pauses (three seconds each): what the GIF
        // must show, in order, a picture the same as the one before shown longer instead.
        struct Shown {
            Image image;
            int centiseconds;
        };
        std::vector<Shown> expected;
        const auto expect = [&](const std::string& path, int centiseconds) {
            Image image;
            ASSERT_EQ(read_png(path, image, palette), "") << path;
            if (!expected.empty() && expected.back().image == image) expected.back().centiseconds += centiseconds;
            else expected.push_back({image, centiseconds});
        };
        for (const std::string& name : files_in(dir / "frames")) expect(dir / ("frames/" + name), c.centiseconds);
        for (const std::string& name : files_in(dir / "out"))
            if (name.starts_with("pause-")) expect(dir / ("out/" + name), 300);
        ASSERT_EQ(frames.size(), expected.size());
        for (std::size_t k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(frames[k].shown == expected[k].image) << "the frame differs from the canvas";
            EXPECT_EQ(frames[k].centiseconds, expected[k].centiseconds);
            if (k == 0) continue;
            // Only the rectangle that changed.
            Rect changed;
            for (int y = 0; y < frames[k].shown.height(); ++y)
                for (int x = 0; x < frames[k].shown.width(); ++x)
                    if (frames[k].shown.get(x, y) != frames[k - 1].shown.get(x, y)) changed.add(x, y);
            EXPECT_EQ(frames[k].area, (changed.x1 - changed.x0 + 1) * (changed.y1 - changed.y0 + 1));
        }

    }
}

// A GIF of a program without display passes holds only its pauses, and says so, naming
// the option that adds the training.
TEST(Somrun, AGifOfOnlyThePausesIsSaidInAWarning) {
    ScratchDir dir;
    const Outcome o = run_shell(somrun + " planeskew --seed 1 --out " + dir.path + " --gif " + (dir / "run.gif"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err,
              "somrun: warning: planeskew shows no display passes: the GIF holds only its pauses "
              "(give --frames-every N for the training)\n");
    Palette palette;
    const std::vector<GifFrame> frames = read_gif(dir / "run.gif", palette);
    Image pause;
    ASSERT_EQ(read_png(dir / "pause-1.png", pause, palette), "");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].shown == pause);

    const Outcome every = run_shell(somrun + " planeskew --seed 1 --frames-every 5000 --out " + dir.path + " --gif " +
                                    (dir / "run.gif"));
    ASSERT_EQ(every.status, 0) << every.err;
    EXPECT_EQ(every.err, "");
    // Steps 0 and 5000, then step 10000, the same picture as the pause, held as it.
    EXPECT_EQ(read_gif(dir / "run.gif", palette).size(), 3u);
}

// --caption: each frame, PNG and GIF, is the frame without it over a strip that says the
// step it shows with that step's rate and width (as the metrics give them); the GIF's
// pauses say which pause; the pauses' pictures and the weights are as without it.
TEST(Somrun, CaptionsGoUnderEachFrameAndChangeNothingElse) {
    struct Case {
        const char* name;
        const char* args;
        int first_step, steps_apart;  // of the frames
    } const cases[] = {
        {"planeanim's display passes", "planeanim --seed 16 --size 640x480", 3, 3},
        {"tessfour every 2500 steps", "tessfour --seed 13 --frames-every 2500", 0, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ASSERT_EQ(run_shell(somrun + " " + c.args + " --out " + (dir / "plain") + " --frames " + (dir / "plain-frames"))
                      .status,
                  0);
        const Outcome o = run_shell(somrun + " " + c.args + " --caption --out " + (dir / "out") + " --frames " +
                                    (dir / "frames") + " --gif " + (dir / "run.gif") + " --metrics " +
                                    (dir / "m.csv") + " --metrics-every " + std::to_string(c.steps_apart));
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(contents_of(dir / "plain") == contents_of(dir / "out"));

        std::map<int, MetricsRow> at_step;
        for (const MetricsRow& row : metrics_rows(dir / "m.csv")) at_step[row.step] = row;
        const std::set<std::string> names = files_in(dir / "frames");
        ASSERT_EQ(names, files_in(dir / "plain-frames"));
        ASSERT_FALSE(names.empty());

        struct Shown {
            Image image;
            int centiseconds;
        };
        std::vector<Shown> expected;  // in the GIF, a frame like the one before only lengthening it
        const auto expect = [&](const Image& image, int centiseconds) {
            if (!expected.empty() && expected.back().image == image) expected.back().centiseconds += centiseconds;
            else expected.push_back({image, centiseconds});
        };
        Palette palette;
        int step = c.first_step;
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(at_step.count(step)) << "no metrics at step " << step;
            char words[96];
            std::snprintf(words, sizeof words, "step %d  rate %#.3g  width %#.3g", step, at_step[step].alfa,
                          at_step[step].sigma);
            Image plain, captioned;
            ASSERT_EQ(read_png(dir / ("plain-frames/" + name), plain, palette), "");
            ASSERT_EQ(read_png(dir / ("frames/" + name), captioned, palette), "");
            EXPECT_TRUE(captioned == with_caption(plain, words)) << "not the frame over \"" << words << "\"";
            expect(captioned, 10);
            step += c.steps_apart;
        }
        for (const std::string& name : files_in(dir / "out")) {
            if (!name.starts_with("pause-")) continue;
            Image pause;
            ASSERT_EQ(read_png(dir / ("out/" + name), pause, palette), "");
            expect(with_caption(pause, "pause " + name.substr(6, name.size() - 10)), 300);
        }
        const std::vector<GifFrame> frames = read_gif(dir / "run.gif", palette);
        ASSERT_EQ(frames.size(), expected.size());
        for (std::size_t k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(frames[k].shown == expected[k].image);
            EXPECT_EQ(frames[k].centiseconds, expected[k].centiseconds);
        }
    }
}

// Without --size the canvas is the domain's, 601x601; options given with '=' read the same.
TEST(Somrun, TheDefaultCanvasIsTheDomainsAndOptionsTakeEquals) {
    ScratchDir plain, equals;
    ASSERT_EQ(run_shell(somrun + " planeanim --seed 16 --out " + plain.path).status, 0);
    Image image;
    Palette palette;
    ASSERT_EQ(read_png(plain / "pause-1.png", image, palette), "");
    EXPECT_EQ(image.width(), 601);
    EXPECT_EQ(image.height(), 601);
    EXPECT_EQ(test::read_file(plain / "weights.txt"), test::read_file(golden + "/planeanim/weights.txt"));

    const Outcome o = run_shell(somrun + " planeanim --seed=16 --size=800x800 --out=" + equals.path);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(test::read_file(equals / "pause-1.png"), test::read_file(golden + "/planeanim/pause-1.png"));
}

// --weights-format decimal: every weight the same real as in the hexadecimal file, read
// back with strtold.
TEST(Somrun, DecimalWeightsReadBackToTheSameBits) {
    ScratchDir dir;
    const Outcome o = run_shell(somrun + " solidfit --seed 12 --weights-format decimal --out " + dir.path);
    ASSERT_EQ(o.status, 0) << o.err;
    std::istringstream decimal(test::read_file(dir / "weights.txt"));
    std::istringstream hex(test::read_file(golden + "/solidfit/weights.txt"));
    int lines = 0;
    for (std::string d, h; std::getline(hex, h);) {
        ASSERT_TRUE(std::getline(decimal, d)) << "fewer lines than the hexadecimal file";
        SCOPED_TRACE(d);
        std::istringstream dw(d), hw(h);
        std::string dword, hword;
        for (int field = 0; hw >> hword; ++field) {
            ASSERT_TRUE(dw >> dword);
            if (field < 2) {
                EXPECT_EQ(dword, hword);
                continue;
            }
            EXPECT_EQ(dword.find_first_of("xXpP"), std::string::npos) << dword;
            const long double d_value = std::strtold(dword.c_str(), nullptr);
            const long double h_value = std::strtold(hword.c_str(), nullptr);
            EXPECT_EQ(bits_of(d_value), bits_of(h_value)) << dword << " " << hword;
        }
        ++lines;
    }
    EXPECT_EQ(lines, 100);
}

// --portable-math is still accepted, and changes nothing.
TEST(Somrun, PortableMathIsAcceptedAndChangesNothing) {
    ScratchDir dir;
    const Outcome o = run_shell(somrun + " planegauss --seed 18 --size 800x800 --portable-math --out " + dir.path);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(test::read_file(dir / "weights.txt"), test::read_file(golden + "/planegauss/weights.txt"));
}

// somrun killed with SIGKILL at moments chosen by watching its directory and the
// staging folder it makes there: as a file appears in the staging folder, once it has
// grown, once it is closed, and as the first file moves into place. Whatever the moment,
// a final name holds the whole file or nothing, and no file moves into place before every
// file is closed. What is judged is what somrun did before the kill landed, as its
// changes show, not when the kill was sent: on a fast disk the last, small file and the
// moves can all come between the two. A kill leaves the staging folder behind: nothing
// can remove it after SIGKILL.
enum class At { created, grown, closed, moved };

struct KillMoment {
    const char* name;
    const char* file;
    At at;
};

const KillMoment kill_moments[] = {
    {"pause-1 created", "pause-1.png", At::created}, {"pause-1 grown", "pause-1.png", At::grown},
    {"pause-2 created", "pause-2.png", At::created}, {"pause-2 closed", "pause-2.png", At::closed},
    {"pause-3 grown", "pause-3.png", At::grown},     {"weights created", "weights.txt", At::created},
    {"weights closed", "weights.txt", At::closed},   {"pause-1 moved in", "pause-1.png", At::moved},
};

// The files somrun tessnine writes.
const std::string files_written[] = {"pause-1.png", "pause-2.png", "pause-3.png", "weights.txt"};

// A picture file big enough that writing it takes a while: tens of milliseconds.
constexpr const char* big = "4096x4096";
constexpr std::size_t grown_bytes = 8192;


// Reads the events waiting on an inotify descriptor, handing each to `on_event` until it
// says to stop (false) or none is left.
template <class OnEvent>
void take_events(int fd, OnEvent&& on_event) {
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (!on_event(*event)) return;
        }
}

// A change somrun made: the inotify mask, the file's name, and whether it was in the
// staging folder (else in the directory itself).
struct Change {
    std::uint32_t mask;
    std::string name;
    bool staged;

    bool closed() const { return staged && (mask & IN_CLOSE_WRITE) != 0; }
    bool moved_into_place() const { return !staged && (mask & IN_MOVED_TO) != 0; }
};

struct WatchedRun {
    test::ExitStatus status;
    bool killed = false;          // the moment came (the signal sent, unless the run had ended)
    std::vector<Change> changes;  // every one, in order, up to somrun's end

    // Files moved into place before every one of the run's files had been closed.
    std::vector<std::string> moved_early(std::size_t files) const {
        std::set<std::string> closed;
        std::vector<std::string> early;
        for (const Change& c : changes) {
            if (c.closed()) closed.insert(c.name);
            if (c.moved_into_place() && closed.size() < files) early.push_back(c.name);
        }
        return early;
    }
    std::vector<std::string> moved() const {
        std::vector<std::string> names;
        for (const Change& c : changes)
            if (c.moved_into_place()) names.push_back(c.name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The same change, with the staging folder's path ("" when in the directory itself).
using KillNow = std::function<bool(std::uint32_t, const std::string&, const std::string& staged)>;

// Runs somrun tessnine into `dir` and hands every change in `dir` and in its staging
// folder to `kill_now`; sends somrun `signal` as soon as that says so. The changes are
// kept to somrun's end, those after the signal too: what it did before the signal landed.
WatchedRun run_somrun_watched(const std::string& dir, const KillNow& kill_now, int signal = SIGKILL) {
    WatchedRun run;
    Fd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    constexpr std::uint32_t changes = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO;
    const int top = watch.fd < 0 ? -1 : inotify_add_watch(watch.fd, dir.c_str(), changes);
    if (top < 0) return run;
    test::ChildOptions options;
    options.argv = {somrun, "tessnine", "--seed", "1", "--size", big, "--out", dir};
    test::Child child;
    if (!child.start(options)) return run;
    std::string staging;  // the folder being watched, by name
    const auto take = [&](bool may_kill) {
        take_events(watch.fd, [&](const inotify_event& event) {
            if (event.len == 0) return true;
            const std::string name = event.name;
            if (event.wd == top && (event.mask & IN_ISDIR) != 0 && is_staging(name) && staging.empty()) {
                staging = name;
                inotify_add_watch(watch.fd, (dir + "/" + name).c_str(), changes);
                return true;
            }
            run.changes.push_back({event.mask, name, event.wd != top});
            if (may_kill && !run.killed && kill_now(event.mask, name, event.wd == top ? "" : dir + "/" + staging)) {
                run.killed = true;
                child.kill(signal);  // refused once somrun has ended of itself
            }
            return true;
        });
    };
    const auto until = Clock::now() + 30s;
    bool ended = false;
    while (!run.killed && !ended && Clock::now() < until) {
        pollfd poller{watch.fd, POLLIN, 0};
        poll(&poller, 1, 20);
        take(true);
        if (run.killed) break;
        ended = child.wait(0ms).kind != test::ExitStatus::Kind::running;
        if (ended) take(true);  // what it did between the last read and its end
    }
    // A signal it may act on: give it time to, before making sure it is gone.
    run.status = child.wait(10s);
    if (run.status.kind == test::ExitStatus::Kind::running) {
        child.kill(SIGKILL);
        run.status = child.wait(10s);
    }
    take(false);
    return run;
}

TEST(SomrunKilled, LeavesOnlyWholeFilesUnderFinalNames) {
    // The whole run, left alone: the files to compare with, and how long each write takes.
    test::ScratchDir whole;
    std::map<std::string, Clock::time_point> begun;
    std::map<std::string, long long> write_ms;
    const WatchedRun whole_run =
        run_somrun_watched(whole.path, [&](std::uint32_t mask, const std::string& name, const std::string& staged) {
            if (!staged.empty() && (mask & IN_CREATE) != 0) begun[name] = Clock::now();
            if (!staged.empty() && (mask & IN_CLOSE_WRITE) != 0 && begun.count(name) != 0) write_ms[name] = ms_since(begun[name]);
            return false;
        });
    ASSERT_TRUE(whole_run.status.exited(0)) << whole_run.status.describe();
    const std::vector<std::string> none;
    EXPECT_EQ(whole_run.moved_early(std::size(files_written)), none) << "moved into place before every file was closed";
    ASSERT_EQ(names_in(whole.path), (std::vector<std::string>(std::begin(files_written), std::end(files_written))));
    for (const std::string& file : files_written) {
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
        const WatchedRun run =
            run_somrun_watched(dir.path, [&](std::uint32_t mask, const std::string& name, const std::string& staged) {
                if (name != m.file) return false;
                struct stat info {};
                switch (m.at) {
                    case At::created: return !staged.empty() && (mask & IN_CREATE) != 0;
                    case At::grown:
                        // Gone from the staging folder: grown and moved on before this was read.
                        return !staged.empty() && (mask & IN_MODIFY) != 0 &&
                               (stat((staged + "/" + name).c_str(), &info) != 0 ||
                                static_cast<std::size_t>(info.st_size) >= grown_bytes);
                    case At::closed: return !staged.empty() && (mask & IN_CLOSE_WRITE) != 0;
                    case At::moved: return staged.empty() && (mask & IN_MOVED_TO) != 0;
                }
                return false;
            });
        ASSERT_TRUE(run.killed) << "the moment never came";
        const bool by_kill = run.status.signalled(SIGKILL);
        const bool ran_out = run.status.exited(0);  // done before the kill came
        ASSERT_TRUE(by_kill || ran_out) << run.status.describe();
        kills += by_kill;
        after_end += ran_out;

        // What is there: whole files under final names, the very ones its changes show it
        // moved there, none of them before every file was closed; and the staging folder of
        // a killed run.
        std::vector<std::string> finals;
        std::size_t staging = 0;
        bool cut_short = false;  // a staged file shorter than the whole run's: killed mid-write
        for (const std::string& name : names_in(dir.path)) {
            if (is_staging(name)) {
                ++staging;
                for (const std::string& file : names_in(dir / name))
                    cut_short |= std::filesystem::file_size(dir / (name + "/" + file)) < std::filesystem::file_size(whole / file);
                continue;
            }
            ASSERT_TRUE(std::find(std::begin(files_written), std::end(files_written), name) != std::end(files_written))
                << "unexpected " << name;
            const std::string got = test::read_file(dir / name), want = test::read_file(whole / name);
            EXPECT_TRUE(got == want) << name << " is not whole: " << got.size() << " bytes of " << want.size();
            finals.push_back(name);
        }
        EXPECT_LE(staging, 1u);
        EXPECT_EQ(finals, run.moved()) << "the files in place are not the ones it moved there";
        EXPECT_EQ(run.moved_early(std::size(files_written)), none) << "moved into place before every file was closed";
        mid_write += by_kill && cut_short;
        if (m.at == At::moved) {
            EXPECT_FALSE(finals.empty()) << "killed before the move it waited for";
        }
    }
    RecordProperty("kills", kills);
    RecordProperty("kills mid-write", mid_write);
    RecordProperty("runs done before the kill", after_end);
    EXPECT_GT(mid_write, 0) << "no kill landed while a file was being written";
}

// Ctrl+C, a hang-up, Ctrl+\, a plain kill, an alarm, a user signal, a broken pipe, a CPU
// time limit, a virtual timer while a picture is being written: somrun removes
// everything it has written (the staging folder) and dies of the signal.
TEST(SomrunStopped, ByASignalMidWriteLeavesNothingBehind) {
    rlimit none{0, 0};  // SIGQUIT and SIGXCPU dump core by default: not in the build tree
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &none), 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU,
                             SIGVTALRM, SIGPROF}) {
        SCOPED_TRACE(strsignal(signal));
        test::ScratchDir dir;
        const WatchedRun run = run_somrun_watched(
            dir.path,
            [&](std::uint32_t mask, const std::string& name, const std::string& staged) {
                return !staged.empty() && (mask & IN_MODIFY) != 0 && name == "pause-2.png";
            },
            signal);
        ASSERT_TRUE(run.killed) << "the moment never came";
        EXPECT_TRUE(run.status.signalled(signal)) << run.status.describe();
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{});
    }
}

// A failure at the end of a run (the metrics cannot be written) after a thousand frames,
// and SIGTERM as the removal of what was staged has begun: the removal is finished first,
// then somrun dies of the signal. Nothing of the run is left.
//
// How the signal is made to land mid-removal at any speed: at the first deletion somrun is
// stopped, and the signal sent only if the staging folder is still there; a run whose
// removal outran the stop (a fast disk, a late wake-up) is tried again.
enum class CleanUp { signalled_mid_removal, removed_before_the_stop, never_seen };

CleanUp stop_mid_removal_and_signal(const std::string& dir, test::ExitStatus& status) {
    Fd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    const int top = watch.fd < 0 ? -1 : inotify_add_watch(watch.fd, dir.c_str(), IN_CREATE);
    if (top < 0) return CleanUp::never_seen;
    test::ChildOptions options;
    options.argv = {somrun, "chainanim", "--seed", "1", "--frames-every", "1", "--frames", dir + "/frames",
                    "--out", dir, "--metrics", "/dev/full"};
    options.err = test::Stream::pipe();
    test::Child child;
    if (!child.start(options)) return CleanUp::never_seen;
    std::map<int, std::string> watched{{top, dir}};  // by watch descriptor
    std::string staging;
    bool deleting = false, stopped = false;
    const auto take = [&] {
        if (deleting) return;
        take_events(watch.fd, [&](const inotify_event& event) {
            if ((event.mask & IN_DELETE) != 0) {
                deleting = true;
                stopped = child.kill(SIGSTOP);  // refused once somrun has ended
                return false;
            }
            if ((event.mask & IN_ISDIR) != 0 && event.len > 0) {
                // The staging folder, and the new frames folder inside it.
                const std::string path = watched[event.wd] + "/" + event.name;
                if (event.wd == top) staging = path;
                const int wd = inotify_add_watch(watch.fd, path.c_str(), IN_CREATE | IN_DELETE);
                if (wd >= 0) watched[wd] = path;
            }
            return true;
        });
    };
    const auto until = Clock::now() + 60s;
    while (!deleting && Clock::now() < until && child.wait(0ms).kind == test::ExitStatus::Kind::running) {
        pollfd poller{watch.fd, POLLIN, 0};
        poll(&poller, 1, 20);
        take();
    }
    take();  // what it did between the last read and its end
    CleanUp outcome = deleting ? CleanUp::removed_before_the_stop : CleanUp::never_seen;
    if (stopped) {
        // Stopped, or ended before the stop landed (the status left for the wait below).
        siginfo_t info{};
        const bool held = waitid(P_PID, static_cast<id_t>(child.pid()), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
                          info.si_code == CLD_STOPPED;
        if (held && !staging.empty() && std::filesystem::exists(staging)) {
            child.kill(SIGTERM);
            outcome = CleanUp::signalled_mid_removal;
        }
        child.kill(SIGCONT);
    }
    status = child.wait(20s);
    if (status.kind == test::ExitStatus::Kind::running) {
        child.kill(SIGKILL);
        child.wait(10s);
    }
    return outcome;
}

TEST(SomrunStopped, BySignalDuringTheCleanUpAfterAFailureLeavesNothingBehind) {
    CleanUp outcome = CleanUp::never_seen;
    for (int attempt = 1; attempt <= 5 && outcome != CleanUp::signalled_mid_removal; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ScratchDir dir;
        test::ExitStatus status;
        outcome = stop_mid_removal_and_signal(dir.path, status);
        ASSERT_NE(outcome, CleanUp::never_seen) << "the removal was never seen: " << status.describe();
        if (outcome == CleanUp::signalled_mid_removal)
            EXPECT_TRUE(status.signalled(SIGTERM)) << status.describe();
        else  // the failure's own end
            EXPECT_TRUE(status.exited(2)) << status.describe();
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{}) << "the staged files were left behind";
    }
    EXPECT_EQ(outcome, CleanUp::signalled_mid_removal) << "every removal ended before somrun could be stopped";
}

// A run stopped half way leaves the files of the run before it as they were: none of its
// own pictures among them (its first is written when it stops), and no staging folder.
TEST(SomrunStopped, LeavesAnEarlierRunsFilesAlone) {
    ScratchDir dir;
    ASSERT_EQ(run_shell(somrun + " tessnine --seed 2 --out " + dir.path).status, 0);
    std::map<std::string, std::string> before;
    for (const std::string& name : names_in(dir.path)) before[name] = test::read_file(dir / name);
    const WatchedRun run = run_somrun_watched(
        dir.path,
        [&](std::uint32_t mask, const std::string& name, const std::string& staged) {
            return !staged.empty() && (mask & IN_MODIFY) != 0 && name == "pause-2.png";
        },
        SIGTERM);
    ASSERT_TRUE(run.killed) << "the moment never came";
    EXPECT_TRUE(run.status.signalled(SIGTERM)) << run.status.describe();
    std::map<std::string, std::string> after;
    for (const std::string& name : names_in(dir.path)) after[name] = test::read_file(dir / name);
    EXPECT_TRUE(after == before) << "the stopped run changed the directory";
}

// Memory running out half way (a limit on the address space, as `ulimit -v` sets it): one
// line that says so, status 2, nothing of the run left, the earlier files as they were.
TEST(SomrunStopped, OutOfMemoryIsOneLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(earlier_run_into(dir.path));
    const auto before = contents_of(dir.path);
    test::ChildOptions options;
    // A 4096 × 4096 canvas takes 16 MB; its first snapshot does not fit beside it.
    options.argv = {somrun, "tessnine", "--seed", "1", "--size", "4096x4096", "--out", dir.path};
    options.limits = {{RLIMIT_AS, 24 * 1024 * 1024}};
    options.err = test::Stream::pipe();
    test::Child child;
    ASSERT_TRUE(child.start(options)) << child.error();
    const test::ExitStatus status = child.wait(60s);
    EXPECT_TRUE(status.exited(2)) << status.describe();
    std::string err(4096, '\0');
    err.resize(static_cast<std::size_t>(std::max<ssize_t>(0, read(child.err(), err.data(), err.size()))));
    EXPECT_EQ(err, "somrun: out of memory\n");
    EXPECT_TRUE(contents_of(dir.path) == before) << "the failed run changed the directory";
}

// A file-size limit: one line that says so, status 2, nothing left; not death by SIGXFSZ.
TEST(SomrunStopped, AFileSizeLimitIsOneLine) {
    ScratchDir dir;
    const Outcome o = run_shell("ulimit -f 8; " + somrun + " tessnine --seed 1 --size 4096x4096 --out " + (dir / "new"));
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "somrun: cannot write " + (dir / "new/pause-1.png") + ": File too large\n");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{});
}

}  // namespace
}  // namespace som

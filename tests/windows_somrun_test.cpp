// somrun.exe, the Windows runner, under wine: every golden run gives the committed files
// exactly (the weights to the byte, the pictures to the pixel, coded by Windows' own
// imaging codecs); its GIF shows the frames somrun's shows on Linux, for as long; its files
// appear together, replacing earlier ones, or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/raster/palette.h"
#include "platform/raster/raster.h"
#include "somrun/png_file.h"
#include "support/command.h"
#include "support/gif_reader.h"
#include "support/golden_runs.h"
#include "support/wine.h"

namespace som {
namespace {

using test::GoldenRun;
using test::Outcome;
using test::run_shell;
using test::ScratchDir;
using test::wine_command;

// The Linux runner, built with the tests; its output is the reference that somrun.exe's output is
// held to.
const std::string somrun = std::string(SOM_BIN_DIR) + "/somrun";

// Entry names in `dir`, sorted so they can be compared with an expected list whatever order the
// directory gives. Subdirectories count as one name each and are not entered.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Each parameter is one line of the golden runs list, as test::golden_runs() reads it.
class GoldenUnderWine : public testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenUnderWine, SomrunExeGivesTheCommittedFilesExactly) {
    SOM_SKIP_WITHOUT_WINE();
    const GoldenRun& run = GetParam();
    // A line that could not be read comes with an empty program; it fails here and shows the line,
    // rather than being skipped.
    ASSERT_FALSE(run.program.empty()) << "tests/golden/runs: cannot read '" << run.line << "'";
    ScratchDir dir;
    // Every run is drawn at 800x800, so pixel equality with the committed pictures holds only if
    // they were made at that size.
    std::string args = run.program + " --seed " + std::to_string(run.seed) + " --size 800x800 --out " + dir.path;
    // A keys_after of 0 leaves somrun's default, so the option is passed only when the run sets
    // it.
    if (run.keys_after != 0) args += " --keys-after " + std::to_string(run.keys_after);
    const Outcome o = run_shell(wine_command("somrun", args));
    ASSERT_EQ(o.status, 0) << o.err;
    // A run that succeeds writes nothing at all to standard error.
    EXPECT_EQ(o.err, "");

    const std::string expected = test::golden_dir + "/" + run.program;
    EXPECT_EQ(test::read_file(dir / "weights.txt"), test::read_file(expected + "/weights.txt"))
        << "the weights differ from " << expected << "/weights.txt";
    // Every name the run should make: the weights and one PNG per pause. The check at the end uses
    // it to find any extra file.
    std::vector<std::string> files{"weights.txt"};
    for (int pause = 1; pause <= run.pauses; ++pause) {
        const std::string name = "pause-" + std::to_string(pause) + ".png";
        SCOPED_TRACE(name);
        files.push_back(name);
        Image got, want;
        Palette palette, want_palette;
        // read_png gives an empty string when it succeeds, else the reason, which the assertion
        // then shows.
        ASSERT_EQ(read_png(dir / name, got, palette), "");
        ASSERT_EQ(read_png(expected + "/" + name, want, want_palette), "");
        EXPECT_TRUE(got == want) << name << ": the pixels differ from the golden picture";
        // Pixels are palette indices, so the palette is checked separately; equal indices under a
        // different palette would still be the wrong colours.
        EXPECT_EQ(palette, canvas_palette()) << name << ": the palette is not the canvas's";
    }
    // Sorted, because names_in gives its names sorted.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(names_in(dir.path), files) << "somrun.exe wrote these files and no others";
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, GoldenUnderWine, testing::ValuesIn(test::golden_runs()),
                         [](const testing::TestParamInfo<GoldenRun>& info) {
                             // Test names come from the program. A line that could not be read has
                             // no program, so its index names it, which keeps the name non-empty
                             // and unique.
                             return info.param.program.empty() ? "line_" + std::to_string(info.index)
                                                               : info.param.program;
                         });

// The same run's GIF and frames from somrun.exe and from somrun: frame for frame the same
// pictures, on screen as long, each only the rectangle that changed.
TEST(WindowsSomrun, TheGifAndTheFramesAreSomrunsOnLinux) {
    SOM_SKIP_WITHOUT_WINE();
    // Two runs: planeanim with the default frame options, and tessfour with --frames-every 1000
    // set.
    const char* const runs[] = {"planeanim --seed 16", "tessfour --seed 13 --frames-every 1000"};
    // Taking a std::string by value turns each C string into one, so the + below can join to it.
    for (const std::string run : runs) {
        SCOPED_TRACE(run);
        ScratchDir linux_dir, windows_dir;
        // Both runners get the same arguments; only the directory the three outputs go to differs.
        const auto outputs = [&](const ScratchDir& dir) {
            return run + " --out " + (dir / "out") + " --frames " + (dir / "frames") + " --gif " + (dir / "run.gif");
        };
        const Outcome here = run_shell(somrun + " " + outputs(linux_dir));
        ASSERT_EQ(here.status, 0) << here.err;
        const Outcome wine = run_shell(wine_command("somrun", outputs(windows_dir)));
        ASSERT_EQ(wine.status, 0) << wine.err;

        Palette palette{}, wine_palette{};
        const std::vector<test::GifFrame> frames = test::read_gif(linux_dir / "run.gif", palette);
        const std::vector<test::GifFrame> wine_frames = test::read_gif(windows_dir / "run.gif", wine_palette);
        // Only the Windows GIF's palette is held to the canvas palette. The Linux one is read into
        // `palette` and then reused as scratch.
        EXPECT_EQ(wine_palette, canvas_palette());
        // More than two frames, so the comparison covers more than a first and a last picture.
        ASSERT_GT(frames.size(), 2u);
        // Equal counts come first, so the loop below can index both lists with the same k.
        ASSERT_EQ(wine_frames.size(), frames.size());
        for (std::size_t k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE("GIF frame " + std::to_string(k));
            // For each frame: the picture shown, its delay in centiseconds, and the rectangle it
            // redraws.
            EXPECT_TRUE(wine_frames[k].shown == frames[k].shown) << "the frame differs";
            EXPECT_EQ(wine_frames[k].centiseconds, frames[k].centiseconds);
            EXPECT_EQ(wine_frames[k].area, frames[k].area);
        }
        const std::vector<std::string> names = names_in(linux_dir / "frames");
        // Both runners must write the same frame files, by name, before their contents are
        // compared.
        ASSERT_EQ(names_in(windows_dir / "frames"), names);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            Image got, want;
            // Only the pixels matter here; the palette read overwrites the scratch variable.
            ASSERT_EQ(read_png(windows_dir / ("frames/" + name), got, palette), "");
            ASSERT_EQ(read_png(linux_dir / ("frames/" + name), want, palette), "");
            EXPECT_TRUE(got == want);
        }
    }
}

// Earlier files of the same names are replaced, whole; a run that cannot write where it
// is told says so in one line before it starts and makes nothing; no staging place is left.
TEST(WindowsSomrun, FilesReplaceEarlierOnesWholeOrNothingIsMade) {
    SOM_SKIP_WITHOUT_WINE();
    ScratchDir dir;
    // Files from an earlier run sit where this run will write, each holding the text "earlier".
    // That text is not a PNG or a GIF, so a file left unreplaced fails to read below.
    ASSERT_EQ(run_shell("mkdir " + (dir / "out") + " && echo earlier >" + (dir / "out/weights.txt") +
                        " && echo earlier >" + (dir / "out/pause-1.png") + " && echo earlier >" + (dir / "run.gif"))
                  .status,
              0);
    const Outcome o = run_shell(wine_command("somrun", "tessfour --seed 13 --out " + (dir / "out") + " --gif " +
                                                           (dir / "run.gif")));
    ASSERT_EQ(o.status, 0) << o.err;
    // Only the four final names, so no NAME.XXXXXX temporary is left in the folder.
    EXPECT_EQ(names_in(dir / "out"),
              (std::vector<std::string>{"pause-1.png", "pause-2.png", "pause-3.png", "weights.txt"}));
    // Nothing beside run.gif either: the GIF's temporary is gone too.
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"out", "run.gif"}));
    ScratchDir linux_dir;
    // The same run under Linux, which the replaced files must equal.
    ASSERT_EQ(run_shell(somrun + " tessfour --seed 13 --out " + linux_dir.path + " --gif " + (linux_dir / "run.gif")).status, 0);
    EXPECT_EQ(test::read_file(dir / "out/weights.txt"), test::read_file(linux_dir / "weights.txt"));
    Image got, want;
    Palette palette;
    ASSERT_EQ(read_png(dir / "out/pause-1.png", got, palette), "");
    ASSERT_EQ(read_png(linux_dir / "pause-1.png", want, palette), "");
    EXPECT_TRUE(got == want);
    // The GIF is compared by its frame count only; the earlier test compares frames in full.
    EXPECT_EQ(test::read_gif(dir / "run.gif", palette).size(), test::read_gif(linux_dir / "run.gif", palette).size());

    // Each case gives the reason, the arguments, and how the one line of error must begin; the OS
    // reason after "cannot make PATH: " is left open.
    const struct {
        const char* why;
        std::string args;
        std::string says;
    } failures[] = {
        {"a folder in a folder that is not there", "tessfour --out " + (dir / "missing/deeper"),
         "somrun: cannot make " + (dir / "missing/deeper") + ": "},
        {"a GIF where a folder is", "tessfour --out " + (dir / "new") + " --gif " + (dir / "out"),
         "somrun: cannot write " + (dir / "out") + ": it is a directory"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.why);
        const Outcome failed = run_shell(wine_command("somrun", f.args));
        // A failure to write ends with status 2.
        EXPECT_EQ(failed.status, 2);
        EXPECT_EQ(failed.err.rfind(f.says, 0), 0u) << failed.err;
        EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
        // Each failed run leaves the directory as the successful run left it: no folder, GIF or
        // temporary made.
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"out", "run.gif"})) << "nothing made";
    }
}

}  // namespace
}  // namespace som

// A run's files, appearing together at its end or not at all: a run that fails or is
// ended by a signal leaves nothing of its own beside an earlier run's files, and never a
// truncated file under a final name.
//
// Every output is checked before the run starts (add_directories, add_file): a directory
// must exist or its parent must (or be an output directory of the same run), and take new
// files; a file's directory must exist (or be an output directory of the run). What is
// already there under a name the run will write must be replaceable: not a directory, not
// another user's file in a sticky directory. A file may not be one the run writes itself
// (a picture, the weights, a frame).
//
// During the run the files are written into staging places beside their targets: a folder
// DIR/.somrun-XXXXXX inside an existing directory, a folder DIR.somrun-XXXXXX beside a new
// one, NAME.XXXXXX beside a lone file. commit() moves everything into place with the
// fatal signals held, the earlier files kept aside until every move is done: should one
// fail, the others are undone and the earlier files put back. Until then every way out (a
// failure, a fatal signal: platform/runtime/process.h) removes the staging places; only
// SIGKILL, which nothing can clean up after, leaves them behind.
//
// A symbolic link is written through: the file it leads to is replaced (a dangling link's
// is made), the link stays. A file that is not a regular one (a device, a FIFO) is written
// in place, as is one reached through a descriptor of the process (/dev/stdout), there
// appended to: it is opened when it is checked and never replaced.
//
// Failures are one-line reasons: "cannot write PATH: why", the path made printable.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace som {

// The names a run writes into one of its directories.
struct NameFamily {
    bool (*holds)(std::string_view name);
    // The directory keeps only this run's files of the family: those of an earlier run
    // that this one does not write again go at the commit (a numbered sequence, such as
    // the frames, where leftovers would read as part of it).
    bool this_run_only;
};

struct OutputDirectory {
    std::string path;
    NameFamily family;
};

class RunOutputs {
public:
    RunOutputs() = default;
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Before the run, the directories first. Empty, or a one-line reason. A directory
    // inside another is added after it, whatever the order given.
    std::string add_directories(const std::vector<OutputDirectory>& directories);
    std::string add_file(const std::string& path);

    // Opens `path` (a file added, or a name in a directory added) for writing. Null, with
    // `error` set, when it cannot be.
    FILE* open(const std::string& path, std::string& error);
    // Flushes and closes what open gave. Empty, or a one-line reason naming `path`.
    static std::string close(FILE* file, const std::string& path);

    // Everything into place. Empty, or a one-line reason.
    std::string commit();

private:
    struct Place {
        std::string target;  // the final path, lexically normal (for a link, where it leads)
        std::string named;   // as the user named it, for messages
        std::string staged;  // where it is written until commit; empty: in place
        bool directory = false;
        bool existed = false;  // a directory that was there before the run
        bool nested = false;   // inside another place's staging folder, moved with it
        bool append = false;   // in place through a descriptor of the process
        int fd = -1;           // in place: open since it was checked
        dev_t device = 0;      // an existing directory, known by whatever path
        ino_t inode = 0;
        std::vector<NameFamily> families;  // a directory's
        std::vector<std::string> written;  // names staged in a directory, in order

        void note_written(const std::string& name) {
            for (const std::string& known : written)
                if (known == name) return;
            written.push_back(name);
        }
    };

    std::string add_directory(const OutputDirectory& directory);
    Place* directory_holding(const std::string& normal_path);
    Place* place_of(const std::string& normal_path);
    std::string check_replaceable(const std::string& path, const std::string& named) const;

    std::vector<Place> places_;
};

// Writes `text` to `path` (opened by `outputs`). Empty, or a one-line reason.
std::string write_text(RunOutputs& outputs, const std::string& path, const std::string& text);

// "cannot write PATH: why", PATH made printable.
std::string cannot_write(const std::string& path, const std::string& why);

}  // namespace som

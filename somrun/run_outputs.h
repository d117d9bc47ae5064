// A run's files, appearing together at its end or not at all: a run that fails or is
// ended by a signal leaves nothing of its own beside an earlier run's files, and never a
// truncated file under a final name.
//
// Every output is checked before the run starts (add_directory, add_file): a directory
// must exist or its parent must, and take new files; a file's directory must exist (or be
// an output directory of the same run). During the run the files are written into
// staging places beside their targets: a folder DIR/.somrun-XXXXXX inside an existing
// directory, a folder DIR.somrun-XXXXXX beside a new one, NAME.XXXXXX beside a lone file.
// commit() moves everything into place with the fatal signals held. Until then every way
// out (a failure, a fatal signal: platform/runtime/process.h) removes the staging places; only
// SIGKILL, which nothing can clean up after, leaves them behind.
//
// A file that is not a regular one (a device, a FIFO, /dev/stdout) or is named by a
// symbolic link is written in place, through the link: it is opened when it is checked
// and never replaced.
//
// Failures are one-line reasons: "cannot write PATH: why", the path made printable.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace som {

class RunOutputs {
public:
    RunOutputs() = default;
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Before the run. Empty, or a one-line reason.
    std::string add_directory(const std::string& dir);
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
        std::string target;  // the final path, lexically normal
        std::string staged;  // where it is written until commit; empty: in place
        bool directory;
        bool existed;        // a directory that was there before the run
        bool nested;         // inside another place's staging folder, moved with it
        int fd = -1;         // a lone file's descriptor, open since it was checked
    };

    const Place* place_of(const std::string& normal) const;
    std::string staged_path(const std::string& normal) const;

    std::vector<Place> places_;
};

// Writes `text` to `path` (opened by `outputs`). Empty, or a one-line reason.
std::string write_text(RunOutputs& outputs, const std::string& path, const std::string& text);

// "cannot write PATH: why", PATH made printable.
std::string cannot_write(const std::string& path, const std::string& why);

}  // namespace som

#include "somrun/run_outputs.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime/process.h"
#include "somrun/somrun_args.h"

namespace som {
namespace {

// The staging places, for the end hook: a fixed table a signal handler can read.
struct Staging {
    char path[PATH_MAX];
    bool tree;  // a folder, removed with what it holds
};
constexpr int max_staging = 8;
Staging staging[max_staging];
volatile std::sig_atomic_t staging_count = 0;

// Removes `name` under `parent` and everything in it, with calls a dying process may
// make (no allocation). Entries are read again from the start until none is left, since
// removing while reading may skip some.
void remove_tree_at(int parent, const char* name) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        alignas(dirent64) char buffer[4096];
        for (bool removed = true; removed;) {
            removed = false;
            lseek(fd, 0, SEEK_SET);
            for (ssize_t n; (n = getdents64(fd, buffer, sizeof buffer)) > 0;) {
                for (ssize_t at = 0; at < n;) {
                    const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                    at += entry->d_reclen;
                    const char* entry_name = entry->d_name;
                    if (std::strcmp(entry_name, ".") == 0 || std::strcmp(entry_name, "..") == 0) continue;
                    if (unlinkat(fd, entry_name, 0) != 0 && (errno == EISDIR || errno == EPERM))
                        remove_tree_at(fd, entry_name);
                    removed = true;
                }
            }
        }
        close(fd);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

void remove_staging() {
    const int saved_errno = errno;
    for (int i = staging_count - 1; i >= 0; --i) {
        if (staging[i].tree) remove_tree_at(AT_FDCWD, staging[i].path);
        else unlink(staging[i].path);
    }
    staging_count = 0;
    errno = saved_errno;
}

void record_staging(const std::string& path, bool tree) {
    static const bool registered = (on_end(remove_staging), true);
    (void)registered;
    if (path.size() >= PATH_MAX || staging_count == max_staging) return;  // checked by the caller
    std::memcpy(staging[staging_count].path, path.c_str(), path.size() + 1);
    staging[staging_count].tree = tree;
    staging_count = staging_count + 1;
}

std::string normal(const std::string& path) {
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string parent_of(const std::string& normal_path) {
    const std::string parent = std::filesystem::path(normal_path).parent_path().string();
    return parent.empty() ? "." : parent;
}

std::string name_of(const std::string& normal_path) { return std::filesystem::path(normal_path).filename().string(); }

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// New files get the permissions of any new file, not mkstemp's private ones.
void usual_permissions(int fd) { fchmod(fd, 0666 & ~current_umask()); }

}  // namespace

std::string cannot_write(const std::string& path, const std::string& why) {
    return "cannot write " + printable(path) + ": " + why;
}

RunOutputs::~RunOutputs() {
    for (Place& place : places_)
        if (place.fd >= 0) ::close(place.fd);
}

const RunOutputs::Place* RunOutputs::place_of(const std::string& normal_path) const {
    for (const Place& place : places_)
        if (place.target == normal_path) return &place;
    return nullptr;
}

// Where `normal_path` is written until the commit: in its directory's staging folder
// when that directory is an output too.
std::string RunOutputs::staged_path(const std::string& normal_path) const {
    const Place* dir = place_of(parent_of(normal_path));
    if (dir != nullptr && dir->directory) return dir->staged + "/" + name_of(normal_path);
    return "";
}

std::string RunOutputs::add_directory(const std::string& dir) {
    const std::string target = normal(dir);
    if (const Place* known = place_of(target)) {
        if (known->directory) return {};
        return printable(dir) + " is both a file and a directory of this run";
    }
    if (staging_count == max_staging) return "too many outputs";
    Place place{target, "", true, false, false};
    struct stat info {};
    const bool exists = stat(target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return "cannot write in " + printable(dir) + ": " + std::strerror(errno);
    if (exists && !S_ISDIR(info.st_mode)) return printable(dir) + " is not a directory";
    if (const std::string inside = staged_path(target); !exists && !inside.empty()) {
        // A new folder in another output folder: made in that one's staging folder.
        if (mkdir(inside.c_str(), 0777) != 0) return "cannot make " + printable(dir) + ": " + std::strerror(errno);
        place.staged = inside;
        place.nested = true;
        places_.push_back(place);
        return {};
    }
    place.existed = exists;
    place.staged = target + (exists ? "/.somrun-XXXXXX" : ".somrun-XXXXXX");
    if (place.staged.size() >= PATH_MAX) return "cannot write in " + printable(dir) + ": " + std::strerror(ENAMETOOLONG);
    const FatalSignalsHeld held;  // the folder and the record of it appear together
    if (mkdtemp(place.staged.data()) == nullptr)
        return (place.existed ? "cannot write in " : "cannot make ") + printable(dir) + ": " + std::strerror(errno);
    chmod(place.staged.c_str(), 0777 & ~current_umask());
    record_staging(place.staged, true);
    places_.push_back(place);
    return {};
}

std::string RunOutputs::add_file(const std::string& path) {
    const std::string target = normal(path);
    if (const Place* known = place_of(target))
        return printable(path) + (known->directory ? " is both a file and a directory of this run" : " is named twice");
    if (staging_count == max_staging) return "too many outputs";
    Place place{target, "", false, false, false};
    struct stat link {}, info {};
    const bool exists = stat(target.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return cannot_write(path, "it is a directory");
    if (exists && (!S_ISREG(info.st_mode) || (lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)))) {
        // A device, a FIFO, a link: written in place. Opening a FIFO waits for its reader.
        place.fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (place.fd < 0) return cannot_write(path, std::strerror(errno));
        places_.push_back(place);
        return {};
    }
    if (const std::string inside = staged_path(target); !inside.empty()) {
        place.staged = inside;
        place.nested = true;
        places_.push_back(place);
        return {};
    }
    place.staged = target + ".XXXXXX";
    if (place.staged.size() >= PATH_MAX) return cannot_write(path, std::strerror(ENAMETOOLONG));
    const FatalSignalsHeld held;
    place.fd = mkstemp(place.staged.data());
    if (place.fd < 0) return cannot_write(path, std::strerror(errno));
    usual_permissions(place.fd);
    record_staging(place.staged, false);
    places_.push_back(place);
    return {};
}

FILE* RunOutputs::open(const std::string& path, std::string& error) {
    const std::string target = normal(path);
    const Place* place = place_of(target);
    FILE* file = nullptr;
    if (place != nullptr && place->fd >= 0) {
        // Truncated only now, so that a link to a regular file keeps its contents if the
        // run fails before.
        struct stat info {};
        if (fstat(place->fd, &info) == 0 && S_ISREG(info.st_mode)) ftruncate(place->fd, 0);
        const int fd = dup(place->fd);
        file = fd < 0 ? nullptr : fdopen(fd, "wb");
        if (file == nullptr && fd >= 0) ::close(fd);
    } else {
        const std::string staged = place != nullptr ? place->staged : staged_path(target);
        if (staged.empty()) {
            error = cannot_write(path, "not an output of this run");
            return nullptr;
        }
        file = std::fopen(staged.c_str(), "wb");
    }
    if (file == nullptr) error = cannot_write(path, std::strerror(errno));
    return file;
}

std::string RunOutputs::close(FILE* file, const std::string& path) {
    errno = 0;
    const bool flushed = std::fflush(file) == 0;
    const int flush_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!flushed) return cannot_write(path, std::strerror(flush_errno));
    if (!closed) return cannot_write(path, std::strerror(errno));
    return {};
}

std::string RunOutputs::commit() {
    const FatalSignalsHeld held;
    // The data on the disk before any name points at it.
    for (const Place& place : places_) {
        if (place.nested || place.staged.empty()) continue;
        const int fd = ::open(place.staged.c_str(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && syncfs(fd) == 0;
        const int why = errno;
        if (fd >= 0) ::close(fd);
        if (!synced) return cannot_write(place.target, std::strerror(why));
    }
    for (const Place& place : places_) {
        if (place.nested || place.staged.empty()) continue;
        if (!place.directory || !place.existed) {
            if (std::rename(place.staged.c_str(), place.target.c_str()) != 0)
                return cannot_write(place.target, std::strerror(errno));
            continue;
        }
        // An existing directory: what was staged in it moves in, replacing files of the
        // same name.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(place.staged, ec)) {
            const std::string name = entry.path().filename().string();
            if (std::rename(entry.path().c_str(), (place.target + "/" + name).c_str()) != 0)
                return cannot_write(place.target + "/" + name, std::strerror(errno));
        }
        if (ec) return cannot_write(place.target, ec.message());
        rmdir(place.staged.c_str());
    }
    staging_count = 0;
    return {};
}

std::string write_text(RunOutputs& outputs, const std::string& path, const std::string& text) {
    std::string error;
    FILE* file = outputs.open(path, error);
    if (file == nullptr) return error;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        const std::string why = std::strerror(errno);
        std::fclose(file);
        return cannot_write(path, why);
    }
    return RunOutputs::close(file, path);
}

}  // namespace som

#include "somrun/run_outputs.h"

#include <algorithm>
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

// ---- The staging places, for the end hook: a fixed table a signal handler can read ------

struct Staging {
    char path[PATH_MAX];
    bool tree;  // a folder, removed with what it holds
};
constexpr int max_staging = 8;
Staging staging[max_staging];
volatile std::sig_atomic_t staging_count = 0;

// Removes `name` under `parent` and everything in it, with calls a dying process may
// make (no allocation). Entries are read again from the start until none is left, since
// removing while reading may skip some. Nothing is left to report to: what cannot be
// removed stays.
void remove_tree_at(int parent, const char* name) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        alignas(dirent64) char buffer[4096];
        for (bool removed = true; removed;) {
            removed = false;
            if (lseek(fd, 0, SEEK_SET) != 0) break;
            for (ssize_t n; (n = getdents64(fd, buffer, sizeof buffer)) > 0;) {
                for (ssize_t at = 0; at < n;) {
                    const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                    at += entry->d_reclen;
                    const char* entry_name = entry->d_name;
                    if (std::strcmp(entry_name, ".") == 0 || std::strcmp(entry_name, "..") == 0) continue;
                    if (unlinkat(fd, entry_name, 0) == 0) {
                        removed = true;
                    } else if (errno == EISDIR || errno == EPERM) {
                        remove_tree_at(fd, entry_name);
                        removed = true;
                    }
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
    // Never cut short: a signal during the removal after a failure waits for its end.
    static const bool registered = (on_end(remove_staging, EndHook::runs_to_its_end), true);
    (void)registered;
    if (path.size() >= PATH_MAX || staging_count == max_staging) return;  // checked by the caller
    std::memcpy(staging[staging_count].path, path.c_str(), path.size() + 1);
    staging[staging_count].tree = tree;
    staging_count = staging_count + 1;
}

// ---- Paths ----------------------------------------------------------------------------------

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

std::string why(int error) { return std::strerror(error); }

// Where a symbolic link leads in the end, followed one link at a time so that a dangling
// one gives the file it would make; whether a link on the way names something of /proc
// (a descriptor of the process, as /dev/stdout does). Empty on a loop or a link that
// cannot be read, with errno set.
struct LinkEnd {
    std::string path;
    bool through_process = false;
};

bool of_the_process(const std::string& path) { return path.starts_with("/proc/") || path.starts_with("/dev/fd/"); }

LinkEnd follow_links(const std::string& path) {
    LinkEnd end{path};
    // What a descriptor's link says is no path to follow ("pipe:[…]"): the kernel's own.
    if (of_the_process(path)) {
        end.through_process = true;
        return end;
    }
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(end.path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return end;
        char text[PATH_MAX];
        const ssize_t n = readlink(end.path.c_str(), text, sizeof text - 1);
        if (n < 0) return {};
        const std::string to(text, static_cast<std::size_t>(n));
        end.path = to.starts_with("/") ? to : parent_of(normal(end.path)) + "/" + to;
        if (of_the_process(to)) {
            end.through_process = true;
            return end;
        }
    }
    errno = ELOOP;
    return {};
}

mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The earlier files kept until a commit is through.
std::string backup_name(const std::string& staged_folder, const std::string& name) {
    return staged_folder + "/.previous." + name;
}

// ---- Durability: each file's data, then the names that point at it, on the disk ----------

bool sync_descriptor_of(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    const int error = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced) errno = error;
    return synced && closed;
}

// Every file under a staged folder, then the folder.
bool sync_tree(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return false;
    bool synced = true;
    errno = 0;
    while (const dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        synced = lstat(path.c_str(), &info) == 0 &&
                 (S_ISDIR(info.st_mode) ? sync_tree(path) : sync_descriptor_of(path, 0));
        if (!synced) break;
    }
    const int error = errno;
    const bool closed = closedir(d) == 0;
    if (!synced) errno = error;
    return synced && closed && sync_descriptor_of(folder, O_DIRECTORY);
}

}  // namespace

std::string cannot_write(const std::string& path, const std::string& why_not) {
    return "cannot write " + printable(path) + ": " + why_not;
}

RunOutputs::~RunOutputs() {
    for (Place& place : places_)
        if (place.fd >= 0) ::close(place.fd);
}

RunOutputs::Place* RunOutputs::place_of(const std::string& normal_path) {
    for (Place& place : places_)
        if (place.target == normal_path || normal(place.named) == normal_path) return &place;
    return nullptr;
}

// The output directory `normal_path` lies in: by its path, or, for one that exists, by
// whatever path reaches it (a link to it, a path through ..).
RunOutputs::Place* RunOutputs::directory_holding(const std::string& normal_path) {
    const std::string parent = parent_of(normal_path);
    if (Place* place = place_of(parent); place != nullptr && place->directory) return place;
    struct stat info {};
    if (stat(parent.c_str(), &info) != 0) return nullptr;
    for (Place& place : places_)
        if (place.directory && place.existed && place.device == info.st_dev && place.inode == info.st_ino) return &place;
    return nullptr;
}

// What stands under a name the run will write: gone at the commit, so it must be
// something a rename replaces, and one the sticky bit of its directory lets us replace.
std::string RunOutputs::check_replaceable(const std::string& path, const std::string& named) const {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? "" : cannot_write(named, why(errno));
    if (S_ISDIR(info.st_mode)) return cannot_write(named, "it is a directory");
    struct stat folder {};
    if (stat(parent_of(normal(path)).c_str(), &folder) != 0) return cannot_write(named, why(errno));
    const uid_t me = geteuid();
    if ((folder.st_mode & S_ISVTX) != 0 && me != 0 && info.st_uid != me && folder.st_uid != me)
        return cannot_write(named, "another user's file in a sticky directory");
    return {};
}

std::string RunOutputs::add_directories(const std::vector<OutputDirectory>& directories) {
    std::vector<OutputDirectory> in_order = directories;
    // A directory's path is longer than that of any directory it lies in.
    std::stable_sort(in_order.begin(), in_order.end(), [](const OutputDirectory& a, const OutputDirectory& b) {
        return normal(a.path).size() < normal(b.path).size();
    });
    for (const OutputDirectory& directory : in_order)
        if (std::string error = add_directory(directory); !error.empty()) return error;
    return {};
}

std::string RunOutputs::add_directory(const OutputDirectory& directory) {
    const std::string& dir = directory.path;
    const std::string target = normal(dir);
    struct stat info {};
    const bool exists = stat(target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return "cannot write in " + printable(dir) + ": " + why(errno);
    if (exists && !S_ISDIR(info.st_mode)) return printable(dir) + " is not a directory";

    // The same directory twice (--out and --frames): the run writes both families there.
    Place* known = place_of(target);
    for (Place& place : places_)
        if (exists && place.directory && place.existed && place.device == info.st_dev && place.inode == info.st_ino)
            known = &place;
    if (known != nullptr) {
        if (!known->directory) return printable(dir) + " is both a file and a directory of this run";
        known->families.push_back(directory.family);
    }
    if (exists) {
        // What an earlier run left under the names this one writes: replaceable, all of it.
        DIR* d = opendir(target.c_str());
        if (d == nullptr) return "cannot write in " + printable(dir) + ": " + why(errno);
        std::string error;
        while (const dirent* entry = readdir(d))
            if (error.empty() && directory.family.holds(entry->d_name))
                error = check_replaceable(target + "/" + entry->d_name, dir + "/" + entry->d_name);
        if (closedir(d) != 0 && error.empty()) error = "cannot write in " + printable(dir) + ": " + why(errno);
        if (!error.empty()) return error;
    }
    if (known != nullptr) return {};

    if (staging_count == max_staging) return "too many outputs";
    Place place;
    place.target = target;
    place.named = dir;
    place.directory = true;
    place.families = {directory.family};
    if (Place* holder = directory_holding(target); !exists && holder != nullptr) {
        // A new folder in another output folder: made in that one's staging folder.
        for (const NameFamily& family : holder->families)
            if (family.holds(name_of(target))) return printable(dir) + " is also one of this run's own files";
        place.staged = holder->staged + "/" + name_of(target);
        if (mkdir(place.staged.c_str(), 0777) != 0) return "cannot make " + printable(dir) + ": " + why(errno);
        place.nested = true;
        holder->note_written(name_of(target));
        places_.push_back(place);
        return {};
    }
    place.existed = exists;
    place.device = info.st_dev;
    place.inode = info.st_ino;
    place.staged = target + (exists ? "/.somrun-XXXXXX" : ".somrun-XXXXXX");
    if (place.staged.size() >= PATH_MAX) return "cannot write in " + printable(dir) + ": " + why(ENAMETOOLONG);
    const FatalSignalsHeld held;  // the folder and the record of it appear together
    if (mkdtemp(place.staged.data()) == nullptr)
        return (place.existed ? "cannot write in " : "cannot make ") + printable(dir) + ": " + why(errno);
    record_staging(place.staged, true);
    // A new folder gets the permissions of any new folder, not mkdtemp's private ones.
    if (!exists && chmod(place.staged.c_str(), 0777 & ~current_umask()) != 0)
        return "cannot make " + printable(dir) + ": " + why(errno);
    places_.push_back(place);
    return {};
}

std::string RunOutputs::add_file(const std::string& path) {
    const LinkEnd end = follow_links(path);
    if (end.path.empty()) return cannot_write(path, why(errno));
    const std::string target = normal(end.path);
    struct stat info {};
    const bool exists = stat(target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return cannot_write(path, why(errno));
    if (exists && S_ISDIR(info.st_mode)) return cannot_write(path, "it is a directory");
    for (const Place& place : places_) {
        struct stat other {};
        const bool same_file = exists && !place.directory && stat(place.target.c_str(), &other) == 0 &&
                               other.st_dev == info.st_dev && other.st_ino == info.st_ino;
        if (place.target == target || same_file)
            return printable(path) + (place.directory ? " is both a file and a directory of this run" : " is named twice");
    }
    if (staging_count == max_staging) return "too many outputs";
    Place place;
    place.target = target;
    place.named = path;
    if (exists && (!S_ISREG(info.st_mode) || end.through_process)) {
        // A device, a FIFO, a descriptor of the process: written in place, a regular file
        // behind a descriptor appended to. Opening a FIFO waits for its reader.
        place.append = S_ISREG(info.st_mode);
        place.fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (place.append ? O_APPEND : 0));
        if (place.fd < 0) return cannot_write(path, why(errno));
        places_.push_back(place);
        return {};
    }
    if (Place* holder = directory_holding(target)) {
        for (const NameFamily& family : holder->families)
            if (family.holds(name_of(target))) return printable(path) + " is also one of this run's own files";
        place.staged = holder->staged + "/" + name_of(target);
        place.nested = true;
        places_.push_back(place);
        return {};
    }
    if (std::string error = check_replaceable(target, path); !error.empty()) return error;
    place.staged = target + ".XXXXXX";
    if (place.staged.size() >= PATH_MAX) return cannot_write(path, why(ENAMETOOLONG));
    const FatalSignalsHeld held;
    place.fd = mkstemp(place.staged.data());
    if (place.fd < 0) return cannot_write(path, why(errno));
    record_staging(place.staged, false);
    // The permissions of the file it replaces, or those of any new file (not mkstemp's
    // private ones).
    const mode_t mode = exists ? info.st_mode & 07777 : 0666 & ~current_umask();
    if (fchmod(place.fd, mode) != 0) return cannot_write(path, why(errno));
    places_.push_back(place);
    return {};
}

FILE* RunOutputs::open(const std::string& path, std::string& error) {
    const std::string target = normal(path);
    Place* place = place_of(target);
    int fd = -1;
    if (place != nullptr && place->fd >= 0) {
        // In place, or a lone file staged when it was checked.
        fd = dup(place->fd);
    } else {
        std::string staged;
        if (place != nullptr) {
            staged = place->staged;
            if (Place* holder = directory_holding(place->target); place->nested && holder != nullptr)
                holder->note_written(name_of(place->target));
        } else if (Place* holder = directory_holding(target)) {
            staged = holder->staged + "/" + name_of(target);
            holder->note_written(name_of(target));
        }
        if (staged.empty()) {
            error = cannot_write(path, "not an output of this run");
            return nullptr;
        }
        fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (file == nullptr) {
        error = cannot_write(path, why(errno));
        if (fd >= 0) ::close(fd);
    }
    return file;
}

std::string RunOutputs::close(FILE* file, const std::string& path) {
    errno = 0;
    const bool flushed = std::fflush(file) == 0;
    const int flush_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!flushed) return cannot_write(path, why(flush_errno));
    if (!closed) return cannot_write(path, why(errno));
    return {};
}

namespace {

// One step of a commit, and how to take it back.
struct Move {
    std::string from, to;
    std::string backup;   // where the earlier file under `to` is kept; empty: there was none
    bool retire = false;  // an earlier file that goes: only moved to `backup`
};

// The earlier file under `to` kept at `backup` (a second name where the file system allows
// it, so that `to` is never missing), then the new one moved in; or, retiring, the
// earlier one moved out. Empty, or why not.
std::string take(Move& move) {
    if (move.retire) return std::rename(move.to.c_str(), move.backup.c_str()) == 0 ? "" : why(errno);
    struct stat info {};
    bool linked = false;
    if (lstat(move.to.c_str(), &info) == 0) {
        // A directory that has come since the check is no earlier file: it stays.
        if (S_ISDIR(info.st_mode)) return why(EISDIR);
        linked = link(move.to.c_str(), move.backup.c_str()) == 0;
        if (!linked && std::rename(move.to.c_str(), move.backup.c_str()) != 0) return why(errno);
    } else {
        move.backup.clear();
    }
    if (std::rename(move.from.c_str(), move.to.c_str()) == 0) return {};
    const std::string error = why(errno);
    if (move.backup.empty()) return error;
    // The earlier file under its name again: it never left it, or it goes back.
    if (linked ? unlink(move.backup.c_str()) != 0 : std::rename(move.backup.c_str(), move.to.c_str()) != 0)
        return error + "; and cannot put back " + printable(move.to) + ": " + why(errno);
    return error;
}

// Puts back what `move` took: the earlier file under its name again, or the new one back
// where it was staged (the end hook removes it from there). Empty, or why not.
std::string undo(const Move& move) {
    if (!move.backup.empty()) return std::rename(move.backup.c_str(), move.to.c_str()) == 0 ? "" : why(errno);
    return std::rename(move.to.c_str(), move.from.c_str()) == 0 ? "" : why(errno);
}

}  // namespace

std::string RunOutputs::commit() {
    const FatalSignalsHeld held;
    // The data on the disk before any name points at it.
    for (const Place& place : places_) {
        if (place.nested || place.staged.empty()) continue;
        const bool synced = place.directory ? sync_tree(place.staged) : fsync(place.fd) == 0;
        if (!synced) return cannot_write(place.named, why(errno));
    }

    // The moves, in order: each directory's files as they were written, and the earlier
    // files of a family the directory keeps for this run only.
    std::vector<Move> moves;
    for (const Place& place : places_) {
        if (place.nested || place.staged.empty()) continue;
        if (!place.directory || !place.existed) {
            moves.push_back({place.staged, place.target, place.staged + ".previous"});
            continue;
        }
        for (const std::string& name : place.written)
            moves.push_back({place.staged + "/" + name, place.target + "/" + name, backup_name(place.staged, name)});
        DIR* d = opendir(place.target.c_str());
        if (d == nullptr) return "cannot write in " + printable(place.named) + ": " + why(errno);
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            const bool written = std::find(place.written.begin(), place.written.end(), name) != place.written.end();
            for (const NameFamily& family : place.families)
                if (family.this_run_only && family.holds(name) && !written) {
                    moves.push_back({"", place.target + "/" + name, backup_name(place.staged, name), true});
                    break;
                }
        }
        if (closedir(d) != 0) return "cannot write in " + printable(place.named) + ": " + why(errno);
    }

    std::size_t done = 0;
    std::string failure;
    for (; done < moves.size() && failure.empty(); ++done)
        if (std::string why_not = take(moves[done]); !why_not.empty())
            failure = cannot_write(moves[done].to, why_not);
    if (!failure.empty()) {
        // All or nothing: what was moved goes back, the earlier files under their names.
        for (std::size_t i = done - 1; i-- > 0;)
            if (std::string why_not = undo(moves[i]); !why_not.empty())
                failure += "; and cannot put back " + printable(moves[i].to) + ": " + why_not;
        return failure;
    }

    // Through: the earlier files go, and the names are made durable.
    staging_count = 0;
    std::string error;
    const auto check = [&](bool ok, const std::string& path) {
        if (!ok && error.empty()) error = "cannot remove " + printable(path) + ": " + why(errno);
    };
    for (const Move& move : moves)
        if (!move.backup.empty()) check(unlink(move.backup.c_str()) == 0, move.backup);
    for (const Place& place : places_) {
        if (place.nested || place.staged.empty()) continue;
        if (place.directory && place.existed) check(rmdir(place.staged.c_str()) == 0, place.staged);
        const std::string folder = place.directory && place.existed ? place.target : parent_of(place.target);
        if (!sync_descriptor_of(folder, O_DIRECTORY) && error.empty())
            error = cannot_write(place.named, why(errno));
    }
    return error;
}

std::string write_text(RunOutputs& outputs, const std::string& path, const std::string& text) {
    std::string error;
    FILE* file = outputs.open(path, error);
    if (file == nullptr) return error;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        const std::string why_not = why(errno);
        std::fclose(file);
        return cannot_write(path, why_not);
    }
    return RunOutputs::close(file, path);
}

}  // namespace som

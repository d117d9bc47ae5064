// A run's files on Windows (run_outputs.h): the same staging places and the same rule, with
// Windows' calls. Each file reaches the disk as it is closed (_commit); the commit moves
// everything into place with MoveFileExW, replacing what was there, the console's events
// held off (platform/runtime/process.h). A Ctrl+C or the console closed before the commit
// removes the staging places. What is not a file on a disk (NUL, CON, a pipe) is written
// in place, as is a file reached through a symbolic link or another reparse point.
#include "somrun/run_outputs.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <sys/stat.h>

#include "platform/runtime/process.h"
#include "somrun/somrun_args.h"
#include "platform/text/windows_text.h"

namespace som {
namespace {

// The staging places, for the end hook: a fixed table the way out can read without
// allocating.
constexpr std::size_t max_path = 4096;
struct Staging {
    wchar_t path[max_path];
    bool tree;  // a folder, removed with what it holds
};
constexpr int max_staging = 8;
Staging staging[max_staging];
volatile LONG staging_count = 0;

// Removes the folder `path` (of `length` characters, in a buffer of max_path) and
// everything in it.
void remove_tree(wchar_t* path, std::size_t length) {
    if (length + 3 < max_path) {
        std::wcscpy(path + length, L"\\*");
        WIN32_FIND_DATAW entry;
        const HANDLE found = FindFirstFileW(path, &entry);
        if (found != INVALID_HANDLE_VALUE) {
            do {
                if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0) continue;
                const std::size_t name = std::wcslen(entry.cFileName);
                if (length + 1 + name + 3 >= max_path) continue;
                path[length] = L'\\';
                std::wcscpy(path + length + 1, entry.cFileName);
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) remove_tree(path, length + 1 + name);
                else DeleteFileW(path);
            } while (FindNextFileW(found, &entry));
            FindClose(found);
        }
        path[length] = L'\0';
    }
    RemoveDirectoryW(path);
}

void remove_staging() {
    static wchar_t path[max_path];
    for (LONG i = staging_count - 1; i >= 0; --i) {
        std::wcscpy(path, staging[i].path);
        if (staging[i].tree) remove_tree(path, std::wcslen(path));
        else DeleteFileW(path);
    }
    staging_count = 0;
}

void record_staging(const std::wstring& path, bool tree) {
    static const bool registered = (on_end(remove_staging), true);
    (void)registered;
    if (path.size() >= max_path || staging_count == max_staging) return;  // checked by the caller
    std::wcscpy(staging[staging_count].path, path.c_str());
    staging[staging_count].tree = tree;
    staging_count = staging_count + 1;
}

std::string normal(const std::string& path) {
    std::wstring text = std::filesystem::path(wide(path)).lexically_normal().wstring();
    while (text.size() > 1 && (text.back() == L'\\' || text.back() == L'/') && text[text.size() - 2] != L':')
        text.pop_back();
    return narrow(text);
}

std::string parent_of(const std::string& normal_path) {
    const std::wstring parent = std::filesystem::path(wide(normal_path)).parent_path().wstring();
    return parent.empty() ? "." : narrow(parent);
}

std::string name_of(const std::string& normal_path) {
    return narrow(std::filesystem::path(wide(normal_path)).filename().wstring());
}

std::string last_reason() { return reason(GetLastError()); }

// What is under a name now.
enum class Kind { missing, directory, file, elsewhere, unknown };

Kind kind_of(const std::string& path, DWORD& error) {
    WIN32_FILE_ATTRIBUTE_DATA about{};
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &about)) {
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Kind::missing;
        // A device (NUL, CON) may have no attributes: whether it opens tells.
        const HANDLE h = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return Kind::unknown;
        CloseHandle(h);
        return Kind::elsewhere;
    }
    if (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::elsewhere;
    if (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::directory;
    // A name that opens as something else than a file on a disk (a pipe) is written in place.
    const HANDLE h = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Kind::file;
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_DISK ? Kind::file : Kind::elsewhere;
}

// Six characters that make a staging name new: tried again while the name is taken.
std::wstring fresh_suffix(unsigned attempt) {
    static const wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned long long value = GetTickCount64() * 7919ull + GetCurrentProcessId() * 104729ull + attempt * 15485863ull;
    std::wstring suffix;
    for (int i = 0; i < 6; ++i, value /= 36) suffix += digits[value % 36];
    return suffix;
}

// A new folder named `prefix` and six characters. Empty, or a reason.
std::string make_staging_folder(const std::string& prefix, std::string& made) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = wide(prefix) + fresh_suffix(attempt);
        if (CreateDirectoryW(name.c_str(), nullptr)) {
            made = narrow(name);
            return {};
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return last_reason();
    }
    return reason(ERROR_ALREADY_EXISTS);
}

// A new file named `prefix` and six characters, open for writing. Empty, or a reason.
std::string make_staging_file(const std::string& prefix, std::string& made, int& fd) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = wide(prefix) + fresh_suffix(attempt);
        fd = _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            made = narrow(name);
            return {};
        }
        if (errno != EEXIST) return std::strerror(errno);
    }
    return std::strerror(EEXIST);
}

bool replace(const std::string& from, const std::string& to, bool directory) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (directory ? 0 : MOVEFILE_REPLACE_EXISTING);
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), flags) != 0;
}

}  // namespace

std::string cannot_write(const std::string& path, const std::string& why) {
    return "cannot write " + printable(path) + ": " + why;
}

RunOutputs::~RunOutputs() {
    for (Place& place : places_)
        if (place.fd >= 0) _close(place.fd);
}

RunOutputs::Place* RunOutputs::place_of(const std::string& normal_path) {
    for (Place& place : places_)
        if (place.target == normal_path || normal(place.named) == normal_path) return &place;
    return nullptr;
}

// The output directory `normal_path` lies in, by its path.
RunOutputs::Place* RunOutputs::directory_holding(const std::string& normal_path) {
    Place* place = place_of(parent_of(normal_path));
    return place != nullptr && place->directory ? place : nullptr;
}

// What stands under a name the run will write: gone at the commit, so it must be
// something a move replaces.
std::string RunOutputs::check_replaceable(const std::string& path, const std::string& named) const {
    DWORD error = 0;
    const Kind kind = kind_of(path, error);
    if (kind == Kind::directory) return cannot_write(named, "it is a directory");
    if (kind == Kind::unknown) return cannot_write(named, reason(error));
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
    DWORD error = 0;
    const Kind kind = kind_of(target, error);
    if (kind == Kind::unknown) return "cannot write in " + printable(dir) + ": " + reason(error);
    const bool exists = kind != Kind::missing;
    if (exists && kind != Kind::directory) return printable(dir) + " is not a directory";

    // The same directory twice (--out and --frames): the run writes both families there.
    Place* known = place_of(target);
    if (known != nullptr) {
        if (!known->directory) return printable(dir) + " is both a file and a directory of this run";
        known->families.push_back(directory.family);
    }
    if (exists) {
        // What an earlier run left under the names this one writes: replaceable, all of it.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(wide(target), ec)) {
            const std::string name = narrow(entry.path().filename().wstring());
            if (!directory.family.holds(name)) continue;
            if (std::string why = check_replaceable(target + "\\" + name, dir + "/" + name); !why.empty()) return why;
        }
        if (ec) return "cannot write in " + printable(dir) + ": " + ec.message();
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
        place.staged = holder->staged + "\\" + name_of(target);
        if (!CreateDirectoryW(wide(place.staged).c_str(), nullptr))
            return "cannot make " + printable(dir) + ": " + last_reason();
        place.nested = true;
        holder->note_written(name_of(target));
        places_.push_back(place);
        return {};
    }
    place.existed = exists;
    const std::string prefix = target + (exists ? "\\.somrun-" : ".somrun-");
    if (prefix.size() + 6 >= max_path) return "cannot write in " + printable(dir) + ": " + reason(ERROR_FILENAME_EXCED_RANGE);
    const FatalSignalsHeld held;  // the folder and the record of it appear together
    if (const std::string why = make_staging_folder(prefix, place.staged); !why.empty())
        return (place.existed ? "cannot write in " : "cannot make ") + printable(dir) + ": " + why;
    record_staging(wide(place.staged), true);
    places_.push_back(place);
    return {};
}

std::string RunOutputs::add_file(const std::string& path) {
    const std::string target = normal(path);
    if (const Place* known = place_of(target))
        return printable(path) + (known->directory ? " is both a file and a directory of this run" : " is named twice");
    if (staging_count == max_staging) return "too many outputs";
    Place place;
    place.target = target;
    place.named = path;
    DWORD error = 0;
    const Kind kind = kind_of(target, error);
    if (kind == Kind::directory) return cannot_write(path, "it is a directory");
    if (kind == Kind::unknown) return cannot_write(path, reason(error));
    if (kind == Kind::elsewhere) {
        // A device, a pipe, a link: written in place.
        place.fd = _wopen(wide(target).c_str(), _O_WRONLY | _O_BINARY);
        if (place.fd < 0) return cannot_write(path, std::strerror(errno));
        places_.push_back(place);
        return {};
    }
    if (Place* holder = directory_holding(target)) {
        for (const NameFamily& family : holder->families)
            if (family.holds(name_of(target))) return printable(path) + " is also one of this run's own files";
        place.staged = holder->staged + "\\" + name_of(target);
        place.nested = true;
        places_.push_back(place);
        return {};
    }
    const std::string prefix = target + ".";
    if (prefix.size() + 6 >= max_path) return cannot_write(path, reason(ERROR_FILENAME_EXCED_RANGE));
    const FatalSignalsHeld held;
    if (const std::string why = make_staging_file(prefix, place.staged, place.fd); !why.empty())
        return cannot_write(path, why);
    record_staging(wide(place.staged), false);
    places_.push_back(place);
    return {};
}

FILE* RunOutputs::open(const std::string& path, std::string& error) {
    const std::string target = normal(path);
    Place* place = place_of(target);
    FILE* file = nullptr;
    if (place != nullptr && place->fd >= 0) {
        // Emptied only now, so that a file reached through a link keeps its contents if
        // the run fails before.
        if (place->staged.empty() && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(place->fd))) == FILE_TYPE_DISK)
            _chsize_s(place->fd, 0);
        const int fd = _dup(place->fd);
        file = fd < 0 ? nullptr : _fdopen(fd, "wb");
        if (file == nullptr && fd >= 0) _close(fd);
    } else {
        std::string staged;
        if (place != nullptr) {
            staged = place->staged;
            if (Place* holder = directory_holding(place->target); place->nested && holder != nullptr)
                holder->note_written(name_of(place->target));
        } else if (Place* holder = directory_holding(target)) {
            staged = holder->staged + "\\" + name_of(target);
            holder->note_written(name_of(target));
        }
        if (staged.empty()) {
            error = cannot_write(path, "not an output of this run");
            return nullptr;
        }
        file = _wfopen(wide(staged).c_str(), L"wb");
    }
    if (file == nullptr) error = cannot_write(path, std::strerror(errno));
    return file;
}

std::string RunOutputs::close(FILE* file, const std::string& path) {
    errno = 0;
    bool flushed = std::fflush(file) == 0;
    int flush_errno = errno;
    // On the disk before any name points at it. A device or a pipe has no disk.
    const int fd = _fileno(file);
    if (flushed && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK && _commit(fd) != 0) {
        flushed = false;
        flush_errno = errno;
    }
    const bool closed = std::fclose(file) == 0;
    if (!flushed) return cannot_write(path, std::strerror(flush_errno));
    if (!closed) return cannot_write(path, std::strerror(errno));
    return {};
}

namespace {

// One step of a commit, and how to take it back.
struct Move {
    std::string from, to;
    std::string backup;   // where the earlier file under `to` is kept; empty: there was none
    bool retire = false;  // an earlier file that goes: only moved to `backup`
    bool directory = false;
};

bool exists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The earlier file under `to` kept at `backup` (a second name where the file system allows
// it, so that `to` is never missing), then the new one moved in, replacing it; or,
// retiring, the earlier one moved out. Empty, or why not.
std::string take(Move& move) {
    if (move.retire) return replace(move.to, move.backup, false) ? "" : last_reason();
    bool linked = false;
    if (move.directory || !exists(move.to)) {
        move.backup.clear();
    } else {
        linked = CreateHardLinkW(wide(move.backup).c_str(), wide(move.to).c_str(), nullptr) != 0;
        if (!linked && !replace(move.to, move.backup, false)) return last_reason();
    }
    if (replace(move.from, move.to, move.directory)) return {};
    const std::string error = last_reason();
    if (move.backup.empty()) return error;
    // The earlier file under its name again: it never left it, or it goes back.
    if (linked ? !DeleteFileW(wide(move.backup).c_str()) : !replace(move.backup, move.to, false))
        return error + "; and cannot put back " + printable(move.to) + ": " + last_reason();
    return error;
}

// Puts back what `move` took: the earlier file under its name again, or the new one back
// where it was staged (the end hook removes it from there). Empty, or why not.
std::string undo(const Move& move) {
    if (!move.retire && !replace(move.to, move.from, move.directory)) return last_reason();
    if (!move.backup.empty() && !replace(move.backup, move.to, false)) return last_reason();
    return {};
}

}  // namespace

std::string RunOutputs::commit() {
    const FatalSignalsHeld held;
    // A lone file's own descriptor goes first: a file open elsewhere cannot be moved.
    for (Place& place : places_)
        if (!place.directory && !place.staged.empty() && place.fd >= 0) {
            _close(place.fd);
            place.fd = -1;
        }

    // The moves, in order: each directory's files as they were written, and the earlier
    // files of a family the directory keeps for this run only.
    std::vector<Move> moves;
    for (const Place& place : places_) {
        if (place.nested || place.staged.empty()) continue;
        if (!place.directory || !place.existed) {
            moves.push_back({place.staged, place.target, place.staged + ".previous", false, place.directory});
            continue;
        }
        for (const std::string& name : place.written) {
            const std::string from = place.staged + "\\" + name;
            const bool folder = (GetFileAttributesW(wide(from).c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
            moves.push_back({from, place.target + "\\" + name, place.staged + "\\.previous." + name, false, folder});
        }
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(wide(place.target), ec)) {
            const std::string name = narrow(entry.path().filename().wstring());
            const bool written = std::find(place.written.begin(), place.written.end(), name) != place.written.end();
            for (const NameFamily& family : place.families)
                if (family.this_run_only && family.holds(name) && !written) {
                    moves.push_back({"", place.target + "\\" + name, place.staged + "\\.previous." + name, true});
                    break;
                }
        }
        if (ec) return "cannot write in " + printable(place.named) + ": " + ec.message();
    }

    std::size_t done = 0;
    std::string failure;
    for (; done < moves.size() && failure.empty(); ++done)
        if (std::string why_not = take(moves[done]); !why_not.empty()) failure = cannot_write(moves[done].to, why_not);
    if (!failure.empty()) {
        // All or nothing: what was moved goes back, the earlier files under their names.
        for (std::size_t i = done - 1; i-- > 0;)
            if (std::string why_not = undo(moves[i]); !why_not.empty())
                failure += "; and cannot put back " + printable(moves[i].to) + ": " + why_not;
        return failure;
    }

    // Through: the earlier files go, and the staging folders.
    staging_count = 0;
    std::string error;
    for (const Move& move : moves)
        if (!move.backup.empty() && !DeleteFileW(wide(move.backup).c_str()) && error.empty())
            error = "cannot remove " + printable(move.backup) + ": " + last_reason();
    for (const Place& place : places_)
        if (!place.nested && place.directory && place.existed && !place.staged.empty() &&
            !RemoveDirectoryW(wide(place.staged).c_str()) && error.empty())
            error = "cannot remove " + printable(place.staged) + ": " + last_reason();
    return error;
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

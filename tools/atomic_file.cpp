#include "tools/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"

namespace som {
namespace {

// The temporary file being written, for the end hook to remove.
char in_progress[4096];
volatile std::sig_atomic_t writing = 0;

void remove_in_progress() {
    if (writing != 0) unlink(in_progress);
    writing = 0;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path), temp_(path + ".XXXXXX") {
    static const bool registered = (on_end(remove_in_progress), true);
    (void)registered;
    // The file and the record of it appear together, whatever signal comes.
    const FatalSignalsHeld held;
    const int fd = mkstemp(temp_.data());
    if (fd < 0) {
        error_ = "cannot write " + path + ": " + std::strerror(errno);
        return;
    }
    if (temp_.size() < sizeof in_progress) {
        std::memcpy(in_progress, temp_.c_str(), temp_.size() + 1);
        writing = 1;
    }
    // mkstemp makes the file private; give it the permissions of any new file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error_ = "cannot write " + path + ": " + std::strerror(errno);
        close(fd);
        forget();
    }
}

AtomicFile::~AtomicFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
        forget();
    }
}

std::string AtomicFile::commit() {
    FILE* f = file_;
    file_ = nullptr;
    const bool written = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    const bool closed = std::fclose(f) == 0;
    const FatalSignalsHeld held;
    if (!written || !closed || std::rename(temp_.c_str(), path_.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        forget();
        return "cannot write " + path_ + ": " + reason;
    }
    writing = 0;
    return {};
}

// Removes the temporary file, and the record of it.
void AtomicFile::forget() {
    const FatalSignalsHeld held;
    unlink(temp_.c_str());
    writing = 0;
}

std::string write_text_file(const std::string& path, const std::string& text) {
    AtomicFile out(path);
    if (!out.error().empty()) return out.error();
    if (std::fwrite(text.data(), 1, text.size(), out.file()) != text.size())
        return "cannot write " + path + ": " + std::strerror(errno);
    return out.commit();
}

}  // namespace som

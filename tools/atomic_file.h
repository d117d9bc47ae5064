// somrun's files, each written whole or not at all: under a temporary name in the same
// directory, NAME.XXXXXX, then renamed into place, so that an interrupted run never
// leaves a truncated file under the final name. The temporary file being written is
// removed on every way out (platform/process.h), a fatal signal's included; only SIGKILL,
// which nothing can clean up after, leaves it behind.
//
// Failures are one-line reasons: "cannot write PATH: why".
#pragma once

#include <cstdio>
#include <string>

namespace som {

class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();  // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Where to write; null when the file could not be made (error() says why).
    FILE* file() { return file_; }
    const std::string& error() const { return error_; }

    // Flushes, syncs and renames the file into place. Empty, or a one-line reason.
    std::string commit();

private:
    void forget();

    std::string path_, temp_, error_;
    FILE* file_ = nullptr;
};

// Writes `text` to `path` whole. Empty, or a one-line reason.
std::string write_text_file(const std::string& path, const std::string& text);

}  // namespace som

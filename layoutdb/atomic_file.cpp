#include "layoutdb/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/io_watch.h"

namespace {

bool SyncPath(const std::string &path, int flags) {
    if (int err = WatchIoStep(IoStep::Sync, path.c_str())) {
        errno = err;
        return false;
    }
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool SyncFile(const std::string &path) { return SyncPath(path, O_RDONLY); }

int64_t FileSize(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

AtomicFile::AtomicFile(const std::string &path, const std::string &label, const char *domain)
    : path_(path), temp_(TempPathFor(path)), label_(label), domain_(domain) {}

std::string AtomicFile::TempPathFor(const std::string &path) {
    // The process id keeps two processes that write one file from sharing a temp file.
    return path + "." + std::to_string(static_cast<long>(::getpid())) + ".tmp";
}

AtomicFile::~AtomicFile() {
    if (stream_) std::fclose(stream_);
    if (!committed_) ::unlink(temp_.c_str());
}

void AtomicFile::Fail(const char *what) const {
    std::string message = std::string(what) + " " + label_;
    throw Error(message.c_str(), domain_);
}

void AtomicFile::Open() {
    stream_ = std::fopen(temp_.c_str(), "wb");
    if (!stream_) Fail("Cannot open file");
}

void AtomicFile::Write(const std::string &text) {
    if (text.empty()) return;
    if (WatchIoStep(IoStep::Write, temp_.c_str()) != 0 ||
        std::fwrite(text.data(), 1, text.size(), stream_) != text.size())
        Fail("Cannot write file");
}

void AtomicFile::Write(const char *text) { Write(std::string(text)); }

void AtomicFile::Finish() {
    if (stream_) {
        bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
        ok = WatchIoStep(IoStep::Sync, temp_.c_str()) == 0 && ::fsync(fileno(stream_)) == 0 && ok;
        ok = std::fclose(stream_) == 0 && ok;
        stream_ = nullptr;
        if (!ok) Fail("Cannot write file");
    } else if (!SyncFile(temp_)) {
        Fail("Cannot write file");
    }
}

void AtomicFile::Replace() {
    if (WatchIoStep(IoStep::Rename, path_.c_str()) != 0 || std::rename(temp_.c_str(), path_.c_str()) != 0)
        Fail("Cannot write file");
    committed_ = true;
    // The rename itself must reach the disk before anything that relies on it.
    SyncPath(DirectoryOf(path_), O_RDONLY | O_DIRECTORY);
}

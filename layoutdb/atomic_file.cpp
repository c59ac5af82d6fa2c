#include "layoutdb/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/binary_file.h"
#include "core/error.h"
#include "core/io_watch.h"
#include "core/output_file.h"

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

// Temporary files of replacements under way, by the process that made them. A run that ends
// through exit() (a fatal error) does not unwind to their destructors; an exit handler removes
// them instead. A forked child leaves its parent's files alone.
struct LiveTemp {
    std::string path;
    pid_t owner;
};

std::vector<LiveTemp> &LiveTemps() {
    // Never destroyed: the exit handler may run after static destructors.
    static std::vector<LiveTemp> *temps = new std::vector<LiveTemp>;
    return *temps;
}

void RemoveLiveTemps() {
    const pid_t self = ::getpid();
    for (const LiveTemp &t : LiveTemps())
        if (t.owner == self) ::unlink(t.path.c_str());
}

void TrackTemp(const std::string &path) {
    static const bool registered = std::atexit(RemoveLiveTemps) == 0;
    (void)registered;
    LiveTemps().push_back(LiveTemp{path, ::getpid()});
}

void ForgetTemp(const std::string &path) {
    std::vector<LiveTemp> &temps = LiveTemps();
    for (size_t i = temps.size(); i-- > 0;) {
        if (temps[i].path == path) {
            temps.erase(temps.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

}  // namespace

bool SyncFile(const std::string &path) {
    return SyncPath(path, O_RDONLY);
}

bool SyncDirectory(const std::string &directory) {
    return SyncPath(directory, O_RDONLY | O_DIRECTORY);
}

int64_t FileSize(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

namespace {

// The file a path leads to through its symbolic links (a dangling link: the file it would
// create), so that replacing it keeps the links.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
        std::string next(target.data(), static_cast<size_t>(n));
        path = next[0] == '/' ? next : DirectoryOf(path) + "/" + next;
    }
    return path;
}

[[noreturn]] void Refuse(const std::string &label, const std::string &why, ErrorDomain domain) {
    throw Error(("Cannot write file " + label + ": " + why).c_str(), domain);
}

}  // namespace

AtomicFile::AtomicFile(const std::string &path, const std::string &label, ErrorDomain domain,
                       LinkAtPath links)
    : path_(path), label_(label), domain_(domain) {
    struct stat st;
    if (links == LinkAtPath::kReplace && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Where the link leads is no concern of the library: a file of its own takes its place.
        temp_ = TempPathFor(path_);
        TrackTemp(temp_);
        return;
    }
    const std::string refusal = OutputRefusal(path);
    if (!refusal.empty()) Refuse(label, refusal, domain);
    const OutputKind kind = OutputKindOf(path);
    if (links == LinkAtPath::kFollow &&
        (kind == OutputKind::kDevice || kind == OutputKind::kFifo)) {
        // Nothing to replace: the output goes straight in (/dev/null, a terminal, a pipe).
        direct_ = true;
        temp_ = path;
        return;
    }
    if (links == LinkAtPath::kFollow) path_ = FollowLinks(path);
    temp_ = TempPathFor(path_);
    TrackTemp(temp_);
}

std::string AtomicFile::TempPathFor(const std::string &path) {
    // The process id keeps two processes that write one file from sharing a temp file.
    return path + "." + std::to_string(static_cast<long>(::getpid())) + ".tmp";
}

AtomicFile::~AtomicFile() {
    if (stream_) std::fclose(stream_);
    if (direct_) return;
    if (!committed_ && !kept_) ::unlink(temp_.c_str());
    ForgetTemp(temp_);
}

void AtomicFile::Fail(const char *what, int err) const {
    std::string message = std::string(what) + " " + label_;
    throw SystemError(message.c_str(), domain_, err);
}

void AtomicFile::Keep() {
    if (direct_) return;
    kept_ = true;
    ForgetTemp(temp_);
}

void AtomicFile::AssignTemp(BinaryFile &file, bool gzip) const {
    file.Assign(temp_, true, gzip);
    if (direct_) return;
    // Anyone who can write the folder can plant a link at the name, the process id being no
    // secret: it goes, and a writer that meets a new one there fails instead of following it.
    ::unlink(temp_.c_str());
    file.SetOpenMode(BinaryFile::kBinary | BinaryFile::kExclusive | BinaryFile::kOutput);
}

void AtomicFile::Open() {
    // As in AssignTemp: the temporary file is always this run's own.
    if (!direct_) ::unlink(temp_.c_str());
    const int fd =
        OpenOutputFile(temp_, direct_ ? O_CREAT | O_TRUNC : O_CREAT | O_EXCL | O_NOFOLLOW);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        stream_ = ::fdopen(fd, "wb");
        if (!stream_) {
            err = errno;
            ::close(fd);
        }
    }
    if (stream_) return;
    if (direct_) Refuse(label_, OutputOpenProblem(temp_, err), domain_);
    Fail("Cannot open file", err);
}

void AtomicFile::Write(const std::string &text) {
    if (text.empty()) return;
    if (const int injected = WatchIoStep(IoStep::Write, temp_.c_str()))
        Fail("Cannot write file", injected);
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size())
        Fail("Cannot write file", errno);
}

void AtomicFile::Write(const char *text) {
    Write(std::string(text));
}

void AtomicFile::Finish() {
    if (direct_) {
        // A device or pipe has nothing to flush to disk.
        if (!stream_) return;
        int err = 0;
        if (std::fflush(stream_) != 0 || std::ferror(stream_)) err = errno ? errno : EIO;
        if (std::fclose(stream_) != 0 && !err) err = errno;
        stream_ = nullptr;
        if (err) Fail("Cannot write file", err);
        return;
    }
    if (stream_) {
        // The first failure is the cause; what fails after it follows from it.
        int err = 0;
        if (std::fflush(stream_) != 0 || std::ferror(stream_)) err = errno ? errno : EIO;
        if (!err) err = WatchIoStep(IoStep::Sync, temp_.c_str());
        if (!err && ::fsync(fileno(stream_)) != 0) err = errno;
        if (std::fclose(stream_) != 0 && !err) err = errno;
        stream_ = nullptr;
        if (err) Fail("Cannot write file", err);
    } else if (!SyncFile(temp_)) {
        Fail("Cannot write file", errno);
    }
}

void AtomicFile::Replace() {
    if (direct_) {
        committed_ = true;
        return;
    }
    // The new file keeps the permissions of the one it replaces (not of a link's target).
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(temp_.c_str(), st.st_mode & 07777);
    if (const int injected = WatchIoStep(IoStep::Rename, path_.c_str()))
        Fail("Cannot write file", injected);
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) Fail("Cannot write file", errno);
    committed_ = true;
    // The rename itself must reach the disk before anything that relies on it; a caller told
    // nothing would go on to rely on a file that a crash may still take back.
    if (!SyncPath(DirectoryOf(path_), O_RDONLY | O_DIRECTORY)) Fail("Cannot write file", errno);
}

AppendedFile::AppendedFile(const std::string &path, const std::string &label, ErrorDomain domain)
    : path_(path), label_(label), domain_(domain) {}

AppendedFile::~AppendedFile() {
    if (stream_) CutBack();
}

void AppendedFile::Open() {
    const std::string refusal = OutputRefusal(path_);
    if (!refusal.empty()) Refuse(label_, refusal, domain_);
    const OutputKind kind = OutputKindOf(path_);
    direct_ = kind == OutputKind::kDevice || kind == OutputKind::kFifo;
    before_ = direct_ ? 0 : FileSize(path_);
    existed_ = direct_ || before_ >= 0;
    if (!existed_) before_ = 0;
    const int fd = OpenOutputFile(path_, O_CREAT | O_APPEND);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        stream_ = ::fdopen(fd, "ab");
        if (!stream_) {
            err = errno;
            ::close(fd);
        }
    }
    if (stream_) return;
    if (direct_) Refuse(label_, OutputOpenProblem(path_, err), domain_);
    throw SystemError(("Cannot open file " + label_).c_str(), domain_, err);
}

void AppendedFile::CutBack() {
    // Best effort: the failure that got here is what gets reported.
    std::fflush(stream_);
    if (existed_ && !direct_) {
        const int rc = ::ftruncate(fileno(stream_), static_cast<off_t>(before_));
        (void)rc;
    }
    std::fclose(stream_);
    stream_ = nullptr;
    if (!existed_) ::unlink(path_.c_str());
}

void AppendedFile::Finish() {
    int err = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) err = errno ? errno : EIO;
    if (!err && !direct_) err = WatchIoStep(IoStep::Sync, path_.c_str());
    if (!err && !direct_ && ::fsync(fileno(stream_)) != 0) err = errno;
    if (err) {
        CutBack();
        throw SystemError(("Cannot write file " + label_).c_str(), domain_, err);
    }
    FILE *stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0)
        throw SystemError(("Cannot write file " + label_).c_str(), domain_, errno);
}

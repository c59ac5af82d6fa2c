/*
 * Classifies what a path names with stat, refuses the unwritable kinds both before and after
 * opening, and waits a bounded time for a FIFO reader. Opens are non-blocking, so a FIFO without a
 * reader fails with ENXIO instead of hanging; the flag is cleared once the descriptor is accepted.
 * The 64-bit offset setting lets stat and open handle files larger than 2 GB on 32-bit builds.
 */
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

OutputKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) return OutputKind::kRegular;
    if (S_ISCHR(mode)) return OutputKind::kDevice;
    if (S_ISFIFO(mode)) return OutputKind::kFifo;
    return OutputKind::kUnwritable;
}

std::string RefusalOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISBLK(mode)) return "it is a block device";
    if (S_ISSOCK(mode)) return "it is a socket";
    if (KindOfMode(mode) == OutputKind::kUnwritable) return "it is no file";
    return std::string();
}

// Sockets and any other unwritable kind report ENXIO.
int ErrnoOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return EISDIR;
    if (S_ISBLK(mode)) return ENOTBLK;
    return ENXIO;
}

int OpenOnce(const std::string &path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void Pause(long nanoseconds) {
    // On EINTR, nanosleep stores the remaining time in t, so the loop sleeps only for what is
    // left.
    struct timespec t = {0, nanoseconds};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

OutputKind OutputKindOf(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return OutputKind::kAbsent;
    return KindOfMode(st.st_mode);
}

std::string OutputRefusal(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::string();
    return RefusalOfMode(st.st_mode);
}

int OpenOutputFile(const std::string &path, int flags) {
    // Checked before the open: opening a block device to write it is already too much.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && KindOfMode(st.st_mode) == OutputKind::kUnwritable) {
        errno = ErrnoOfMode(st.st_mode);
        return -1;
    }
    // Without O_NONBLOCK, opening a FIFO waits for its reader forever.
    int fd = OpenOnce(path, flags);
    // 150 tries at 20 ms each make up the 3 seconds of kFifoReaderWait; the loop stops early when
    // the path is no longer a FIFO.
    for (int tries = kFifoReaderWait * 50; fd < 0 && errno == ENXIO && tries > 0; --tries) {
        if (OutputKindOf(path) != OutputKind::kFifo) break;
        Pause(20 * 1000 * 1000);
        fd = OpenOnce(path, flags);
    }
    if (fd < 0) return -1;
    // What was opened decides, should the path have changed since it was looked at.
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (KindOfMode(st.st_mode) == OutputKind::kUnwritable) {
        error = ErrnoOfMode(st.st_mode);
    } else {
        const int status = ::fcntl(fd, F_GETFL);
        // Clearing O_NONBLOCK makes later writes block as usual.
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error) {
        ::close(fd);
        // close may change errno, so the saved error is put back.
        errno = error;
        return -1;
    }
    return fd;
}

std::string OutputOpenProblem(const std::string &path, int err) {
    const std::string refusal = OutputRefusal(path);
    if (!refusal.empty()) return refusal;
    // A refusal comes first; otherwise, ENXIO on a FIFO means the wait for a reader ran out.
    if (err == ENXIO && OutputKindOf(path) == OutputKind::kFifo) return "no process reads the FIFO";
    return std::strerror(err);
}

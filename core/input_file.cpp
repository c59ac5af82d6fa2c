/*
 * Opens with O_NONBLOCK so that a FIFO without a writer cannot hold the open. It then checks that
 * the descriptor itself is a regular file and clears O_NONBLOCK so that later reads block. The
 * offset define must come before any system header.
 */
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "core/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

InputOpen OpenInputFile(const std::string &path, int &fd) {
    fd = -1;
    int opened;
    do {
        opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return InputOpen::kCannotOpen;
    struct stat info;
    if (::fstat(opened, &info) != 0) {
        // errno is saved across close so the caller sees the failure of fstat, not of close.
        const int error = errno;
        ::close(opened);
        errno = error;
        return InputOpen::kCannotOpen;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(opened);
        return InputOpen::kNotRegular;
    }
    const int flags = ::fcntl(opened, F_GETFL);
    if (flags < 0 || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(opened);
        errno = error;
        return InputOpen::kCannotOpen;
    }
    fd = opened;
    return InputOpen::kOpened;
}

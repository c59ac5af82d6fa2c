// Opening a file to write output into, whatever sits at its path. Output goes into a regular
// file (or a new one), a character device (/dev/null, a terminal) or a FIFO; never into a
// directory, a block device or a socket, where a stray output would destroy what is stored
// or cannot land at all. A FIFO is given a reader for a few seconds and then refused, so
// that a run never hangs on a pipe nobody reads.
#pragma once

#include <string>

enum class OutputKind {
    kAbsent,      // nothing there yet (a dangling link counts as absent)
    kRegular,     // a regular file
    kDevice,      // a character device
    kFifo,        // a named pipe
    kUnwritable,  // a directory, block device or socket
};

// Seconds that opening a FIFO waits for a process to read it.
constexpr int kFifoReaderWait = 3;

// What the path names, links followed.
OutputKind OutputKindOf(const std::string &path);

// Why no output goes to the path ("it is a directory", "it is a block device", ...), or the
// empty string when it can take output.
std::string OutputRefusal(const std::string &path);

// open(2) for writing with `flags` (O_WRONLY, O_CLOEXEC added; O_CREAT, O_TRUNC, O_APPEND,
// O_EXCL as the caller asks), new files with mode 0666 before the umask. The descriptor
// blocks as usual. Fails (-1, errno set) on a path that OutputRefusal refuses (errno EISDIR,
// ENOTBLK or ENXIO) and on a FIFO that no process opened for reading within
// kFifoReaderWait seconds (ENXIO).
int OpenOutputFile(const std::string &path, int flags);

// Words for a message on why OpenOutputFile failed with `err` on the path.
std::string OutputOpenProblem(const std::string &path, int err);

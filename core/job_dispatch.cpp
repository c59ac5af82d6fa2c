/*
 * Engine side of job dispatch: one TCP connection to the dispatcher's fixed port per job, then a
 * read of the 20-byte DPJob under a single deadline. Every outcome maps to a DPFetch value, and
 * every return after the socket is made closes it first.
 */
#include "core/job_dispatch.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/message.h"

sockaddr_in DispatchAddress(in_addr host) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(kDispatchPort);
    address.sin_addr = host;
    return address;
}

void SocketFailure(const char *format) {
    int error = errno;
    PrintMessage(format, error);
    std::exit(1);
}

DPFetch FetchJob(const char *address, DPJob &job, int &error, int answerSeconds) {
    error = 0;
    in_addr host;
    if (!address || inet_aton(address, &host) == 0) return DPFetch::BadAddress;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) SocketFailure("dpc: socket error %d\n");
    sockaddr_in server = DispatchAddress(host);
    if (connect(s, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        error = errno;
        close(s);
        return DPFetch::NotReached;
    }
    DPJob received;
    char *bytes = reinterpret_cast<char *>(&received);
    size_t got = 0;
    // The wait is for the whole job, not per byte: a peer that trickles bytes must not keep
    // the engine for ever either.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The deadline is in monotonic milliseconds, so wall-clock changes do not move it. For
    // example, 120 seconds adds 120000 ms.
    const long long deadline = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + answerSeconds * 1000LL;
    while (got < sizeof received) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left = deadline - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
        pollfd watch{s, POLLIN, 0};
        // Once no time is left, poll is skipped and the fetch ends as NoAnswer, even if part of
        // the job has already been read.
        int ready = left > 0 ? poll(&watch, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            close(s);
            return DPFetch::NoAnswer;
        }
        // A poll error, an end of stream (read returns 0) or a read error ends the loop; the short
        // byte count then reports NoJob.
        if (ready < 0) break;
        ssize_t n = read(s, bytes + got, sizeof received - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(s);
    if (got < sizeof received) return DPFetch::NoJob;
    // The job is copied out only when all 20 bytes arrived; otherwise the caller's job keeps its
    // old value.
    job = received;
    return DPFetch::Received;
}

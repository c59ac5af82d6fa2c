#include "core/job_dispatch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/message.h"

namespace {
sockaddr_in PortAddress(in_addr host) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(kDispatchPort);
    address.sin_addr = host;
    return address;
}

// The format names the failing step and takes the system error number.
[[noreturn]] void SocketFailure(const char *format) {
    int error = errno;
    PrintMessage(format, error);
    std::exit(1);
}

int AcceptPeer(int listenSocket) {
    for (;;) {
        int peer = accept(listenSocket, nullptr, nullptr);
        if (peer >= 0) return peer;
        // A signal, or a client that gave up while queued: wait for the next one.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        SocketFailure("dpm: accept error %d\n");
    }
}

// 0, or the system error number of the failed write.
int WriteValue(int peer, int32_t value) {
    const char *bytes = reinterpret_cast<const char *>(&value);
    size_t left = sizeof value;
    while (left > 0) {
        ssize_t n = write(peer, bytes, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

int SendJob(int peer, const DPJob &job) {
    for (int32_t value : {job.cell, job.x1, job.y1, job.x2, job.y2}) {
        if (int error = WriteValue(peer, value)) return error;
    }
    return 0;
}
}  // namespace

DPManager::DPManager() {
    listenSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (listenSocket < 0) SocketFailure("dpm: socket error %d\n");
    int on = 1;
    if (setsockopt(listenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        SocketFailure("dpm: set socket opt error %d\n");
    in_addr any;
    any.s_addr = htonl(INADDR_ANY);
    sockaddr_in address = PortAddress(any);
    if (bind(listenSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        PrintMessage("dpm: bind error\n");
        std::exit(1);
    }
    if (listen(listenSocket, 200) != 0) SocketFailure("dpm: listen error %d\n");
}

int DPManager::Serve(const char *jobFile) {
    std::ifstream in(jobFile);
    if (!in) {
        PrintMessage("Error: Job file %s could not be opened !\n", jobFile);
        return 0;
    }
    DPJob job;
    int number = 0;
    while (in >> job.cell >> job.x1 >> job.y1 >> job.x2 >> job.y2) {
        ++number;
        int peer = AcceptPeer(listenSocket);
        int error = SendJob(peer, job);
        close(peer);
        if (error) {
            PrintMessage("dpm: write error %d\n", error);
            PrintMessage("Warning: Job %d (cell %d, area %d %d %d %d) was lost\n", number,
                         job.cell, job.x1, job.y1, job.x2, job.y2);
        }
    }
    return 0;
}

int DPClient::Request(const char *address, int32_t &cell, int32_t &x1, int32_t &y1,
                      int32_t &x2, int32_t &y2) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) SocketFailure("dpc: socket error %d\n");
    in_addr host;
    if (!address || inet_aton(address, &host) == 0) {
        close(s);
        return 0;
    }
    sockaddr_in server = PortAddress(host);
    if (connect(s, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        close(s);
        return 0;
    }
    // Each value is taken only when all four of its bytes came in one read; the dispatcher
    // writes them that way.
    for (int32_t *out : {&cell, &x1, &y1, &x2, &y2}) {
        int32_t value;
        if (read(s, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) {
            close(s);
            return 0;
        }
        *out = value;
    }
    close(s);
    return 1;
}

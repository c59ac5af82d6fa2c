#include "core/job_dispatch.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

DPFetch FetchJob(const char *address, DPJob &job, int &error) {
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
    while (got < sizeof received) {
        ssize_t n = read(s, bytes + got, sizeof received - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(s);
    if (got < sizeof received) return DPFetch::NoJob;
    job = received;
    return DPFetch::Received;
}

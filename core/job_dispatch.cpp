#include "core/job_dispatch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/message.h"

namespace {
using Clock = std::chrono::steady_clock;

// How long a peer may hold a job without reading it whole and closing.
constexpr std::chrono::seconds kPeerLimit(60);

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

// Every value of the job file, each a decimal int32, five to a job; a trailing part job is
// left out as before. A value of another kind is reported with its line and nothing is
// served, so that a mistyped file does not end a run quietly short of its jobs.
bool ReadJobFile(std::istream &in, const char *jobFile, std::deque<DPJob> &jobs) {
    std::vector<int32_t> values;
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            const char *digits = word.c_str() + (word[0] == '+' || word[0] == '-');
            bool decimal = *digits != '\0';
            for (const char *c = digits; *c; ++c)
                decimal = decimal && std::isdigit(static_cast<unsigned char>(*c));
            errno = 0;
            long long value = decimal ? std::strtoll(word.c_str(), nullptr, 10) : 0;
            if (!decimal || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
                PrintMessage("Error: Job file %s line %d: %s is not a decimal int32 value !\n",
                             jobFile, lineNumber, word.c_str());
                return false;
            }
            values.push_back(static_cast<int32_t>(value));
        }
    }
    for (size_t i = 0; i + 5 <= values.size(); i += 5)
        jobs.push_back(
            DPJob{values[i], values[i + 1], values[i + 2], values[i + 3], values[i + 4]});
    return true;
}

// A job written to a peer whose reading of it is not yet known.
struct InFlight {
    int peer;
    DPJob job;
    Clock::time_point since;
};

enum class Outcome { Open, Delivered, Undelivered };

// A peer reads its 20 bytes and closes. Its close sends an orderly end only when nothing it
// was sent lies unread; unread bytes, or bytes that arrive after it closed, bring a reset.
// So a job is delivered exactly when the peer's end has come and all its bytes were
// acknowledged without a reset.
Outcome Examine(const InFlight &f) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(f.peer, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        return Outcome::Undelivered;
    char byte;
    ssize_t n = recv(f.peer, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Outcome::Open;
        return Outcome::Undelivered;
    }
    if (n > 0) return Outcome::Open;  // a peer that talks back is not one of ours: wait it out
    int unacknowledged = 0;
    if (ioctl(f.peer, SIOCOUTQ, &unacknowledged) != 0) return Outcome::Undelivered;
    return unacknowledged == 0 ? Outcome::Delivered : Outcome::Open;
}

// Hands out the jobs, one per accepted connection, taking back each job that did not reach
// its peer whole and giving it to the next one. Peers are followed side by side, so a slow
// or idle one holds up nobody; one that neither reads nor closes within the limit loses the
// job to the next peer. Ends when every job was delivered.
void ServeJobs(int listenSocket, std::deque<DPJob> &pending) {
    std::vector<InFlight> inFlight;
    // Polled before every accept; a client that gives up while queued must not block it.
    fcntl(listenSocket, F_SETFL, fcntl(listenSocket, F_GETFL) | O_NONBLOCK);
    while (!pending.empty() || !inFlight.empty()) {
        std::vector<pollfd> watch;
        for (const InFlight &f : inFlight) watch.push_back(pollfd{f.peer, POLLIN, 0});
        if (!pending.empty()) watch.push_back(pollfd{listenSocket, POLLIN, 0});
        // The acknowledgement of a peer whose end has come is not announced: look again soon.
        if (poll(watch.data(), watch.size(), inFlight.empty() ? -1 : 10) < 0 && errno != EINTR)
            SocketFailure("dpm: accept error %d\n");
        Clock::time_point now = Clock::now();
        for (size_t i = 0; i < inFlight.size();) {
            Outcome outcome = Examine(inFlight[i]);
            if (outcome == Outcome::Open && now - inFlight[i].since > kPeerLimit)
                outcome = Outcome::Undelivered;
            if (outcome == Outcome::Open) {
                ++i;
                continue;
            }
            if (outcome == Outcome::Undelivered) {
                // Cut it off hard, so that it cannot read the job now that another peer gets it.
                linger hardClose{1, 0};
                setsockopt(inFlight[i].peer, SOL_SOCKET, SO_LINGER, &hardClose, sizeof hardClose);
                pending.push_front(inFlight[i].job);
            }
            close(inFlight[i].peer);
            inFlight.erase(inFlight.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (pending.empty() || (watch.back().revents & POLLIN) == 0 ||
            watch.back().fd != listenSocket)
            continue;
        int peer = accept(listenSocket, nullptr, nullptr);
        if (peer < 0) {
            // A signal, or a client that gave up while queued: wait for the next one.
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            SocketFailure("dpm: accept error %d\n");
        }
        // A job is 20 bytes, far below a socket's send buffer: the write never waits, and a
        // failed one only means the peer is gone.
        if (SendJob(peer, pending.front()) != 0) {
            close(peer);
            continue;
        }
        // The end of the job, as before, for a peer that reads until the dispatcher closes.
        shutdown(peer, SHUT_WR);
        inFlight.push_back(InFlight{peer, pending.front(), Clock::now()});
        pending.pop_front();
    }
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
    std::deque<DPJob> pending;
    if (!ReadJobFile(in, jobFile, pending)) return 0;
    ServeJobs(listenSocket, pending);
    return 0;
}

int DPClient::Request(const char *address, int32_t &cell, int32_t &x1, int32_t &y1, int32_t &x2,
                      int32_t &y2) {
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

DPFetch FetchJob(const char *address, DPJob &job, int &error) {
    error = 0;
    in_addr host;
    if (!address || inet_aton(address, &host) == 0) return DPFetch::BadAddress;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) SocketFailure("dpc: socket error %d\n");
    sockaddr_in server = PortAddress(host);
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

#include "core/job_dispatch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/message.h"

namespace {
using Clock = std::chrono::steady_clock;

// How long a peer may keep its connection open after its job was written before the
// dispatcher ends its own side, for a peer that reads until the dispatcher closes. Engines
// read their 20 bytes and close long before.
constexpr std::chrono::seconds kCloseAfter(2);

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

// True when the word is a decimal int32, which is then stored in value.
bool DecimalInt32(const std::string &word, int32_t &value) {
    const char *digits = word.c_str() + (word[0] == '+' || word[0] == '-');
    if (*digits == '\0') return false;
    for (const char *c = digits; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    errno = 0;
    long long wide = std::strtoll(word.c_str(), nullptr, 10);
    if (errno == ERANGE || wide < INT32_MIN || wide > INT32_MAX) return false;
    value = static_cast<int32_t>(wide);
    return true;
}

// The jobs of the file: each line holds whole jobs, five decimal int32 values each (cell x1
// y1 x2 y2); blank lines are allowed. A line of another kind is reported with its number and
// nothing is served, so that a mistyped file neither ends a run short of its jobs nor shifts
// every later job by the values one line lacks.
bool ReadJobFile(std::istream &in, const char *jobFile, std::deque<DPJob> &jobs) {
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        std::istringstream words(line);
        std::vector<int32_t> values;
        std::string word;
        while (words >> word) {
            int32_t value;
            if (!DecimalInt32(word, value)) {
                PrintMessage("Error: Job file %s line %d: %s is not a decimal int32 value !\n",
                             jobFile, lineNumber, word.c_str());
                return false;
            }
            values.push_back(value);
        }
        if (values.size() % 5 != 0) {
            PrintMessage(
                "Error: Job file %s line %d: %d values; a job is five (cell x1 y1 x2 y2) !\n",
                jobFile, lineNumber, static_cast<int>(values.size()));
            return false;
        }
        for (size_t i = 0; i < values.size(); i += 5)
            jobs.push_back(
                DPJob{values[i], values[i + 1], values[i + 2], values[i + 3], values[i + 4]});
    }
    if (in.bad()) {
        PrintMessage("Error: Job file %s could not be read !\n", jobFile);
        return false;
    }
    return true;
}

// What Unacknowledged answers where the system does not tell.
constexpr int kUnacknowledgedUnknown = -1;

// The bytes written to the peer that its kernel has not acknowledged; the end of our side,
// once sent, counts as one. Asked with SIOCOUTQ, whose answer is one int: a user-mode emulator
// of another word size passes it through, where it may take TCP_INFO's structure for an
// int-sized option and hand back four bytes.
int Unacknowledged(int peer) {
    int count = 0;
    if (ioctl(peer, SIOCOUTQ, &count) != 0 || count < 0) return kUnacknowledgedUnknown;
    return count;
}

// A connection that holds a job: the job stays its own until the peer's end shows whether it
// read it. Nothing but the peer's close tells that: a close with its job unread sends a reset,
// a close after reading sends an orderly end. A peer may also have ended only its sending side
// and still read later; one byte sent after its end tells the two apart, as a closed socket
// answers data with a reset and a half-closed one takes it. No time limit takes a job back:
// a peer that keeps its connection open may have read its job, and serving it again would do
// the area twice.
struct Holder {
    enum class Stage {
        Sent,     // the job is written; the peer's end has not come
        Probed,   // its end came after it had all 20 bytes; the probe byte is on its way
        Closing,  // it kept the connection open past kCloseAfter: our side is ended too
    };
    int peer;
    DPJob job;
    Clock::time_point since;
    Stage stage;
    bool ended;  // the peer's end has come
};

enum class Outcome { Open, Delivered, Undelivered };

// Reads and drops whatever the peer sends (it is no request: the protocol has none), noting
// its end. False on a reset or another failure.
bool Drain(Holder &h) {
    char bytes[512];
    for (;;) {
        ssize_t n = recv(h.peer, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) {
            h.ended = true;
            return true;
        }
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

Outcome Examine(Holder &h, Clock::time_point now) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(h.peer, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error == 0 && h.stage != Holder::Stage::Probed && !Drain(h)) error = ECONNRESET;
    const int unacknowledged = Unacknowledged(h.peer);
    if (error != 0) {
        // Reset: after the probe, by a peer that had closed with nothing unread (the probe
        // was refused, the job taken); in any other stage, or once the probe was taken, a
        // close with bytes unread, which may be the job.
        bool read = h.stage == Holder::Stage::Probed && unacknowledged == 1;
        return read ? Outcome::Delivered : Outcome::Undelivered;
    }
    if (!h.ended) {
        if (h.stage == Holder::Stage::Sent && now - h.since >= kCloseAfter) {
            shutdown(h.peer, SHUT_WR);
            h.stage = Holder::Stage::Closing;
        }
        return Outcome::Open;
    }
    // Without the kernel's count a peer's orderly end is all there is to go by: it read its job.
    if (unacknowledged == kUnacknowledgedUnknown) return Outcome::Delivered;
    // Its end overtook the job's ack, or the job never reached a reader and the reset that
    // says so is on its way. Past the job only our own end may wait for its ack.
    if (unacknowledged > (h.stage == Holder::Stage::Closing ? 1 : 0)) return Outcome::Open;
    if (h.stage == Holder::Stage::Closing) return Outcome::Delivered;
    if (h.stage == Holder::Stage::Sent) {
        const char probe = 0;
        if (send(h.peer, &probe, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) return Outcome::Undelivered;
        h.stage = Holder::Stage::Probed;
    }
    return Outcome::Open;
}

// Accept failures that concern one connection or the moment (no descriptor or memory left):
// the dispatcher waits and accepts again.
bool PassingAcceptError(int error) {
    switch (error) {
        case EINTR:
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

// As many descriptors as the system grants this process: every connection that holds a job
// takes one.
void RaiseDescriptorLimit() {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Hands out the jobs in file order, one per accepted connection, and returns once every job
// was read by a peer. A job whose peer did not read it goes to the next connection. Peers are
// followed side by side and only when they act, so idle or slow ones hold up nobody but
// themselves; connections are accepted as fast as they come while jobs wait.
void ServeJobs(int listenSocket, std::deque<DPJob> &pending) {
    RaiseDescriptorLimit();
    fcntl(listenSocket, F_SETFL, fcntl(listenSocket, F_GETFL) | O_NONBLOCK);
    std::vector<Holder> holders;
    std::vector<pollfd> watch;
    Clock::time_point acceptAgain = Clock::now();
    std::set<int> reported;
    while (!pending.empty() || !holders.empty()) {
        Clock::time_point now = Clock::now();
        bool accepting = !pending.empty() && now >= acceptAgain;
        // Wake for the next stage change that no event announces.
        Clock::time_point wake = Clock::time_point::max();
        if (!pending.empty() && !accepting) wake = acceptAgain;
        watch.clear();
        for (const Holder &h : holders) {
            // After the peer's end its socket stays readable: only a reset is waited for then.
            watch.push_back(pollfd{h.peer, static_cast<short>(h.ended ? 0 : POLLIN), 0});
            if (h.stage == Holder::Stage::Sent && !h.ended)
                wake = std::min(wake, h.since + kCloseAfter);
            if (h.ended && h.stage != Holder::Stage::Probed)
                wake = std::min(wake, now + std::chrono::milliseconds(10));
        }
        if (accepting) watch.push_back(pollfd{listenSocket, POLLIN, 0});
        int timeout = -1;
        if (wake != Clock::time_point::max())
            timeout = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1));
        if (poll(watch.data(), watch.size(), timeout) < 0 && errno != EINTR)
            SocketFailure("dpm: poll error %d\n");
        now = Clock::now();
        size_t kept = 0;
        for (size_t i = 0; i < holders.size(); ++i) {
            Holder &h = holders[i];
            Outcome outcome = Outcome::Open;
            if (watch[i].revents != 0 || (h.ended && h.stage != Holder::Stage::Probed) ||
                (h.stage == Holder::Stage::Sent && now - h.since >= kCloseAfter))
                outcome = Examine(h, now);
            if (outcome == Outcome::Open) {
                holders[kept++] = h;
                continue;
            }
            if (outcome == Outcome::Undelivered) pending.push_front(h.job);
            close(h.peer);
        }
        holders.resize(kept);
        if (!accepting || (watch.back().revents & POLLIN) == 0) continue;
        while (!pending.empty()) {
            int peer = accept4(listenSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (peer < 0) {
                int error = errno;
                if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR ||
                    error == ECONNABORTED)
                    break;
                if (!PassingAcceptError(error)) SocketFailure("dpm: accept error %d\n");
                // Out of descriptors or memory: the connections wait in the backlog until
                // holders go. Said once per cause, as the run goes on.
                if (reported.insert(error).second)
                    PrintMessage("dpm: accept error %d (%s); accepting again shortly\n", error,
                                 std::strerror(error));
                acceptAgain = Clock::now() + std::chrono::milliseconds(100);
                break;
            }
            // A job is 20 bytes, far below a fresh socket's send buffer: the write never
            // waits, and a failed one only means the peer is gone.
            const DPJob &job = pending.front();
            int32_t wire[5] = {job.cell, job.x1, job.y1, job.x2, job.y2};
            if (send(peer, wire, sizeof wire, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof wire)) {
                close(peer);
                continue;
            }
            Holder h{peer, job, Clock::now(), Holder::Stage::Sent, false};
            pending.pop_front();
            // A peer that left while queued answers the job with a reset at once: the job goes
            // back before the next connection is accepted, keeping the file's order.
            Outcome outcome = Examine(h, h.since);
            if (outcome == Outcome::Open) {
                holders.push_back(h);
                continue;
            }
            if (outcome == Outcome::Undelivered) pending.push_front(h.job);
            close(h.peer);
        }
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
        int error = errno;
        if (error == EADDRINUSE)
            PrintMessage(
                "dpm: bind error: %s: port %d is taken, perhaps by another jobdispatch; let it "
                "end or stop it\n",
                std::strerror(error), kDispatchPort);
        else
            PrintMessage("dpm: bind error: %s\n", std::strerror(error));
        std::exit(1);
    }
    if (listen(listenSocket, 200) != 0) SocketFailure("dpm: listen error %d\n");
}

int DPManager::Serve(const char *jobFile) {
    struct stat info;
    if (stat(jobFile, &info) == 0 && S_ISDIR(info.st_mode)) {
        PrintMessage("Error: Job file %s could not be opened ! It is a directory\n", jobFile);
        return 1;
    }
    std::ifstream in(jobFile);
    if (!in) {
        PrintMessage("Error: Job file %s could not be opened ! %s\n", jobFile,
                     std::strerror(errno));
        return 1;
    }
    std::deque<DPJob> pending;
    if (!ReadJobFile(in, jobFile, pending)) return 1;
    if (pending.empty()) {
        PrintMessage("Job file %s holds no jobs\n", jobFile);
        return 1;
    }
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

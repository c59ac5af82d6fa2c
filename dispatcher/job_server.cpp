#include "dispatcher/job_server.h"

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
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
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

// Beyond the peer limit a connection is reset for a newer one only after holding its job this
// long, so that an engine that was handed its job is given time to read it.
constexpr std::chrono::seconds kEvictAfter(3);

// How long a connection that came after the last job may take to end its side once ours is
// ended; then it is closed anyway.
constexpr std::chrono::seconds kLateLinger(2);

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
bool ReadJobFile(std::istream &in, const char *jobFile, std::vector<DPJob> &jobs) {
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
// answers data with a reset and a half-closed one takes it. A peer that keeps its connection
// open may have read its job; only the hold (or the peer limit) takes the job back from it,
// so that a peer that never reads cannot keep a job from the engines for good.
struct Holder {
    enum class Stage {
        Sent,     // the job is written; the peer's end has not come
        Probed,   // its end came after it had all 20 bytes; the probe byte is on its way
        Closing,  // it kept the connection open past kCloseAfter: our side is ended too
    };
    int peer;
    size_t job;  // its place in the job file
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

// Ends a connection whose job is taken back with a reset, not an orderly end, so that the
// peer is told that it failed rather than that the jobs ran out. A job already in the peer's
// buffers may still be read there: hence the hold is long beside an engine's read.
void Reset(int peer) {
    linger abortive{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    close(peer);
}

// The jobs not held by any connection, by their place in the file: the first goes out next, so
// that a job that comes back goes out before the later ones.
using Pending = std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>>;

// Out of descriptors or memory: the connections wait in the backlog until holders go. Said
// once per cause, as the run goes on. Ends the process on any other failure.
void WaitOutAcceptError(int error, std::set<int> &reported, Clock::time_point &acceptAgain) {
    if (!PassingAcceptError(error)) SocketFailure("dpm: accept error %d\n");
    if (reported.insert(error).second)
        PrintMessage("dpm: accept error %d (%s); accepting again shortly\n", error,
                     std::strerror(error));
    acceptAgain = Clock::now() + std::chrono::milliseconds(100);
}

// The first connection that may be reset for a newer one beyond the peer limit: its peer has
// shown no end and it held its job kEvictAfter; holders are in the order they were accepted,
// the oldest first. holders.size() when there is none.
size_t Evictable(const std::vector<Holder> &holders, Clock::time_point now) {
    for (size_t i = 0; i < holders.size(); ++i)
        if (!holders[i].ended) return now - holders[i].since >= kEvictAfter ? i : holders.size();
    return holders.size();
}

// Hands out the jobs in file order, one per accepted connection, and returns once every job
// was read by a peer. A job whose peer did not read it, held it past the hold or made room
// beyond the peer limit goes to the next connection. Peers are followed side by side and only
// when they act, so idle or slow ones hold up nobody but themselves; connections are accepted
// as fast as they come while jobs wait.
void ServeJobs(int listenSocket, const std::vector<DPJob> &jobs, const DPServeSettings &settings) {
    const std::chrono::seconds hold(settings.holdSeconds);
    const size_t limit = static_cast<size_t>(settings.peers);
    Pending pending;
    for (size_t i = 0; i < jobs.size(); ++i) pending.push(i);
    std::vector<Holder> holders;
    std::vector<pollfd> watch;
    Clock::time_point acceptAgain = Clock::now();
    std::set<int> reported;
    while (!pending.empty() || !holders.empty()) {
        Clock::time_point now = Clock::now();
        // At the limit a waiting connection is taken only in place of an idle one, which
        // hands its job back: so the listener is watched then even with no job waiting.
        const bool full = holders.size() >= limit;
        const size_t victim = full ? Evictable(holders, now) : holders.size();
        bool accepting = now >= acceptAgain && (full ? victim < holders.size() : !pending.empty());
        // Wake for the next stage change that no event announces.
        Clock::time_point wake = Clock::time_point::max();
        if (now < acceptAgain && (full || !pending.empty())) wake = acceptAgain;
        if (full && victim == holders.size()) {
            for (const Holder &h : holders)
                if (!h.ended) {
                    wake = std::min(wake, h.since + kEvictAfter);
                    break;
                }
        }
        watch.clear();
        for (const Holder &h : holders) {
            // After the peer's end its socket stays readable: only a reset is waited for then.
            watch.push_back(pollfd{h.peer, static_cast<short>(h.ended ? 0 : POLLIN), 0});
            if (h.stage == Holder::Stage::Sent && !h.ended)
                wake = std::min(wake, h.since + kCloseAfter);
            if (h.ended && h.stage != Holder::Stage::Probed)
                wake = std::min(wake, now + std::chrono::milliseconds(10));
            wake = std::min(wake, h.since + hold);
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
            if (outcome == Outcome::Open && now - h.since >= hold) {
                Reset(h.peer);
                pending.push(h.job);
                continue;
            }
            if (outcome == Outcome::Open) {
                holders[kept++] = h;
                continue;
            }
            if (outcome == Outcome::Undelivered) pending.push(h.job);
            close(h.peer);
        }
        holders.resize(kept);
        if (!accepting || (watch.back().revents & POLLIN) == 0) continue;
        for (;;) {
            now = Clock::now();
            const bool atLimit = holders.size() >= limit;
            const size_t evict = atLimit ? Evictable(holders, now) : holders.size();
            if (atLimit ? evict == holders.size() : pending.empty()) break;
            int peer = accept4(listenSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (peer < 0) {
                int error = errno;
                if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR ||
                    error == ECONNABORTED)
                    break;
                WaitOutAcceptError(error, reported, acceptAgain);
                break;
            }
            if (atLimit) {
                Reset(holders[evict].peer);
                pending.push(holders[evict].job);
                holders.erase(holders.begin() + static_cast<std::ptrdiff_t>(evict));
            }
            // A job is 20 bytes, far below a fresh socket's send buffer: the write never
            // waits, and a failed one only means the peer is gone.
            const DPJob &job = jobs[pending.top()];
            int32_t wire[5] = {job.cell, job.x1, job.y1, job.x2, job.y2};
            if (send(peer, wire, sizeof wire, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof wire)) {
                close(peer);
                continue;
            }
            Holder h{peer, pending.top(), Clock::now(), Holder::Stage::Sent, false};
            pending.pop();
            // A peer that left while queued answers the job with a reset at once: the job goes
            // back before the next connection is accepted, keeping the file's order.
            Outcome outcome = Examine(h, h.since);
            if (outcome == Outcome::Open) {
                holders.push_back(h);
                continue;
            }
            if (outcome == Outcome::Undelivered) pending.push(h.job);
            close(h.peer);
        }
    }
}

// A connection that came after the last job: our side is ended, and it is closed once the
// peer ends its own, so that bytes the peer sent are read and no reset overtakes the end.
struct Latecomer {
    int peer;
    Clock::time_point since;
};

// Reads what the peer sent; true once its end came or the connection failed.
bool Finished(int peer) {
    char bytes[512];
    for (;;) {
        ssize_t n = recv(peer, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

// Keeps the port for the grace after the last job, answering each connection with an orderly
// close and no job, which an engine takes for the end of the jobs. The peer limit holds here
// too: beyond it the oldest latecomer is closed.
void TellLatecomersNoJobIsLeft(int listenSocket, const DPServeSettings &settings) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(settings.graceSeconds);
    const size_t limit = static_cast<size_t>(settings.peers);
    std::vector<Latecomer> late;
    std::vector<pollfd> watch;
    Clock::time_point acceptAgain = Clock::now();
    std::set<int> reported;
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
        Clock::time_point wake = end;
        if (now < acceptAgain) wake = std::min(wake, acceptAgain);
        if (!late.empty()) wake = std::min(wake, late.front().since + kLateLinger);
        watch.clear();
        for (const Latecomer &l : late) watch.push_back(pollfd{l.peer, POLLIN, 0});
        const bool accepting = now >= acceptAgain;
        if (accepting) watch.push_back(pollfd{listenSocket, POLLIN, 0});
        const int timeout = static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1));
        if (poll(watch.data(), watch.size(), timeout) < 0 && errno != EINTR)
            SocketFailure("dpm: poll error %d\n");
        now = Clock::now();
        size_t kept = 0;
        for (size_t i = 0; i < late.size(); ++i) {
            if ((watch[i].revents != 0 && Finished(late[i].peer)) ||
                now - late[i].since >= kLateLinger) {
                close(late[i].peer);
                continue;
            }
            late[kept++] = late[i];
        }
        late.resize(kept);
        if (!accepting || (watch.back().revents & POLLIN) == 0) continue;
        for (;;) {
            int peer = accept4(listenSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (peer < 0) {
                int error = errno;
                if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR &&
                    error != ECONNABORTED)
                    WaitOutAcceptError(error, reported, acceptAgain);
                break;
            }
            if (late.size() >= limit) {
                Finished(late.front().peer);
                close(late.front().peer);
                late.erase(late.begin());
            }
            shutdown(peer, SHUT_WR);
            if (Finished(peer)) {
                close(peer);
                continue;
            }
            late.push_back(Latecomer{peer, Clock::now()});
        }
    }
    for (const Latecomer &l : late) {
        Finished(l.peer);
        close(l.peer);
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
    sockaddr_in address = DispatchAddress(any);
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

namespace {
// What a file that is no regular file is, for the report: reading a FIFO or a socket waits for
// a writer, and a device may never end.
const char *KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "no regular file";
}

// The whole job file in text, or false having said why not. Its kind is asked before it is
// opened (opening a socket fails, a FIFO waits), and again of what was opened, without
// waiting, in case the name was meanwhile given to another file.
bool ReadJobText(const char *jobFile, std::string &text) {
    struct stat info;
    if (stat(jobFile, &info) == 0 && !S_ISREG(info.st_mode)) {
        PrintMessage("Error: Job file %s could not be opened ! It is %s\n", jobFile,
                     KindOfFile(info.st_mode));
        return false;
    }
    int fd = open(jobFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        PrintMessage("Error: Job file %s could not be opened ! %s\n", jobFile,
                     std::strerror(errno));
        return false;
    }
    if (fstat(fd, &info) != 0) {
        PrintMessage("Error: Job file %s could not be read !\n", jobFile);
        close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        PrintMessage("Error: Job file %s could not be opened ! It is %s\n", jobFile,
                     KindOfFile(info.st_mode));
        close(fd);
        return false;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            PrintMessage("Error: Job file %s could not be read !\n", jobFile);
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}
}  // namespace

int DPPeerCeiling() {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    const rlim_t spare = 16;
    if (limit.rlim_cur <= spare) return 1;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur - spare > static_cast<rlim_t>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(limit.rlim_cur - spare);
}

int DPManager::Serve(const char *jobFile, const DPServeSettings &settings) {
    std::string text;
    if (!ReadJobText(jobFile, text)) return 1;
    std::istringstream in(text);
    std::vector<DPJob> jobs;
    if (!ReadJobFile(in, jobFile, jobs)) return 1;
    if (jobs.empty()) {
        PrintMessage("Job file %s holds no jobs\n", jobFile);
        return 1;
    }
    fcntl(listenSocket, F_SETFL, fcntl(listenSocket, F_GETFL) | O_NONBLOCK);
    ServeJobs(listenSocket, jobs, settings);
    if (settings.graceSeconds > 0) TellLatecomersNoJobIsLeft(listenSocket, settings);
    return 0;
}

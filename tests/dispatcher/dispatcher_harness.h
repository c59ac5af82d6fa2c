// Test harness for the dispatcher on its fixed port: the port kept to one test (a private
// network, or a machine-wide lock), the real jobdispatch program as a child process, and raw
// loopback connections. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/job_dispatch.h"

namespace dispatch_test {

using Clock = std::chrono::steady_clock;

inline void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Gives this process a network of its own in which only loopback is up, so that the fixed
// port is free whatever else runs on the machine (another checkout's tests, a dispatcher
// someone started); its children share it. Making a network namespace takes the right to
// administer the system (CI runs as root); without it the process stays in the machine's
// network and false is returned. Call before the process starts threads: only the calling
// thread moves.
inline bool EnterPrivateNetwork() {
    static int entered = -1;
    if (entered >= 0) return entered == 1;
    entered = 0;
    int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0) return false;
    if (unshare(CLONE_NEWNET) == 0) {
        // A new namespace starts with loopback down.
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request;
        std::memset(&request, 0, sizeof request);
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
        if (s >= 0) close(s);
        if (up) {
            entered = 1;
        } else if (setns(home, CLONE_NEWNET) != 0) {
            std::abort();  // neither network is usable: nothing sensible can be tested
        }
    }
    close(home);
    return entered == 1;
}

// Keeps the port to one test while it uses it: a private network where the machine allows
// one, else a machine-wide lock, which also keeps the test apart from runs in other build
// folders (CTest queues this binary's tests on the port then).
class PortLock {
  public:
    PortLock() {
        if (EnterPrivateNetwork()) {
            held_ = true;
            return;
        }
        fd_ = open("/tmp/torvex-port55553.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        auto deadline = Clock::now() + std::chrono::seconds(240);
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (Clock::now() > deadline) {
                close(fd_);
                fd_ = -1;
                return;
            }
            Pause();
        }
        held_ = true;
    }
    ~PortLock() {
        if (fd_ >= 0) close(fd_);
    }
    bool held() const { return held_; }

  private:
    int fd_ = -1;
    bool held_ = false;
};

// True when some socket listens on the port on this machine.
inline bool PortListening() {
    char port[8];
    std::snprintf(port, sizeof port, ":%04X", kDispatchPort);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, port) == 0)
            return true;
    }
    return false;
}

// The jobdispatch program running as a child, its standard output and error in a pipe.
class Dispatcher {
  public:
    // With a descriptor limit, the program may hold no more open files than that.
    explicit Dispatcher(const std::vector<std::string> &args, int descriptorLimit = 0) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(TORVEX_JOBDISPATCH));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Dies with the test process, so a failed test never leaves the port taken.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (descriptorLimit > 0) {
                rlimit limit{static_cast<rlim_t>(descriptorLimit),
                             static_cast<rlim_t>(descriptorLimit)};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            dup2(pipeFds[1], 1);
            dup2(pipeFds[1], 2);
            close(pipeFds[0]);
            close(pipeFds[1]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipeFds[1]);
        out_ = pipeFds[0];
    }
    ~Dispatcher() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    Dispatcher(const Dispatcher &) = delete;
    Dispatcher &operator=(const Dispatcher &) = delete;

    pid_t pid() const { return pid_; }

    // Waits until the program listens on the port; false when it ended or took too long.
    bool WaitListening() {
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (PortListening()) return true;
            if (Ended()) return false;
            Pause();
        }
        return false;
    }

    // The exit status, -1 when it did not end in time (it is then killed), or 128 + the
    // signal that ended it.
    int WaitExit(int seconds = 20) {
        auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (!Ended()) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                status_ = -2;
                return -1;
            }
            Pause();
        }
        return status_;
    }

    // Ends it with SIGKILL, for a dispatcher in its grace that a test does not wait out; true
    // when it was still running.
    bool StopWhileRunning() {
        if (Ended()) return false;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        status_ = 128 + SIGKILL;
        return true;
    }

    // Everything it printed; call after it ended.
    std::string Output() {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while (out_ >= 0 && (n = read(out_, buffer, sizeof buffer)) > 0) text.append(buffer, n);
        return text;
    }

  private:
    bool Ended() {
        if (status_ >= 0) return true;
        int raw;
        if (pid_ <= 0 || waitpid(pid_, &raw, WNOHANG) != pid_) return pid_ <= 0;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
};

inline sockaddr_in Loopback() {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(kDispatchPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A connection to the port with a receive timeout, or -1.
inline int ConnectRaw() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    timeval limit{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address = Loopback();
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Every byte up to end of file; "timeout" is appended when the peer went quiet instead.
inline std::string ReadToEnd(int s) {
    std::string bytes;
    char buffer[256];
    for (;;) {
        ssize_t n = read(s, buffer, sizeof buffer);
        if (n == 0) return bytes;
        if (n < 0) return bytes + "timeout";
        bytes.append(buffer, n);
    }
}

// A stand-in dispatcher: a child process that accepts one connection on the port, sends the
// bytes and hangs up. Listening starts before this returns.
class FakeServer {
  public:
    // Accepts one connection, writes the bytes, keeps the connection silent for holdSeconds,
    // then closes it.
    explicit FakeServer(const std::string &bytes, int holdSeconds = 0) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = Loopback();
        if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(s, 4) != 0) {
            close(s);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            alarm(20);
            int peer = accept(s, nullptr, nullptr);
            if (peer >= 0) {
                if (!bytes.empty() && write(peer, bytes.data(), bytes.size()) < 0) _exit(2);
                if (holdSeconds > 0) sleep(static_cast<unsigned>(holdSeconds));
                close(peer);
            }
            _exit(0);
        }
        close(s);
    }
    ~FakeServer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

}  // namespace dispatch_test

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/job_dispatch.h"
#include "tests/dispatcher/dispatcher_harness.h"

namespace {

// Whether the system tells how many bytes a peer has not acknowledged yet (SIOCOUTQ). Where it
// does not, the dispatcher counts a peer's orderly end as read, and a peer that half-closes
// without reading cannot be told from one that read.
bool SystemReportsAcknowledgedBytes() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    int count = -1;
    const bool told = ioctl(s, SIOCOUTQ, &count) == 0 && count == 0;
    close(s);
    return told;
}

using dispatch_test::Clock;
using dispatch_test::ConnectRaw;
using dispatch_test::Dispatcher;
using dispatch_test::FakeServer;
using dispatch_test::PortLock;
using dispatch_test::ReadToEnd;

struct Job {
    int32_t cell, x1, y1, x2, y2;
    bool operator==(const Job &o) const {
        return cell == o.cell && x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
};

std::ostream &operator<<(std::ostream &out, const Job &j) {
    return out << "{" << j.cell << " " << j.x1 << " " << j.y1 << " " << j.x2 << " " << j.y2 << "}";
}

// The result of one request and the values it left in the caller's variables.
struct Reply {
    int result;
    Job job;
};

Reply Request(const char *address = "127.0.0.1", Job start = {-9, -9, -9, -9, -9}) {
    Reply r{0, start};
    DPJob job;
    int error;
    if (FetchJob(address, job, error) == DPFetch::Received) {
        r.result = 1;
        r.job = Job{job.cell, job.x1, job.y1, job.x2, job.y2};
    }
    return r;
}

// Every test holds the port; a watchdog ends a test process that would hang.
class DispatcherTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(lock_.held()) << "port 55553 lock not obtained";
        ASSERT_FALSE(dispatch_test::PortListening()) << "something else listens on 55553";
        alarm(120);
        std::string pattern = testing::TempDir() + "torvex_jobs_XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        alarm(0);
        if (!folder_.empty()) {
            EXPECT_EQ(std::system(("rm -rf '" + folder_ + "'").c_str()), 0);
        }
    }

    // A path in the test's own folder.
    std::string Path(const std::string &name) const { return folder_ + "/" + name; }

    std::string JobFile(const std::string &text) {
        std::string path = Path("jobs_" + std::to_string(files_++));
        std::ofstream(path) << text;
        return path;
    }

  private:
    PortLock lock_;
    std::string folder_;
    int files_ = 0;
};

TEST_F(DispatcherTest, ServesJobsInFileOrderOnePerConnectionThenCloses) {
    Dispatcher d({"--grace", "0", JobFile("3 0 0 1000 1000 4 1000 0 2000 1000")});
    ASSERT_TRUE(d.WaitListening());

    // The first connection gets exactly one job of 20 bytes, then end of file (for a peer
    // that reads until the dispatcher closes: engines read 20 bytes and close).
    int s = ConnectRaw();
    ASSERT_GE(s, 0);
    std::string bytes = ReadToEnd(s);
    close(s);
    const unsigned char expected[20] = {3, 0, 0,    0, 0, 0, 0,    0, 0, 0,
                                        0, 0, 0xE8, 3, 0, 0, 0xE8, 3, 0, 0};
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char *>(expected), sizeof expected));

    Reply second = Request();
    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(second.job, (Job{4, 1000, 0, 2000, 1000}));

    // Every job handed out: a success.
    EXPECT_EQ(d.WaitExit(), 0);
    EXPECT_EQ(d.Output(), "");
    // Used up: nobody listens any more.
    Reply third = Request();
    EXPECT_EQ(third.result, 0);
    EXPECT_EQ(third.job, (Job{-9, -9, -9, -9, -9}));
}

// Each line holds whole jobs, so that a line short of a value cannot shift every later job.
TEST_F(DispatcherTest, EachLineOfTheJobFileHoldsWholeJobs) {
    struct Case {
        const char *text;
        std::vector<Job> jobs;
        const char *report;  // after "Error: Job file <path> ", or "" when served
    };
    const Case cases[] = {
        {"3 0 0 1000 1000 4 1000 0 2000 1000",
         {{3, 0, 0, 1000, 1000}, {4, 1000, 0, 2000, 1000}},
         ""},
        {"\t-5 -2147483648 2147483647 0 +7\n\n  9 9 9 9 9  \n",
         {{-5, INT_MIN, INT_MAX, 0, 7}, {9, 9, 9, 9, 9}},
         ""},
        {"1 2 3 4 5\r\n6 7 8 9 10\r\n", {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}, ""},
        {"1 2 3 4\n5 6 7 8 9", {}, "line 1: 4 values; a job is five (cell x1 y1 x2 y2) !\n"},
        {"1 2 3 4 5\n1 2 3 4 5 6\n", {}, "line 2: 6 values; a job is five (cell x1 y1 x2 y2) !\n"},
        {"1 2 3 4 5 6 7", {}, "line 1: 7 values; a job is five (cell x1 y1 x2 y2) !\n"},
        {"3 0 0 1000 1000 4 1000 0", {}, "line 1: 8 values; a job is five (cell x1 y1 x2 y2) !\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = JobFile(c.text);
        Dispatcher d({"--grace", "0", path});
        if (!c.jobs.empty()) {
            ASSERT_TRUE(d.WaitListening());
        }
        for (const Job &job : c.jobs) {
            Reply r = Request();
            ASSERT_EQ(r.result, 1);
            EXPECT_EQ(r.job, job);
        }
        bool served = c.jobs.size() > 0;
        EXPECT_EQ(d.WaitExit(), served ? 0 : 1);
        EXPECT_EQ(d.Output(), served ? "" : "Error: Job file " + path + " " + c.report);
        EXPECT_EQ(Request().result, 0);
    }
}

TEST_F(DispatcherTest, JobFileWithAValueThatIsNoDecimalInt32ServesNothing) {
    struct Case {
        const char *text;
        const char *report;  // after "Error: Job file <path> "
    };
    const Case cases[] = {
        {"1 2 3 4 5 6 x 8 9 10", "line 1: x is not a decimal int32 value !\n"},
        {"1 2 3 4 5\n6 7 8 9 2147483648", "line 2: 2147483648 is not a decimal int32 value !\n"},
        {"1 2 3 4 5\n\n-2147483649 1 1 1 1",
         "line 3: -2147483649 is not a decimal int32 value !\n"},
        {"# areas\n1 2 3 4 5", "line 1: # is not a decimal int32 value !\n"},
        {"1 2 3 4 5 // last", "line 1: // is not a decimal int32 value !\n"},
        {"1 2 3 4 0x10", "line 1: 0x10 is not a decimal int32 value !\n"},
        {"1 2 3 4 5.0", "line 1: 5.0 is not a decimal int32 value !\n"},
        {"1 2 3 4 +", "line 1: + is not a decimal int32 value !\n"},
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 1e3", "line 1: 1e3 is not a decimal int32 value !\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = JobFile(c.text);
        Dispatcher d({path});
        EXPECT_EQ(d.WaitExit(), 1);
        EXPECT_EQ(d.Output(), "Error: Job file " + path + " " + c.report);
        EXPECT_EQ(Request().result, 0);
    }
}

// A job file that gives no job is a failure, with the cause.
TEST_F(DispatcherTest, JobFileThatGivesNoJobIsReportedAndServesNothing) {
    std::string missing = Path("no_such_job_file");
    std::string folder = Path("job_folder");
    mkdir(folder.c_str(), 0755);
    std::string empty = JobFile(""), blank = JobFile("\n \t\n");
    const std::pair<std::string, std::string> cases[] = {
        {missing,
         "Error: Job file " + missing + " could not be opened ! No such file or directory\n"},
        {folder, "Error: Job file " + folder + " could not be opened ! It is a directory\n"},
        {empty, "Job file " + empty + " holds no jobs\n"},
        {blank, "Job file " + blank + " holds no jobs\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        Dispatcher d({c.first});
        EXPECT_EQ(d.WaitExit(), 1);
        EXPECT_EQ(d.Output(), c.second);
        EXPECT_EQ(Request().result, 0);
    }
    rmdir(folder.c_str());
}

TEST_F(DispatcherTest, SecondDispatcherCannotBindWhileTheFirstListens) {
    std::string jobs = JobFile("8 1 2 3 4");
    Dispatcher first({"--grace", "0", jobs});
    ASSERT_TRUE(first.WaitListening());

    // Without its argument, or asked for help, the program stops before touching the port.
    Dispatcher usage({});
    EXPECT_EQ(usage.WaitExit(), 1);
    EXPECT_EQ(usage.Output(), "Usage: <DPFile>\n");
    for (const char *ask : {"--help", "-h"}) {
        SCOPED_TRACE(ask);
        Dispatcher help({ask});
        EXPECT_EQ(help.WaitExit(), 0);
        std::string text = help.Output();
        EXPECT_EQ(text.rfind("Usage: <DPFile>\n", 0), 0u) << text;
        for (const char *says : {"port 55553", "  cell x1 y1 x2 y2\n", "  3 0 0 1000 1000\n",
                                 "  3 1000 0 2000 1000\n", "API_GetDPArea", "Exit status: 0"})
            EXPECT_NE(text.find(says), std::string::npos) << says;
    }

    Dispatcher second({jobs});
    EXPECT_EQ(second.WaitExit(), 1);
    EXPECT_EQ(second.Output(),
              "dpm: bind error: Address already in use: port 55553 is taken, perhaps by another "
              "jobdispatch; let it end or stop it\n");

    // The first one is undisturbed.
    Reply r = Request();
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.job, (Job{8, 1, 2, 3, 4}));
    EXPECT_EQ(first.WaitExit(), 0);
    EXPECT_EQ(first.Output(), "");
}

TEST_F(DispatcherTest, JobOfAPeerThatHangsUpBeforeReadingItGoesToTheNextPeer) {
    // Each way a peer can leave without its job, while the dispatcher is held so that the
    // job is written to a peer that is already gone, or while it runs.
    enum Leave { kClose, kReset, kPartRead };
    for (Leave leave : {kClose, kReset, kPartRead}) {
        for (bool held : {true, false}) {
            SCOPED_TRACE(testing::Message() << "leave " << leave << " held " << held);
            Dispatcher d({"--grace", "0", JobFile("3 0 0 1000 1000 4 1000 0 2000 1000")});
            ASSERT_TRUE(d.WaitListening());
            if (held) {
                ASSERT_EQ(kill(d.pid(), SIGSTOP), 0);
            }
            int s = ConnectRaw();
            ASSERT_GE(s, 0);
            if (leave == kPartRead) {
                char part[7];
                if (!held) {
                    ASSERT_EQ(recv(s, part, sizeof part, MSG_WAITALL), 7);
                }
            }
            if (leave != kClose) {
                linger hardClose{1, 0};
                setsockopt(s, SOL_SOCKET, SO_LINGER, &hardClose, sizeof hardClose);
            }
            close(s);
            if (held) {
                ASSERT_EQ(kill(d.pid(), SIGCONT), 0);
            }

            Reply first = Request();
            EXPECT_EQ(first.result, 1);
            Reply second = Request();
            EXPECT_EQ(second.result, 1);
            // A running dispatcher may accept the next connection before its own steps reach
            // the peer's reset (slow under the emulator, the sanitizers or a loaded machine):
            // the job then comes back after the next one. Each job still reaches exactly one
            // engine.
            if (!held && first.job.cell == 4) std::swap(first, second);
            EXPECT_EQ(first.job, (Job{3, 0, 0, 1000, 1000}));
            EXPECT_EQ(second.job, (Job{4, 1000, 0, 2000, 1000}));
            EXPECT_EQ(d.WaitExit(), 0);
            EXPECT_EQ(d.Output(), "");
        }
    }
}

// Well-behaved engines and peers that drop their connections, all at once: every job reaches
// a well-behaved engine exactly once, and an idle peer holds up nobody.
TEST_F(DispatcherTest, EveryJobReachesAWellBehavedEngineExactlyOnceWhilePeersDrop) {
    const int jobCount = 600;
    std::string text;
    for (int i = 0; i < jobCount; ++i)
        text += std::to_string(i) + " 1 2 3 " + std::to_string(-i) + "\n";
    Dispatcher d({"--grace", "0", JobFile(text)});
    ASSERT_TRUE(d.WaitListening());

    // An idle peer connects first and holds its job while the others work.
    int idle = ConnectRaw();
    ASSERT_GE(idle, 0);

    std::vector<std::vector<int>> received(4);
    std::vector<std::thread> engines;
    for (size_t e = 0; e < received.size(); ++e) {
        engines.emplace_back([&received, e] {
            Reply r;
            while ((r = Request()).result == 1) {
                received[e].push_back(r.job.cell);
                EXPECT_EQ(r.job, (Job{r.job.cell, 1, 2, 3, -r.job.cell}));
            }
        });
    }
    std::vector<std::thread> droppers;
    for (int kind = 0; kind < 3; ++kind) {
        droppers.emplace_back([kind] {
            for (int n = 0; n < 60; ++n) {
                int s = ConnectRaw();
                if (s < 0) return;
                if (kind == 2) {
                    // Once the jobs run out while the idle peer holds its own, it waits here
                    // for nothing: not for long.
                    timeval limit{1, 0};
                    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                    char part[19];
                    if (read(s, part, 1 + n % 19) <= 0) {
                        close(s);
                        return;
                    }
                }
                if (kind >= 1) {
                    linger hardClose{1, 0};
                    setsockopt(s, SOL_SOCKET, SO_LINGER, &hardClose, sizeof hardClose);
                }
                close(s);
            }
        });
    }
    for (std::thread &t : droppers) t.join();
    // The engines cannot end while the idle peer holds its job; let it go without reading.
    linger hardClose{1, 0};
    setsockopt(idle, SOL_SOCKET, SO_LINGER, &hardClose, sizeof hardClose);
    close(idle);
    for (std::thread &t : engines) t.join();

    std::vector<int> count(jobCount, 0);
    for (const std::vector<int> &cells : received)
        for (int cell : cells) {
            ASSERT_GE(cell, 0);
            ASSERT_LT(cell, jobCount);
            ++count[cell];
        }
    for (int cell = 0; cell < jobCount; ++cell) EXPECT_EQ(count[cell], 1) << "job " << cell;
    EXPECT_EQ(d.WaitExit(), 0);
    EXPECT_EQ(d.Output(), "");
}

// Engines as threads: each asks until the dispatcher has ended and notes the jobs it got.
class Engines {
  public:
    explicit Engines(int count) : received_(count) {
        for (int e = 0; e < count; ++e) {
            threads_.emplace_back([this, e] {
                Reply r;
                while ((r = Request()).result == 1) {
                    std::lock_guard<std::mutex> hold(mutex_);
                    received_[e].push_back(r.job.cell);
                    ++total_;
                }
            });
        }
    }
    ~Engines() { Join(); }
    void Join() {
        for (std::thread &t : threads_)
            if (t.joinable()) t.join();
    }
    int Total() {
        std::lock_guard<std::mutex> hold(mutex_);
        return total_;
    }
    const std::vector<std::vector<int>> &Received() const { return received_; }
    // Each of the jobs 0 .. jobCount - 1 reached exactly one engine.
    void ExpectEachJobOnce(int jobCount) const {
        std::vector<int> count(jobCount, 0);
        for (const std::vector<int> &cells : received_)
            for (int cell : cells) ++count[cell];
        for (int cell = 0; cell < jobCount; ++cell) EXPECT_EQ(count[cell], 1) << "job " << cell;
    }

  private:
    std::mutex mutex_;
    std::vector<std::vector<int>> received_;
    int total_ = 0;
    std::vector<std::thread> threads_;
};

std::string CellJobs(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(i) + " 1 2 3 4\n";
    return text;
}

// Peers that break the protocol in each way the dispatcher can meet, beside engines: a job is
// done by exactly one peer that read it, whether a peer holds its connection open after
// reading (longer than the dispatcher waits before closing its side), reads late, talks
// first, reads until the dispatcher closes, or leaves without reading after half-closing,
// idling or reading part of it.
TEST_F(DispatcherTest, EveryJobIsReadByExactlyOnePeerWhateverOtherPeersDo) {
    if (!SystemReportsAcknowledgedBytes())
        GTEST_SKIP() << "this system does not report unacknowledged bytes (SIOCOUTQ)";
    enum Kind { kReadHold, kReadLate, kTalkFirst, kReadToEnd, kHalfClose, kIdle, kPartRead };
    const int jobCount = 300;
    // The odd peers hold for as long as the engines take: no hold may end first.
    Dispatcher d({"--grace", "0", "--hold", "600", JobFile(CellJobs(jobCount))});
    ASSERT_TRUE(d.WaitListening());

    // Each odd peer connects before the engines start, so that it holds a job; -1 when it
    // read none.
    std::vector<int> oddRead;
    std::vector<std::thread> odd;
    std::atomic<bool> released(false);
    std::mutex mutex;
    for (int kind = kReadHold; kind <= kPartRead; ++kind) {
        for (int n = 0; n < 2; ++n) {
            int s = ConnectRaw();
            ASSERT_GE(s, 0);
            odd.emplace_back([&, s, kind] {
                int32_t wire[5];
                bool read = false;
                // Holds until the engines are through with the other jobs, and at least as
                // long as asked (3 s outlasts the dispatcher's wait before closing its side).
                auto wait = [&released](int ms) {
                    Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
                    while (Clock::now() < until || (ms > 1000 && !released)) dispatch_test::Pause();
                };
                switch (kind) {
                    case kReadHold:
                        read = recv(s, wire, sizeof wire, MSG_WAITALL) == sizeof wire;
                        wait(3000);
                        break;
                    case kReadLate:
                        wait(3000);
                        read = recv(s, wire, sizeof wire, MSG_WAITALL) == sizeof wire;
                        break;
                    case kTalkFirst: {
                        const char hello[] = "GET / HTTP/1.0\r\n\r\n";
                        read = send(s, hello, sizeof hello, MSG_NOSIGNAL) == sizeof hello &&
                               recv(s, wire, sizeof wire, MSG_WAITALL) == sizeof wire;
                        break;
                    }
                    case kReadToEnd: {
                        std::string bytes = ReadToEnd(s);
                        read = bytes.size() == sizeof wire;
                        if (read) std::memcpy(wire, bytes.data(), sizeof wire);
                        break;
                    }
                    case kHalfClose:
                        shutdown(s, SHUT_WR);
                        wait(3000);
                        break;
                    case kIdle:
                        wait(3000);
                        break;
                    case kPartRead:
                        recv(s, wire, 7, MSG_WAITALL);
                        wait(1000);
                        break;
                }
                close(s);
                std::lock_guard<std::mutex> hold(mutex);
                oddRead.push_back(read ? wire[0] : -1);
                if (read) {
                    EXPECT_NE(kind, kHalfClose);
                }
            });
        }
    }
    Clock::time_point start = Clock::now();
    {
        Engines engines(3);
        // Idle and odd peers hold up nobody else: the engines get the other jobs at once.
        while (engines.Total() < jobCount - 14 && Clock::now() - start < std::chrono::seconds(30))
            dispatch_test::Pause();
        EXPECT_GE(engines.Total(), jobCount - 14) << "engines stalled behind odd peers";
        released = true;
        for (std::thread &t : odd) t.join();
        engines.Join();
        std::vector<std::string> readers(jobCount);
        auto note = [&](int cell, const std::string &who) {
            ASSERT_GE(cell, 0);
            ASSERT_LT(cell, jobCount);
            readers[cell] += who + "; ";
        };
        for (size_t e = 0; e < engines.Received().size(); ++e)
            for (int cell : engines.Received()[e]) note(cell, "engine " + std::to_string(e));
        for (int cell : oddRead)
            if (cell >= 0) note(cell, "odd peer");
        for (int cell = 0; cell < jobCount; ++cell)
            EXPECT_EQ(std::count(readers[cell].begin(), readers[cell].end(), ';'), 1)
                << "job " << cell << " read by " << readers[cell];
    }
    int readersAmongOdd = static_cast<int>(
        std::count_if(oddRead.begin(), oddRead.end(), [](int cell) { return cell >= 0; }));
    EXPECT_EQ(readersAmongOdd, 8);  // both of each kind that reads
    EXPECT_EQ(d.WaitExit(), 0);
    EXPECT_EQ(d.Output(), "");
}

// Idle connections beyond the process's descriptors do not end the dispatcher: the peer limit
// stays below the descriptor limit, the rest wait in the backlog until holders go, and every
// job is still read exactly once.
TEST_F(DispatcherTest, RunningOutOfDescriptorsIsWaitedOut) {
    const int jobCount = 200, idleCount = 60;
    Dispatcher d({"--grace", "0", JobFile(CellJobs(jobCount))}, 32);
    ASSERT_TRUE(d.WaitListening());
    std::vector<int> idle;
    for (int i = 0; i < idleCount; ++i) {
        int s = ConnectRaw();
        ASSERT_GE(s, 0);
        idle.push_back(s);
    }
    Engines engines(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int s : idle) {
        linger hardClose{1, 0};
        setsockopt(s, SOL_SOCKET, SO_LINGER, &hardClose, sizeof hardClose);
        close(s);
    }
    engines.Join();
    engines.ExpectEachJobOnce(jobCount);
    EXPECT_EQ(d.WaitExit(), 0);
    EXPECT_EQ(d.Output(), "");
}

// More idle connections than a process may open by default (they once ended the dispatcher
// with "dpm: accept error 24"): they keep only the jobs they were handed, until they go, and
// engines get every other job without waiting.
TEST_F(DispatcherTest, ThousandsOfIdleConnectionsHoldUpOnlyTheirOwnJobs) {
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int idleCount = static_cast<int>(std::min<rlim_t>(1500, limit.rlim_cur / 2 - 64));
    const int jobCount = idleCount + 1500;
    // Room for every idle peer beside the engines' connections, which may wait to be seen
    // ending when the machine is loaded, and a hold they do not outlive: they keep their jobs.
    const rlim_t room = std::min<rlim_t>(idleCount + 1000, limit.rlim_cur - 16);
    Dispatcher d({"--grace", "0", "--hold", "600", "--peers", std::to_string(room),
                  JobFile(CellJobs(jobCount))});
    ASSERT_TRUE(d.WaitListening());
    std::vector<int> idle;
    for (int i = 0; i < idleCount; ++i) {
        int s = ConnectRaw();
        ASSERT_GE(s, 0) << i;
        idle.push_back(s);
    }
    // Each has its job before the engines come (left unread). On a loaded machine the
    // dispatcher may fall behind the connections; one that overflowed its backlog counts as
    // connected here, yet it is accepted only when its handshake is tried again.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(90);
    for (int s : idle) {
        int32_t wire[5];
        while (recv(s, wire, sizeof wire, MSG_PEEK | MSG_WAITALL) != sizeof wire)
            ASSERT_LT(Clock::now(), deadline) << "an idle peer got no job";
    }
    Clock::time_point start = Clock::now();
    Engines engines(4);
    while (engines.Total() < jobCount - idleCount &&
           Clock::now() - start < std::chrono::seconds(20))
        dispatch_test::Pause();
    EXPECT_EQ(engines.Total(), jobCount - idleCount) << "engines stalled behind idle peers";
    for (int s : idle) close(s);
    engines.Join();
    engines.ExpectEachJobOnce(jobCount);
    EXPECT_EQ(d.WaitExit(), 0);
    EXPECT_EQ(d.Output(), "");
}

// A file that is no regular file would leave the dispatcher waiting for a writer (a FIFO) or
// reading without end (a device): it is refused at once, named.
TEST_F(DispatcherTest, JobFileThatIsNoRegularFileIsRefused) {
    const std::string fifo = JobFile("") + ".fifo", socketPath = JobFile("") + ".socket";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    const std::pair<std::string, const char *> cases[] = {
        {fifo, "a FIFO"},
        {socketPath, "a socket"},
        {"/dev/null", "a device"},
        {"/dev/zero", "a device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        Dispatcher d({"--grace", "0", c.first});
        EXPECT_EQ(d.WaitExit(), 1);
        EXPECT_EQ(d.Output(),
                  "Error: Job file " + c.first + " could not be opened ! It is " + c.second + "\n");
        EXPECT_EQ(Request().result, 0);
    }
    close(listener);
    std::remove(fifo.c_str());
    std::remove(socketPath.c_str());
}

// A bad setting is refused before anything else is touched: before the port (taken here by
// another dispatcher) and the job file (missing here).
TEST_F(DispatcherTest, SettingsOfTheCommandLineAreCheckedFirst) {
    const std::string missing = testing::TempDir() + "torvex_no_such_job_file";
    std::remove(missing.c_str());
    Dispatcher first({"--grace", "0", JobFile("8 1 2 3 4")});
    ASSERT_TRUE(first.WaitListening());
    // With 64 descriptors, 48 peers at most.
    const int descriptors = 64;
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::string grace = "Error: --grace takes whole seconds from 0 to 86400, not ";
    const std::string hold = "Error: --hold takes whole seconds from 1 to 86400, not ";
    const std::string peers =
        "Error: --peers takes a whole number from 1 to 48 (the descriptor limit less 16), not ";
    const Case cases[] = {
        {{"--grace", "-1", missing}, grace + "\"-1\"\n"},
        {{"--grace", "86401", missing}, grace + "\"86401\"\n"},
        {{"--grace", "99999999999999999999", missing}, grace + "\"99999999999999999999\"\n"},
        {{"--hold", "0", missing}, hold + "\"0\"\n"},
        {{"--hold", "1.5", missing}, hold + "\"1.5\"\n"},
        {{missing, "--hold"}, hold + "\"\"\n"},
        {{"--peers", "49", missing}, peers + "\"49\"\n"},
        {{"--peers", "0", missing}, peers + "\"0\"\n"},
        {{"--peers", " 5", missing}, peers + "\" 5\"\n"},
        {{"--wait", "3", missing},
         "Error: --wait is no setting; the settings are --grace, --hold, --peers\n"},
        {{missing, "jobs2"}, "Error: one job file only, not both " + missing + " and jobs2\n"},
        {{"--grace", "5"}, "Usage: <DPFile>\n"},
        // Good settings, at their bounds, in any order: on to the port.
        {{"--peers", "48", missing, "--hold", "86400", "--grace", "0"},
         "dpm: bind error: Address already in use: port 55553 is taken, perhaps by another "
         "jobdispatch; let it end or stop it\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Dispatcher d(c.args, descriptors);
        EXPECT_EQ(d.WaitExit(), 1);
        EXPECT_EQ(d.Output(), c.says);
    }
    Dispatcher help({"--help"}, descriptors);
    EXPECT_EQ(help.WaitExit(), 0);
    const std::string text = help.Output();
    for (const char *says : {"  --grace S ", "(default 10)", "  --hold S ", "(default 30)",
                             "  --peers N ", "(default 1000, at most 48:", "done again"})
        EXPECT_NE(text.find(says), std::string::npos) << says << "\n" << text;
    // The first one is undisturbed.
    EXPECT_EQ(Request().job, (Job{8, 1, 2, 3, 4}));
    EXPECT_EQ(first.WaitExit(), 0);
}

// After the last job the port stays open for the grace, and each connection is ended in
// order without a job, which engines take for the end of the jobs: a late engine is not told
// that there is no dispatcher.
TEST_F(DispatcherTest, LateRequestsWithinTheGraceAreToldThatNoJobIsLeft) {
    // Long enough for a loaded machine; the test does not wait it out.
    Dispatcher d({"--grace", "30", JobFile("5 1 2 3 4")});
    ASSERT_TRUE(d.WaitListening());
    EXPECT_EQ(Request().job, (Job{5, 1, 2, 3, 4}));
    DPJob job;
    int error = 0;
    for (int late = 0; late < 3; ++late) {
        EXPECT_EQ(FetchJob("127.0.0.1", job, error), DPFetch::NoJob) << late;
        // A peer that hangs up at once, or talks before it reads, disturbs nobody; the one
        // that talks gets an orderly end (a reset would read as "timeout"), not a reset.
        int quitter = ConnectRaw();
        ASSERT_GE(quitter, 0);
        close(quitter);
        int talker = ConnectRaw();
        ASSERT_GE(talker, 0);
        const char hello[] = "GET / HTTP/1.0\r\n\r\n";
        EXPECT_EQ(send(talker, hello, sizeof hello, MSG_NOSIGNAL),
                  static_cast<ssize_t>(sizeof hello));
        EXPECT_EQ(ReadToEnd(talker), "");
        close(talker);
    }
    EXPECT_TRUE(d.StopWhileRunning());
    EXPECT_EQ(d.Output(), "");

    // A short grace ends by itself, with success; then nobody listens. No grace is the same
    // without the wait.
    for (const char *seconds : {"1", "0"}) {
        SCOPED_TRACE(seconds);
        Dispatcher ends({"--grace", seconds, JobFile("6 1 2 3 4")});
        ASSERT_TRUE(ends.WaitListening());
        EXPECT_EQ(Request().job, (Job{6, 1, 2, 3, 4}));
        EXPECT_EQ(ends.WaitExit(), 0);
        EXPECT_EQ(ends.Output(), "");
        EXPECT_EQ(FetchJob("127.0.0.1", job, error), DPFetch::NotReached);
        EXPECT_EQ(error, ECONNREFUSED);
    }
}

// Waits until the peer's connection was reset, which poll reports as an error.
bool ResetSeen(int s) {
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0) return true;
        dispatch_test::Pause();
    }
    return false;
}

// True when the peer's connection shows no reset (yet).
bool NotReset(int s) {
    pollfd p{s, POLLIN, 0};
    return poll(&p, 1, 0) == 0 || (p.revents & POLLERR) == 0;
}

// The job waiting for the peer, left unread; {-1} when none arrives.
Job Peek(int s) {
    int32_t wire[5];
    if (recv(s, wire, sizeof wire, MSG_PEEK | MSG_WAITALL) != sizeof wire) return {-1, 0, 0, 0, 0};
    return {wire[0], wire[1], wire[2], wire[3], wire[4]};
}

// A connection still open when the hold ends is reset and its job goes to the next engine,
// whatever the peer did meanwhile short of closing.
TEST_F(DispatcherTest, APeerThatHoldsItsJobPastTheHoldTimeLosesIt) {
    enum Way { kIdle, kPartRead, kTalkFirst, kHalfClose };
    std::vector<Way> ways = {kIdle, kPartRead, kTalkFirst};
    // Where the system cannot say whether a half-closed peer read its job, its end is taken
    // for reading it.
    if (SystemReportsAcknowledgedBytes()) ways.push_back(kHalfClose);
    const int jobCount = static_cast<int>(ways.size()) + 2;
    Dispatcher d({"--grace", "0", "--hold", "3", JobFile(CellJobs(jobCount))});
    ASSERT_TRUE(d.WaitListening());
    const Clock::time_point start = Clock::now();
    std::vector<int> peers;
    for (size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(ways[i]);
        int s = ConnectRaw();
        ASSERT_GE(s, 0);
        peers.push_back(s);
        ASSERT_EQ(Peek(s).cell, static_cast<int>(i));
        char part[7];
        const char hello[] = "hello";
        switch (ways[i]) {
            case kIdle:
                break;
            case kPartRead:
                ASSERT_EQ(recv(s, part, sizeof part, MSG_WAITALL), 7);
                break;
            case kTalkFirst:
                ASSERT_EQ(send(s, hello, sizeof hello, MSG_NOSIGNAL), 6);
                break;
            case kHalfClose:
                shutdown(s, SHUT_WR);
                break;
        }
    }
    // The engine gets the free jobs, then waits for the hold and gets the held jobs in file
    // order.
    const int held = static_cast<int>(ways.size());
    for (int cell : {held, held + 1}) EXPECT_EQ(Request().job.cell, cell);
    for (int cell = 0; cell < held; ++cell) {
        Reply r = Request();
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.job.cell, cell);
        EXPECT_GE(Clock::now() - start, std::chrono::seconds(3));
    }
    for (size_t i = 0; i < peers.size(); ++i) {
        EXPECT_TRUE(ResetSeen(peers[i])) << ways[i];
        close(peers[i]);
    }
    EXPECT_EQ(d.WaitExit(), 0);
    EXPECT_EQ(d.Output(), "");
}

// At the peer limit a new connection takes the place of the oldest one that has held its job
// 3 s without closing: that one is reset and its job handed to the new one.
TEST_F(DispatcherTest, IdlePeersBeyondThePeerLimitAreClosedOldestFirst) {
    Dispatcher d({"--grace", "0", "--hold", "600", "--peers", "3", JobFile(CellJobs(6))});
    ASSERT_TRUE(d.WaitListening());
    const Clock::time_point start = Clock::now();
    std::vector<int> first;
    for (int cell = 0; cell < 3; ++cell) {
        int s = ConnectRaw();
        ASSERT_GE(s, 0);
        EXPECT_EQ(Peek(s).cell, cell);
        first.push_back(s);
    }
    // The fourth waits until the first has held its job 3 s, and gets that job; the fifth
    // takes the second's.
    std::vector<int> later;
    for (int cell = 0; cell < 2; ++cell) {
        int s = ConnectRaw();
        ASSERT_GE(s, 0);
        EXPECT_EQ(Peek(s).cell, cell);
        if (cell == 0) {
            EXPECT_GE(Clock::now() - start, std::chrono::seconds(3));
        }
        EXPECT_TRUE(ResetSeen(first[cell]));
        EXPECT_TRUE(NotReset(first[2]));
        later.push_back(s);
    }
    // An engine takes the third's place (the later two have not held theirs 3 s: left alone
    // while the engine reads), then the free jobs come without anyone losing one.
    for (int cell = 2; cell < 6; ++cell) EXPECT_EQ(Request().job.cell, cell);
    EXPECT_TRUE(ResetSeen(first[2]));
    // The later two read their jobs and close: every job was read once.
    for (int cell = 0; cell < 2; ++cell) {
        int32_t wire[5];
        EXPECT_EQ(recv(later[cell], wire, sizeof wire, MSG_WAITALL), 20);
        EXPECT_EQ(wire[0], cell);
        close(later[cell]);
    }
    for (int s : first) close(s);
    EXPECT_EQ(d.WaitExit(), 0);
    EXPECT_EQ(d.Output(), "");
}

// Many more peers that never read or close than the dispatcher may keep (hundreds, with a
// descriptor limit of 64) cost no job: engines behind them are served, every job is read by
// exactly one engine, and the dispatcher ends.
TEST_F(DispatcherTest, HostilePeersInNumbersCostNoJob) {
    const int jobCount = 100, hostileCount = 100;
    Dispatcher d({"--grace", "0", "--hold", "5", JobFile(CellJobs(jobCount))}, 64);
    ASSERT_TRUE(d.WaitListening());
    std::vector<int> hostile;
    for (int i = 0; i < hostileCount; ++i) {
        // Connected without waiting, so that a full backlog holds up the test as little as
        // the engines.
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(s, 0);
        sockaddr_in address = dispatch_test::Loopback();
        connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
        hostile.push_back(s);
        if (i % 3 == 1) {
            const char hello[] = "hello";
            send(s, hello, sizeof hello, MSG_NOSIGNAL);
        }
    }
    Clock::time_point start = Clock::now();
    Engines engines(3);
    engines.Join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(90));
    engines.ExpectEachJobOnce(jobCount);
    EXPECT_EQ(d.WaitExit(), 0);
    EXPECT_EQ(d.Output(), "");
    for (int s : hostile) close(s);
}

TEST_F(DispatcherTest, RequestFailsWithoutDispatcherOrDottedAddress) {
    for (const char *address :
         {"127.0.0.1", "not-an-address", "", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(address ? address : "(null)");
        Reply r = Request(address, {1, 2, 3, 4, 5});
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.job, (Job{1, 2, 3, 4, 5}));
    }
}

TEST_F(DispatcherTest, RequestTakesAJobOnlyWhenItArrivedWhole) {
    const int32_t sent[5] = {11, -12, 13, 14, 15};
    const std::string all(reinterpret_cast<const char *>(sent), sizeof sent);
    struct Case {
        size_t bytes;
        int result;
        Job job;
    };
    const Case cases[] = {
        {20, 1, {11, -12, 13, 14, 15}}, {0, 0, {1, 2, 3, 4, 5}},  {6, 0, {1, 2, 3, 4, 5}},
        {16, 0, {1, 2, 3, 4, 5}},       {19, 0, {1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        FakeServer server(all.substr(0, c.bytes));
        ASSERT_TRUE(server.running());
        Reply r = Request("127.0.0.1", {1, 2, 3, 4, 5});
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.job, c.job);
    }
}

// A stopped dispatcher, or another program on the port, must not keep an engine for ever:
// the connection is taken by the kernel's backlog or accepted, and then nothing, or part of a
// job, comes.
TEST_F(DispatcherTest, RequestGivesUpOnAPeerThatStaysSilent) {
    const int32_t sent[5] = {11, -12, 13, 14, 15};
    const std::string all(reinterpret_cast<const char *>(sent), sizeof sent);
    struct Case {
        const char *peer;
        size_t bytes;
        int holdSeconds;
        DPFetch fetch;
    };
    const Case cases[] = {
        {"accepts, writes nothing", 0, 30, DPFetch::NoAnswer},
        {"accepts, writes part of a job", 12, 30, DPFetch::NoAnswer},
        {"writes the job, then stays open", 20, 30, DPFetch::Received},
        {"closes within the wait", 0, 1, DPFetch::NoJob},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.peer);
        FakeServer server(all.substr(0, c.bytes), c.holdSeconds);
        ASSERT_TRUE(server.running());
        DPJob job{};
        int error = 0;
        Clock::time_point start = Clock::now();
        EXPECT_EQ(FetchJob("127.0.0.1", job, error, 3), c.fetch);
        // Sooner than the peer's close: the fetch ended by itself.
        if (c.holdSeconds > 3) {
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(c.holdSeconds));
        }
    }
    // A listener that never accepts: the kernel completes the connection all the same.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = dispatch_test::Loopback();
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    DPJob job{};
    int error = 0;
    EXPECT_EQ(FetchJob("127.0.0.1", job, error, 1), DPFetch::NoAnswer);
    close(listener);
}

TEST(JobDispatchProgram, LinksNeitherTclNorZlib) {
    std::ifstream binary(TORVEX_JOBDISPATCH, std::ios::binary);
    ASSERT_TRUE(binary.good());
    std::string image((std::istreambuf_iterator<char>(binary)), std::istreambuf_iterator<char>());
    for (const char *mark : {"libz.so", "libtcl", "gzopen", "Tcl_CreateInterp", "Tcl_Main"})
        EXPECT_EQ(image.find(mark), std::string::npos) << mark;
}

}  // namespace

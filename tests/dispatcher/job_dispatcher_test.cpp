#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/job_dispatch.h"
#include "tests/dispatcher/dispatcher_harness.h"

namespace {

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
    DPClient client;
    r.result = client.Request(address, r.job.cell, r.job.x1, r.job.y1, r.job.x2, r.job.y2);
    return r;
}

// Every test holds the port; a watchdog ends a test process that would hang.
class DispatcherTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(lock_.held()) << "port 55553 lock not obtained";
        ASSERT_FALSE(dispatch_test::PortListening()) << "something else listens on 55553";
        alarm(120);
    }
    void TearDown() override { alarm(0); }

    std::string JobFile(const std::string &text) {
        std::string path = testing::TempDir() + "torvex_jobs_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(files_++);
        std::ofstream(path) << text;
        return path;
    }

  private:
    PortLock lock_;
    int files_ = 0;
};

TEST_F(DispatcherTest, ServesJobsInFileOrderOnePerConnectionThenCloses) {
    Dispatcher d({JobFile("3 0 0 1000 1000 4 1000 0 2000 1000")});
    ASSERT_TRUE(d.WaitListening());

    // The first connection gets exactly one job of 20 bytes, then end of file.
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

    EXPECT_EQ(d.WaitExit(), 1);
    EXPECT_EQ(d.Output(), "");
    // Used up: nobody listens any more.
    Reply third = Request();
    EXPECT_EQ(third.result, 0);
    EXPECT_EQ(third.job, (Job{-9, -9, -9, -9, -9}));
}

TEST_F(DispatcherTest, ServesOnlyWholeJobsUpToTheFirstUnreadableValue) {
    struct Case {
        const char *text;
        std::vector<Job> jobs;
    };
    const Case cases[] = {
        {"", {}},
        {" \n\t ", {}},
        {"3 0 0 1000 1000 4 1000 0", {{3, 0, 0, 1000, 1000}}},
        {"1 2 3 4 5 6 7", {{1, 2, 3, 4, 5}}},
        {"\t-5\n -2147483648 2147483647\n\n0 +7 9 9 9\n9 9 9",
         {{-5, INT_MIN, INT_MAX, 0, 7}, {9, 9, 9, 9, 9}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Dispatcher d({JobFile(c.text)});
        if (!c.jobs.empty()) {
            ASSERT_TRUE(d.WaitListening());
        }
        for (const Job &job : c.jobs) {
            Reply r = Request();
            ASSERT_EQ(r.result, 1);
            EXPECT_EQ(r.job, job);
        }
        EXPECT_EQ(d.WaitExit(), 1);
        EXPECT_EQ(d.Output(), "");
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

TEST_F(DispatcherTest, MissingJobFileIsReportedAndServesNothing) {
    std::string path = testing::TempDir() + "torvex_no_such_job_file";
    std::remove(path.c_str());
    Dispatcher d({path});
    EXPECT_EQ(d.WaitExit(), 1);
    EXPECT_EQ(d.Output(), "Error: Job file " + path + " could not be opened !\n");
    EXPECT_EQ(Request().result, 0);
}

TEST_F(DispatcherTest, SecondDispatcherCannotBindWhileTheFirstListens) {
    std::string jobs = JobFile("8 1 2 3 4");
    Dispatcher first({jobs});
    ASSERT_TRUE(first.WaitListening());

    // Without its argument the program stops before touching the port.
    Dispatcher usage({});
    EXPECT_EQ(usage.WaitExit(), 1);
    EXPECT_EQ(usage.Output(), "Usage: <DPFile>\n");

    Dispatcher second({jobs});
    EXPECT_EQ(second.WaitExit(), 1);
    EXPECT_EQ(second.Output(), "dpm: bind error\n");

    // The first one is undisturbed.
    Reply r = Request();
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.job, (Job{8, 1, 2, 3, 4}));
    EXPECT_EQ(first.WaitExit(), 1);
    EXPECT_EQ(first.Output(), "");
}

TEST_F(DispatcherTest, JobOfAPeerThatHangsUpBeforeReadingItGoesToTheNextPeer) {
    // Each way a peer can leave without its job, while the dispatcher is held so that the
    // job is written to a peer that is already gone, or while it runs.
    enum Leave { kClose, kReset, kPartRead };
    for (Leave leave : {kClose, kReset, kPartRead}) {
        for (bool held : {true, false}) {
            SCOPED_TRACE(testing::Message() << "leave " << leave << " held " << held);
            Dispatcher d({JobFile("3 0 0 1000 1000 4 1000 0 2000 1000")});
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
            EXPECT_EQ(first.job, (Job{3, 0, 0, 1000, 1000}));
            Reply second = Request();
            EXPECT_EQ(second.result, 1);
            EXPECT_EQ(second.job, (Job{4, 1000, 0, 2000, 1000}));
            EXPECT_EQ(d.WaitExit(), 1);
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
    Dispatcher d({JobFile(text)});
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
    EXPECT_EQ(d.WaitExit(), 1);
    EXPECT_EQ(d.Output(), "");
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

TEST_F(DispatcherTest, RequestTakesOnlyValuesThatArrivedWhole) {
    const int32_t sent[5] = {11, -12, 13, 14, 15};
    const std::string all(reinterpret_cast<const char *>(sent), sizeof sent);
    struct Case {
        size_t bytes;
        int result;
        Job job;
    };
    const Case cases[] = {
        {20, 1, {11, -12, 13, 14, 15}}, {0, 0, {1, 2, 3, 4, 5}},
        {6, 0, {11, 2, 3, 4, 5}},  // the second value came in part: not taken
        {16, 0, {11, -12, 13, 14, 5}},  {19, 0, {11, -12, 13, 14, 5}},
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

TEST(JobDispatchProgram, LinksNeitherTclNorZlib) {
    std::ifstream binary(TORVEX_JOBDISPATCH, std::ios::binary);
    ASSERT_TRUE(binary.good());
    std::string image((std::istreambuf_iterator<char>(binary)), std::istreambuf_iterator<char>());
    for (const char *mark : {"libz.so", "libtcl", "gzopen", "Tcl_CreateInterp", "Tcl_Main"})
        EXPECT_EQ(image.find(mark), std::string::npos) << mark;
}

}  // namespace

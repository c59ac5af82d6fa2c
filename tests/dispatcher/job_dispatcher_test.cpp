#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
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
    const unsigned char expected[20] = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0xE8, 3, 0, 0, 0xE8, 3, 0, 0};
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
        {"1 2 3 4 5 6 x 8 9 10 11", {{1, 2, 3, 4, 5}}},
        {"1 2 3 4 5 6 7 8 9 2147483648", {{1, 2, 3, 4, 5}}},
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

TEST_F(DispatcherTest, PeerThatHangsUpLosesItsJobAndServingGoesOn) {
    // A reset connection fails the first write; a plain close fails a later one (with the
    // broken-pipe signal) once the peer's reset is back, or none when the job was out first.
    for (bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        Dispatcher d({JobFile("3 0 0 1000 1000 4 1000 0 2000 1000")});
        ASSERT_TRUE(d.WaitListening());
        // Hold the dispatcher while a client connects and hangs up, so the job is written to
        // a peer that is gone.
        ASSERT_EQ(kill(d.pid(), SIGSTOP), 0);
        int s = ConnectRaw();
        ASSERT_GE(s, 0);
        if (reset) {
            linger hardClose{1, 0};
            setsockopt(s, SOL_SOCKET, SO_LINGER, &hardClose, sizeof hardClose);
        }
        close(s);
        ASSERT_EQ(kill(d.pid(), SIGCONT), 0);

        Reply r = Request();
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.job, (Job{4, 1000, 0, 2000, 1000}));
        EXPECT_EQ(d.WaitExit(), 1);
        std::string out = d.Output();
        if (reset || !out.empty()) {
            EXPECT_EQ(out.rfind("dpm: write error ", 0), 0u) << out;
            EXPECT_NE(out.find("\nWarning: Job 1 (cell 3, area 0 0 1000 1000) was lost\n"),
                      std::string::npos)
                << out;
        }
    }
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
        {20, 1, {11, -12, 13, 14, 15}},
        {0, 0, {1, 2, 3, 4, 5}},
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

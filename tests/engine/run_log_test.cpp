/*
 * Tests the run log and run timing. The clock is injected with SetEngineClock so that elapsed
 * times are exact, and an engine records its start from that clock. The log is a global sink
 * (SetLogStream/GetLogStream): API::OpenLog sets it, CloseLog clears it, and deleting the engine
 * clears it too. While the sink is set, printed text goes both to standard output and to the log
 * file. Further tests cover ElapsedText, Print taking its text literally, the order of
 * ReportCount's lines and StopRun's exit status.
 */
#include "engine/run_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/message.h"
#include "engine/api.h"
#include "tests/layoutdb/layoutdb_test_support.h"

namespace {

// The fixture starts this at 1000000 and tests move it forward to simulate elapsed time.
time_t g_now = 0;
time_t FakeClock() {
    return g_now;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RunLog : public ::testing::Test {
  protected:
    // The clock is injected before any API is constructed, because the engine takes its start time
    // when it is created.
    void SetUp() override {
        g_now = 1000000;
        SetEngineClock(&FakeClock);
    }
    // Restores the real clock and clears the global sink, so that later tests do not write into
    // this test's file.
    void TearDown() override {
        SetEngineClock(nullptr);
        SetLogStream(nullptr);
    }
    std::string LogPath() const { return scratch_.File("run.log"); }

  private:
    const TempDir scratch_;
};

// 3725 s is 1 h 2 min 5 s. A zero minute count is left out (3600 s), and hours are not folded into
// days (90061 s gives 25 hours).
TEST(ElapsedText, ShowsOnlyTheNonZeroHoursAndMinutes) {
    struct Case {
        int64_t seconds;
        const char *text;
    };
    const Case cases[] = {
        {3725, "Elapsed total 1 hour 2 min 5 seconds\n"},
        {59, "Elapsed total 59 seconds\n"},
        {3600, "Elapsed total 1 hour 0 seconds\n"},
        {60, "Elapsed total 1 min 0 seconds\n"},
        {0, "Elapsed total 0 seconds\n"},
        {90061, "Elapsed total 25 hour 1 min 1 seconds\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(ElapsedText(c.seconds), c.text) << c.seconds;
}

// The fake clock moves 3725 s between opening and closing the log. The output must start with a
// blank line and end with ctime of the fake time followed by the elapsed line.
TEST_F(RunLog, CloseLogPrintsTheElapsedTimeOfTheInjectedClock) {
    API api;
    ASSERT_EQ(api.OpenLog(LogPath().c_str()), 1);
    g_now += 3725;
    testing::internal::CaptureStdout();
    api.CloseLog();
    std::string out = testing::internal::GetCapturedStdout();
    time_t now = g_now;
    std::string tail = std::string(ctime(&now)) + "Elapsed total 1 hour 2 min 5 seconds\n";
    // Between the blank line and the time come the reports of the pools in use.
    ASSERT_GE(out.size(), tail.size() + 1);
    EXPECT_EQ(out[0], '\n');
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// With no log open, CloseLog still times the run from the engine's construction: the clock
// advanced 59 s after the API was built.
TEST_F(RunLog, WithoutALogTheRunIsTimedFromTheEngine) {
    API api;
    g_now += 59;
    testing::internal::CaptureStdout();
    api.CloseLog();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Elapsed total 59 seconds\n"), std::string::npos) << out;
}

// Text printed before OpenLog reaches only standard output. Between OpenLog and CloseLog the file
// receives exactly what standard output receives. After CloseLog both the global sink and the
// engine's stream are null.
TEST_F(RunLog, TheLogGetsWhatStandardOutputGetsUntilItIsClosed) {
    API api;
    PrintMessage("before the log\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(api.OpenLog(LogPath().c_str()), 1);
    api.Print("one\n");
    api.runCounters[kSpaceViolations] = 3;
    api.ReportCount();
    api.CloseLog();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(LogPath()), out);
    EXPECT_EQ(GetLogStream(), nullptr);
    EXPECT_EQ(api.logStream, nullptr);

    testing::internal::CaptureStdout();
    api.Print("after\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "after\n");
    EXPECT_EQ(ReadFile(LogPath()), out);
}

// A failed open returns 0 and keeps the first stream as the sink, so the error message also lands
// in the first log. The test clears the sink and closes that file itself.
TEST_F(RunLog, ALogThatCannotBeOpenedLeavesTheSinkAsItWas) {
    API api;
    ASSERT_EQ(api.OpenLog(LogPath().c_str()), 1);
    FILE *first = api.logStream;
    testing::internal::CaptureStdout();
    EXPECT_EQ(api.OpenLog("/nonexistent-dir/x.log"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: Log file /nonexistent-dir/x.log could not be opened !\n"
              "  System: No such file or directory: /nonexistent-dir/x.log\n");
    EXPECT_EQ(GetLogStream(), first);
    EXPECT_NE(ReadFile(LogPath()).find("could not be opened"), std::string::npos);
    SetLogStream(nullptr);
    fclose(first);
}

// After delete the sink is null, so later messages reach only standard output and the log file
// stays empty.
TEST_F(RunLog, DeletingTheEngineUnsetsItsLog) {
    API *api = new API;
    ASSERT_EQ(api->OpenLog(LogPath().c_str()), 1);
    FILE *log = api->logStream;
    delete api;
    EXPECT_EQ(GetLogStream(), nullptr);
    testing::internal::CaptureStdout();
    PrintMessage("to standard output only\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to standard output only\n");
    EXPECT_EQ(ReadFile(LogPath()), "");
    fclose(log);
}

// The message is never used as a format: "%%" is printed as a single "%", while lone percent signs
// and conversion letters are printed as they are.
TEST(Print, TheTextIsNeverAFormat) {
    struct Case {
        const char *msg;
        const char *out;
    };
    const Case cases[] = {
        {"plain", "plain"},           {"line\n", "line\n"}, {"100%% done", "100% done"},
        {"%d %s %n %", "%d %s %n %"}, {"%%%", "%%"},        {"", ""},
    };
    API api;
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        api.Print(c.msg);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.msg;
    }
}

// Each counter is set to its index plus one, so every printed value shows which counter it came
// from. The width counter is zeroed and so must be missing. The lines follow the summary order,
// not the index order.
TEST(ReportCount, PrintsTheNonZeroCountersInSummaryOrder) {
    API api;
    testing::internal::CaptureStdout();
    api.ReportCount();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    for (int i = 0; i < kRunCounters; i++) api.runCounters[i] = i + 1;
    api.runCounters[kWidthViolations] = 0;
    testing::internal::CaptureStdout();
    api.ReportCount();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  Total saved polygons in DB = 1\n"
              "  Total saved polygons in text = 2\n"
              "  Total ENC violation vertices = 7\n"
              "  Total SPACE violation vertices = 5\n"
              "  Total SENC violation vertices = 10\n"
              "  Total SSPACE violation vertices = 8\n"
              "  Total SWIDTH violation vertices = 9\n"
              "  Total Acute violation vertices = 4\n"
              "  Total Offgrid violation vertices = 11\n"
              "  Total Non45 violation segments = 12\n"
              "  Total Length violation vertices = 3\n");
    // ReportCount reads the counters without resetting them.
    EXPECT_EQ(api.runCounters[kSavedInDB], 1);
}

TEST(StopRun, PrintsItsLineFlushesTheLogAndEndsWithTheStatus) {
    const TempDir scratch;
    const std::string path = scratch.File("run.log");
    // The child process opens the log, sets it as the sink and stops. The parent then reads the
    // file, which shows that the formatted line was flushed before the exit.
    EXPECT_EXIT(
        {
            FILE *log = fopen(path.c_str(), "w");
            SetLogStream(log);
            StopRun(1, "ERROR: %s\n", "Library not assigned");
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(ReadFile(path), "ERROR: Library not assigned\n");
    // A status of 0 is passed through to the exit as well.
    EXPECT_EXIT(StopRun(0, "\nError: missing condition\n"), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// Distributed runs from end to end: the jobdispatch program on its port and torvex engines
// running tests/dispatcher/distributed_run.tcl, one step per process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dispatcher/dispatcher_harness.h"

#ifdef TORVEX_SHELL

namespace {

using dispatch_test::Clock;
using dispatch_test::Dispatcher;
using dispatch_test::PortLock;

std::string ScriptPath() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/') + 1) + "distributed_run.tcl";
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A torvex process running one step of the script, its output in a file.
class Engine {
  public:
    Engine(const std::string &outFile, const std::vector<std::string> &words) : out_(outFile) {
        std::vector<std::string> args = {TORVEX_SHELL, ScriptPath()};
        args.insert(args.end(), words.begin(), words.end());
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            std::vector<char *> argv;
            for (std::string &a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Engine() {
        if (pid_ > 0 && status_ == -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status, or -2 when it did not end within a minute (it is then killed).
    int Wait() {
        auto deadline = Clock::now() + std::chrono::seconds(60);
        while (status_ == -1) {
            int raw;
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            } else if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                status_ = -2;
            } else {
                dispatch_test::Pause();
            }
        }
        return status_;
    }
    std::string Output() { return ReadFile(out_); }

  private:
    std::string out_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// The lines of the engine's output that tell what the distributed steps did, leaving out
// the engine's own reports on loading and opening libraries.
std::string StepLines(const std::string &out) {
    std::istringstream lines(out);
    std::string line, kept;
    while (std::getline(lines, line)) {
        bool result = line.size() > 1 && (line[0] == '0' || line[0] == '1') && line[1] == ':';
        for (const char *start : {"ERROR", "No more jobs", "areas ", "layer 100:", "status "})
            result = result || line.rfind(start, 0) == 0;
        if (result) kept += line + "\n";
    }
    return kept;
}

// A run that went to its end: status 0, or 2 when the shell says that it printed an error
// line on the way (the lines compared show which).
bool RanToItsEnd(int status) {
    return status == 0 || status == 2;
}

// Runs one step to its end; its step lines, with "status N" after them when it failed.
std::string Step(const std::string &dir, const std::vector<std::string> &words) {
    Engine engine(dir + "/step.out", words);
    int status = engine.Wait();
    std::string out = StepLines(engine.Output());
    if (!RanToItsEnd(status)) out += "status " + std::to_string(status) + "\n";
    return out;
}

class DistributedRunTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(lock_.held()) << "port 55553 lock not obtained";
        ASSERT_FALSE(dispatch_test::PortListening()) << "something else listens on 55553";
        std::string pattern = testing::TempDir() + "torvex_dist_XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!HasFailure()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    PortLock lock_;
    std::string dir_;
};

// Three engines share the areas of a job file; their temp DBs joined hold what one engine
// alone makes of the same areas.
TEST_F(DistributedRunTest, ThreeEnginesJoinedEqualOneEngine) {
    const int areas = 18;
    ASSERT_EQ(Step(dir_, {"setup", dir_, "6", "3"}), "");
    std::string lib = dir_ + "/lib", jobs = dir_ + "/jobs";

    {
        // One engine alone does every area, past a job meant for another library.
        std::string text = ReadFile(jobs), withBad = dir_ + "/jobs_with_bad";
        size_t middle = text.find('\n', text.size() / 2) + 1;
        std::ofstream(withBad) << text.substr(0, middle) << "77 0 0 1000 1000\n"
                               << text.substr(middle);
        Dispatcher d({"--grace", "0", withBad});
        ASSERT_TRUE(d.WaitListening());
        Engine alone(dir_ + "/alone.out", {"work", lib, "127.0.0.1", dir_ + "/alone.tdb"});
        EXPECT_TRUE(RanToItsEnd(alone.Wait()));
        EXPECT_EQ(StepLines(alone.Output()),
                  "ERROR: DISPATCH: Job (cell 77, area 0 0 1000 1000) names no cell of the "
                  "library; skipped\n"
                  "No more jobs from the job dispatcher at 127.0.0.1\nareas " +
                      std::to_string(areas) + "\n");
        EXPECT_EQ(d.WaitExit(), 0);
    }
    {
        // An engine that asks after the last job is out is told that none is left while the
        // dispatcher keeps its port; the test does not wait the grace out.
        Dispatcher d({"--grace", "30", jobs});
        ASSERT_TRUE(d.WaitListening());
        std::vector<std::unique_ptr<Engine>> engines;
        for (int i = 0; i < 3; ++i)
            engines.emplace_back(new Engine(
                dir_ + "/part" + std::to_string(i) + ".out",
                {"work", lib, "127.0.0.1", dir_ + "/part" + std::to_string(i) + ".tdb"}));
        int total = 0;
        for (auto &engine : engines) {
            // Every engine ends quietly, also one that asked only after the last job was out.
            const int status = engine->Wait();
            std::string out = StepLines(engine->Output());
            EXPECT_EQ(status, 0) << out;
            EXPECT_NE(out.find("No more jobs from the job dispatcher at 127.0.0.1\n"),
                      std::string::npos)
                << out;
            size_t at = out.rfind("areas ");
            ASSERT_NE(at, std::string::npos) << out;
            total += std::stoi(out.substr(at + 6));
        }
        EXPECT_EQ(total, areas);
        EXPECT_TRUE(d.StopWhileRunning());
        EXPECT_EQ(d.Output(), "");
    }
    ASSERT_EQ(Step(dir_, {"join", dir_ + "/part0.tdb", dir_ + "/part1.tdb", dir_ + "/part2.tdb"}),
              "");
    EXPECT_EQ(ReadFile(dir_ + "/part0.tdb").size(), ReadFile(dir_ + "/alone.tdb").size());

    // Each copied into a library of its own and read back merged.
    ASSERT_EQ(std::system(("cp -r '" + lib + "' '" + dir_ + "/lib_alone' && cp -r '" + lib + "' '" +
                           dir_ + "/lib_joined'")
                              .c_str()),
              0);
    std::string alone = Step(dir_, {"layer", dir_ + "/lib_alone", dir_ + "/alone.tdb"});
    std::string joined = Step(dir_, {"layer", dir_ + "/lib_joined", dir_ + "/part0.tdb"});
    EXPECT_GT(alone.size(), 100u) << alone;
    EXPECT_EQ(joined, alone);
}

// The rings of a polygon file: a vertex count, then that many "x y" lines.
std::vector<std::vector<std::pair<int64_t, int64_t>>> ReadRings(const std::string &path) {
    std::istringstream in(ReadFile(path));
    std::vector<std::vector<std::pair<int64_t, int64_t>>> rings;
    int count;
    while (in >> count) {
        rings.emplace_back();
        for (int i = 0; i < count; ++i) {
            int64_t x, y;
            in >> x >> y;
            rings.back().emplace_back(x, y);
        }
    }
    return rings;
}

// Twice the area of a ring, exactly.
int64_t DoubleArea(const std::vector<std::pair<int64_t, int64_t>> &ring) {
    int64_t sum = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const auto &a = ring[i], &b = ring[(i + 1) % ring.size()];
        sum += a.first * b.second - b.first * a.second;
    }
    return sum < 0 ? -sum : sum;
}

// A check's markers from areas cut at borders: a marker across a border is cut there, each
// area keeping the part in its own area, and one that only touches a border is kept by one
// area: together the areas cover exactly what one area over the whole cell marks, with no
// part marked twice.
TEST_F(DistributedRunTest, MarkersAcrossAreaBordersAreCutNotDoubled) {
    ASSERT_EQ(Step(dir_, {"setup", dir_, "3", "2", "0"}), "");
    std::string lib = dir_ + "/lib", jobs = dir_ + "/jobs", whole = dir_ + "/whole_jobs";
    std::string top = ReadFile(jobs).substr(0, ReadFile(jobs).find(' '));
    std::ofstream(whole) << top << " 0 0 3000 2000\n";
    for (const std::string &file : {whole, jobs}) {
        Dispatcher d({"--grace", "0", file});
        ASSERT_TRUE(d.WaitListening());
        std::string out = dir_ + (file == whole ? "/whole.txt" : "/areas.txt");
        std::string lines = Step(dir_, {"markers", lib, "127.0.0.1", out, "300"});
        EXPECT_EQ(lines.substr(lines.find("areas ")), file == whole ? "areas 1\n" : "areas 6\n");
        EXPECT_EQ(d.WaitExit(), 0);
    }
    auto wholeRings = ReadRings(dir_ + "/whole.txt"), areaRings = ReadRings(dir_ + "/areas.txt");
    int64_t wholeArea = 0, areasArea = 0;
    for (const auto &ring : wholeRings) wholeArea += DoubleArea(ring);
    for (const auto &ring : areaRings) {
        areasArea += DoubleArea(ring);
        // Each piece lies within one area of 1000 x 1000.
        int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
        for (const auto &p : ring) {
            x0 = std::min(x0, p.first), y0 = std::min(y0, p.second);
            x1 = std::max(x1, p.first), y1 = std::max(y1, p.second);
        }
        EXPECT_EQ(x0 / 1000, (x1 - 1) / 1000);
        EXPECT_EQ(y0 / 1000, (y1 - 1) / 1000);
    }
    // Markers crossed the borders, so the areas hold more pieces. Pieces within their own
    // areas share at most border lines: no part is marked by two areas. The areas together
    // mark what the whole does, but for the cuts: a slanted marker edge cut at a border ends
    // on the nearest grid point, moving that vertex by under a unit along the border, which
    // changes the piece's area by under half its height (1000 at most, as twice the area).
    ASSERT_GT(areaRings.size(), wholeRings.size());
    EXPECT_GT(wholeArea, 0);
    int64_t cuts = static_cast<int64_t>(areaRings.size() - wholeRings.size());
    EXPECT_LE(std::abs(areasArea - wholeArea), cuts * 2 * 1000);
}

// What an engine learns from each request: a job, a job for no cell of its library (skipped:
// the next job comes in its place), the end of the jobs, a dispatcher that is not there, an
// address that is none.
TEST_F(DistributedRunTest, EngineTellsEachOutcomeOfARequestApart) {
    ASSERT_EQ(Step(dir_, {"setup", dir_, "1", "1"}), "");
    std::string lib = dir_ + "/lib";
    std::string jobs = dir_ + "/probe_jobs";
    std::ofstream(jobs) << "0 10 20 30 40\n99 1 2 3 4\n-1 1 2 3 4\n0 5 6 7 8\n";
    {
        Dispatcher d({"--grace", "30", jobs});
        ASSERT_TRUE(d.WaitListening());
        EXPECT_EQ(Step(dir_, {"probe", lib, "127.0.0.1", "3"}),
                  "1: TOP 10 20 30 40\n"
                  "ERROR: DISPATCH: Job (cell 99, area 1 2 3 4) names no cell of the library; "
                  "skipped\n"
                  "ERROR: DISPATCH: Job (cell -1, area 1 2 3 4) names no cell of the library; "
                  "skipped\n"
                  "1: TOP 5 6 7 8\n"
                  "No more jobs from the job dispatcher at 127.0.0.1\n"
                  "0: TOP 5 6 7 8\n");
        // A process that comes after the last job, and never received one, is told the same
        // within the dispatcher's grace, and its run ends well.
        Engine late(dir_ + "/late.out", {"probe", lib, "127.0.0.1", "1"});
        EXPECT_EQ(late.Wait(), 0);
        EXPECT_EQ(StepLines(late.Output()),
                  "No more jobs from the job dispatcher at 127.0.0.1\n"
                  "0: TOP 0 100 1000 900\n");
        EXPECT_TRUE(d.StopWhileRunning());
        EXPECT_EQ(d.Output(), "");
    }
    // A process that never received a job cannot tell a finished dispatcher from a wrong
    // address: it says it could not reach it, so a mistyped address is not taken for the end,
    // and its run ends with the status of an error.
    Engine absent(dir_ + "/absent.out", {"probe", lib, "127.0.0.1", "1"});
    EXPECT_EQ(absent.Wait(), 2);
    EXPECT_EQ(StepLines(absent.Output()),
              "ERROR: DISPATCH: Job dispatcher at 127.0.0.1 could not be reached: Connection "
              "refused\n"
              "0: TOP 0 100 1000 900\n");
    EXPECT_EQ(Step(dir_, {"probe", lib, "dispatcher.example", "1"}),
              "ERROR: DISPATCH: dispatcher.example is not a dotted IPv4 address\n"
              "0: TOP 0 100 1000 900\n");
}

}  // namespace

#endif  // TORVEX_SHELL

// A library update killed at each step that makes it last (every rename, every fsync, the first
// and the last data write), plain and gzip: the library reopens as it was or as the update
// left it, and the next writer finds it sound. A second writer waits for the first, takes over
// when the first is killed, and is refused when the first changed the library it had read.
// An I/O error (EIO, ENOSPC) at each write, fsync and rename of a cell removal, a temp DB copy
// and a load leaves the library as it was or as the update left it, and the next writer
// completes it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/io_watch.h"
#include "engine/api.h"
#include "engine/hierarchy_ops.h"
#include "layoutdb/library_database.h"
#include "tests/layoutdb/layoutdb_test_support.h"
#include "tests/scripts/test_library.h"

namespace {

const char *StepName(IoStep step) {
    switch (step) {
        case IoStep::Write:
            return "write";
        case IoStep::Sync:
            return "fsync";
        case IoStep::Rename:
            return "rename";
    }
    return "?";
}

std::string BaseName(const char *path) {
    const char *slash = std::strrchr(path, '/');
    std::string name = slash ? slash + 1 : path;
    // The process id in a temporary file's name differs from run to run.
    const size_t dot = name.find('.');
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
        name = name.substr(0, dot) + ".tmp";
    return name;
}

// ---- the watchers of the child processes ----

int g_traceFd = -1;   // trace: one line per step
int g_stopAt = -1;    // index of the step to stop at
int g_signalFd = -1;  // when set, tell the parent and wait there to be killed
int g_steps = 0;
bool g_fullDataDisk = false;  // writes into cell data files fail as on a full disk
int g_failAt = -1;            // index of the step to fail
int g_failWith = 0;           // with this errno value

int Watch(IoStep step, const char *path) {
    const int index = g_steps++;
    if (index == g_failAt) return g_failWith;
    if (g_fullDataDisk && step == IoStep::Write && BaseName(path).rfind("db", 0) == 0)
        return ENOSPC;
    if (g_traceFd >= 0) {
        const std::string line = std::string(StepName(step)) + " " + BaseName(path) + "\n";
        if (write(g_traceFd, line.data(), line.size()) < 0) _exit(90);
    }
    if (index == g_stopAt) {
        if (g_signalFd >= 0) {
            if (write(g_signalFd, "k", 1) < 0) _exit(91);
            for (;;) pause();
        }
        raise(SIGKILL);
    }
    return 0;
}

// Standard output of this process into a file (or nowhere).
void OutputTo(const std::string &path) {
    std::fflush(stdout);
    const int fd =
        open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
}

// Standard output goes nowhere for the lifetime of the object.
class Quiet {
  public:
    Quiet() : saved_(dup(1)) { OutputTo(""); }
    ~Quiet() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

  private:
    int saved_;
};

// The library as a reader sees it, or why it cannot be read.
std::string Digest(const std::string &dir, int gz) {
    Quiet quiet;
    std::ostringstream out;
    try {
        LibraryDatabase lib(dir, gz);
        API::ReadDirectoryFiles(lib);
        out << "unit " << lib.dbUnit << " roots " << lib.roots.size() << "\n";
        for (Cell *cell : lib.cells) {
            if (!cell || cell->box.IsEmpty()) continue;
            lib.LoadCell(cell, false);
            out << *cell->name << " " << cell->box.x1 << " " << cell->box.y1 << " " << cell->box.x2
                << " " << cell->box.y2;
            for (const auto &layer : cell->shapeLists)
                out << " L" << layer.first << "x" << layer.second.count;
            for (const DListNode *n = cell->texts.head; n; n = n->next)
                out << " T'"
                    << *lib.textTable.at(
                           static_cast<size_t>(static_cast<TextEntry *>(n->data)->textIndex))
                    << "'";
            if (const DBSearch *refs = cell->References()) out << " R" << refs->Count();
            out << "\n";
        }
    } catch (const Error &e) {
        out << "unreadable: " << e.DomainText() << ": " << e.Message();
    } catch (const std::exception &e) {
        out << "unreadable: " << e.what();
    }
    return out.str();
}

void AddText(LibraryDatabase &lib, int32_t cell, const char *text, int32_t x, int32_t y) {
    auto entry = lib.textMap.emplace(text, static_cast<int32_t>(lib.textTable.size()));
    if (entry.second) lib.textTable.push_back(&entry.first->first);
    DListNode *node = DList::AllocNode();
    node->next = node->prev = nullptr;
    node->data = new TextEntry{x, y, 7 * 256, entry.first->second};
    Cell *c = lib.cells[static_cast<size_t>(cell)];
    c->texts.Append(node);
    c->box.Extend(x, y);
    c->flags |= Cell::CellModified;
    lib.flags |= LibraryDatabase::TextsDirty | LibraryDatabase::CellsUnsaved;
}

// The changes of the two writers: each touches cells, names, texts and the info file.
void ChangeA(API &api) {
    LibraryDatabase &lib = *api.library;
    test_library::AddBox(lib, 1, 5 * 256, Box(0, 0, 40, 40));
    const int32_t fresh = lib.NewCell("fresh");
    test_library::AddBox(lib, fresh, 5 * 256, Box(0, 0, 30, 30));
    AddText(lib, 4, "VDD", 1, 1);
    lib.flags |=
        LibraryDatabase::CellsUnsaved | LibraryDatabase::InfoDirty | LibraryDatabase::NamesDirty;
}

void ChangeB(API &api) {
    LibraryDatabase &lib = *api.library;
    test_library::AddBox(lib, 2, 6 * 256, Box(0, 0, 20, 20));
    const int32_t other = lib.NewCell("other");
    test_library::AddBox(lib, other, 6 * 256, Box(0, 0, 10, 10));
    AddText(lib, 1, "CLK", 2, 2);
    lib.flags |=
        LibraryDatabase::CellsUnsaved | LibraryDatabase::InfoDirty | LibraryDatabase::NamesDirty;
}

// An engine process: opens the library, reads it whole, changes it; then (after `ready` and
// `go`, when given) updates it. Ends with the update's exit status.
// Edits of the hierarchy, which renumber, free or add cell slots.
void RemoveCellB(API &api) {
    RemoveCellNamed(api, "b", "");
}

void FlattenA(API &api) {
    FlattenCell(api, "a");
    FlattenListedCells(api);
}

// The handler takes a library of one root.
void HandleHierarchy(API &api) {
    RemoveCellNamed(api, "lone", "");
    HierarchyHandling(api);
}

// What the loads and copies of the injection test take in, made once per test.
std::string g_gdsSource;
std::string g_tempDBSource;

void LoadPrefixed(API &api) {
    api.LoadGds(g_gdsSource.c_str(), 0, "P_");
}

void CopyIntoB(API &api) {
    api.SetTempDB(g_tempDBSource.c_str());
    api.CopyTempDB("b");
}

void Writer(const std::string &dir, int gz, void (*change)(API &), const std::string &output,
            int ready = -1, int go = -1) {
    OutputTo(output);
    API api;
    api.OpenLibrary(dir.c_str(), gz);
    API::ReadDirectoryFiles(*api.library);
    api.library->LoadAll(false, false);
    change(api);
    if (ready >= 0) {
        if (write(ready, "r", 1) < 0) _exit(92);
        char c;
        if (read(go, &c, 1) != 1) _exit(93);
    }
    api.UpdateLibrary();
    std::fflush(stdout);
    _exit(0);
}

// Exit status of a child, or 128 + signal.
int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> TempFiles(const std::string &dir) {
    std::vector<std::string> found;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
                found.push_back(name);
        }
        closedir(d);
    }
    return found;
}

class LibraryCrash : public ::testing::TestWithParam<int> {
  protected:
    int gz() const { return GetParam(); }

    // A fresh copy of the stored test library, with one text.
    std::string Fresh() {
        const std::string dir = scratch.File("lib" + std::to_string(++libraries));
        mkdir(dir.c_str(), 0755);
        Quiet quiet;
        LibraryDatabase lib(dir, gz());
        test_library::Build(lib);
        AddText(lib, 4, "GND net", 2, 2);
        lib.SaveCells();
        lib.WriteInfo();
        lib.WriteNames();
        lib.WriteTexts();
        return dir;
    }

    // The library after one writer's whole update, run alone.
    std::string After(void (*change)(API &)) {
        const std::string dir = Fresh();
        const pid_t pid = fork();
        if (pid == 0) Writer(dir, gz(), change, "");
        EXPECT_EQ(Wait(pid), 0);
        return Digest(dir, gz());
    }

    // The steps of one writer's whole update on a fresh library, in order, one per line.
    std::vector<std::string> TracedSteps(void (*change)(API &)) {
        const std::string dir = Fresh();
        const std::string trace = scratch.File("trace");
        const pid_t pid = fork();
        if (pid == 0) {
            g_traceFd = open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            SetIoWatcher(Watch);
            Writer(dir, gz(), change, "");
        }
        EXPECT_EQ(Wait(pid), 0);
        std::vector<std::string> steps;
        std::istringstream lines(Slurp(trace));
        for (std::string line; std::getline(lines, line);) steps.push_back(line);
        return steps;
    }

    // Kills the update at each step that makes it last and checks what it leaves.
    void KillAtEachStep(const std::string &old, void (*change)(API &));
    // Fails each step of the update that writes, flushes or renames with each error.
    void FailEachStep(const std::string &old, void (*change)(API &));

    TempDir scratch;
    int libraries = 0;
};

TEST_P(LibraryCrash, KilledAtEachStepTheLibraryIsOldOrNewAndTheNextWriterFindsItSound) {
    const std::string old = Digest(Fresh(), gz());
    ASSERT_EQ(old.find("unreadable"), std::string::npos) << old;
    const struct {
        const char *what;
        void (*change)(API &);
    } updates[] = {
        {"cells, a new cell, texts", ChangeA},
        {"RemoveCell", RemoveCellB},
        {"FlattenCells", FlattenA},
        {"HierarchyHandling", HandleHierarchy},
    };
    for (const auto &update : updates) {
        SCOPED_TRACE(update.what);
        KillAtEachStep(old, update.change);
    }
}

void LibraryCrash::KillAtEachStep(const std::string &old, void (*change)(API &)) {
    const std::string updated = After(change);
    ASSERT_NE(updated, old);
    ASSERT_EQ(updated.find("unreadable"), std::string::npos) << updated;

    // The steps of one update, in order.
    const std::vector<std::string> steps = TracedSteps(change);
    ASSERT_FALSE(HasFailure());
    // The kill points: every rename and fsync, the first and the last data write.
    std::vector<int> points;
    int firstWrite = -1, lastWrite = -1, renames = 0;
    for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
        if (steps[i].rfind("write ", 0) == 0) {
            if (firstWrite < 0) firstWrite = i;
            lastWrite = i;
        } else {
            points.push_back(i);
            renames += steps[i].rfind("rename ", 0) == 0;
        }
    }
    // At least the info file is put in place by a rename.
    EXPECT_GE(renames, 1) << testing::PrintToString(steps);
    ASSERT_GE(firstWrite, 0);
    points.push_back(firstWrite);
    points.push_back(lastWrite);

    for (int point : points) {
        SCOPED_TRACE("killed before step " + std::to_string(point) + ": " +
                     steps[static_cast<size_t>(point)]);
        const std::string dir = Fresh();
        const pid_t pid = fork();
        if (pid == 0) {
            g_stopAt = point;
            SetIoWatcher(Watch);
            Writer(dir, gz(), change, "");
        }
        ASSERT_EQ(Wait(pid), 128 + SIGKILL);
        const std::string found = Digest(dir, gz());
        EXPECT_TRUE(found == old || found == updated) << found;

        // The next writer removes what the killed one left and writes a sound library.
        const pid_t next = fork();
        if (next == 0) {
            Writer(
                dir, gz(), [](API &api) { api.library->flags |= LibraryDatabase::InfoDirty; }, "");
        }
        EXPECT_EQ(Wait(next), 0);
        EXPECT_EQ(Digest(dir, gz()), found);
        EXPECT_EQ(TempFiles(dir), std::vector<std::string>());
    }
}

TEST_P(LibraryCrash, ASecondWriterWaitsAndNeverWritesOverAChangeItDidNotRead) {
    const std::string old = Digest(Fresh(), gz());
    const std::string afterA = After(ChangeA);
    const std::string afterB = After(ChangeB);

    // The trace of A alone gives the step numbers of its first data write and its info rename.
    int firstWrite = -1, infoRename = -1;
    {
        const std::vector<std::string> steps = TracedSteps(ChangeA);
        ASSERT_FALSE(HasFailure());
        for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
            if (firstWrite < 0 && steps[i].rfind("write ", 0) == 0) firstWrite = i;
            if (steps[i].rfind("rename info", 0) == 0) infoRename = i;
        }
        ASSERT_GE(firstWrite, 0);
        ASSERT_GE(infoRename, 0);
    }

    const struct {
        const char *what;
        int stopA;    // A's step at which it is killed while B waits; -1: A completes first
        int statusB;  // B's exit status
        const std::string *result;
    } rows[] = {
        {"A killed before its first data write: B takes over", firstWrite, 0, &afterB},
        {"A killed after its commit, before renaming its info file: B refused, A's library "
         "stands",
         infoRename, 1, &afterA},
        {"A done before B writes: B refused, A's library stays", -1, 1, &afterA},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string dir = Fresh();
        int readyPipe[2], goPipe[2], atPipe[2];
        ASSERT_EQ(pipe(readyPipe), 0);
        ASSERT_EQ(pipe(goPipe), 0);
        ASSERT_EQ(pipe(atPipe), 0);
        const std::string outputB = scratch.File("b.out");
        // B reads the library before A changes it.
        const pid_t b = fork();
        if (b == 0) Writer(dir, gz(), ChangeB, outputB, readyPipe[1], goPipe[0]);
        char c;
        ASSERT_EQ(read(readyPipe[0], &c, 1), 1);

        const pid_t a = fork();
        if (a == 0) {
            g_stopAt = row.stopA;
            g_signalFd = atPipe[1];
            SetIoWatcher(Watch);
            Writer(dir, gz(), ChangeA, "");
        }
        if (row.stopA < 0) {
            EXPECT_EQ(Wait(a), 0);
            ASSERT_EQ(write(goPipe[1], "g", 1), 1);
        } else {
            // A holds the lock, stopped at its step; B is let go and waits for the lock.
            ASSERT_EQ(read(atPipe[0], &c, 1), 1);
            ASSERT_EQ(write(goPipe[1], "g", 1), 1);
            for (int i = 0;
                 i < 200 && Slurp(outputB).find("Waiting for library") == std::string::npos; ++i)
                usleep(10000);
            EXPECT_NE(Slurp(outputB).find("Waiting for library " + dir +
                                          ", which another process is writing"),
                      std::string::npos);
            kill(a, SIGKILL);
            EXPECT_EQ(Wait(a), 128 + SIGKILL);
        }
        EXPECT_EQ(Wait(b), row.statusB) << Slurp(outputB);
        if (row.statusB != 0) {
            EXPECT_NE(Slurp(outputB).find(
                          "ERROR: LIBOUT: Library " + dir +
                          " was changed by another writer after it was read; nothing written\n"),
                      std::string::npos)
                << Slurp(outputB);
        }
        EXPECT_EQ(Digest(dir, gz()), *row.result);
        for (int fd : {readyPipe[0], readyPipe[1], goPipe[0], goPipe[1], atPipe[0], atPipe[1]})
            close(fd);
    }
}

TEST_P(LibraryCrash, AnUpdateThatCannotWriteItsDataEndsTheRunAndLeavesTheLibrary) {
    const std::string old = Digest(Fresh(), gz());
    const struct {
        const char *what;
        void (*command)(API &);
    } rows[] = {
        {"API_UpdateLibrary", [](API &api) { api.UpdateLibrary(); }},
        {"API_OutputGds, which updates first", [](API &api) { api.OutputGds("out.gds", 0); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string dir = Fresh();
        const std::string output = scratch.File("full.out");
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(scratch.Path().c_str()) != 0) _exit(94);
            OutputTo(output);
            API api;
            api.OpenLibrary(dir.c_str(), gz());
            API::ReadDirectoryFiles(*api.library);
            api.library->LoadAll(false, false);
            ChangeA(api);
            g_fullDataDisk = true;
            SetIoWatcher(Watch);
            row.command(api);
            std::printf("not reached\n");
            std::fflush(stdout);
            _exit(0);
        }
        EXPECT_EQ(Wait(pid), 1);
        const std::string printed = Slurp(output);
        EXPECT_NE(printed.find("ERROR: LIBOUT: Cannot write file " + dir + "/db"),
                  std::string::npos)
            << printed;
        EXPECT_NE(printed.find(": No space left on device\n"), std::string::npos) << printed;
        EXPECT_EQ(Digest(dir, gz()), old);
        EXPECT_EQ(TempFiles(dir), std::vector<std::string>());
        EXPECT_NE(access(scratch.File("out.gds").c_str(), F_OK), 0);
    }
}

TEST_P(LibraryCrash, AFailedStepLeavesTheLibraryOldOrNewReadableAndWritable) {
    const std::string old = Digest(Fresh(), gz());
    ASSERT_EQ(old.find("unreadable"), std::string::npos) << old;
    // A GDSII file of the library, loaded again under other names, and a temp DB.
    g_gdsSource = scratch.File("source.gds");
    g_tempDBSource = scratch.File("source.db");
    const std::string source = Fresh();
    const pid_t maker = fork();
    if (maker == 0) {
        OutputTo("");
        API api;
        api.OpenLibrary(source.c_str(), gz());
        API::ReadDirectoryFiles(*api.library);
        if (!api.OutputGds(g_gdsSource.c_str(), 0)) _exit(95);
        api.workingCell = 0;
        api.areaBox = api.library->cells[0]->box;
        api.SetTempDB(g_tempDBSource.c_str());
        api.OpenTempDB();
        const int32_t layer = api.GetTempLayer();
        api.FindTempLayer(layer)->AddBox(Box(100, 100, 300, 300), 0);
        if (!api.SaveDB(layer, 0, 20, 0)) _exit(96);
        api.CloseTempDB();
        _exit(0);
    }
    ASSERT_EQ(Wait(maker), 0);
    const struct {
        const char *what;
        void (*change)(API &);
    } updates[] = {
        {"RemoveCell", RemoveCellB},
        {"CopyTempDB", CopyIntoB},
        {"LoadGds", LoadPrefixed},
    };
    for (const auto &update : updates) {
        SCOPED_TRACE(update.what);
        FailEachStep(old, update.change);
    }
}

void LibraryCrash::FailEachStep(const std::string &old, void (*change)(API &)) {
    const std::string updated = After(change);
    ASSERT_NE(updated, old);
    ASSERT_EQ(updated.find("unreadable"), std::string::npos) << updated;
    const std::vector<std::string> steps = TracedSteps(change);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(steps.empty());

    for (int point = 0; point < static_cast<int>(steps.size()); ++point) {
        for (int error : {EIO, ENOSPC}) {
            SCOPED_TRACE(std::string(std::strerror(error)) + " at step " + std::to_string(point) +
                         ": " + steps[static_cast<size_t>(point)]);
            const std::string dir = Fresh();
            const std::string output = scratch.File("failed.out");
            const pid_t pid = fork();
            if (pid == 0) {
                g_failAt = point;
                g_failWith = error;
                SetIoWatcher(Watch);
                Writer(dir, gz(), change, output);
            }
            const int status = Wait(pid);
            const std::string found = Digest(dir, gz());
            EXPECT_TRUE(found == old || found == updated) << found;
            // An update that did not happen says so: the run ends with an error.
            if (found == old) {
                EXPECT_EQ(status, 1) << Slurp(output);
            }

            // The next writer completes what the failed one committed, and finds the library
            // sound.
            const pid_t next = fork();
            if (next == 0) {
                Writer(
                    dir, gz(), [](API &api) { api.library->flags |= LibraryDatabase::InfoDirty; },
                    "");
            }
            EXPECT_EQ(Wait(next), 0);
            EXPECT_EQ(Digest(dir, gz()), found);
            EXPECT_EQ(TempFiles(dir), std::vector<std::string>());
            EXPECT_NE(access((dir + "/commit").c_str(), F_OK), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndGzip, LibraryCrash, ::testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &info) {
                             return info.param ? "Gzip" : "Plain";
                         });

}  // namespace

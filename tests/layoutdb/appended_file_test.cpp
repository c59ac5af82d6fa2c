// Adding to a file keeps what it held when the addition fails (AppendedFile): the flush to disk
// is made to fail through the I/O watcher, and the file must come out as before, or gone when
// it was not there.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/error.h"
#include "core/io_watch.h"
#include "layoutdb/atomic_file.h"
#include "layoutdb_test_support.h"

namespace {

bool g_failSync = false;

int FailSync(IoStep step, const char *) {
    return g_failSync && step == IoStep::Sync ? EIO : 0;
}

struct WatchSync {
    explicit WatchSync(bool fail) {
        g_failSync = fail;
        SetIoWatcher(FailSync);
    }
    ~WatchSync() { SetIoWatcher(nullptr); }
};

}  // namespace

TEST(AppendedFile, AFailedAdditionLeavesTheFileAsItWas) {
    struct Case {
        const char *name;
        bool existed;
        bool fail;
        bool expectExists;
        const char *expect;
    };
    const Case cases[] = {
        {"added to an existing file", true, false, true, "old line\nnew line\n"},
        {"added to a new file", false, false, true, "new line\n"},
        {"failed on an existing file", true, true, true, "old line\n"},
        {"failed on a new file", false, true, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("report.txt");
        if (c.existed) WriteBytes(path, "old line\n");
        WatchSync watch(c.fail);
        AppendedFile file(path, "report.txt", ErrorDomain::Drc);
        file.Open();
        // Far more than one stdio buffer, so that part of it reaches the file before the flush.
        for (int i = 0; i < 20000 && c.fail; ++i) std::fputs("discarded line\n", file.Stream());
        std::fputs("new line\n", file.Stream());
        if (c.fail) {
            ExpectError([&] { file.Finish(); }, "Cannot write file report.txt", "DRC");
        } else {
            file.Finish();
        }
        EXPECT_EQ(FileExists(path), c.expectExists);
        if (c.expectExists) {
            EXPECT_EQ(ReadBytes(path), c.expect);
        }
    }
}

TEST(AppendedFile, AnAdditionNeverFinishedIsCutBack) {
    TempDir dir;
    const std::string path = dir.File("report.txt");
    WriteBytes(path, "old line\n");
    {
        AppendedFile file(path, "report.txt", ErrorDomain::Drc);
        file.Open();
        for (int i = 0; i < 20000; ++i) std::fputs("discarded line\n", file.Stream());
    }
    EXPECT_EQ(ReadBytes(path), "old line\n");
}

TEST(AppendedFile, AFileThatCannotBeOpenedIsAnError) {
    TempDir dir;
    AppendedFile file(dir.File("no/such/folder/report.txt"), "report.txt", ErrorDomain::Drc);
    ExpectError([&] { file.Open(); }, "Cannot open file report.txt", "DRC");
}

namespace {

std::string g_failSyncOf;

int FailSyncOf(IoStep step, const char *path) {
    return step == IoStep::Sync && g_failSyncOf == path ? EIO : 0;
}

}  // namespace

// A replacement is only reported done once its rename is on disk: a folder that cannot be
// flushed is an error, although the new content is in place already.
TEST(AtomicFile, AFolderThatCannotBeFlushedIsAnError) {
    TempDir dir;
    const std::string path = dir.File("names");
    WriteBytes(path, "old\n");
    g_failSyncOf = dir.Path();
    SetIoWatcher(FailSyncOf);
    AtomicFile file(path, "names", ErrorDomain::LibOut);
    file.Open();
    file.Write("new\n");
    ExpectError([&] { file.Commit(); }, "Cannot write file names", "LIBOUT");
    SetIoWatcher(nullptr);
    EXPECT_EQ(ReadBytes(path), "new\n");
}

// A library folder may come from anyone, and its "commit" journal with it: only a journal of the
// form this library writes is obeyed; any other is refused by name, and nothing is renamed,
// inside the folder or out of it. One of this library's own journals is completed.
#include "layoutdb/commit_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "core/error.h"
#include "layoutdb/library_database.h"
#include "layoutdb_test_support.h"
#include "tests/scripts/test_library.h"

namespace {

// Every file under a folder with its bytes (a link as "-> target"), folders as "/".
void Snapshot(const std::string &root, const std::string &prefix,
              std::map<std::string, std::string> &files) {
    // A folder that cannot be opened adds nothing to the snapshot.
    DIR *dir = opendir(root.c_str());
    if (!dir) return;
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = root + "/" + name;
        struct stat st;
        // lstat rather than stat, so a link is recorded as a link and never followed into another
        // folder.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            files[prefix + name] = "/";
            Snapshot(path, prefix + name + "/", files);
        } else if (S_ISLNK(st.st_mode)) {
            // readlink does not end the text with a zero and returns -1 on failure; at most 255
            // bytes go into 256 zeroed ones, and the max with 0 turns a failure into an empty
            // target.
            char target[256] = {};
            files[prefix + name] =
                "-> " + std::string(target, static_cast<size_t>(std::max<ssize_t>(
                                                0, readlink(path.c_str(), target, 255))));
        } else if (S_ISREG(st.st_mode)) {
            files[prefix + name] = ReadBytes(path);
        } else {
            // FIFOs and other special files are recorded only by kind and never opened, since
            // opening a FIFO for reading can block.
            files[prefix + name] = "special";
        }
    }
    closedir(dir);
}

// Two snapshots compare equal only when no file was added, removed or changed in bytes, kind or
// link target.
std::map<std::string, std::string> Snapshot(const std::string &root) {
    std::map<std::string, std::string> files;
    Snapshot(root, "", files);
    return files;
}

// A library folder "lib" holding a writer's staged files, beside a user's folder "home".
struct Scene {
    // Members are initialised in declaration order, so dir exists before lib is built from its
    // path.
    TempDir dir;
    std::string lib = dir.File("lib");
    // Each committed file has a staged ".17.tmp" twin with different contents, so the tests can
    // tell whether a rename took place.
    Scene() {
        mkdir(lib.c_str(), 0755);
        mkdir(dir.File("home").c_str(), 0755);
        WriteBytes(dir.File("home/notes.txt"), "user's own file\n");
        WriteBytes(lib + "/names", "old names\n");
        WriteBytes(lib + "/info", "old info");
        WriteBytes(lib + "/names.17.tmp", "new names\n");
        WriteBytes(lib + "/info.17.tmp", "new info");
        // A file inside the library folder that the refused journals below try to move elsewhere.
        WriteBytes(lib + "/payload", "attacker's content\n");
    }
    std::string Journal() const { return lib + "/commit"; }
};

// Builds the full expected message: the journal's path followed by the reason in parentheses.
std::string Refusal(const std::string &lib, const std::string &why) {
    return "Commit journal " + lib + "/commit is not one this library writes (" + why + ")";
}

TEST(CommitJournal, OneThatThisLibraryDoesNotWriteIsRefusedAndNothingIsRenamed) {
    // A journal of the accepted form; it is used only in the size row, where 4096 newlines
    // appended to it push it over the limit, so that row is refused for its size and not for its
    // lines.
    const std::string valid = "names.17.tmp names\ninfo.17.tmp info\n";
    const struct {
        const char *what;
        std::string journal;
        std::string why;
    } rows[] = {
        {"out of the folder", "payload ../home/notes.txt\n",
         "line 1: \"payload ../home/notes.txt\""},
        {"a temporary file out of the folder", "../home/notes.txt names\n",
         "line 1: \"../home/notes.txt names\""},
        {"a target out of the folder", "names.17.tmp ../home/names\n",
         "line 1: \"names.17.tmp ../home/names\""},
        {"an absolute target", "names.17.tmp /tmp/names\n", "line 1: \"names.17.tmp /tmp/names\""},
        {"an absolute temporary file", "/tmp/names.17.tmp names\n",
         "line 1: \"/tmp/names.17.tmp names\""},
        {"a file the journal never replaces", "lock.17.tmp lock\n", "line 1: \"lock.17.tmp lock\""},
        {"a data file", "db1.17.tmp db1\n", "line 1: \"db1.17.tmp db1\""},
        {"the staged file of another file", "names.17.tmp names\ninfo.17.tmp texts\n",
         "line 2: \"info.17.tmp texts\""},
        {"no process number", "names..tmp names\n", "line 1: \"names..tmp names\""},
        {"letters for the number", "names.1x.tmp names\n", "line 1: \"names.1x.tmp names\""},
        {"no .tmp", "names.17 names\n", "line 1: \"names.17 names\""},
        {"a file twice", "names.17.tmp names\nnames.18.tmp names\n",
         "line 2: \"names.18.tmp names\" repeats names"},
        {"two spaces", "names.17.tmp  names\n", "line 1: \"names.17.tmp  names\""},
        {"a third word", "names.17.tmp names info\n", "line 1: \"names.17.tmp names info\""},
        {"one word", "names.17.tmp\n", "line 1: \"names.17.tmp\""},
        {"an empty line", "names.17.tmp names\n\ninfo.17.tmp info\n", "line 2: \"\""},
        {"a carriage return", "names.17.tmp names\r\n", "line 1: \"names.17.tmp names?\""},
        {"a zero byte", std::string("names.17.tmp names\0x\n", 21),
         "line 1: \"names.17.tmp names?x\""},
        {"no end to the last line", "names.17.tmp names\ninfo.17.tmp info",
         "line 2: \"info.17.tmp info\" has no line end"},
        {"a long line, shortened", std::string(100, 'x') + "\n",
         "line 1: \"" + std::string(60, 'x') + "...\""},
        {"over 4096 bytes", valid + std::string(4096, '\n'), "it is over 4096 bytes"},
    };
    // The reasons quote the offending line: a carriage return or zero byte is shown as "?", a line
    // longer than the quote is cut to 60 characters plus "...", a repeated target and an unended
    // last line get their own wording.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh Scene for every row, so one row's renames cannot affect another.
        Scene scene;
        WriteBytes(scene.Journal(), row.journal);
        // The snapshot covers the whole temporary folder, so a rename into the neighbouring "home"
        // folder would also show.
        const auto before = Snapshot(scene.dir.Path());
        try {
            RollForwardCommit(scene.lib);
            // Reaching this line means RollForwardCommit returned without refusing.
            ADD_FAILURE() << "obeyed";
        } catch (const Error &e) {
            EXPECT_EQ(Refusal(scene.lib, row.why), e.Message());
            // The refusal belongs to the LibOut domain.
            EXPECT_TRUE(e.In(ErrorDomain::LibOut));
        }
        // Nothing anywhere under the temporary folder was renamed, created or changed.
        EXPECT_EQ(before, Snapshot(scene.dir.Path()));
        // Readers pass it over: the files themselves are the library.
        EXPECT_EQ(scene.lib + "/names", CommittedPath(scene.lib, "names"));
        EXPECT_EQ(scene.lib + "/info", CommittedPath(scene.lib, "info"));
    }
}

TEST(CommitJournal, OneThatIsNoRegularFileIsRefused) {
    const struct {
        const char *what;
        void (*plant)(const std::string &journal, const std::string &elsewhere);
    } rows[] = {
        {"a link to a journal of the right form",
         [](const std::string &journal, const std::string &elsewhere) {
             // The link leads to a journal of the accepted form; it is still refused, so the
             // journal itself has to be a regular file.
             WriteBytes(elsewhere, "names.17.tmp names\n");
             ASSERT_EQ(0, symlink(elsewhere.c_str(), journal.c_str()));
         }},
        {"a dangling link",
         [](const std::string &journal, const std::string &elsewhere) {
             // The link's target is never created, so the link leads nowhere.
             ASSERT_EQ(0, symlink(elsewhere.c_str(), journal.c_str()));
         }},
        {"a folder", [](const std::string &journal,
                        const std::string &) { ASSERT_EQ(0, mkdir(journal.c_str(), 0755)); }},
        // Reading it would wait for a writer that never comes.
        {"a FIFO", [](const std::string &journal,
                      const std::string &) { ASSERT_EQ(0, mkfifo(journal.c_str(), 0644)); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Scene scene;
        // The second path is inside "home", outside the library folder.
        row.plant(scene.Journal(), scene.dir.File("home/journal"));
        const auto before = Snapshot(scene.dir.Path());
        try {
            RollForwardCommit(scene.lib);
            ADD_FAILURE() << "obeyed";
        } catch (const Error &e) {
            // All four kinds get the same reason.
            EXPECT_EQ(Refusal(scene.lib, "it is not a regular file"), e.Message());
        }
        EXPECT_EQ(before, Snapshot(scene.dir.Path()));
        EXPECT_EQ(scene.lib + "/names", CommittedPath(scene.lib, "names"));
    }
}

TEST(CommitJournal, OneOfThisLibrarysIsCompletedAndRemoved) {
    const struct {
        const char *what;
        std::string journal;
        std::string names, info;
    } rows[] = {
        {"nothing renamed yet", "names.17.tmp names\ninfo.17.tmp info\n", "new names\n",
         "new info"},
        // A writer stopped after renaming the names file left no temporary file for it.
        {"names renamed already", "names.16.tmp names\ninfo.17.tmp info\n", "old names\n",
         "new info"},
        {"all four files, info.gz as well",
         "names.17.tmp names\ntexts.3.tmp texts\ninfo.17.tmp info\ninfo.gz.9.tmp info.gz\n",
         "new names\n", "new info"},
    };
    // In the second row names.16.tmp does not exist, so names keeps its old contents and the
    // missing staged file is not an error.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Scene scene;
        WriteBytes(scene.Journal(), row.journal);
        // While an accepted journal is present, CommittedPath names the staged file, where a
        // refused one leaves it naming the plain file.
        EXPECT_EQ(scene.lib + "/info.17.tmp", CommittedPath(scene.lib, "info"));
        // RollForwardCommit returns true when it completed a journal; with the journal gone, the
        // second call below returns false.
        EXPECT_TRUE(RollForwardCommit(scene.lib));
        EXPECT_EQ(row.names, ReadBytes(scene.lib + "/names"));
        EXPECT_EQ(row.info, ReadBytes(scene.lib + "/info"));
        // The journal is removed once its renames are done.
        EXPECT_FALSE(FileExists(scene.Journal()));
        EXPECT_FALSE(RollForwardCommit(scene.lib));
    }
}

// The first write into a library received with a hostile journal: refused, with the journal's
// name, before any byte of the library or of the user's files changes.
TEST(CommitJournal, AWriterIsRefusedBeforeItChangesAnything) {
    TempDir dir;
    const std::string lib = dir.File("lib");
    mkdir(lib.c_str(), 0755);
    mkdir(dir.File("home").c_str(), 0755);
    {
        // Captures standard output while the library is built, so its printing stays out of the
        // test log.
        testing::internal::CaptureStdout();
        // Built and saved in its own scope, so this library is destroyed before the journal is
        // planted.
        LibraryDatabase made(lib, 0);
        test_library::Build(made);
        made.SaveCells();
        made.WriteInfo();
        testing::internal::GetCapturedStdout();
    }
    WriteBytes(dir.File("home/notes.txt"), "user's own file\n");
    WriteBytes(dir.File("home/report.txt"), "user's report\n");
    WriteBytes(lib + "/payload", "attacker's content\n");
    // Both lines are refused forms: one moves a file out of the folder, the other takes a staged
    // file from outside it.
    WriteBytes(lib + "/commit", "payload ../home/notes.txt\n../home/report.txt stolen\n");
    const auto before = Snapshot(dir.Path());

    testing::internal::CaptureStdout();
    LibraryDatabase opened(lib, 0);
    opened.ReadInfo();
    // Marks the info as changed so WriteInfo has something to write and so goes through the commit
    // path.
    opened.flags |= LibraryDatabase::InfoDirty;
    try {
        opened.WriteInfo();
        ADD_FAILURE() << "written";
    } catch (const Error &e) {
        EXPECT_EQ(Refusal(lib, "line 1: \"payload ../home/notes.txt\""), e.Message());
    }
    testing::internal::GetCapturedStdout();
    // No byte changed, so the journal is judged before WriteInfo writes anything.
    EXPECT_EQ(before, Snapshot(dir.Path()));
}

}  // namespace

#include "layoutdb/commit_journal.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/error.h"
#include "core/io_watch.h"
#include "layoutdb/atomic_file.h"

namespace {

const char kJournal[] = "commit";

std::vector<StagedFile> ReadJournal(const std::string &directory) {
    std::vector<StagedFile> files;
    std::ifstream in(directory + "/" + kJournal);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        StagedFile f;
        if (words >> f.temp >> f.file) files.push_back(f);
    }
    return files;
}

}  // namespace

void WriteCommitJournal(const std::string &directory, const std::vector<StagedFile> &files) {
    AtomicFile journal(directory + "/" + kJournal, kJournal, ErrorDomain::LibOut,
                       LinkAtPath::kReplace);
    journal.Open();
    for (const StagedFile &f : files) journal.Write(f.temp + " " + f.file + "\n");
    journal.Commit();
}

void RemoveCommitJournal(const std::string &directory) {
    const std::string path = directory + "/" + kJournal;
    // A journal that stays only makes the next writer repeat renames already done.
    if (WatchIoStep(IoStep::Rename, path.c_str()) != 0) return;
    ::unlink(path.c_str());
    SyncDirectory(directory);
}

std::string CommittedPath(const std::string &directory, const std::string &file) {
    const std::string path = directory + "/" + file;
    if (::access((directory + "/" + kJournal).c_str(), F_OK) != 0) return path;
    for (const StagedFile &f : ReadJournal(directory)) {
        if (f.file != file) continue;
        const std::string temp = directory + "/" + f.temp;
        if (::access(temp.c_str(), F_OK) == 0) return temp;
    }
    return path;
}

bool RollForwardCommit(const std::string &directory) {
    if (::access((directory + "/" + kJournal).c_str(), F_OK) != 0) return false;
    for (const StagedFile &f : ReadJournal(directory)) {
        const std::string temp = directory + "/" + f.temp;
        if (::access(temp.c_str(), F_OK) == 0)
            std::rename(temp.c_str(), (directory + "/" + f.file).c_str());
    }
    SyncDirectory(directory);
    ::unlink((directory + "/" + kJournal).c_str());
    SyncDirectory(directory);
    return true;
}

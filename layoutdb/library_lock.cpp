#include "layoutdb/library_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "core/message.h"
#include "layoutdb/commit_journal.h"
#include "layoutdb/library_database.h"

namespace {

// The files whose replacement by another process makes what this one read out of date.
const char *const kStoredFiles[] = {"info", "info.gz", "names", "texts"};
// The files replaced through temporary files "<name>.<pid>.tmp".
const char *const kReplacedFiles[] = {"info",    "info.gz", "names", "texts",
                                      "parents", "opt",     "commit"};

bool IsStaleTempName(const char *entry) {
    for (const char *file : kReplacedFiles) {
        const size_t n = std::strlen(file);
        if (std::strncmp(entry, file, n) != 0 || entry[n] != '.') continue;
        const char *p = entry + n + 1;
        if (!(*p >= '0' && *p <= '9')) continue;
        while (*p >= '0' && *p <= '9') ++p;
        if (std::strcmp(p, ".tmp") == 0) return true;
    }
    return false;
}

// "db<n>" or "db<n>.gz".
bool IsDataFileName(const char *entry) {
    if (std::strncmp(entry, "db", 2) != 0) return false;
    const char *p = entry + 2;
    if (!(*p >= '1' && *p <= '9')) return false;
    while (*p >= '0' && *p <= '9') ++p;
    return *p == '\0' || std::strcmp(p, ".gz") == 0;
}

void RemoveStaleTempFiles(const std::string &directory) {
    DIR *dir = ::opendir(directory.c_str());
    if (!dir) return;
    while (const dirent *entry = ::readdir(dir))
        if (IsStaleTempName(entry->d_name)) ::unlink((directory + "/" + entry->d_name).c_str());
    ::closedir(dir);
}

}  // namespace

bool LibraryLock::FileState::operator==(const FileState &o) const {
    if (name != o.name || exists != o.exists) return false;
    // Not the change time: the rename that puts a committed file in place sets it.
    return !exists ||
           (device == o.device && inode == o.inode && size == o.size && modified == o.modified);
}

bool LibraryLock::Unchanged(const std::vector<FileState> &now) const {
    for (const FileState &was : noted_) {
        auto it = std::find_if(now.begin(), now.end(),
                               [&](const FileState &s) { return s.name == was.name; });
        if (!was.dataFile) {
            if (it == now.end() || !(*it == was)) return false;
            continue;
        }
        // A data file only ever grows: what another writer added at its end, or in a data
        // file of its own, is not this library's until that writer commits, which the
        // directory files show. One replaced or cut short is a change to what was read.
        if (it == now.end() || it->device != was.device || it->inode != was.inode ||
            it->size < was.size)
            return false;
    }
    return true;
}

LibraryLock::LibraryLock(const std::string &directory) : directory_(directory) {
    noted_ = StoredState();
}

LibraryLock::~LibraryLock() {
    Release();
}

std::vector<LibraryLock::FileState> LibraryLock::StoredState() const {
    std::vector<FileState> state;
    auto add = [&](const std::string &file, bool skipEmpty) {
        FileState s;
        s.name = file;
        s.dataFile = skipEmpty;
        struct stat st;
        if (::stat(CommittedPath(directory_, file).c_str(), &st) == 0) {
            if (skipEmpty && st.st_size == 0) return;
            s.exists = true;
            s.device = static_cast<uint64_t>(st.st_dev);
            s.inode = static_cast<uint64_t>(st.st_ino);
            s.size = static_cast<int64_t>(st.st_size);
            s.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        } else if (skipEmpty) {
            return;
        }
        state.push_back(s);
    };
    for (const char *file : kStoredFiles) add(file, false);
    // The data files that hold bytes: a writer adds to them, or makes new ones, before it
    // commits.
    std::vector<std::string> dataFiles;
    if (DIR *dir = ::opendir(directory_.c_str())) {
        while (const dirent *entry = ::readdir(dir))
            if (IsDataFileName(entry->d_name)) dataFiles.push_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(dataFiles.begin(), dataFiles.end());
    for (const std::string &file : dataFiles) add(file, true);
    return state;
}

void LibraryLock::NoteRead() {
    if (!Writing()) noted_ = StoredState();
}

void LibraryLock::BeginWrite() {
    if (depth_ > 0) {
        ++depth_;
        return;
    }
    const std::string path = directory_ + "/lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A lock file left by another user may be readable only; flock needs no write access.
    if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Writing without the lock could interleave with another writer unseen. Without the
    // folder there is nothing to interleave with: the write fails on its files with their
    // own message.
    const int openError = errno;
    struct stat folder;
    if (fd_ < 0 && ::stat(directory_.c_str(), &folder) == 0) {
        const std::string message =
            "Cannot open lock file " + path + ": " + std::strerror(openError) + "; nothing written";
        throw Error(message.c_str(), ErrorDomain::LibOut);
    }
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        PrintMessage("Waiting for library %s, which another process is writing\n",
                     directory_.c_str());
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const std::string message = "Cannot lock file " + path + ": " + std::strerror(errno);
            Release();
            throw Error(message.c_str(), ErrorDomain::LibOut);
        }
    }
    if (!Unchanged(StoredState())) {
        Release();
        const std::string message =
            "Library " + directory_ +
            " was changed by another writer after it was read; nothing written";
        throw Error(message.c_str(), ErrorDomain::LibOut);
    }
    // Under the lock no other writer is at work: a journal left is a killed writer's commit,
    // completed now, and every temporary file is a killed writer's.
    try {
        if (RollForwardCommit(directory_)) noted_ = StoredState();
    } catch (const Error &) {
        Release();
        throw;
    }
    RemoveStaleTempFiles(directory_);
    depth_ = 1;
}

void LibraryLock::Forget(const std::string &file) {
    for (auto it = noted_.begin(); it != noted_.end(); ++it) {
        if (it->name == file) {
            noted_.erase(it);
            return;
        }
    }
}

void LibraryLock::EndWrite() {
    if (depth_ == 0 || --depth_ > 0) return;
    noted_ = StoredState();
    Release();
}

void LibraryLock::Release() {
    if (fd_ < 0) return;
    // Closing the last descriptor of the open file lets the lock go.
    ::close(fd_);
    fd_ = -1;
}

LibraryWriteScope::LibraryWriteScope(LibraryDatabase &library) : lock_(*library.writeLock) {
    lock_.BeginWrite();
}

LibraryWriteScope::~LibraryWriteScope() {
    lock_.EndWrite();
}

#include "layoutdb/commit_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/io_watch.h"
#include "layoutdb/atomic_file.h"

namespace {

const char kJournal[] = "commit";
// Four short lines at most; the bound keeps a hostile journal from being read whole.
constexpr size_t kJournalLimit = 4096;
const char *const kJournalFiles[] = {"names", "texts", "info", "info.gz"};

struct Journal {
    bool present = false;
    std::vector<StagedFile> files;
    // Why the journal is not one this library writes; empty when it is.
    std::string refusal;
};

bool IsJournalFile(const std::string &name) {
    for (const char *file : kJournalFiles)
        if (name == file) return true;
    return false;
}

// "<file>.<digits>.tmp", as AtomicFile::TempPathFor names the file's temporary file.
bool IsTempOf(const std::string &temp, const std::string &file) {
    const size_t digits = file.size() + 1;
    if (temp.size() < digits + 5 || temp.compare(0, file.size(), file) != 0 ||
        temp[file.size()] != '.' || temp.compare(temp.size() - 4, 4, ".tmp") != 0)
        return false;
    for (size_t i = digits; i < temp.size() - 4; ++i)
        if (temp[i] < '0' || temp[i] > '9') return false;
    return true;
}

// A line as a message shows it: printable, and short.
std::string Shown(const std::string &line) {
    std::string shown;
    for (char c : line) {
        if (shown.size() == 60) return "\"" + shown + "...\"";
        shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return "\"" + shown + "\"";
}

// The staged file a line names, or why the line is not one of this library's.
std::string ParseLine(const std::string &line, const std::vector<StagedFile> &before,
                      StagedFile &staged) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) return Shown(line);
    staged.temp = line.substr(0, space);
    staged.file = line.substr(space + 1);
    if (!IsJournalFile(staged.file) || !IsTempOf(staged.temp, staged.file)) return Shown(line);
    for (const StagedFile &f : before)
        if (f.file == staged.file) return Shown(line) + " repeats " + staged.file;
    return std::string();
}

// The journal's bytes, or why they are not read.
std::string ReadBytes(const std::string &path, std::string &bytes) {
    // Not through a link, and no waiting on a FIFO that took the journal's place meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? "it is not a regular file" : std::strerror(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return "it is not a regular file";
    }
    char buffer[kJournalLimit + 1];
    size_t held = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + held, sizeof buffer - held);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            return why;
        }
        if (n == 0 || (held += static_cast<size_t>(n)) == sizeof buffer) break;
    }
    ::close(fd);
    if (held > kJournalLimit) return "it is over 4096 bytes";
    bytes.assign(buffer, held);
    return std::string();
}

Journal ReadJournal(const std::string &directory) {
    Journal journal;
    const std::string path = directory + "/" + kJournal;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return journal;
    journal.present = true;
    if (!S_ISREG(st.st_mode)) {
        journal.refusal = "it is not a regular file";
        return journal;
    }
    if (st.st_size > static_cast<off_t>(kJournalLimit)) {
        journal.refusal = "it is over 4096 bytes";
        return journal;
    }
    std::string bytes;
    journal.refusal = ReadBytes(path, bytes);
    if (!journal.refusal.empty()) return journal;
    size_t start = 0;
    for (int number = 1; start < bytes.size(); ++number) {
        const size_t end = bytes.find('\n', start);
        const std::string line = bytes.substr(start, end - start);
        StagedFile staged;
        std::string why = ParseLine(line, journal.files, staged);
        // The journal is put in place whole: a last line without its end was not written here.
        if (why.empty() && end == std::string::npos) why = Shown(line) + " has no line end";
        if (!why.empty()) {
            journal.refusal = "line " + std::to_string(number) + ": " + why;
            journal.files.clear();
            return journal;
        }
        journal.files.push_back(staged);
        start = end + 1;
    }
    return journal;
}

bool Exists(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

[[noreturn]] void CannotWrite(const std::string &file) {
    throw Error(("Cannot write file " + file).c_str(), ErrorDomain::LibOut);
}

}  // namespace

void WriteCommitJournal(const std::string &directory, const std::vector<StagedFile> &files,
                        bool &inPlace) {
    inPlace = false;
    AtomicFile journal(directory + "/" + kJournal, kJournal, ErrorDomain::LibOut,
                       LinkAtPath::kReplace);
    try {
        journal.Open();
        for (const StagedFile &f : files) journal.Write(f.temp + " " + f.file + "\n");
        journal.Commit();
    } catch (const Error &) {
        inPlace = journal.Renamed();
        throw;
    }
    inPlace = true;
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
    if (!Exists(directory + "/" + kJournal)) return path;
    const Journal journal = ReadJournal(directory);
    if (!journal.refusal.empty()) return path;
    for (const StagedFile &f : journal.files) {
        if (f.file != file) continue;
        const std::string temp = directory + "/" + f.temp;
        if (Exists(temp)) return temp;
    }
    return path;
}

bool RollForwardCommit(const std::string &directory) {
    const Journal journal = ReadJournal(directory);
    if (!journal.present) return false;
    const std::string path = directory + "/" + kJournal;
    if (!journal.refusal.empty()) {
        const std::string message =
            "Commit journal " + path + " is not one this library writes (" + journal.refusal + ")";
        throw Error(message.c_str(), ErrorDomain::LibOut);
    }
    // A rename that fails leaves the journal: the next writer tries again from where this one
    // stopped, and readers still find every file it names.
    for (const StagedFile &f : journal.files) {
        const std::string temp = directory + "/" + f.temp;
        if (!Exists(temp)) continue;
        const std::string target = directory + "/" + f.file;
        if (WatchIoStep(IoStep::Rename, target.c_str()) != 0 ||
            std::rename(temp.c_str(), target.c_str()) != 0)
            CannotWrite(f.file);
    }
    if (!SyncDirectory(directory)) CannotWrite(kJournal);
    RemoveCommitJournal(directory);
    return true;
}

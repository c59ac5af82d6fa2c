// Writers of one library, serialised across processes, and never writing over a library that
// another process changed after this one read it.
//
// A write (a load, a temp DB copy, an update) holds an advisory lock (flock) on the file "lock"
// in the library folder from its first byte to its commit; readers take nothing, so any number
// of processes read one library at once, also while one writes. The directory files (info,
// names, texts) are only ever replaced whole by rename, so a change by another process shows
// as another file: their state when the library was first looked at (construction, then again
// when its info file is read) is kept and compared when a write starts. The cell data files
// only grow or come new, and another writer's additions count only once it commits them (its
// directory files show that); a data file that was read and is now replaced or shorter is a
// change too. A writer never cuts a data file short that it did not create
// (LibraryDatabase::StartDataFile).
//
// Glossary: stored state - identity (device, inode), size and times of the info, names and
// texts files, or their absence, and of every cell data file that holds bytes; stale temporary
// file - "<file>.<pid>.tmp" of a directory file, left by a writer that was killed before its
// rename.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LibraryDatabase;

class LibraryLock {
  public:
    // `directory` is the library's own member, read at each use (tests move libraries).
    explicit LibraryLock(const std::string &directory);
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;
    ~LibraryLock();

    // The stored state that what is read from now on comes from. Ignored while writing.
    void NoteRead();
    // The outermost start of a write waits for the lock, then throws Error (domain "LIBOUT")
    // when the stored state is not the one noted, completes the commit journal a stopped writer
    // left (RollForwardCommit, which throws for a journal this library does not write) and
    // removes stale temporary files. Nested starts only count.
    void BeginWrite();
    // A file of the library that this writer made and removed again leaves the stored state.
    void Forget(const std::string &file);
    // The outermost end notes the stored state the write left and lets the lock go.
    void EndWrite();
    bool Writing() const { return depth_ > 0; }

  private:
    struct FileState {
        std::string name;
        bool exists = false;
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modified = 0;
        // A cell data file, which other writers may extend.
        bool dataFile = false;
        bool operator==(const FileState &o) const;
    };
    // Whether the stored state `now` still holds what was noted.
    bool Unchanged(const std::vector<FileState> &now) const;
    std::vector<FileState> StoredState() const;
    void Release();

    const std::string &directory_;
    std::vector<FileState> noted_;
    int fd_ = -1;
    int depth_ = 0;
};

// One write of the library for the lifetime of the object (LibraryLock::BeginWrite/EndWrite).
class LibraryWriteScope {
  public:
    explicit LibraryWriteScope(LibraryDatabase &library);
    LibraryWriteScope(const LibraryWriteScope &) = delete;
    LibraryWriteScope &operator=(const LibraryWriteScope &) = delete;
    ~LibraryWriteScope();

  private:
    LibraryLock &lock_;
};

// Replacing a file so that a crash or a failed write leaves either the old or the whole new
// file, never a part: the content goes to a temporary file beside it ("<path>.<pid>.tmp"), is
// flushed to disk and renamed over it. Used for the library's directory files and for every
// output file (GDSII, polygon files, reports).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Size of a file in bytes, or -1 when it cannot be found.
int64_t FileSize(const std::string &path);

// Flushes a file that was written and closed to the disk; false (errno set) on failure.
bool SyncFile(const std::string &path);

class AtomicFile {
public:
    // `path` is the file to replace; `label` names it in error messages ("names", "info").
    // Nothing is created until Open or TempPath is used.
    AtomicFile(const std::string &path, const std::string &label, const char *domain);
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;
    // Removes the temporary file unless it was committed.
    ~AtomicFile();

    // The temporary file that replaces `path`, for writers that must open it before an
    // AtomicFile can be made (base classes).
    static std::string TempPathFor(const std::string &path);
    // The temporary file, for writers that open it themselves.
    const std::string &TempPath() const { return temp_; }
    // The stream that Open opened, for formatted writing; Finish checks its error state.
    FILE *Stream() const { return stream_; }

    // Opens the temporary file as a text stream; throws "Cannot open file <label>".
    void Open();
    // Writes bytes; throws "Cannot write file <label>" when they do not all go out.
    void Write(const std::string &text);
    void Write(const char *text);
    // Closes the stream (when Open was used) and flushes the temporary file to disk.
    void Finish();
    // Renames the finished temporary file over the target.
    void Replace();
    // Finish and Replace; each throws "Cannot write file <label>" on any failure.
    void Commit() {
        Finish();
        Replace();
    }

private:
    [[noreturn]] void Fail(const char *what) const;

    std::string path_;
    std::string temp_;
    std::string label_;
    const char *domain_;
    FILE *stream_ = nullptr;
    bool committed_ = false;
};

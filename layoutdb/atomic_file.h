// Replacing a file so that a crash or a failed write leaves either the old or the whole new
// file, never a part: the content goes to a temporary file beside it ("<path>.<pid>.tmp"), is
// flushed to disk and renamed over it. Whatever sits at the temporary file's name (a link
// planted by anyone who can write the folder, a file of a killed run) is removed and the file
// created anew, exclusively and never through a link. A symbolic link at the path of an output
// is followed: the file it leads to is replaced (keeping its permissions) and the link stays;
// the library's own files replace a link at their name instead. What is no file is never
// replaced: a character device or FIFO (/dev/null, a pipe) takes the output directly, a FIFO
// once a process reads it (core/output_file.h); a directory, block device or socket is refused
// with "Cannot write file <label>: it is a ...". Used for the library's directory files and for
// every output file (GDSII, OASIS, polygon files, mask text, reports). A run that ends through
// exit() with a replacement under way removes its temporary file. Output that adds to an
// existing file (AppendedFile) cannot be renamed into place: a failed write cuts the file back
// to what it held instead.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/error.h"

// Size of a file in bytes, or -1 when it cannot be found.
int64_t FileSize(const std::string &path);

// Flushes a file that was written and closed to the disk; false (errno set) on failure.
bool SyncFile(const std::string &path);
// Flushes a directory's entries (renames, removals) to the disk; false on failure.
bool SyncDirectory(const std::string &directory);

class BinaryFile;

// What a symbolic link at the path to replace stands for.
enum class LinkAtPath {
    // The file it leads to, replaced in its place; a device or FIFO takes the output (outputs).
    kFollow,
    // Nothing: the link itself is replaced, as is a device or FIFO (a library's own files,
    // which only ever are regular files in the library's folder).
    kReplace,
};

class AtomicFile {
  public:
    // `path` is the file to replace; `label` names it in error messages ("names", "info").
    // Nothing is created until Open or AssignTemp. Throws Error when the path can take no
    // output.
    AtomicFile(const std::string &path, const std::string &label, ErrorDomain domain,
               LinkAtPath links = LinkAtPath::kFollow);
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;
    // Removes the temporary file unless it was committed.
    ~AtomicFile();

    // The temporary file that would replace a regular file at `path`.
    static std::string TempPathFor(const std::string &path);
    // The file the output goes to: the temporary file, or the device or FIFO itself.
    const std::string &TempPath() const { return temp_; }
    // Points a binary writer at TempPath, to be opened by it: a temporary file is created
    // afresh as Open creates it.
    void AssignTemp(BinaryFile &file, bool gzip) const;
    // The stream that Open opened, for formatted writing; Finish checks its error state.
    FILE *Stream() const { return stream_; }

    // Opens the temporary file as a text stream; throws "Cannot open file <label>".
    void Open();
    // Writes bytes; throws "Cannot write file <label>" when they do not all go out.
    void Write(const std::string &text);
    void Write(const char *text);
    // Closes the stream (when Open was used) and flushes the temporary file to disk.
    void Finish();
    // Renames the finished temporary file over the target and flushes the folder; a failed
    // flush throws although the new file is in place, since it may not survive a crash.
    void Replace();
    // The target's path.
    const std::string &Path() const { return path_; }
    // The temporary file was renamed over the target (even if flushing the folder failed).
    bool Renamed() const { return committed_; }
    // The temporary file is left where it is whatever happens: a commit journal names it.
    void Keep();
    // Finish and Replace; each throws "Cannot write file <label>" on any failure.
    void Commit() {
        Finish();
        Replace();
    }

  private:
    // Throws "<what> <label>" with the errno that caused it.
    [[noreturn]] void Fail(const char *what, int err) const;

    std::string path_;
    std::string temp_;
    std::string label_;
    ErrorDomain domain_;
    FILE *stream_ = nullptr;
    bool committed_ = false;
    bool kept_ = false;
    // A device or FIFO, written in place.
    bool direct_ = false;
};

// Adding to the end of a file, which keeps what it held should the addition fail: Finish
// flushes it to disk, and a write or flush that failed cuts the file back to its old length
// (a file that was not there is removed again). Only a crash in the middle can leave part of
// an addition behind.
class AppendedFile {
  public:
    // `label` names the file in error messages. Nothing is opened until Open.
    AppendedFile(const std::string &path, const std::string &label, ErrorDomain domain);
    AppendedFile(const AppendedFile &) = delete;
    AppendedFile &operator=(const AppendedFile &) = delete;
    // Unless finished: cuts the file back and closes it.
    ~AppendedFile();

    // Opens the file for appending, creating it when missing; throws "Cannot open file
    // <label>", or "Cannot write file <label>: <why>" for a path that takes no output.
    void Open();
    // The open stream, for formatted writing; Finish checks its error state.
    FILE *Stream() const { return stream_; }
    // Flushes and closes; on any failure cuts back and throws "Cannot write file <label>".
    void Finish();

  private:
    void CutBack();

    std::string path_;
    std::string label_;
    ErrorDomain domain_;
    FILE *stream_ = nullptr;
    int64_t before_ = 0;
    bool existed_ = false;
    // A device or FIFO: nothing to cut back or flush to disk.
    bool direct_ = false;
};

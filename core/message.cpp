/*
 * Routes all printed text through PrintMessage, which formats once into a Formatted buffer, scans
 * it for failure lines, then writes it to the log stream (when set) and to standard output. The
 * failure scan keeps its line-start state across calls, so only text printed through PrintMessage
 * is counted; PrintTo writes without touching that state. The remaining functions read the process
 * size, bump decimal suffixes, create directories and report pool sizes, printing through
 * PrintMessage.
 */
#include "core/message.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/record_pool.h"

namespace {
FILE *g_log = nullptr;
// A message may end in the middle of a line; the next one then continues it.
bool g_atLineStart = true;
bool g_failurePrinted = false;

// Formats into a fixed buffer, falling back to the heap for long texts so nothing is cut.
class Formatted {
  public:
    // The first vsnprintf works on a copy because formatting uses up a va_list, and the original
    // is still needed for a second pass. A 1500-character result gives n = 1500, too long for the
    // 1024-byte buffer, so big_ is sized 1501 and the text is formatted again into it. A
    // formatting error leaves empty text.
    Formatted(const char *format, va_list args) {
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(small_, sizeof small_, format, copy);
        va_end(copy);
        if (n < 0) {
            small_[0] = '\0';
            len_ = 0;
            text_ = small_;
            return;
        }
        len_ = static_cast<size_t>(n);
        if (len_ < sizeof small_) {
            text_ = small_;
        } else {
            big_.resize(len_ + 1);
            std::vsnprintf(big_.data(), big_.size(), format, args);
            text_ = big_.data();
        }
    }
    const char *text() const { return text_; }
    size_t size() const { return len_; }

  private:
    char small_[1024];
    std::vector<char> big_;
    const char *text_ = small_;
    size_t len_ = 0;
};

bool IsFailureLine(const char *line, size_t length) {
    auto startsWith = [&](const char *prefix) {
        const size_t n = std::strlen(prefix);
        return length >= n && std::memcmp(line, prefix, n) == 0;
    };
    return startsWith("ERROR") || startsWith("Error:");
}

void NoteFailureLines(const Formatted &m) {
    const char *text = m.text();
    const size_t size = m.size();
    for (size_t i = 0; i < size; ++i) {
        // A line counts only when it follows a newline or starts the first text ever printed.
        if (g_atLineStart && IsFailureLine(text + i, size - i)) g_failurePrinted = true;
        g_atLineStart = text[i] == '\n';
    }
}

void WriteAll(FILE *f, const Formatted &m) {
    std::fwrite(m.text(), 1, m.size(), f);
    std::fflush(f);
}
}  // namespace

void SetLogStream(FILE *stream) {
    g_log = stream;
}
FILE *GetLogStream() {
    return g_log;
}

void PrintMessage(const char *format, ...) {
    va_list args;
    va_start(args, format);
    Formatted m(format, args);
    va_end(args);
    NoteFailureLines(m);
    if (g_log) WriteAll(g_log, m);
    WriteAll(stdout, m);
}

bool FailureLinePrinted() {
    return g_failurePrinted;
}

void PrintTo(FILE *stream, bool echo, const char *format, ...) {
    if (!stream) return;
    va_list args;
    va_start(args, format);
    Formatted m(format, args);
    va_end(args);
    WriteAll(stream, m);
    if (echo) WriteAll(stdout, m);
}

long ProcessVirtualKBytes() {
    // Reads whitespace-separated words until "VmSize:" and takes the number after it; a missing
    // file or word gives -1.
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word) {
        if (word == "VmSize:") {
            long kb = -1;
            if (in >> kb) return kb;
            return -1;
        }
    }
    return -1;
}

void ReportTotalMemory() {
    long kb = ProcessVirtualKBytes();
    if (kb >= 0) PrintMessage("Total Memory = %d MBytes\n", static_cast<int>(kb / 1024));
}

void IncrementNumber(std::string &text, int start) {
    size_t s = static_cast<size_t>(start);
    if (start < 0 || s > text.size()) return;
    // Walks back from the end: each '9' becomes '0' and carries, while any other character is
    // bumped and stops the walk. When start equals the text's length, "cell_" from 5 skips the
    // loop and becomes "cell_1".
    for (size_t i = text.size(); i > s; --i) {
        char &c = text[i - 1];
        if (c != '9') {
            ++c;
            return;
        }
        c = '0';
    }
    text.insert(s, 1, '1');
}

void MakeDirectory(const char *path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

void OutOfMemory() {
    // The text fits the fixed buffer of Formatted, so printing it takes no heap allocation.
    static const char kText[] = "Error: Out of memory\n";
    PrintMessage("%s", kText);
    std::fputs(kText, stderr);
    std::fflush(stderr);
    std::exit(1);
}

int ReportPool(const RecordPool &pool, const char *name, bool quiet) {
    int kb = static_cast<int>(pool.BytesAllocated() / 1024);
    if (!quiet && kb >= 1) PrintMessage("%d kbytes allocated for %s\n", kb, name);
    return kb;
}

// Helpers of the hierarchy pass tests: libraries built in memory (through the layoutdb test
// helpers), the messages a pass prints, the references of a cell as plain values, and the
// fixed clock that makes headlines repeatable.
#pragma once

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "../layoutdb/hierarchy_test_support.h"
#include "core/clock.h"
#include "core/message.h"

// Everything printed while it lives; the engine clock reads a fixed time meanwhile.
class PrintedText {
  public:
    PrintedText() : file_(std::tmpfile()) {
        SetLogStream(file_);
        SetEngineClock(&FixedClock);
    }
    ~PrintedText() {
        Stop();
        std::fclose(file_);
    }
    // The text printed so far.
    std::string Text() {
        std::fflush(file_);
        std::string text;
        std::rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
        return text;
    }
    // The text without the memory lines of the pools, whose figures depend on the process.
    std::string Lines() {
        std::string text = Text(), kept;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(start, end - start);
            if (line.find("kbytes allocated for") == std::string::npos) kept += line;
            start = end;
        }
        return kept;
    }
    // The ctime text of the fixed clock.
    static std::string Stamp() {
        time_t t = FixedClock();
        return ctime(&t);
    }

  private:
    static time_t FixedClock() { return 1000000000; }
    void Stop() {
        SetLogStream(nullptr);
        SetEngineClock(nullptr);
    }
    FILE *file_;
};

// A reference as comparable values: cell, x, y, code, magnification, array or not.
using RefValue = std::tuple<uint32_t, int32_t, int32_t, int, float, bool>;

inline std::vector<RefValue> RefValues(Cell *cell) {
    std::vector<RefValue> out;
    for (const SRef *r : References(cell))
        if (r) out.emplace_back(r->CellIndex(), r->x, r->y, r->code, r->mag, r->IsArray());
    std::sort(out.begin(), out.end());
    return out;
}

inline RefValue Single(const Cell *child, const LibraryDatabase &lib, int32_t x, int32_t y,
                       int code = 0, float mag = 1.0f) {
    return RefValue(static_cast<uint32_t>(IndexOf(lib, child)), x, y, code, mag, false);
}

// Whether any present cell places a free slot.
inline bool PlacesFreeSlot(LibraryDatabase &lib) {
    for (Cell *cell : lib.cells) {
        if (!cell) continue;
        for (const SRef *r : References(cell))
            if (r && (r->CellIndex() >= lib.cells.size() || !lib.cells[r->CellIndex()]))
                return true;
    }
    return false;
}

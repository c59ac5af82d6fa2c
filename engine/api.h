// The engine object that scripts drive: its embedded settings, the script attributes, the
// library slots, the area, the layer sets and the run counters that command bodies work on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <type_traits>

#include "core/geom_types.h"
#include "engine/tech.h"

class LibraryDatabase;

// The run counters in the order the run summary prints them.
enum RunCounter {
    kSavedInDB,
    kSavedInText,
    kLengthViolations,
    kAcuteViolations,
    kSpaceViolations,
    kWidthViolations,
    kEncViolations,
    kSSpaceViolations,
    kSWidthViolations,
    kSEncViolations,
    kOffgridViolations,
    kNon45Violations,
    kRunCounters
};

class API {
public:
    static constexpr int kLibrarySlots = 10;

    API();
    API(const API &) = delete;
    API &operator=(const API &) = delete;
    // Frees what the object holds in memory; libraries, the log file and the temp DB file are
    // left open, as a script closes them with their own commands.
    ~API() = default;

    // The leaf cells of the current library, for scripts that visit them one by one: the
    // first one, and the next one after the working cell; null when there is none. Cells
    // named "empty" are skipped. Without a library (or, for the next one, a working cell) the
    // process ends with status 1.
    const char *GetFirstLeaf() const;
    const char *GetNextLeaf() const;
    // Counts cells named "empty" too.
    int32_t TotalLeaf() const;

    // Must stay the first member: a script names these settings by the engine's own address.
    Tech tech;
    char _dpFile[1024] = {};
    char hostName[128] = {};
    char ipaddr[16] = {};
    int32_t _not = 0;
    int32_t _edge = 0;
    int32_t hierarchical = 0;
    int32_t areaIter = 0;
    int32_t areaReportIter = 1;
    int32_t dpId = 0;

    FILE *logStream = nullptr;
    LibraryDatabase *library = nullptr;
    int32_t workingCell = -1;
    int32_t currentSlot = 0;
    LibraryDatabase *libraries[kLibrarySlots] = {};
    int32_t workingCells[kLibrarySlots];
    Box areaBox;
    // Held by pointer because the standard ordered containers would make the class lose its
    // standard layout, and with it the guarantee that `tech` sits at its start.
    std::unique_ptr<std::set<int32_t>> opLayers;
    std::unique_ptr<std::set<int32_t>> opLayers2;
    int32_t runCounters[kRunCounters] = {};
    time_t startTime = 0;
    std::unique_ptr<std::map<int32_t, int32_t>> layerMap;

private:
    void RequireLibrary() const;
    const char *LeafFrom(size_t index) const;
};

static_assert(std::is_standard_layout<API>::value, "API must keep a standard layout");
static_assert(offsetof(API, tech) == 0, "the settings must sit at the start of the engine");

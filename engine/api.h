// The engine object that scripts drive: its embedded settings, the script attributes, the
// library slots, the area, the layer sets and the run counters that command bodies work on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <type_traits>

#include "core/geom_types.h"
#include "engine/tech.h"
#include "geometry/point_system.h"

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
    // left open, as a script closes them with their own commands. The log stops being the
    // message sink.
    ~API();

    // ---- log and run summary ----
    // 1 when the log file was opened and became the message sink; 0 after printing why not.
    int32_t OpenLog(const char *log);
    // Reports and releases every process pool, prints the time and the elapsed time since the
    // log was opened, and closes the log. Ends a run: every engine first gives up what it holds
    // from the pools.
    void CloseLog();
    // The script's text as it is, but for "%%" which prints one "%".
    void Print(const char *msg) const;
    // One line per run counter that is not 0.
    void ReportCount() const;

    // ---- temp layers ----
    static constexpr int32_t kFirstTempLayer = 16384;
    // Appends an empty temp layer; returns its index (its layer number is 16384 - index).
    int32_t NewTempLayer();
    // 16384 - NewTempLayer().
    int32_t GetTempLayer();
    // Empties temp layer `layer`; the last one is removed, so its number is given out again.
    void ResetTempLayer(int32_t layer);
    void ResetTempLayers();
    // The temp layer of that layer number, or null when there is none.
    PointList *FindTempLayer(int32_t layer);
    int32_t TempLayerCount() const { return static_cast<int32_t>(tempLayers->size()); }

    // Gives back everything this engine holds from the process pools (temp layers, loaded
    // cell geometry of its libraries): the pools are about to be freed.
    void ReleasePooledData();
    // Visits every engine of the process that is alive.
    static void ForEachEngine(void (*visit)(API &engine));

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
    // A deque, so that a reference to one temp layer survives the making of another.
    std::unique_ptr<std::deque<PointList>> tempLayers;

private:
    void RequireLibrary() const;
    const char *LeafFrom(size_t index) const;
};

static_assert(std::is_standard_layout<API>::value, "API must keep a standard layout");
static_assert(offsetof(API, tech) == 0, "the settings must sit at the start of the engine");

// The engine object that scripts drive: its embedded settings, the script attributes, the
// library slots, the area, the layer sets and the run counters that command bodies work on,
// and the operation frame every layer operation runs in (engine/operation_frame.h).
//
// `API` keeps to that state, the frame and the library, log and slot essentials. Every other
// command is a free function over `API &` in the engine file of its family, built on the
// frame and bound by one row of script/command_list.cpp; docs/architecture.md maps the
// families to their files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <type_traits>

#include "core/binary_file.h"
#include "core/geom_types.h"
#include "engine/tech.h"
#include "geometry/points/point_system.h"

class Cell;
class LibraryDatabase;
struct InputBoxes;
struct LayerOperation;
struct OperationWork;
struct RuleTables;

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

    // ---- library slots and library commands ----
    // Selects slot lid, its library and its working cell.
    void SetLibrary(int32_t lid);
    // A library object for the directory in the current slot; reads nothing yet. 1.
    int32_t OpenLibrary(const char *libName, int32_t gz);
    // Destroy the current library / every library of the slots, unsaved changes lost.
    void CloseLibrary();
    void CloseLibraries();
    // Saves what changed in the current library / in every slot's library, then prints the
    // run summary and zeroes the run counters. After UpdateLibraries `library` is the last
    // slot's library.
    void UpdateLibrary();
    void UpdateLibraries();
    // "Reading Library Info": the current library's directory files not yet read. 1, or 0
    // after printing a reader's error.
    int32_t LoadLibraryInfo();
    // The same for the slots from 0 up to the first empty one.
    int32_t LoadLibraryInfos();
    // The directory files and every cell; db asks for the per-layer indexes as well.
    int32_t LoadLibraryAll(int32_t db);
    // Unloads the geometry of every unmodified cell but the working cell.
    void ClearMemory();
    // The current library's database unit becomes `unit` nm.
    void ChangeDBUnit(double unit);
    // The scale of the current library's GDSII output.
    void ScaleOut(double sf);
    int32_t TotalCell();
    int32_t TotalRoot();
    // Names; the empty text where there is none.
    const char *GetCellName(int32_t i);
    const char *GetRootName(int32_t i);
    const char *GetWorkingCell();
    int32_t ExistLibrary(int32_t lid) const;
    const char *GetLibraryPath(int32_t lid) const;
    // -1 when no cell has the name.
    int32_t GetCellId(const char *cname);

    // Reads what is not yet read of the library's info, names and texts, in that order; a
    // reader's Error goes to the caller.
    static void ReadDirectoryFiles(LibraryDatabase &lib);
    // The current library with its directory files read; null after printing the reader's
    // error. Without a library the run stops.
    LibraryDatabase *ReadyLibrary();
    // Hierarchy, cells, info, names and texts of one library, as far as they changed; a
    // failure is printed and ends the library's update.
    static void UpdateLibraryFiles(LibraryDatabase &lib);
    // "Summary:", the run counters, and the counters back to 0.
    void PrintSummary();

    // ---- the checks every layer operation starts with ----
    // "ERROR: Library not assigned" and the end of the run when there is no library.
    void RequireLibrary() const;
    // "ERROR: Areas not assigned" and the end of the run when there is no working cell.
    void RequireArea() const;
    // v nm in database units of the current library, rounded half away from zero.
    int32_t ToDBUnits(double v) const;
    bool Verbose() const { return tech.reportDegree != 0; }
    // The area box grown on every side by areaMargin.
    Box MarginBox() const;
    // A new temp layer holding the margin box as one rectangle.
    int32_t BBox();

    // ---- the frame of every layer operation (operation_frame.h) ----
    // Runs the operation: headline, its own argument checks, the library and area checks,
    // input (gathered, or one temp layer read in place), a new result temp layer (also for an
    // empty input), the work on a non-empty input, the hierarchical filter, storing, the
    // closing lines. Returns the result's layer number. A caught Error ends the run.
    int32_t RunLayerOperation(const LayerOperation &op,
                              const std::function<void(OperationWork &)> &work);
    // Appends the input of one or two layer pairs to out: temp layers first (the second one
    // tagged as second input), then the library layers extracted from the working cell in
    // the margin box, by ascending key (the second pair's key tagged). With `boxes`, two
    // library pairs gathered flat go to it as boxes instead where ExtractBoxes takes them.
    void GetInputLayers(PointList &out, int32_t layer1, int32_t datatype1, int32_t layer2,
                        int32_t datatype2, InputBoxes *boxes = nullptr);
    // Cuts the list to the op-layer geometry of the working cell in the area box, that
    // geometry grown first by amount.
    void RestrictToOpLayers(int32_t amount, PointList &list);
    // The temp layer an input pair names; the run stops when there is none.
    PointList &InputTempLayer(int32_t layer, int32_t datatype);
    // The working cell of the current library, its directory files read.
    Cell &WorkingCell();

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

    // ---- temp DB ----
    // Names the temp DB file, to be truncated when it is opened; opens nothing.
    void SetTempDB(const char *fname);
    // Opens the named temp DB for writing, created or truncated; a failure shows at SaveDB.
    void OpenTempDB();
    // Writes out what is buffered and closes the temp DB.
    void CloseTempDB();
    // Writes temp layer layer1 as layer {layer2 datatype2}: a record of the temp DB, or in
    // hierarchical mode shapes of the working cell. The temp layer is left empty. A working
    // cell that grows by it grows the cells above it (layoutdb/parent_boxes.h). 1, or 0 after
    // printing an error.
    int32_t SaveDB(int32_t layer1, int32_t datatype1, int32_t layer2, int32_t datatype2);
    // Writes temp layer layer1 into a polygon text file, appended to while the run's count of
    // such polygons is not 0. The temp layer is left empty. 1, or 0 after printing an error.
    int32_t SavePoly(int32_t layer1, int32_t datatype1, const char *fname);
    // The save steps of SaveDB for the list and target layer key: clipped to the area,
    // holes cut, chopped below the stored vertex limit, written, released. Throws Error.
    int32_t SaveLayerToDB(PointList &list, int32_t key);
    // Rewrites cell cname (the first root when empty) with the temp DB's layer records
    // after its own, the cells above it grown with it; a temp DB that is missing or empty
    // changes nothing.
    void CopyTempDB(const char *cname);
    // Appends the bytes of temp DB file fname2 to file fname1, unless fname2 is damaged or
    // both name the same file.
    void AppendBinaries(const char *fname1, const char *fname2);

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

    // ---- loading and writing GDSII and polygon files ----
    // Reads the GDSII file into the current library through the op layers and the layer map,
    // cell names prefixed. 1, or 0 after printing why, the library left as it was.
    int32_t LoadGds(const char *gdsName, int32_t gz, const char *prefix);
    // Saves the library's pending changes, then writes it through the op layers and the layer
    // map. 1, or 0 after printing why.
    int32_t OutputGds(const char *gdsName, int32_t gz);
    // Adds the polygons of the file to the cell (the first root when cname is empty) on the
    // layer, the cells above it grown with it. 1 when polygons were added.
    int32_t LoadPoly(const char *fname, const char *cname, int32_t layer, int32_t datatype);
    // The op layers of the working area, flat and clipped, as a polygon file. 1, or 0 after
    // printing why.
    int32_t OutputPoly(const char *fname);

    // ---- area selection (the area queries, op layers and layer map: area_selection.h) ----
    // Makes the cell of that name (the first root when empty) the working cell of every open
    // library and the area the given box in nm, or the cell's box when the box is not proper.
    // 0 when a library lacks the cell or its files cannot be read.
    int32_t SetArea(const char *cname, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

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
    std::unique_ptr<BinaryFile> tempDB{new BinaryFile};
    // A deque, so that a reference to one temp layer survives the making of another.
    std::unique_ptr<std::deque<PointList>> tempLayers;
    // The bias and hammer rule tables (engine/rule_tables.h); none until a conversion.
    std::unique_ptr<RuleTables> ruleTables;

  private:
    const char *LeafFrom(size_t index) const;
    // Moves (datatype 0) or copies the temp layer onto out.
    void TakeTempLayer(int32_t layer, int32_t datatype, PointList &out);
    // Adds the library layer's key to wanted when the library has it; false when not.
    bool WantLibraryLayer(int32_t layer, int32_t datatype, std::set<int32_t> &wanted) const;
};

static_assert(std::is_standard_layout<API>::value, "API must keep a standard layout");
static_assert(offsetof(API, tech) == 0, "the settings must sit at the start of the engine");

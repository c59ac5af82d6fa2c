/*
 * Runs layer operations on numbered temp layers and on the library layers of the working cell.
 * Temp layers sit in a list indexed from zero, and index i carries the number kFirstTempLayer - i.
 * RunLayerOperation makes its checks, gathers input through GetInputLayers and hands the lists to
 * the operation's work. In hierarchical mode it may cut the result to the op layers, then appends
 * it to a new temp layer whose number it returns. A caught Error ends the run.
 */
#include "engine/operation_frame.h"

#include <climits>
#include <set>

#include "core/db_search.h"
#include "core/error.h"
#include "core/message.h"
#include "core/process_memory.h"
#include "engine/api.h"
#include "engine/area_selection.h"
#include "engine/run_log.h"
#include "geometry/merge/manhattan_sweep.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/sizing.h"
#include "geometry/points/rounding.h"
#include "hierarchy/pass_support.h"
#include "layoutdb/box_extraction.h"
#include "layoutdb/layer_key.h"
#include "layoutdb/layer_lists.h"
#include "layoutdb/library_database.h"

// Returns the new empty layer's index, not its number: with two temp layers held it returns 2, and
// the number is kFirstTempLayer - 2.
int32_t API::NewTempLayer() {
    int32_t index = TempLayerCount();
    // Beyond this the numbers would reach the library layers.
    if (IsLibraryLayer(kFirstTempLayer - index)) StopRun(1, "ERROR: Too many temp layers\n");
    tempLayers->emplace_back();
    return index;
}

int32_t API::GetTempLayer() {
    return kFirstTempLayer - NewTempLayer();
}

PointList *API::FindTempLayer(int32_t layer) {
    // Computed in 64 bits so a very negative layer cannot overflow the subtraction. A number above
    // kFirstTempLayer gives a negative index and one below the last temp layer an index past the
    // end; both give null.
    int64_t index = static_cast<int64_t>(kFirstTempLayer) - layer;
    if (IsLibraryLayer(layer) || index < 0 || index >= TempLayerCount()) return nullptr;
    return &(*tempLayers)[static_cast<size_t>(index)];
}

void API::ResetTempLayer(int32_t layer) {
    PointList *temp = FindTempLayer(layer);
    if (!temp) return;
    temp->Clear();
    // Only the last slot is removed, since popping an earlier one would shift the index, and so
    // the number, of every later temp layer; an earlier one stays, cleared.
    if (temp == &tempLayers->back()) tempLayers->pop_back();
}

void API::ResetTempLayers() {
    for (PointList &layer : *tempLayers) layer.Clear();
    tempLayers->clear();
}

void API::RequireLibrary() const {
    if (!library) StopRun(1, "ERROR: Library not assigned\n");
}

void API::RequireArea() const {
    if (workingCell < 0) StopRun(1, "ERROR: Areas not assigned\n");
}

int32_t API::ToDBUnits(double v) const {
    // Stored through memory, so that the x87 unit of i386 rounds the product to a double as
    // x86-64 does, and both builds agree on the halves.
    volatile double product = v * library->unitsPerNm;
    return ClampCoord(RoundHalfAway(product));
}

Box API::MarginBox() const {
    // The margin is held in 64 bits so each side of areaBox can be moved before ClampCoord brings
    // it back into range.
    int64_t margin = tech.areaMargin == 0 ? 0 : ToDBUnits(tech.areaMargin);
    return Box(ClampCoord(areaBox.x1 - margin), ClampCoord(areaBox.y1 - margin),
               ClampCoord(areaBox.x2 + margin), ClampCoord(areaBox.y2 + margin));
}

// Makes a new temp layer holding one rectangle, the area box widened by the Tech margin, and
// returns its number.
int32_t API::BBox() {
    RequireLibrary();
    RequireArea();
    int32_t index = NewTempLayer();
    (*tempLayers)[static_cast<size_t>(index)].AddBox(MarginBox(), 0);
    return kFirstTempLayer - index;
}

// Ends the run instead of returning null, so callers use the reference directly; datatype appears
// only in the message.
PointList &API::InputTempLayer(int32_t layer, int32_t datatype) {
    PointList *temp = FindTempLayer(layer);
    if (!temp) StopRun(1, "ERROR: Temp layer {%d %d} not assigned\n", layer, datatype);
    return *temp;
}

bool API::WantLibraryLayer(int32_t layer, int32_t datatype, std::set<int32_t> &wanted) const {
    // Negative layers name no layer; any other pair out of range would read another one.
    if (layer >= 0) StopUnlessStorableLayer(layer, datatype);
    const int32_t key = layer >= 0 ? PackLayerKey(layer, datatype) : -1;
    if (layer >= 0 && library->layers.count(key)) {
        wanted.insert(key);
        return true;
    }
    if (Verbose()) PrintMessage("Warning: no layer {%d %d} exists\n", layer, datatype);
    return false;
}

void API::TakeTempLayer(int32_t layer, int32_t datatype, PointList &out) {
    // Datatype 0 appends the temp layer's own list to out, and any other datatype copies it with
    // CopyAll.
    PointList &temp = InputTempLayer(layer, datatype);
    if (datatype != 0)
        temp.CopyAll(out);
    else
        out.Append(temp);
}

// The directory files are read first so the cell table is filled; a negative workingCell becomes a
// huge size_t and also ends the run.
Cell &API::WorkingCell() {
    ReadDirectoryFiles(*library);
    if (static_cast<size_t>(workingCell) >= library->cells.size() ||
        !library->cells[static_cast<size_t>(workingCell)])
        StopRun(1, "ERROR: Areas not assigned\n");
    return *library->cells[static_cast<size_t>(workingCell)];
}

void API::GetInputLayers(PointList &out, int32_t layer1, int32_t datatype1, int32_t layer2,
                         int32_t datatype2, InputBoxes *boxes) {
    // The layer table comes with the info file.
    if (IsLibraryLayer(layer1) || (layer2 >= 0 && IsLibraryLayer(layer2)))
        ReadDirectoryFiles(*library);
    std::set<int32_t> wanted;
    if (IsLibraryLayer(layer1))
        WantLibraryLayer(layer1, datatype1, wanted);
    else
        TakeTempLayer(layer1, datatype1, out);
    // True only when the second pair is a library layer found in the table; it decides which
    // extracted list is tagged as second input.
    bool secondFromLibrary = false;
    if (layer2 >= 0) {
        if (IsLibraryLayer(layer2)) {
            secondFromLibrary = WantLibraryLayer(layer2, datatype2, wanted);
        } else {
            PointList second;
            TakeTempLayer(layer2, datatype2, second);
            // A temp second input is tagged before it joins out, so the work can tell it from the
            // first; library input is tagged after extraction.
            second.SetFlags(PointNode::SecondInput);
            out.Append(second);
        }
    }
    int64_t boxCount = 0;
    // Wide key because layer2 is -1 for a single input, so a missing second layer matches no
    // extracted key.
    const int64_t key2 = PackLayerKeyWide(layer2, datatype2);
    if (!wanted.empty()) {
        Cell &cell = WorkingCell();
        LayerLists lists;
        bool oriented = false;
        std::map<int32_t, std::vector<Box>> boxLists;
        // Boxes are used only when requested, both pairs are library layers, the run is flat and
        // ExtractBoxes succeeds; otherwise the same layers come as rings.
        if (boxes && IsLibraryLayer(layer1) && layer2 >= 0 && IsLibraryLayer(layer2) &&
            !hierarchical && ExtractBoxes(*library, cell, MarginBox(), wanted, boxLists)) {
            for (auto &entry : boxLists) {
                boxCount += static_cast<int64_t>(entry.second.size());
                // A pair named twice is the second input alone, as its tagged rings are.
                std::vector<Box> &into =
                    secondFromLibrary && entry.first == key2 ? boxes->second : boxes->first;
                if (into.empty())
                    into = std::move(entry.second);
                else
                    into.insert(into.end(), entry.second.begin(), entry.second.end());
            }
            // In this path lists stays empty, so the loop below adds nothing and the input lives
            // only in boxes.
            boxes->taken = true;
        } else if (hierarchical)
            library->ExtractAreaByIterator(cell, MarginBox(), wanted, lists, nullptr, false);
        else {
            // Flat extraction already orients rings counterclockwise, so Orient is skipped for
            // them; iterator rings are oriented in the loop.
            library->ExtractArea(cell, MarginBox(), Trans(), wanted, lists, false,
                                 RingOrientation::CounterClockwise);
            oriented = true;
        }
        if (Verbose()) DBSearch::Report(false);
        for (auto &entry : lists) {
            if (!oriented) entry.second.Orient();
            if (secondFromLibrary && entry.first == key2)
                entry.second.SetFlags(PointNode::SecondInput);
            out.Append(entry.second);
        }
    }
    // Each box counts as four vertices: 20 ring points and 3 boxes print 32.
    if (Verbose())
        PrintMessage("  Total input vertices = %d\n", static_cast<int>(out.points + 4 * boxCount));
}

void API::RestrictToOpLayers(int32_t amount, PointList &list) {
    LayerLists lists;
    // Uses areaBox without the Tech margin and extracts flat even in hierarchical mode; with no
    // op-layer shape in the area, list is emptied.
    library->ExtractArea(WorkingCell(), areaBox, Trans(), *opLayers, lists, false);
    PointList ops;
    for (auto &entry : lists) ops.Append(entry.second);
    if (!ops.head) {
        list.Clear();
        return;
    }
    ops.Orient();
    if (amount != 0) {
        // Shrinking erodes the union of the op layers, so overlapping shapes are merged
        // first; growing takes them as they are.
        if (amount < 0) {
            PointList merged;
            MergeEngine::Run(&ops, &merged, MergeOp::OR1, MergeOutput::Rings);
            ops.Clear();
            ops.Append(merged);
        }
        PointList sized;
        Offset(ops, sized, amount, true);
        ops.Clear();
        ops.Append(sized);
    }
    // list joins the op layers as second input, so the AND keeps only their overlap and writes it
    // back into list.
    list.SetFlags(PointNode::SecondInput);
    ops.Append(list);
    MergeEngine::Run(&ops, &list, MergeOp::AND, MergeOutput::Rings);
    ops.Clear();
}

namespace {

std::string LayerText(int32_t layer, int32_t datatype) {
    return "(" + std::to_string(layer) + " " + std::to_string(datatype) + ")";
}

// Where a layer operation runs, for a refusal of its work: " in cell TOP on layers (1 0)
// and (2 0)".
std::string PlaceOf(API &api, const LayerOperation &op) {
    std::string place = " in cell " + NameOf(api.WorkingCell()) + " on ";
    if (op.layer2 < 0) return place + "layer " + LayerText(op.layer1, op.datatype1);
    return place + "layers " + LayerText(op.layer1, op.datatype1) + " and " +
           LayerText(op.layer2, op.datatype2);
}

}  // namespace

int32_t API::RunLayerOperation(const LayerOperation &op,
                               const std::function<void(OperationWork &)> &work) {
    if (Verbose() && op.headline) op.headline();
    if (op.checkArguments) op.checkArguments();
    RequireLibrary();
    RequireArea();
    OperationWork lists;
    // Stays -1 until the result layer exists; a throw before that ends the run, so -1 is never
    // returned.
    int32_t index = -1;
    try {
        bool empty;
        if (op.inPlaceRefusal) {
            if (IsLibraryLayer(op.layer1)) StopRun(1, "%s", op.inPlaceRefusal);
            lists.inPlace = &InputTempLayer(op.layer1, op.datatype1);
            // Empty means no points in the in-place layer, or for gathered input no rings and no
            // boxes.
            empty = lists.inPlace->points == 0;
        } else {
            GetInputLayers(lists.input, op.layer1, op.datatype1, op.layer2, op.datatype2,
                           op.rectanglesAsBoxes ? &lists.boxes : nullptr);
            empty = !lists.input.head && lists.boxes.first.empty() && lists.boxes.second.empty();
        }
        for (const auto &pair : op.moreInputs) {
            lists.moreInputs.emplace_back();
            // A negative layer leaves its list empty but still takes a slot, so list i matches
            // pair i.
            if (pair.first >= 0)
                GetInputLayers(lists.moreInputs.back(), pair.first, pair.second, -1, 0);
        }
        if (op.everyInputRequired)
            for (const PointList &more : lists.moreInputs) empty = empty || !more.head;
        // Made even for empty input, so the operation returns a new, empty layer rather than
        // failing.
        index = NewTempLayer();
        if (empty) {
            if (Verbose()) PrintMessage("Warning: no input layer exists\n");
        } else {
            if (op.processStarts && Verbose()) PrintMessage("%sProcess starts\n", TimeStamp());
            work(lists);
            // Runs only in hierarchical mode, when the work asked for it and produced a result.
            if (hierarchical && lists.restrictToOpLayers && lists.result.head)
                RestrictToOpLayers(lists.opLayerAmount, lists.result);
            PointList &stored = (*tempLayers)[static_cast<size_t>(index)];
            stored.Append(lists.result);
            if (Verbose()) {
                if (op.outputCount) PrintMessage("  Total output vertices = %d\n", stored.points);
                if (op.memoryLine) PointSystem::Report(false);
            }
        }
    } catch (const MemoryLeftRefusal &e) {
        // The geometry refused knows neither the cell nor the layers it came from.
        StopRun(1, "ERROR: %s: %s\n", e.DomainText(), e.PlacedAt(PlaceOf(*this, op)).c_str());
    } catch (const Error &e) {
        StopRun(1, "ERROR: %s: %s\n", e.DomainText(), e.Message());
    }
    // The result already sits in the stored temp layer; whatever the work left in its lists is
    // cleared here.
    lists.input.Clear();
    lists.result.Clear();
    for (PointList &more : lists.moreInputs) more.Clear();
    if (Verbose()) PrintMessage("Resulting layer is {%d 0}\n", kFirstTempLayer - index);
    // Index 3, for example, returns kFirstTempLayer - 3.
    return kFirstTempLayer - index;
}

void MergeLibraryInput(int32_t layer, PointList &input, MergedRings rings) {
    if (!IsLibraryLayer(layer)) return;
    PointList merged;
    // For RegionOnly the Manhattan merge is tried first; when it reports success its region
    // replaces the input, otherwise the general merge below runs.
    if (rings == MergedRings::RegionOnly &&
        ManhattanBoolean(input, &merged, MergeOp::OR1, MergeInput::Consumed)) {
        input = std::move(merged);
        return;
    }
    // The union is made of the input's own vertices rather than copies, so that the layer is
    // not held twice while it is merged.
    MergeEngine::Run(&input, &merged, MergeOp::OR1, MergeOutput::Rings, MergeInput::Consumed);
    input.Clear();
    input.Append(merged);
}

/*
 * Counts, without expanding anything, the polygons and vertices that flattening a cell would make,
 * and turns that count into a memory judgement. FlatCounter::InWindow walks the window top-down
 * with a stack of its own and mixes in Whole, which walks a cell's hierarchy bottom-up and keeps
 * each cell's tally in whole_ for later calls on the same counter. CheckFlatteningBudget hands the
 * count to CheckFlatTally, which weighs vertices at FlatVertexBytes against the memory left.
 * FlatBudget makes the same judgement while a count grows, and FlatTallies keeps one all-layer
 * counter so its tallies span calls.
 */
#include "layoutdb/flattening_budget.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/process_memory.h"
#include "geometry/points/point_system.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/flat_boxes.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/library_database.h"
#include "layoutdb/reference_placement.h"
#include "layoutdb/shape_list.h"
#include "layoutdb/stream_layers.h"

namespace {

using Tally = FlatTally;

// Arrays with up to this many elements meeting a window are counted element by element; larger
// ones as all those elements whole, which keeps the count a bound at the cost of a query.
constexpr int64_t kElementsCountedSingly = 64;

}  // namespace

// Holds the layer selection by reference, so the function passed in must outlive the counter;
// whole_ keeps every finished cell's tally for the counter's lifetime.
class FlatCounter {
  public:
    FlatCounter(LibraryDatabase &lib, const std::function<bool(int32_t)> &selected)
        : lib_(lib), selected_(selected) {}

    // The rings of the cell's hierarchy inside the window.
    Tally InWindow(Cell &top, const Box &window) {
        struct Visit {
            Cell *cell;
            Box window;
            size_t depth;
        };
        Tally total;
        // Each visit carries the window already mapped into that cell's coordinates and its depth
        // below the top cell.
        std::vector<Visit> pending{{&top, window, 0}};
        while (!pending.empty()) {
            // Copied out before pop_back, as the pushes below would otherwise act on a destroyed
            // element.
            const Visit v = pending.back();
            pending.pop_back();
            // A cut cell not in memory is counted in the layers read for the window.
            if (StreamLayers *read = StreamLayersInWindow(lib_, *v.cell, v.window, selected_)) {
                for (const auto &layer : read->layers) {
                    // The read layers may hold keys outside the selection, so they are filtered
                    // again here.
                    if (!selected_(layer.first)) continue;
                    total.polygons += layer.second.polygons;
                    total.vertices += layer.second.vertices;
                }
                continue;
            }
            LoadCellOnDemand(lib_, *v.cell, false);
            // A cell lying wholly inside the window adds everything below it through Whole, so its
            // subtree is not walked visit by visit.
            if (Contains(v.window, v.cell->box)) {
                total.Add(Whole(*v.cell));
                continue;
            }
            // A cut cell adds all of its own shapes, even those outside the window, which keeps
            // the count at or above what extraction makes.
            total.Add(Own(*v.cell));
            DBSearch *refs = v.cell->References();
            if (!refs || refs->Count() <= 0) continue;
            for (DBSearchNode *item = refs->FirstInBox(v.window); item;
                 item = refs->NextInBox(item, v.window)) {
                const SRef *ref = static_cast<const SRef *>(item->user);
                Cell *child = ref ? Child(*ref) : nullptr;
                if (!child) continue;
                // Deeper than there are cells, some cell places itself.
                if (v.depth >= lib_.cells.size())
                    ThrowReferenceCycle(lib_, static_cast<int32_t>(ref->CellIndex()));
                if (!ref->IsArray()) {
                    pending.push_back({child, WindowInChild(*ref, v.window), v.depth + 1});
                    continue;
                }
                const ARef &array = static_cast<const ARef &>(*ref);
                const ElementRange range = ArrayElementRange(array, child->box, v.window);
                if (range.Empty()) continue;
                // Multiplied in 64 bits so that a wide range of columns and rows cannot overflow
                // int; for example columns 2..4 and rows 0..9 give 3 * 10 = 30 elements, counted
                // singly.
                const int64_t elements = (static_cast<int64_t>(range.c1) - range.c0 + 1) *
                                         (static_cast<int64_t>(range.r1) - range.r0 + 1);
                // Above 64, every element of the range counts as the whole child, even one that
                // only touches the window, so no element is tested.
                if (elements > kElementsCountedSingly) {
                    total.Add(Whole(*child), static_cast<double>(elements));
                    continue;
                }
                // Only elements that really meet the window are visited, each with the window
                // mapped through its own transformation.
                for (int c = range.c0; c <= range.c1; ++c)
                    for (int r = range.r0; r <= range.r1; ++r)
                        if (ElementMeetsWindow(array, c, r, child->box, v.window))
                            pending.push_back({child,
                                               WindowInChild(ElementTrans(array, c, r), v.window),
                                               v.depth + 1});
            }
        }
        return total;
    }

  private:
    // Null for an index past the library's cells, a free slot or a cell with an empty box; every
    // caller skips such references.
    Cell *Child(const SRef &ref) const {
        uint32_t index = ref.CellIndex();
        if (index >= lib_.cells.size()) return nullptr;
        Cell *child = lib_.cells[index];
        return child && !child->box.IsEmpty() ? child : nullptr;
    }

    // Every placement of every shape of the cell's selected layers.
    Tally Own(const Cell &cell) const {
        Tally t;
        // The loop breaks at the first key at or above kReferenceKey, so only the keys below it in
        // the map's order are counted.
        for (const auto &entry : cell.shapeLists) {
            if (entry.first >= kReferenceKey) break;
            if (!selected_(entry.first)) continue;
            for (const Shape *s = entry.second.head; s; s = s->next) {
                const double placements = s->placements.count;
                t.polygons += placements;
                // Each shape counts once per placement, and its outline's vertices once per
                // placement.
                t.vertices += placements * s->outline->VertexCount();
            }
        }
        return t;
    }

    // The cell with everything below it, each cell counted once per walk (bottom-up, with a
    // stack of its own).
  public:
    // A tally found in whole_ returns at once; otherwise each open entry keeps a cell, its
    // reference cursor and its running sum, and a child is opened only when its tally is not yet
    // known.
    Tally Whole(Cell &top) {
        auto known = whole_.find(&top);
        if (known != whole_.end()) return known->second;
        struct Open {
            Cell *cell;
            DBSearch *refs;
            DBSearchNode *item;
            Tally sum;
        };
        std::vector<Open> open;
        // Loads the cell, treats an empty reference index as none, and opens it with its own
        // shapes as the starting sum.
        auto start = [&](Cell &cell) {
            LoadCellOnDemand(lib_, cell, false);
            DBSearch *refs = cell.References();
            if (refs && refs->Count() <= 0) refs = nullptr;
            open.push_back({&cell, refs, refs ? refs->First() : nullptr, Own(cell)});
        };
        start(top);
        while (!open.empty()) {
            Open &o = open.back();
            // A cell with no reference left is finished: its sum is stored, then added to the
            // parent times the instances of the parent's current reference, and only after that is
            // the parent's cursor moved on, since Instances reads that item.
            if (!o.item) {
                const Open done = o;
                open.pop_back();
                whole_[done.cell] = done.sum;
                if (!open.empty()) open.back().sum.Add(done.sum, Instances(*open.back().item));
                if (!open.empty()) open.back().item = open.back().refs->Next(open.back().item);
                continue;
            }
            // A node that is not an item, or a reference to no placed cell, is passed over.
            const SRef *ref = o.item->IsItem() ? static_cast<const SRef *>(o.item->user) : nullptr;
            Cell *child = ref ? Child(*ref) : nullptr;
            if (!child) {
                o.item = o.refs->Next(o.item);
                continue;
            }
            // A child placed by many references is walked once; for example a cell under 1000
            // references is opened for the first and then added from whole_ 999 times.
            auto found = whole_.find(child);
            if (found != whole_.end()) {
                o.sum.Add(found->second, Instances(*o.item));
                o.item = o.refs->Next(o.item);
                continue;
            }
            // More open cells than the library has cells means some cell places itself.
            if (open.size() > lib_.cells.size())
                ThrowReferenceCycle(lib_, static_cast<int32_t>(ref->CellIndex()));
            start(*child);
        }
        // The top cell's tally was stored when it was popped, last of all.
        return whole_[&top];
    }

    // An array counts all cols * rows elements, computed in doubles, so 1000 by 1000 gives 1e6
    // without overflowing int.
    static double Instances(const DBSearchNode &item) {
        const SRef &ref = *static_cast<const SRef *>(item.user);
        if (!ref.IsArray()) return 1;
        const ARef &array = static_cast<const ARef &>(ref);
        return static_cast<double>(array.cols) * static_cast<double>(array.rows);
    }

    LibraryDatabase &lib_;
    const std::function<bool(int32_t)> &selected_;
    std::unordered_map<const Cell *, Tally> whole_;
};

// The layer operations that take flattened rings peak at about five vertex records per vertex
// (an OR of a million placed rectangles: 160 bytes per vertex on x86-64): the rings, the
// merge engine's events and edges, and its result.
uint64_t FlatVertexBytes() {
    return 5 * sizeof(PointNode);
}

uint64_t FlatBoxBytes() {
    return 2 * sizeof(FlatBox);
}

uint64_t PlacementBytes() {
    return sizeof(Placement);
}

uint64_t ReferenceBytes() {
    return sizeof(SRef) * 2 + sizeof(DBSearchNode) + 4 * sizeof(void *);
}

void CheckFlatteningBudget(LibraryDatabase &lib, Cell &cell, const Box &window,
                           const std::function<bool(int32_t key)> &selected) {
    // The counter is a temporary, so its tallies serve this one check only.
    CheckFlatTally(cell, FlatCounter(lib, selected).InWindow(cell, window));
}

void CheckFlatTally(const Cell &cell, const FlatTally &t) {
    const double perVertex = static_cast<double>(FlatVertexBytes());
    // A cell without a name is reported as "?".
    const std::string name = cell.name ? *cell.name : std::string("?");
    // Only the vertices weigh on the bytes needed; the polygons appear in the message alone.
    CheckMemoryLeft(
        "Flattening cell " + name,
        "place " + CountText(t.polygons) + " polygons with " + CountText(t.vertices) + " vertices",
        t.vertices * perVertex);
}

// A null function falls back to MemoryLeftToProcess, and affordable_ starts at
// kAlwaysAffordableBytes, so small counts pass without reading the memory left.
FlatBudget::FlatBudget(uint64_t (*memoryLeft)())
    : memoryLeft_(memoryLeft ? memoryLeft : MemoryLeftToProcess),
      perVertex_(static_cast<double>(FlatVertexBytes())),
      affordable_(kAlwaysAffordableBytes) {}

// asked_ is set before the read, so Fits never reads the memory left again; affordable_ is only
// ever raised, never lowered below its floor, which keeps every answer once false false for larger
// counts.
bool FlatBudget::FitsAsked(double bytes) {
    asked_ = true;
    const double left = static_cast<double>(memoryLeft_());
    if (left > affordable_) affordable_ = left;
    return bytes <= affordable_;
}

namespace {
// A static selection, since FlatCounter holds it by reference and a FlatTallies counter lives on
// past any call.
const std::function<bool(int32_t)> kAllLayers = [](int32_t) { return true; };
}  // namespace

// Binds FlatCounter to every layer, so Whole through FlatTallies counts all of a cell's shapes.
struct FlatTallies::Counter : FlatCounter {
    explicit Counter(LibraryDatabase &lib) : FlatCounter(lib, kAllLayers) {}
};

FlatTallies::FlatTallies(LibraryDatabase &lib) : counter_(new Counter(lib)) {}

// Defaulted here, where Counter is a complete type, as unique_ptr's deleter needs.
FlatTallies::~FlatTallies() = default;

FlatTally FlatTallies::Whole(Cell &cell) {
    return counter_->Whole(cell);
}

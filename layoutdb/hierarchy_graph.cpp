// The hierarchy graph of a library: which cells place which and how often, topological order,
// levels and roots, cell boxes recomputed bottom-up, instance and vertex counts, empty cells
// and generated variants.
#include <algorithm>
#include <new>
#include <string>

#include "core/error.h"
#include "core/message.h"
#include "layoutdb/hierarchy_walk.h"
#include "layoutdb/library_database.h"
#include "layoutdb/parent_boxes.h"
#include "layoutdb/reference_placement.h"

namespace {

// Ceiling for the instance and vertex counts kept in int32 fields; sums that pass it are held at
// it instead of wrapping.
constexpr int32_t kMaxCount = INT32_MAX;

// Adds in 64 bits and clamps to the int32 range, so an edge's count stays at the limit once it
// gets there: for example, a = INT32_MAX - 1 and b = 5 give INT32_MAX.
int32_t SaturatedAdd(int32_t a, int64_t b) {
    int64_t s = static_cast<int64_t>(a) + b;
    if (s > kMaxCount) return kMaxCount;
    if (s < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(s);
}

// The number of instances one reference makes.
int64_t InstancesOf(const SRef &ref) {
    // A plain reference places its cell once; an array places it cols × rows times, multiplied in
    // 64 bits so that large arrays cannot overflow int.
    if (!ref.IsArray()) return 1;
    const ARef &array = static_cast<const ARef &>(ref);
    return static_cast<int64_t>(array.cols) * array.rows;
}

// Enters `count` instances of child in parent into the nodes.
void LinkCells(LibraryDatabase &lib, int32_t parent, int32_t child, int64_t count) {
    auto &nodes = lib.nodes;
    // Grows the node table to the cell table, so that cells added after the last build can still
    // be linked.
    if (nodes.size() < lib.cells.size()) nodes.resize(lib.cells.size());
    auto &parents = nodes[child].parents;
    // Repeated references between the same two cells share one parents entry whose count grows:
    // one plain reference and one 3×2 array of the child give 1 + 6 = 7.
    auto it = parents.find(parent);
    if (it != parents.end()) {
        it->second = SaturatedAdd(it->second, count);
        return;
    }
    // Only the first link between the pair adds the child to the parent's children set, so each
    // child appears there once whatever its count.
    parents.emplace(parent, SaturatedAdd(0, count));
    nodes[parent].children.insert(child);
}

void CheckAcyclic(const LibraryDatabase &lib) {
    const auto &nodes = lib.nodes;
    // Depth-first over the children; meeting a cell that is still open closes a cycle.
    enum : uint8_t { kNew, kOpen, kDone };
    // kOpen marks the cells on the current path. kDone cells were fully searched and are never
    // searched again, so each cell is visited once.
    std::vector<uint8_t> state(nodes.size(), kNew);
    struct Frame {
        int32_t cell;
        std::set<int32_t>::const_iterator next;
    };
    std::vector<Frame> stack;
    for (size_t root = 0; root < nodes.size(); ++root) {
        if (state[root] != kNew) continue;
        state[root] = kOpen;
        // Each frame keeps its own position in the children set, so the depth-first search runs
        // without recursion however deep the hierarchy is.
        stack.push_back({static_cast<int32_t>(root), nodes[root].children.begin()});
        while (!stack.empty()) {
            Frame &top = stack.back();
            if (top.next == nodes[top.cell].children.end()) {
                state[top.cell] = kDone;
                stack.pop_back();
                continue;
            }
            // The iterator is advanced before push_back, because push_back may reallocate the
            // stack and leave `top` dangling.
            int32_t child = *top.next++;
            // Child indexes outside the node table are passed over instead of being indexed.
            if (child < 0 || static_cast<size_t>(child) >= nodes.size()) continue;
            if (state[child] == kOpen) ThrowReferenceCycle(lib, child);
            if (state[child] == kNew) {
                state[child] = kOpen;
                stack.push_back({child, nodes[child].children.begin()});
            }
        }
    }
}

}  // namespace

bool HoldsNothing(const Cell &cell) {
    return cell.indexes.empty() && cell.shapeLists.empty() && !cell.texts.head;
}

void LoadCellOnDemand(LibraryDatabase &lib, Cell &cell, bool withIndex) {
    // Loads only a cell with nothing in memory and a nonzero file number; a cell that already
    // holds anything, or has no stream, is left as it is.
    if (HoldsNothing(cell) && cell.fileNumber != 0) lib.LoadCell(&cell, withIndex);
}

void IndexCellOnDemand(Cell &cell) {
    // Indexes only a cell that has shapes or texts and no layer index yet; an empty or already
    // indexed cell is left as it is.
    if ((!cell.shapeLists.empty() || cell.texts.head) && !cell.HasLayerIndex()) cell.BuildIndex();
}

void ThrowReferenceCycle(const LibraryDatabase &lib, int32_t cell) {
    const Cell *c =
        cell >= 0 && static_cast<size_t>(cell) < lib.cells.size() ? lib.cells[cell] : nullptr;
    std::string message = "Reference cycle through cell ";
    // Uses the cell's name when it has one, and otherwise its number, which also covers indexes
    // outside the cell table.
    message += c && c->name ? *c->name : std::to_string(cell);
    throw Error(message.c_str(), ErrorDomain::Db);
}

void LibraryDatabase::AddCellLinks(int32_t cell) {
    if (cell < 0 || static_cast<size_t>(cell) >= cells.size()) return;
    Cell *c = cells[cell];
    // Leaf cells and free slots add no edges.
    if (!c || (c->flags & Cell::CellLeaf)) return;
    DBSearch *refs = c->References();
    if (!refs || refs->Count() <= 0) return;
    for (DBSearchNode *n = refs->First(); n; n = refs->Next(n)) {
        // Only index items carrying a reference record become edges; inner nodes and items without
        // a record are passed over.
        if (!n->IsItem() || !n->user) continue;
        const SRef *ref = static_cast<const SRef *>(n->user);
        // A free slot takes no part in the graph.
        if (ref->CellIndex() >= cells.size() || !cells[ref->CellIndex()]) continue;
        LinkCells(*this, cell, static_cast<int32_t>(ref->CellIndex()), InstancesOf(*ref));
    }
}

void LibraryDatabase::BuildHierarchy() {
    // LinkCells adds to existing counts, so the nodes are cleared first; rebuilding over old nodes
    // would count every reference twice.
    nodes.clear();
    nodes.resize(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) AddCellLinks(static_cast<int32_t>(i));
    // The cycle check runs after all edges are in, so a cycle formed through any cell is found.
    CheckAcyclic(*this);
}

void LibraryDatabase::BuildHierarchyFromReader() {
    nodes.clear();
    nodes.resize(cells.size());
    // The warning does not stop the build; each record is still checked below.
    if (readerRefs.size() > cells.size())
        PrintMessage("Warning: cells read are more than actual cells\n");
    auto valid = [this](int64_t c) { return c >= 0 && static_cast<size_t>(c) < cells.size(); };
    for (const auto &record : readerRefs) {
        if (!record) continue;
        // Unlike AddCellLinks, an id outside the cell table aborts the whole build with an error
        // rather than being passed over.
        if (!valid(record->cell)) throw Error("Cell id invalid", ErrorDomain::Db);
        for (const ARef &ref : record->refs) {
            if (!valid(ref.CellIndex())) throw Error("Cell id invalid", ErrorDomain::Db);
            LinkCells(*this, record->cell, static_cast<int32_t>(ref.CellIndex()), InstancesOf(ref));
        }
    }
    CheckAcyclic(*this);
}

void LibraryDatabase::SortTopologically(int leafCellsLast) {
    if (nodes.size() < cells.size()) nodes.resize(cells.size());
    order.clear();
    depth = 0;
    // Parents still to be taken; -1 for the slots that take no part.
    std::vector<int32_t> remaining(nodes.size(), -1);
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i]) continue;
        remaining[i] = static_cast<int32_t>(nodes[i].parents.size());
        // Cells without parents are the roots that open the order; freed slots keep -1 and never
        // enter it.
        if (remaining[i] == 0) order.push_back(static_cast<int32_t>(i));
    }
    // order grows while it is walked: each cell whose last parent is taken joins the end, and
    // cells on a cycle never reach zero and stay out of it.
    for (size_t k = 0; k < order.size(); ++k) {
        int32_t p = order[k];
        for (int32_t c : nodes[p].children) {
            if (c < 0 || static_cast<size_t>(c) >= remaining.size() || remaining[c] <= 0) continue;
            if (--remaining[c] > 0) continue;
            order.push_back(c);
            // A child's level is one more than that of the parent whose removal brought its count
            // to zero; depth keeps the largest level seen.
            nodes[c].level = nodes[p].level + 1;
            if (nodes[c].level > depth) depth = nodes[c].level;
        }
    }
    if (leafCellsLast) {
        // stable_partition moves leaf cells behind all others while keeping each group in
        // topological order. Every cell in order is non-null, so the dereference holds.
        std::stable_partition(order.begin(), order.end(), [this](int32_t c) {
            return (cells[c]->flags & Cell::CellLeaf) == 0;
        });
    }
}

void LibraryDatabase::CollectRoots() {
    roots.clear();
    // Takes the run of level-0 cells at the head of order and stops at the first cell with another
    // level.
    for (int32_t c : order) {
        if (nodes[c].level != 0) break;
        roots.push_back(c);
    }
}

namespace {

// The union of the boxes of the reference items, as stored.
Box PlacedChildrenBox(Cell &cell) {
    Box placed;
    if (DBSearch *refs = cell.References())
        for (DBSearchNode *n = refs->First(); n; n = refs->Next(n))
            if (n->IsItem()) placed.Merge(n->GetBox());
    return placed;
}

}  // namespace

Box LibraryDatabase::CellExtent(Cell &cell) {
    Box extent = cell.ShapeBox(nullptr);
    extent.Merge(PlacedChildrenBox(cell));
    return extent;
}

bool LibraryDatabase::UpdateBoxes() {
    bool changed = false;
    // Reverse topological order handles children before their parents, so a parent merges boxes
    // that are already up to date within this same pass.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Cell *cell = cells[*it];
        if (!cell) continue;
        DBSearch *refs = cell->References();
        // Cells without references keep their box unchanged.
        if (!refs || refs->Count() <= 0) continue;
        Box placed = PlacedChildrenBox(*cell);
        // A cell with shapes keeps covering them as well as its placed children.
        Box updated = cell->shapeLists.empty() ? placed : CellExtent(*cell);
        // The return value says whether any box changed in this pass.
        if (updated != cell->box) {
            cell->box = updated;
            changed = true;
        }
    }
    return changed;
}

void LibraryDatabase::UpdateBoxesFromReader() {
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        int32_t c = *it;
        // Skips cells that have no reader record slot and freed cells.
        if (static_cast<size_t>(c) >= readerRefIndex.size() || !cells[c]) continue;
        int32_t position = readerRefIndex[c];
        if (position < 0 || static_cast<size_t>(position) >= readerRefs.size()) continue;
        const ReaderRefList *record = readerRefs[position].get();
        // A record is used only if it is in range and belongs to this very cell; a mismatched or
        // absent record leaves the box untouched.
        if (!record || record->cell != c) continue;
        for (const ARef &ref : record->refs) {
            uint32_t child = ref.CellIndex();
            // Children with empty boxes add nothing. The parent's box is only merged into, so it
            // can grow but never shrink.
            if (child >= cells.size() || !cells[child] || cells[child]->box.IsEmpty()) continue;
            cells[c]->box.Merge(ref.BoundingBox(cells[child]->box));
        }
    }
}

bool LibraryDatabase::RefreshReferenceBoxes() {
    bool grown = false;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (Cell *cell = cells[*it]) grown = CoverPlacedChildren(*this, *cell) || grown;
    return grown;
}

int32_t LibraryDatabase::InstanceCount(int32_t cell) const {
    // A cell outside the node table counts as a single instance.
    if (cell < 0 || static_cast<size_t>(cell) >= nodes.size()) return 1;
    enum : uint8_t { kNew, kOpen, kDone };
    std::vector<uint8_t> state(nodes.size(), kNew);
    std::vector<int64_t> count(nodes.size(), 0);
    struct Frame {
        int32_t cell;
        std::map<int32_t, int32_t>::const_iterator next;
    };
    std::vector<Frame> stack{{cell, nodes[cell].parents.begin()}};
    state[cell] = kOpen;
    while (!stack.empty()) {
        Frame &top = stack.back();
        const auto &parents = nodes[top.cell].parents;
        if (top.next == parents.end()) {
            // A cell's count is the sum, over its parents, of the parent's count times the
            // instances in that parent; a cell without parents counts 1. If R places A twice, A
            // places B three times and R places B once, B gets 2·3 + 1·1 = 7.
            int64_t total = parents.empty() ? 1 : 0;
            for (const auto &entry : parents) {
                if (entry.first < 0 || static_cast<size_t>(entry.first) >= nodes.size()) continue;
                total += count[entry.first] * entry.second;
                // Capped at each step, so that chains of large arrays cannot overflow the 64-bit
                // product.
                if (total > kMaxCount) total = kMaxCount;
            }
            count[top.cell] = total;
            state[top.cell] = kDone;
            stack.pop_back();
            continue;
        }
        // The iterator is advanced before any push_back, which may reallocate the stack under
        // `top`.
        int32_t parent = (top.next++)->first;
        if (parent < 0 || static_cast<size_t>(parent) >= nodes.size()) continue;
        // Meeting a parent that is still open means the upward walk has come back to itself, so
        // the cell hierarchy has a cycle.
        if (state[parent] == kOpen) ThrowReferenceCycle(*this, parent);
        if (state[parent] == kNew) {
            state[parent] = kOpen;
            stack.push_back({parent, nodes[parent].parents.begin()});
        }
    }
    int64_t result = count[cell];
    return result < INT32_MIN ? INT32_MIN : static_cast<int32_t>(result);
}

bool LibraryDatabase::IsSinglePlacementChain(int32_t cell) const {
    // A chain longer than the cell table must have come round to a cell it passed.
    for (size_t steps = 0; steps <= nodes.size(); ++steps) {
        // Walks up the hierarchy. It is true on reaching a cell without parents or outside the
        // table, and false as soon as a cell has two parents or sits in its only parent more than
        // once.
        if (cell < 0 || static_cast<size_t>(cell) >= nodes.size()) return true;
        const auto &parents = nodes[cell].parents;
        if (parents.empty()) return true;
        if (parents.size() > 1 || parents.begin()->second > 1) return false;
        cell = parents.begin()->first;
    }
    ThrowReferenceCycle(*this, cell);
}

void LibraryDatabase::FlattenedCounts(int32_t *hierarchical, double *flattened, int recount) {
    int64_t stored = 0;
    std::vector<double> total;
    try {
        // The totals are doubles so that flattened counts beyond the integer range can still be
        // summed. A failed allocation goes to OutOfMemory.
        total.assign(cells.size() > nodes.size() ? cells.size() : nodes.size(), 0.0);
    } catch (const std::bad_alloc &) {
        OutOfMemory();
    }
    if (nodes.size() < cells.size()) nodes.resize(cells.size());
    // Reverse order finishes every child before its parents. So total[c] is complete when it is
    // passed up: a root with 10 vertices that places a 4-vertex cell 3 times gets 10 + 3·4 = 22,
    // while the stored count is 14.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        int32_t c = *it;
        HierNode &node = nodes[c];
        // With recount, each cell's vertex count is taken afresh from the cell; otherwise the
        // node's saved count is used.
        if (recount && cells[c]) node.vertexCount = cells[c]->VertexCount(false);
        stored += node.vertexCount;
        total[c] += node.vertexCount;
        for (const auto &entry : node.parents)
            if (entry.first >= 0 && static_cast<size_t>(entry.first) < total.size())
                total[entry.first] += total[c] * entry.second;
    }
    // The hierarchical count is each cell's vertices once, held at INT32_MAX.
    if (hierarchical) *hierarchical = stored > kMaxCount ? kMaxCount : static_cast<int32_t>(stored);
    // Without any cell in the order there is nothing flattened.
    if (flattened) *flattened = order.empty() ? 0.0 : total[order.front()];
}

int32_t LibraryDatabase::RemoveEmptyCells() {
    int32_t freeSlots = 0;
    for (Cell *&cell : cells) {
        // Deletes cells whose box is empty and nulls their slot. Slots that were already null are
        // counted as free too.
        if (cell && !cell->box.IsEmpty()) continue;
        delete cell;
        cell = nullptr;
        ++freeSlots;
    }
    return freeSlots;
}

void LibraryDatabase::AddVariantNode(int32_t parent, int32_t source, int32_t variant) {
    // A variant past the node table gets a new node copying the source's area, level and vertex
    // count. Its parents and children start empty.
    if (static_cast<size_t>(variant) >= nodes.size()) {
        nodes.resize(static_cast<size_t>(variant));
        HierNode node;
        const HierNode &from = nodes[source];
        node.area = from.area;
        node.area2 = from.area2;
        node.level = from.level;
        // `from` is read completely before push_back, which may reallocate nodes.
        node.vertexCount = from.vertexCount;
        nodes.push_back(std::move(node));
    }
    // The variant takes over one instance from the source: a parent placing the source 3 times
    // ends with 2 of the source and 1 of the variant.
    LinkCells(*this, parent, variant, 1);
    auto &parents = nodes[source].parents;
    auto it = parents.find(parent);
    if (it == parents.end()) return;
    // When the parent's last instance of the source goes, the edge is removed from both the
    // source's parents and the parent's children.
    if (--it->second <= 0) {
        parents.erase(it);
        nodes[parent].children.erase(source);
    }
}

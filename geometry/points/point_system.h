// The vertex store of the geometry engine: pooled vertices (PointNode) threaded into lists
// (PointList) of closed rings and open chains, and the list and ring operations on them.
#pragma once

#include <cstdint>

#include "core/geom_types.h"
#include "core/record_pool.h"

struct CircleRecord;

// The directions a set of edges takes, in rising order: every edge axis-parallel, some at
// 45 degrees (and none at another angle), some at any other angle. A zero-length edge counts
// as 45 degrees. The checks choose their method by it.
enum class AngleClass : uint8_t { Manhattan, FortyFive, AnyAngle };

// One vertex. Packed, so a vertex costs 34 bytes on x86-64 (22 on i386) and pool records
// follow each other unaligned: read and write the fields by name, never through a pointer or
// reference to a field (std::swap on two links does not compile; swap through a local).
struct __attribute__((packed)) PointNode {
    int32_t x;
    int32_t y;
    PointNode *listNext;  // list order of the owning PointList; null at its tail
    PointNode *ringNext;  // null at the end of an open chain
    PointNode *ringPrev;  // null at the start of an open chain
    uint16_t flags;

    // Flag bits. Bits 1-6 mean side states inside a Relational DB and keep/reverse marks
    // during a direct sweep; a list carries one of the two meanings at a time.
    static constexpr uint16_t Visited = 0x0001;  // walk mark, cleared when the walk ends
    static constexpr uint16_t Marked = 0x0002;   // plain mark of sizing, checks, edge bias
    static constexpr uint16_t SideState1 = 0x0006;
    static constexpr uint16_t SideState2 = 0x0018;
    static constexpr uint16_t SideState3 = 0x0060;
    static constexpr uint16_t KeepNext = 0x0002;
    static constexpr uint16_t ReverseNext = 0x0004;
    static constexpr uint16_t KeepPrev = 0x0008;
    static constexpr uint16_t ReversePrev = 0x0010;
    static constexpr uint16_t OverMark = 0x0080;
    // A sweep consuming its list: the vertex was an event (Swept), and so were its ring
    // neighbours, so that none of its edges can come back and the pool may have it (Spent).
    static constexpr uint16_t Swept = 0x0100;
    static constexpr uint16_t Spent = 0x0200;
    static constexpr uint16_t CutDown = 0x0800;
    static constexpr uint16_t CutUp = 0x1000;
    static constexpr uint16_t HoleStart = 0x2000;
    static constexpr uint16_t SecondInput = 0x4000;
    static constexpr uint16_t Deleted = 0x8000;

    // a.ringNext = b and b.ringPrev = a, each only when that node is non-null.
    static void Link(PointNode *a, PointNode *b) {
        if (a) a->ringNext = b;
        if (b) b->ringPrev = a;
    }
};

// A negative result puts the first node first. Comparators may return just -1 and 0.
using PointCompare = int (*)(const PointNode *a, const PointNode *b);

// A list header owned by value. It does not own its nodes in the C++ sense: an owner clears
// it (Clear) or hands it on before dropping it. Handing on moves the header and zeroes the
// source; a header is never copied, so no two headers share nodes by accident.
class PointList {
  public:
    PointNode *head = nullptr;  // new nodes are pushed here
    PointNode *tail = nullptr;
    int32_t points = 0;
    int32_t rings = 0;                      // kept by the operations that say so
    int32_t reserved[5] = {0, 0, 0, 0, 0};  // copied with the header; Compare's first key

    PointList() = default;
    PointList(const PointList &) = delete;
    PointList &operator=(const PointList &) = delete;
    PointList(PointList &&o) noexcept { TakeHeader(o); }
    // The old contents go back to the pool first.
    PointList &operator=(PointList &&o) noexcept {
        if (this != &o) {
            Clear();
            TakeHeader(o);
        }
        return *this;
    }

    // --- Hand-over ---
    // Links `other` after this list's tail, adds its counts and leaves it empty.
    void Append(PointList &other);

    // --- Nodes ---
    // A new node at (x, y) with null links and flags, pushed at the head; the ring count is
    // not touched.
    PointNode *AddPoint(int32_t x, int32_t y);
    PointNode *AddPoint(const Point &p) { return AddPoint(p.x, p.y); }
    // Returns every node (head to tail) to the free list and zeroes the header; on the free
    // list itself it releases the pool. A long list goes back in address order, and when it
    // leaves every pool record free the pool starts again from its first record, so that
    // the nodes later operations take lie together in memory instead of in the order an
    // earlier sweep left them. Relies on `points` counting the nodes: a long list whose count
    // with the free list's makes up the pool goes back without a walk.
    void Clear();
    // Counts nodes in list order.
    int CountNodes() const;

    // --- Sorting (list order only; rings untouched, counts unchanged; all stable) ---
    // Bottom-up merge sort without recursion or allocation.
    void Sort(PointCompare compare);
    // Recursive merge sort over the first `points` nodes.
    void MergeSort(PointCompare compare);
    // Three-way quick sort of the chain first..last, the first node as pivot; whatever
    // followed `last` stays linked after the sorted chain.
    static void QuickSort(PointNode *&first, PointNode *&last, PointCompare compare);
    // True when every neighbour pair from `first` on compares <= 0 (and for null).
    static bool IsSorted(const PointNode *first, PointCompare compare);
    // By the last reserved word, rings, points, then node by node by x and y.
    static int Compare(const PointList &a, const PointList &b);

    // --- Construction ---
    // One ring (x1,y1), (x2,y1), (x2,y2), (x1,y2); every node tagged SecondInput when tag is
    // non-zero. points + 4, rings + 1.
    void AddBox(const Box &box, int tag);

    // One ring from a circle's vertices, appended at the tail: vertices start to end - 1
    // (end taken modulo the count, 0 meaning the count), closed directly for the whole circle
    // (start 0, end 0 or the count), else through vertex end and the centre (a sector).
    // Points counted, rings not.
    void FromCircle(const CircleRecord &circle, int start, int end);
    // One ring between two circles of the same vertex count, appended at the tail: outer
    // vertices start to end forward, then inner vertices end down to start. Points counted.
    void FromCircleBand(const CircleRecord &outer, const CircleRecord &inner, int start, int end);

    // --- Copies (new nodes without flags, pushed at the head, same ring direction) ---
    // The ring through `node`, starting with its copy; points + ring size, rings + 1.
    static void CopyRing(PointList &out, PointNode *node);
    // The ring through `node`, marking every source node Visited (left for the caller);
    // points + ring size, rings untouched. Returns the copy of `node`.
    static PointNode *CloneRing(PointList &dst, PointNode *node);
    // Every ring and every open chain once, chains whole and from their first node; out.rings
    // grows by this list's ring count, which is returned.
    int CopyAll(PointList &out);
    // Every ring and open chain that holds a Marked node; returns the number copied, which
    // out.rings grows by.
    int CopyMarkedRings(PointList &out);

    // --- Holes ---
    // Marks the ring Visited (left for the caller) and returns its leftmost vertex (largest y
    // among equal x; of a ring through that point more than once, the vertex whose edges
    // there include the lowest) when the ring is clockwise, else null.
    static PointNode *IsHole(PointNode *node);
    // Counts the holes. With out null, marks each hole's leftmost vertex HoleStart; else copies
    // into out every hole (from its leftmost vertex), or with nonHoles every other ring.
    int SelectHoles(PointList *out, bool nonHoles);
    // The vertex with the smallest x, then the smallest y; the first met from `node` on a tie.
    static PointNode *LowestLeft(PointNode *node);

    // --- Jog fill ---
    // Removes short axis-parallel or 45-degree steps (edges shorter than size) by running the
    // edge before a step on to the edge after it; rings keep their direction. Returns the
    // number of vertices removed. Expects rings.
    int JogFill(int32_t size);
    // One pass over the rings as they are; side 0 fills left turns, side 1 right turns.
    int JogFillPass(int32_t size, int side);

    // --- Edge operations: every node with a ringNext is the start of an edge ---
    // Lengthens every edge by d at both ends (on rings the later move of a node stands).
    void ExtendEdges(int32_t d);
    // Moves every edge by d along its right-hand normal.
    void ShiftEdges(int32_t d);
    // Pushes into `out` the counter-clockwise quadrilateral between every edge and its copy
    // shifted by d; points + 4 each, rings untouched.
    void EdgesToQuads(int32_t d, PointList &out) const;

    // --- Tests and measures (list forms walk list order and each node's ringNext) ---
    static bool IsManhattanRing(const PointNode *node);
    bool IsManhattan() const;
    static bool Is45Ring(const PointNode *node);
    bool Is45() const;
    // The highest AngleClass of the edges (of the ring, of every node's next edge).
    static AngleClass ClassifyRing(const PointNode *node);
    AngleClass Classify() const;
    bool HasOpenChains() const;
    // Throws Error "Polygon lost connectivity", "Polygon lost backward connectivity" or
    // "Polygon is in loop" (domain "DRC"). Expects Visited clear; leaves it clear.
    void CheckConnectivity();
    static int RingSize(const PointNode *node);
    // Some node has x < x1, x > x2, y < y1 or y > y2.
    bool HasPointOutside(const Box &box) const;
    static Box RingBox(const PointNode *node);
    Box BoundingBox() const;
    // Twice the signed area, positive counter-clockwise; exact below 2^64.
    static long double SignedArea2(const PointNode *node);
    // Net area of every node's edge to its ringNext (clockwise rings count negative).
    long double Area() const;

    // --- Flags and clean-up ---
    void SetFlags(uint16_t mask);
    void MaskFlags(uint16_t mask);
    static void MarkRingDeleted(PointNode *node);
    // Unlinks and frees every Deleted node (ring links are left alone); returns the number.
    int PurgeDeleted();
    // Bypasses and frees every node lying exactly on the line through its two ring
    // neighbours (180-degree turns and rings of one or two nodes included).
    void DropCollinear();
    // Removes the points after `node` lying on (tol 0) or within tol of a chord from `node`;
    // see point_cleanup.cpp. Returns the count removed, or -(count + 1) when the ring
    // collapsed to one or two nodes.
    static int SimplifyRing(PointNode *node, int32_t tolerance);
    // Simplifies every ring, dropping collapsed ones, then repeats exactly until nothing
    // changes. Returns the number of nodes removed.
    int Simplify(int32_t tolerance);
    // Recomputes points and rings; returns the largest ring size. Expects rings only.
    int CountRings();

    // --- Orientation and direction ---
    static void ReverseRing(PointNode *node);
    void ReverseAll();
    // Reverses every chain of a list of open chains once (an edge layer).
    void ReverseChains() { ReverseAll(); }
    // Makes every ring counter-clockwise and counts them; zero-area rings stay as they are.
    void Orient();
    // Moves every chain end (a node lacking ringNext or ringPrev) into `lines`.
    void SplitOpenChains(PointList &lines);
    // Moves each coordinate that is not a multiple of grid to floor(v / grid + 0.5) * grid.
    void SnapToGrid(int32_t grid);

    // --- Debugging printers ---
    static void PrintRing(const PointNode *node, int limit);
    void PrintNodes(int limit) const;
    void PrintRings();

  private:
    void TakeHeader(PointList &o);
    // Takes p, whose list predecessor is `kept` (null at the head), out of the list and
    // frees it. The caller has read p->listNext already and keeps the tail right.
    void DropNode(PointNode *kept, PointNode *p);
    // One pass of Simplify; with `settled`, an exact pass tells whether another would remove
    // nothing, and `leftDeleted` whether deleted nodes it has passed are still in the list.
    int SimplifyPass(int32_t tolerance, bool *settled = nullptr, bool *leftDeleted = nullptr);
};

// The process-wide vertex pool and its free list.
class PointSystem {
  public:
    static constexpr int kRecordsPerBlock = 50000;

    // Lists of at least this many nodes go back to the free list in address order (see
    // PointList::Clear); shorter ones are spliced on as they are.
    static constexpr int kOrderedClear = 4096;

    // A node with stale contents: from the free list, else the next pool record.
    static PointNode *Alloc() {
        PointList &free = FreeList();
        PointNode *node = free.head;
        if (!node) return static_cast<PointNode *>(MutablePool().Alloc());
        free.head = node->listNext;
        --free.points;
        return node;
    }
    static void Free(PointNode *node) {
        PointList &free = FreeList();
        node->listNext = free.head;
        free.head = node;
        ++free.points;
    }
    // The pool's size in KB; unless quiet and when at least 1 KB, prints
    // "%d kbytes allocated for Point System".
    static int Report(bool quiet);
    // Empties the free list and frees every pool block: every node becomes invalid.
    static void ReleaseAll();
    // Hands out pool records from the first one again; only when no node is in use.
    static void RewindPool();
    // Its head and its points, the number of free nodes, are kept.
    static PointList &FreeList() {
        static PointList freeList;  // constant-initialised: usable from any static initialiser
        return freeList;
    }
    static const RecordPool &Pool() { return MutablePool(); }

  private:
    // Inline, as every allocation that finds the free list empty asks for it: the pool is
    // looked up once and then read from a pointer set up at constant initialisation.
    static RecordPool &MutablePool() {
        static RecordPool *pool = nullptr;
        if (!pool) pool = &ProcessPool<PointNode>(kRecordsPerBlock, &PointSystem::ReleaseAll);
        return *pool;
    }
};

// Gives every pool block back to the system when no node is in use, and says whether it did:
// for work that has read a list it consumed into arrays of its own, under which the blocks
// would otherwise stay resident while it builds the next. The next node takes a fresh block.
bool ReleasePoolWhenUnused();

// The AngleClass of the edge from a to b. 45 degrees is tested first, so a zero-length edge
// counts as one; equal or opposite steps take no absolute values.
inline AngleClass EdgeAngleClass(const PointNode *a, const PointNode *b) {
    const int64_t dx = static_cast<int64_t>(b->x) - a->x, dy = static_cast<int64_t>(b->y) - a->y;
    if (dx == dy || dx == -dy) return AngleClass::FortyFive;
    return dx == 0 || dy == 0 ? AngleClass::Manhattan : AngleClass::AnyAngle;
}

// A node at (x, y) in no list and no ring, without flags.
inline PointNode *NewPoint(int32_t x, int32_t y) {
    PointNode *n = PointSystem::Alloc();
    n->x = x;
    n->y = y;
    n->listNext = nullptr;
    n->ringNext = nullptr;
    n->ringPrev = nullptr;
    n->flags = 0;
    return n;
}

// Puts `n`, in no list, at the tail of `list`: for builders that write a list in its order.
inline void AppendPoint(PointList &list, PointNode *n) {
    n->listNext = nullptr;
    if (list.tail)
        list.tail->listNext = n;
    else
        list.head = n;
    list.tail = n;
    ++list.points;
}

inline PointNode *PointList::AddPoint(int32_t x, int32_t y) {
    PointNode *n = NewPoint(x, y);
    n->listNext = head;
    head = n;
    if (!tail) tail = n;
    ++points;
    return n;
}

inline void PointList::DropNode(PointNode *kept, PointNode *p) {
    if (kept)
        kept->listNext = p->listNext;
    else
        head = p->listNext;
    PointSystem::Free(p);
    --points;
}

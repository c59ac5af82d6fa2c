#include "geometry/points/point_system.h"

#include <algorithm>
#include <vector>

#include "core/error.h"
#include "core/huge_pages.h"
#include "core/message.h"
#include "geometry/points/ring_append.h"
#include "geometry/points/wide_int.h"

namespace {

inline bool IsAxisEdge(const PointNode *a, const PointNode *b) {
    return a->x == b->x || a->y == b->y;
}

inline WideInt AreaTerm(const PointNode *a, const PointNode *b) {
    return ::AreaTerm(a->x, a->y, b->x, b->y);
}

inline void SwapLinks(PointNode *n) {
    PointNode *t = n->ringNext;
    n->ringNext = n->ringPrev;
    n->ringPrev = t;
}

}  // namespace

// --- Pool ---

namespace {

// Pushes the nodes from `first` to `last` in list order onto the free list so that they come
// off it in ascending address order; rewinds the pool instead when that frees the last record
// in use. Each node sets its bit in a map of the pool's records, found through the blocks
// sorted by address; the map read from the bottom up gives the order. The map costs a bit a
// record, where sorting the addresses took two words a node, and the list is walked once:
// its nodes lie anywhere, so every step is a likely cache miss.
void FreeInAddressOrder(PointNode *first, PointNode *last) {
    PointList &free = PointSystem::FreeList();
    const RecordPool &pool = PointSystem::Pool();
    const int64_t perBlock = pool.RecordsPerBlock();
    const size_t blocks = static_cast<size_t>(pool.LastIndex() / perBlock + 1);
    const uintptr_t size = static_cast<uintptr_t>(pool.RecordSize());
    std::vector<uintptr_t> bases(blocks);
    for (size_t b = 0; b < blocks; ++b)
        bases[b] = reinterpret_cast<uintptr_t>(pool.At(static_cast<int64_t>(b) * perBlock));
    std::sort(bases.begin(), bases.end());
    const size_t words = static_cast<size_t>((perBlock + 63) / 64);
    std::vector<uint64_t> used(blocks * words, 0);
    int32_t count = 0;
    // Nodes next in a list were mostly taken from the pool one after the other: the block of
    // the node before is tried before the search.
    const uintptr_t span = size * static_cast<uintptr_t>(perBlock);
    uintptr_t base = bases[0];
    uint64_t *map = used.data();  // the block's part of the map
    for (PointNode *p = first;; p = p->listNext) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        if (a - base >= span) {
            const size_t b = static_cast<size_t>(std::upper_bound(bases.begin(), bases.end(), a) -
                                                 bases.begin() - 1);
            base = bases[b];
            map = used.data() + b * words;
        }
        const size_t record = static_cast<size_t>((a - base) / size);
        map[record / 64] |= uint64_t{1} << (record % 64);
        ++count;
        if (p == last) break;
    }
    if (free.points + count == pool.Count()) {
        free.head = nullptr;
        free.points = 0;
        PointSystem::RewindPool();
        return;
    }
    // Linked from the lowest address up ahead of the free list, so the lowest comes off
    // first.
    PointNode before;
    PointNode *prev = &before;
    for (size_t b = 0; b < blocks; ++b) {
        for (size_t w = 0; w < words; ++w) {
            for (uint64_t bits = used[b * words + w]; bits; bits &= bits - 1) {
                const uintptr_t record = uintptr_t{w} * 64 + (uintptr_t)__builtin_ctzll(bits);
                PointNode *node = reinterpret_cast<PointNode *>(bases[b] + record * size);
                prev->listNext = node;
                prev = node;
            }
        }
    }
    prev->listNext = free.head;
    free.head = before.listNext;
    free.points += count;
}

}  // namespace

int PointSystem::Report(bool quiet) {
    return ReportPool(Pool(), "Point System", quiet);
}

bool ReleasePoolWhenUnused() {
    if (PointSystem::FreeList().points != PointSystem::Pool().Count()) return false;
    PointSystem::ReleaseAll();
    ReturnFreeHeap();
    return true;
}

void PointSystem::RewindPool() {
    MutablePool().Rewind();
}

void PointSystem::ReleaseAll() {
    PointList &free = FreeList();
    free.head = nullptr;
    free.tail = nullptr;
    free.points = 0;
    MutablePool().FreeAll();
}

// --- Hand-over, nodes ---

void PointList::TakeHeader(PointList &o) {
    head = o.head;
    tail = o.tail;
    points = o.points;
    rings = o.rings;
    for (int i = 0; i < 5; ++i) {
        reserved[i] = o.reserved[i];
        o.reserved[i] = 0;
    }
    o.head = o.tail = nullptr;
    o.points = o.rings = 0;
}

void PointList::Append(PointList &other) {
    if (&other == this || !other.head) return;
    if (tail)
        tail->listNext = other.head;
    else
        head = other.head;
    tail = other.tail;
    points += other.points;
    rings += other.rings;
    other.head = other.tail = nullptr;
    other.points = other.rings = 0;
    for (int32_t &r : other.reserved) r = 0;
}

void PointList::Clear() {
    PointList &free = PointSystem::FreeList();
    if (this == &free) {
        PointSystem::ReleaseAll();
        return;
    }
    // A long list that holds every vertex in use, as a sizing's union does before the offset
    // rings are made, leaves every record free: the pool starts again without a walk over
    // its nodes, which lie scattered and cost a cache miss each.
    if (head && points >= PointSystem::kOrderedClear &&
        free.points + int64_t{points} == PointSystem::Pool().Count()) {
        free.head = nullptr;
        free.points = 0;
        PointSystem::RewindPool();
    } else if (head) {
        int32_t count = 0;
        for (PointNode *p = head; count < PointSystem::kOrderedClear; p = p->listNext) {
            ++count;
            if (p == tail) break;
        }
        if (count < PointSystem::kOrderedClear) {
            tail->listNext = free.head;
            free.head = head;
            free.points += count;
        } else {
            FreeInAddressOrder(head, tail);
        }
    }
    head = tail = nullptr;
    points = rings = 0;
    for (int32_t &r : reserved) r = 0;
}

int PointList::CountNodes() const {
    int n = 0;
    for (const PointNode *p = head; p; p = p->listNext) ++n;
    return n;
}

// --- Construction ---

void PointList::AddBox(const Box &box, int tag) {
    const Point corners[4] = {Point(box.x1, box.y1), Point(box.x2, box.y1), Point(box.x2, box.y2),
                              Point(box.x1, box.y2)};
    AppendRing(*this, corners, 4, tag ? PointNode::SecondInput : 0);
}

// --- Tests and measures ---
// Ring walks stop at a null link too, so an open chain handed in by mistake ends the walk
// instead of the process.

bool PointList::IsManhattanRing(const PointNode *node) {
    const PointNode *p = node;
    do {
        const PointNode *n = p->ringNext;
        if (!n) break;
        if (!IsAxisEdge(p, n)) return false;
        p = n;
    } while (p != node);
    return true;
}

bool PointList::IsManhattan() const {
    for (const PointNode *p = head; p; p = p->listNext)
        if (p->ringNext && !IsAxisEdge(p, p->ringNext)) return false;
    return true;
}

bool PointList::Is45Ring(const PointNode *node) {
    const PointNode *p = node;
    do {
        const PointNode *n = p->ringNext;
        if (!n) break;
        if (EdgeAngleClass(p, n) == AngleClass::AnyAngle) return false;
        p = n;
    } while (p != node);
    return true;
}

bool PointList::Is45() const {
    for (const PointNode *p = head; p; p = p->listNext)
        if (p->ringNext && EdgeAngleClass(p, p->ringNext) == AngleClass::AnyAngle) return false;
    return true;
}

AngleClass PointList::ClassifyRing(const PointNode *node) {
    AngleClass result = AngleClass::Manhattan;
    const PointNode *p = node;
    do {
        const PointNode *n = p->ringNext;
        if (!n) break;
        AngleClass c = EdgeAngleClass(p, n);
        if (c == AngleClass::AnyAngle) return c;
        if (c > result) result = c;
        p = n;
    } while (p != node);
    return result;
}

AngleClass PointList::Classify() const {
    AngleClass result = AngleClass::Manhattan;
    for (const PointNode *p = head; p; p = p->listNext) {
        if (!p->ringNext) continue;
        AngleClass c = EdgeAngleClass(p, p->ringNext);
        if (c == AngleClass::AnyAngle) return c;
        if (c > result) result = c;
    }
    return result;
}

bool PointList::HasOpenChains() const {
    for (const PointNode *p = head; p; p = p->listNext)
        if (!p->ringNext || !p->ringPrev) return true;
    return false;
}

void PointList::CheckConnectivity() {
    const char *failure = nullptr;
    for (PointNode *start = head; start && !failure; start = start->listNext) {
        if (start->flags & PointNode::Visited) continue;
        start->flags |= PointNode::Visited;
        PointNode *p = start;
        for (;;) {
            if (!p->ringNext || !p->ringPrev) {
                failure = "Polygon lost connectivity";
                break;
            }
            PointNode *n = p->ringNext;
            // Re-entering the walk is tested before the back link, so a ring shaped like
            // a 6 reports the loop rather than the back link that the loop also breaks.
            if (n != start && (n->flags & PointNode::Visited)) {
                failure = "Polygon is in loop";
                break;
            }
            // A null back link is reported as lost connectivity when the walk gets there.
            if (n->ringPrev && n->ringPrev != p) {
                failure = "Polygon lost backward connectivity";
                break;
            }
            if (n == start) break;
            n->flags |= PointNode::Visited;
            p = n;
        }
    }
    MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
    if (failure) throw Error(failure, ErrorDomain::Drc, 0);
}

int PointList::RingSize(const PointNode *node) {
    int n = 0;
    const PointNode *p = node;
    do {
        ++n;
        p = p->ringNext;
    } while (p && p != node);
    return n;
}

bool PointList::HasPointOutside(const Box &box) const {
    for (const PointNode *p = head; p; p = p->listNext)
        if (p->x < box.x1 || p->x > box.x2 || p->y < box.y1 || p->y > box.y2) return true;
    return false;
}

Box PointList::RingBox(const PointNode *node) {
    Box b;
    const PointNode *p = node;
    do {
        b.Extend(p->x, p->y);
        p = p->ringNext;
    } while (p && p != node);
    return b;
}

Box PointList::BoundingBox() const {
    Box b;
    for (const PointNode *p = head; p; p = p->listNext) b.Extend(p->x, p->y);
    return b;
}

long double PointList::SignedArea2(const PointNode *node) {
    WideInt sum;
    const PointNode *p = node;
    do {
        const PointNode *n = p->ringNext;
        if (!n) break;
        sum += AreaTerm(p, n);
        p = n;
    } while (p != node);
    return sum.ToLongDouble();
}

long double PointList::Area() const {
    WideInt sum;
    for (const PointNode *p = head; p; p = p->listNext)
        if (p->ringNext) sum += AreaTerm(p, p->ringNext);
    return sum.ToLongDouble() / 2;
}

// --- Flags ---

void PointList::SetFlags(uint16_t mask) {
    for (PointNode *p = head; p; p = p->listNext) p->flags |= mask;
}

void PointList::MaskFlags(uint16_t mask) {
    for (PointNode *p = head; p; p = p->listNext) p->flags &= mask;
}

void PointList::MarkRingDeleted(PointNode *node) {
    PointNode *p = node;
    do {
        p->flags |= PointNode::Deleted;
        p = p->ringNext;
    } while (p && p != node);
}

int PointList::CountRings() {
    int largest = 0;
    points = 0;
    rings = 0;
    for (PointNode *start = head; start; start = start->listNext) {
        if (start->flags & PointNode::Visited) continue;
        int size = 0;
        PointNode *p = start;
        do {
            p->flags |= PointNode::Visited;
            ++size;
            p = p->ringNext;
        } while (p && p != start);
        points += size;
        ++rings;
        if (size > largest) largest = size;
    }
    MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
    return largest;
}

// --- Orientation and direction ---

void PointList::ReverseRing(PointNode *node) {
    PointNode *p = node;
    do {
        SwapLinks(p);
        p = p->ringPrev;  // the old ringNext
    } while (p && p != node);
}

void PointList::ReverseAll() {
    for (PointNode *p = head; p; p = p->listNext) SwapLinks(p);
}

void PointList::Orient() {
    rings = 0;
    // A ring or chain is walked from the first of its nodes in the list, so every mark it
    // leaves lies ahead and is met once more, where it is cleared.
    for (PointNode *start = head; start; start = start->listNext) {
        if (start->flags & PointNode::Visited) {
            start->flags &= static_cast<uint16_t>(~PointNode::Visited);
            continue;
        }
        WideInt sum;
        bool closed = true;
        PointNode *p = start;
        do {
            p->flags |= PointNode::Visited;
            PointNode *n = p->ringNext;
            if (!n) {
                closed = false;
                break;
            }
            sum += AreaTerm(p, n);
            p = n;
        } while (p != start);
        start->flags &= static_cast<uint16_t>(~PointNode::Visited);
        if (!closed) continue;  // part of an open chain: no area, no direction to fix
        ++rings;
        if (sum.Sign() < 0) ReverseRing(start);
    }
}

void PointList::SplitOpenChains(PointList &lines) {
    PointNode *kept = nullptr;
    PointNode *p = head;
    head = nullptr;
    while (p) {
        PointNode *next = p->listNext;
        if (!p->ringNext || !p->ringPrev) {
            p->listNext = lines.head;
            lines.head = p;
            if (!lines.tail) lines.tail = p;
            ++lines.points;
            --points;
        } else {
            if (kept)
                kept->listNext = p;
            else
                head = p;
            kept = p;
        }
        p = next;
    }
    if (kept) kept->listNext = nullptr;
    tail = kept;
}

// --- Printers ---

void PointList::PrintRing(const PointNode *node, int limit) {
    const PointNode *p = node;
    for (int i = 0; i < limit && p; ++i) {
        PrintMessage("(%d, %d, %x)\n", p->x, p->y, p->flags);
        p = p->ringNext;
        if (!p) PrintMessage("NULL\n");
    }
    PrintMessage("\n");
}

void PointList::PrintNodes(int limit) const {
    const PointNode *p = head;
    for (int i = 0; i < limit && p; ++i, p = p->listNext) {
        PrintMessage("(%d, %d, %x)", p->x, p->y, p->flags);
        if (const PointNode *n = p->ringNext)
            PrintMessage(" -> (%d, %d, %x)\n", n->x, n->y, n->flags);
        else if (const PointNode *b = p->ringPrev)
            PrintMessage(" <- (%d, %d, %x)\n", b->x, b->y, b->flags);
        else
            PrintMessage("\n");
    }
    PrintMessage("\n");
}

void PointList::PrintRings() {
    for (PointNode *start = head; start; start = start->listNext) {
        if (start->flags & PointNode::Visited) continue;
        PrintMessage("Polygon:\n");
        PointNode *p = start;
        do {
            PrintMessage("  (%d, %d, %x)\n", p->x, p->y, p->flags);
            p->flags |= PointNode::Visited;
            p = p->ringNext;
        } while (p && p != start);
    }
    PrintMessage("\n");
    MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
}

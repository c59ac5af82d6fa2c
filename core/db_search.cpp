/*
 * Implements the box index on the shared bisection tree, with every node drawn from one
 * process-wide record pool. A generation counter, bumped on each pool release, lets an index see
 * that its links are dead and drop its root before use. Freeing a node moves the pool's last
 * record into its slot, so ReleaseNode repoints that record's neighbours and returns the old
 * address.
 */
#include "core/db_search.h"

#include <climits>
#include <cstring>

#include "core/message.h"

// Four int32 bounds make 16 bytes, then parent, list and the two unions are pointer-sized, then
// one kind byte: 49 bytes with 8-byte pointers.
static_assert(sizeof(DBSearchNode) == 16 + 4 * sizeof(void *) + 1, "pool records are packed");

namespace {

// Bumped by every release of the pool; an index from an older generation holds dead links.
uint32_t g_poolGeneration = 0;

// Inverted bounds and zeroed links give an empty tree whose sentinel is never taken for an item.
void MakeSentinel(DBSearchNode &s) {
    std::memset(&s, 0, sizeof s);
    s.lo[0] = s.lo[1] = INT_MAX;
    s.hi[0] = s.hi[1] = INT_MIN;
    s.kind = DBSearch::kSentinel;
}

void Scrub(DBSearchNode *n) {
    n->kind = DBSearch::kFreed;
    n->parent = nullptr;
    n->list = nullptr;
    n->low = nullptr;
    n->high = nullptr;
}

}  // namespace

RecordPool &DBSearch::MutablePool() {
    return ProcessPool<DBSearchNode>(35000, &DBSearch::ReleasePool);
}

DBSearch::DBSearch(const Box &extent) : extent_(extent), generation_(g_poolGeneration) {
    MakeSentinel(sentinel_);
}

// Revalidating other first keeps a root from a released pool from being adopted.
DBSearch::DBSearch(DBSearch &&other) noexcept
    : extent_(other.extent_), items_(other.items_), generation_(other.generation_) {
    MakeSentinel(sentinel_);
    other.Revalidate();
    TakeNodes(other);
}

DBSearch &DBSearch::operator=(DBSearch &&other) noexcept {
    if (this != &other) {
        Clear();
        extent_ = other.extent_;
        items_ = other.items_;
        other.Revalidate();
        generation_ = other.generation_;
        TakeNodes(other);
    }
    return *this;
}

DBSearch::~DBSearch() {
    Clear();
}

// The released records are already gone, so the root link is dropped without freeing anything.
void DBSearch::Revalidate() {
    if (generation_ == g_poolGeneration) return;
    sentinel_.list = nullptr;
    generation_ = g_poolGeneration;
}

DBSearchNode *DBSearch::Root() {
    Revalidate();
    return RootNode();
}

// low/high share storage with chain/user, so setting chain and user fills an item's last two
// words; an empty extent passes maySplit false.
DBSearchNode *DBSearch::Insert(const Box &box, void *user) {
    Revalidate();
    DBSearchNode *q = static_cast<DBSearchNode *>(MutablePool().Alloc());
    q->lo[0] = box.x1;
    q->lo[1] = box.y1;
    q->hi[0] = box.x2;
    q->hi[1] = box.y2;
    q->parent = nullptr;
    q->list = nullptr;
    q->chain.count = 1;
    q->chain.flags = 0;
    q->user = user;
    q->kind = kItem;
    items_.Extend(box.x1, box.y1);
    items_.Extend(box.x2, box.y2);
    InsertNode(q, !extent_.IsEmpty());
    return q;
}

DBSearchNode *DBSearch::Remove(DBSearchNode *node) {
    return RemoveNode(node);
}

DBSearchNode *DBSearch::First() {
    Revalidate();
    return FirstNode();
}

DBSearchNode *DBSearch::FirstInBox(const Box &query) {
    Revalidate();
    const int32_t lo[2] = {query.x1, query.y1};
    const int32_t hi[2] = {query.x2, query.y2};
    return FindFirst(lo, hi);
}

DBSearchNode *DBSearch::NextInBox(DBSearchNode *item, const Box &query) const {
    const int32_t lo[2] = {query.x1, query.y1};
    const int32_t hi[2] = {query.x2, query.y2};
    return FindNext(item, lo, hi);
}

void DBSearch::Clear() {
    Revalidate();
    ReleaseAll();
}

void DBSearch::ReinsertAll(DBSearch &destination) {
    if (&destination == this) return;
    // Inserting only allocates, so no node of this tree moves during the walk.
    for (DBSearchNode *n = First(); n; n = Next(n)) {
        if (!n->IsItem()) continue;
        destination.Insert(n->GetBox(), n->user);
        n->user = nullptr;
    }
}

void DBSearch::PrintStats() {
    Revalidate();
    Stats s = Statistics();
    PrintMessage("Total data = %d, branch nodes = %d, max child list = %d, max next list = %d\n",
                 s.items, s.branches, s.maxLowHigh, s.maxStraddle);
}

void DBSearch::ReleasePool() {
    MutablePool().FreeAll();
    ++g_poolGeneration;
}

int DBSearch::Report(bool quiet) {
    return ReportPool(Pool(), "DB Search System", quiet);
}

// Place passes its straddle depth, 0 or 1, which becomes the branch's axis kBranchX or kBranchY.
DBSearchNode *DBSearch::NewBranch(int kind) {
    DBSearchNode *b = static_cast<DBSearchNode *>(MutablePool().Alloc());
    Scrub(b);
    b->kind = static_cast<uint8_t>(kind);
    return b;
}

DBSearchNode *DBSearch::ReleaseNode(DBSearchNode *node) {
    DBSearchNode *moved = static_cast<DBSearchNode *>(MutablePool().ReleaseLast(node));
    if (!moved) {
        Scrub(node);
        return nullptr;
    }
    // `node` now holds the record that lived at `moved`: point its neighbours at it.
    if (node->list) node->list->parent = node;
    // An item's low/high words hold its chain word and user pointer, so only branches repoint
    // children.
    if (!node->IsItem()) {
        if (node->low) node->low->parent = node;
        if (node->high) node->high->parent = node;
    }
    DBSearchNode *p = node->parent;
    if (p) {
        // The parent may be the sentinel or an item heading a chain; an item parent links through
        // list alone.
        if (p->list == moved) {
            p->list = node;
        } else if (!p->IsItem()) {
            if (p->low == moved)
                p->low = node;
            else if (p->high == moved)
                p->high = node;
        }
    }
    // The old address is marked freed and returned so RemoveNode can rename its own copies of it.
    Scrub(moved);
    return moved;
}

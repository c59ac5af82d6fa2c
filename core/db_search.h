// The "DB Search System": the spatial index of boxes with user pointers, for window queries,
// full walks and removal during a walk. All indexes of the process share one node pool.
#pragma once

#include <cstdint>

#include "core/bisection_tree.h"
#include "core/geom_types.h"
#include "core/record_pool.h"

struct DBSearchChainWord {
    uint16_t count;  // items in the chain this item heads
    uint16_t flags;  // side flags of the chain
};

// A pool record, packed: the memory of hundreds of millions of items is what counts. lo/hi
// are (x1, y1) and (x2, y2) of an item's box or a branch's region.
struct __attribute__((packed)) DBSearchNode {
    int32_t lo[2];
    int32_t hi[2];
    DBSearchNode *parent;
    DBSearchNode *list;
    union {
        DBSearchNode *low;
        DBSearchChainWord chain;
    };
    union {
        DBSearchNode *high;
        void *user;  // an item's user pointer
    };
    uint8_t kind;  // 0 x branch, 1 y branch, 2 sentinel, 0xFF item, 0xFE freed

    bool IsItem() const { return kind == bisection::kItem; }
    Box GetBox() const { return Box(lo[0], lo[1], hi[0], hi[1]); }
    int Count() const { return chain.count; }
    void SetCount(int c) { chain.count = static_cast<uint16_t>(c); }
    unsigned Flags() const { return chain.flags; }
    void SetFlags(unsigned f) { chain.flags = static_cast<uint16_t>(f); }
};

// Node addresses are not stable: freeing any node of any index (Remove, Clear) moves the
// pool's last record into its place. Keep no node pointer across a removal; Remove returns
// where a walk continues. An index moved to another object takes its nodes along.
class DBSearch : private bisection::BisectionTree<DBSearch, DBSearchNode> {
  public:
    static constexpr uint8_t kBranchX = 0;
    static constexpr uint8_t kBranchY = 1;
    static constexpr uint8_t kSentinel = 2;
    static constexpr uint8_t kItem = bisection::kItem;
    static constexpr uint8_t kFreed = bisection::kFreed;

    // An empty extent turns splitting off: every item then stays in one chain.
    explicit DBSearch(const Box &extent = Box());
    DBSearch(DBSearch &&other) noexcept;
    DBSearch &operator=(DBSearch &&other) noexcept;
    DBSearch(const DBSearch &) = delete;
    DBSearch &operator=(const DBSearch &) = delete;
    ~DBSearch();

    DBSearchNode *Insert(const Box &box, void *user);
    // Returns the node after `node` in the walk of First/Next (null at the end), so that a
    // walk may remove what it visits.
    DBSearchNode *Remove(DBSearchNode *node);

    // Every node, branches included (kind kBranchX/kBranchY): callers skip non-items.
    DBSearchNode *First();
    DBSearchNode *Next(DBSearchNode *node) const { return NextNode(node); }

    // Items whose box overlaps the query strictly on both axes: boxes that only touch the
    // query along an edge or at a corner are not returned.
    DBSearchNode *FirstInBox(const Box &query);
    DBSearchNode *NextInBox(DBSearchNode *item, const Box &query) const;

    // Frees every node; Count() and ItemBox() keep their values.
    void Clear();
    // Inserts every item, in walk order, into `destination` and nulls its user pointer here.
    void ReinsertAll(DBSearch &destination);
    // "Total data = %d, branch nodes = %d, max child list = %d, max next list = %d".
    void PrintStats();

    const Box &Extent() const { return extent_; }
    // Grown by every inserted box, never shrunk.
    const Box &ItemBox() const { return items_; }
    int32_t Count() const { return count_; }
    DBSearchNode *Root();

    // Frees the shared pool: every index of the process is emptied at once.
    static void ReleasePool();
    // "%d kbytes allocated for DB Search System" unless quiet; returns the KB.
    static int Report(bool quiet);
    static const RecordPool &Pool() { return MutablePool(); }

  private:
    friend class bisection::BisectionTree<DBSearch, DBSearchNode>;
    static constexpr int kChainLimit = 8;
    static constexpr int kMinWidth = 20;

    static constexpr int Dims() { return 2; }
    int32_t DomainLo(int k) const { return k == 0 ? extent_.x1 : extent_.y1; }
    int32_t DomainHi(int k) const { return k == 0 ? extent_.x2 : extent_.y2; }
    static DBSearchNode *NewBranch(int kind);
    static DBSearchNode *ReleaseNode(DBSearchNode *node);
    static RecordPool &MutablePool();
    // After ReleasePool the nodes this index linked to are gone: forget them.
    void Revalidate();

    Box extent_;
    Box items_;
    uint32_t generation_;
};

// The Manhattan booleans: vertical edges sorted into columns, winding counts per y interval
// in an ordered map, result pieces joined into rings column by column.
#include "geometry/merge/manhattan_sweep.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <functional>
#include <map>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/radix_sort.h"
#include "geometry/merge/boolean_region.h"

namespace {

// One vertical edge of the input: its winding step for the input it belongs to, taken when
// the line passes it from left to right. All the sweep needs of an edge.
struct VerticalStep {
    int32_t x, ylo, yhi;
    int16_t d1, d2;
};

// The same with the node the edge starts at, for the split of the input.
struct SplitStep : VerticalStep {
    PointNode *start;  // the edge runs from it to its ringNext
};

// A change of a column's profile: from y upward the counts change by (d1, d2).
struct ProfileStep {
    int32_t y;
    int32_t d1, d2;
};

// The counts left of the coming column from this entry's y up to the next entry's.
struct Face {
    int32_t c1, c2;
    PointNode *waiting;  // west end of a horizontal edge at this y, east end not found yet
};

// Map entries come and go at every column: their nodes go back to a list of their own and
// are taken from it again, instead of through the heap each time.
struct NodeRecycler {
    std::vector<void *> free;
    NodeRecycler() = default;
    NodeRecycler(const NodeRecycler &) = delete;
    NodeRecycler &operator=(const NodeRecycler &) = delete;
    ~NodeRecycler() {
        for (void *p : free) ::operator delete(p);
    }
};

// An allocator of single nodes of one size through a NodeRecycler; anything else goes to
// the heap.
template <class T>
struct Recycled {
    using value_type = T;
    NodeRecycler *recycler;
    explicit Recycled(NodeRecycler *r) : recycler(r) {}
    template <class U>
    Recycled(const Recycled<U> &o) : recycler(o.recycler) {}
    T *allocate(size_t n) {
        if (n == 1 && !recycler->free.empty()) {
            void *p = recycler->free.back();
            recycler->free.pop_back();
            return static_cast<T *>(p);
        }
        return static_cast<T *>(::operator new(n * sizeof(T)));
    }
    void deallocate(T *p, size_t n) noexcept {
        if (n == 1) {
            try {
                recycler->free.push_back(p);
                return;
            } catch (...) {
                // No room to keep it: it goes back to the heap.
            }
        }
        ::operator delete(p);
    }
    template <class U>
    bool operator==(const Recycled<U> &o) const {
        return recycler == o.recycler;
    }
    template <class U>
    bool operator!=(const Recycled<U> &o) const {
        return recycler != o.recycler;
    }
};

using FaceMap =
    std::map<int32_t, Face, std::less<int32_t>, Recycled<std::pair<const int32_t, Face>>>;
using FaceIt = FaceMap::iterator;

enum class Side : uint8_t { None, Up, Down };

// An input edge for the split: its line (x of a vertical edge, y of a horizontal one), its
// extent along the line, and the node whose ringNext ends it.
struct LineEdge {
    int32_t at, lo, hi;
    PointNode *start;
};

// Gathers the vertical edges, and the horizontal ones when `horizontals` is given; false
// when some edge is slanted or of zero length, or a ring is open, which leaves the list to
// the general engine.
template <class Step>
bool CollectEdges(const PointList &list, Scratch<Step> &steps, Scratch<LineEdge> *horizontals) {
    for (PointNode *p = list.head; p; p = p->listNext) {
        PointNode *n = p->ringNext;
        if (!n || !p->ringPrev) return false;
        if (p->y == n->y) {
            if (p->x == n->x) return false;
            if (horizontals)
                horizontals->push_back(
                    LineEdge{p->y, std::min(p->x, n->x), std::max(p->x, n->x), p});
            continue;
        }
        if (p->x != n->x) return false;
        if (p->y == INT32_MIN || n->y == INT32_MIN) return false;  // the map's floor
        // Down enters the region a counter-clockwise ring bounds, up leaves it.
        int16_t d = n->y < p->y ? 1 : -1;
        bool second = (p->flags & PointNode::SecondInput) != 0;
        Step step;
        static_cast<VerticalStep &>(step) =
            VerticalStep{p->x, std::min(p->y, n->y), std::max(p->y, n->y), second ? (int16_t)0 : d,
                         second ? d : (int16_t)0};
        if constexpr (std::is_same_v<Step, SplitStep>) step.start = p;
        steps.push_back(step);
    }
    return true;
}

// A vertex to add: the edge's index in the high word, its coordinate along the edge's line
// (offset to unsigned) in the low word, so that sorting the keys groups an edge's cuts in
// order along it.
using Cut = uint64_t;
inline uint32_t Unsigned(int32_t v) {
    return (uint32_t)((int64_t)v - INT32_MIN);
}
inline uint64_t PairKey(int32_t high, int32_t low) {
    return (uint64_t)Unsigned(high) << 32 | Unsigned(low);
}
inline Cut CutAt(size_t edge, int32_t at) {
    return (uint64_t)edge << 32 | Unsigned(at);
}
inline uint32_t CutEdge(Cut c) {
    return (uint32_t)(c >> 32);
}
inline int32_t CutCoordinate(Cut c) {
    return (int32_t)((int64_t)(uint32_t)c + INT32_MIN);
}

// Edges of one line in order of their low ends, [first, last): every end of one lying inside
// another is a cut of that other.
template <class GetLine>
void CutsOnOneLine(size_t first, size_t last, GetLine line, std::vector<int32_t> &ends,
                   Scratch<Cut> &cuts) {
    if (last - first < 2) return;
    // Most lines hold edges apart from each other: nothing to cut.
    bool meet = false;
    for (size_t k = first + 1, reach = first; k < last && !meet; ++k) {
        meet = line(k).lo <= line(reach).hi;
        if (line(k).hi > line(reach).hi) reach = k;
    }
    if (!meet) return;
    ends.clear();
    for (size_t k = first; k < last; ++k) {
        ends.push_back(line(k).lo);
        ends.push_back(line(k).hi);
    }
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    for (size_t k = first; k < last; ++k) {
        auto e = std::upper_bound(ends.begin(), ends.end(), line(k).lo);
        for (; e != ends.end() && *e < line(k).hi; ++e) cuts.push_back(CutAt(k, *e));
    }
}

// New vertices on the edge from `start` to its ringNext at the cuts' coordinates, in ring
// direction; they are pushed at the list's head as a splitting sweep pushes them.
void InsertCuts(PointList &list, PointNode *start, bool vertical, const Cut *first,
                const Cut *last) {
    PointNode *end = start->ringNext;
    bool rising = vertical ? end->y > start->y : end->x > start->x;
    PointNode *prev = start;
    for (std::ptrdiff_t k = 0, n = last - first; k < n; ++k) {
        int32_t at = CutCoordinate(rising ? first[k] : last[-1 - k]);
        PointNode *v = vertical ? list.AddPoint(start->x, at) : list.AddPoint(at, start->y);
        v->flags = start->flags & PointNode::SecondInput;
        PointNode::Link(prev, v);
        prev = v;
    }
    PointNode::Link(prev, end);
}

template <class StartOf>
void ApplyCuts(PointList &list, Scratch<Cut> &cuts, bool vertical, StartOf startOf) {
    RadixSort(cuts, [](Cut c) { return c; });
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (size_t i = 0; i < cuts.size();) {
        size_t j = i;
        uint32_t edge = CutEdge(cuts[i]);
        while (j < cuts.size() && CutEdge(cuts[j]) == edge) ++j;
        InsertCuts(list, startOf(edge), vertical, &cuts[i], &cuts[j]);
        i = j;
    }
}

// A set of small integers as bits, with a word of summary bits per 64 words, so that the
// next member is found in a few steps however sparse the set is.
class BitSet {
  public:
    static constexpr size_t kNone = SIZE_MAX;

    explicit BitSet(size_t n) : words_((n + 63) / 64 + 1), summary_(words_.size() / 64 + 1) {}
    void Insert(size_t k) {
        words_[k >> 6] |= 1ull << (k & 63);
        summary_[k >> 12] |= 1ull << ((k >> 6) & 63);
    }
    void Erase(size_t k) {
        uint64_t &w = words_[k >> 6];
        w &= ~(1ull << (k & 63));
        if (!w) summary_[k >> 12] &= ~(1ull << ((k >> 6) & 63));
    }
    // The first member in [k, limit), or kNone.
    size_t Next(size_t k, size_t limit) const {
        if (k >= limit) return kNone;
        size_t wi = k >> 6;
        uint64_t w = words_[wi] & (~0ull << (k & 63));
        if (!w) {
            size_t si = (wi + 1) >> 6;
            uint64_t s = summary_[si] & (~0ull << ((wi + 1) & 63));
            while (!s) {
                if (++si >= summary_.size() || (si << 12) >= limit) return kNone;
                s = summary_[si];
            }
            wi = (si << 6) + (size_t)__builtin_ctzll(s);
            w = words_[wi];
        }
        size_t found = (wi << 6) + (size_t)__builtin_ctzll(w);
        return found < limit ? found : kNone;
    }

  private:
    std::vector<uint64_t> words_, summary_;
};

// The first entry at or above a height in a sorted array of heights, found in a couple of
// cache lines instead of a binary search over all of them: a table of the first entry of each
// range of 2^shift heights, about one range for every four entries, narrows the search.
class HeightIndex {
  public:
    explicit HeightIndex(const Scratch<int32_t> &heights) : heights_(heights) {
        const size_t n = heights.size();
        if (n == 0) return;
        base_ = Unsigned(heights.front());
        const uint64_t span = (uint64_t)Unsigned(heights.back()) - base_;
        while ((span >> shift_) >= n / 4 + 1) ++shift_;
        const size_t ranges = (size_t)(span >> shift_) + 1;
        first_.resize(ranges + 1);
        size_t k = 0;
        for (size_t r = 0; r <= ranges; ++r) {
            while (k < n && Range(heights[k]) < r) ++k;
            first_[r] = (uint32_t)k;
        }
    }
    size_t LowerBound(int32_t y) const {
        if (heights_.empty() || Unsigned(y) <= base_) return 0;
        const uint64_t r = Range(y);
        if (r + 1 >= first_.size()) return heights_.size();
        auto begin = heights_.begin();
        return (size_t)(std::lower_bound(begin + first_[r], begin + first_[r + 1], y) - begin);
    }

  private:
    uint64_t Range(int32_t y) const { return ((uint64_t)Unsigned(y) - base_) >> shift_; }

    const Scratch<int32_t> &heights_;
    uint32_t base_ = 0;
    int shift_ = 0;
    std::vector<uint32_t> first_;
};

// Edge indices in order of a coordinate: the coordinate (offset to unsigned) in the high
// word, the index in the low word.
Scratch<uint64_t> OrderBy(const Scratch<LineEdge> &edges, int32_t LineEdge::*key) {
    Scratch<uint64_t> order(edges.size());
    for (size_t k = 0; k < edges.size(); ++k)
        order[k] = (uint64_t)Unsigned(edges[k].*key) << 32 | k;
    RadixSort(order, [](uint64_t k) { return k; });
    return order;
}

// Every point where an edge meets another one inside itself (a crossing, a vertex on it, the
// end of a collinear overlap) becomes a vertex of that edge, as the general sweep leaves its
// input. `steps` are in column order.
void SplitAtMeetings(PointList &list, const Scratch<SplitStep> &steps,
                     Scratch<LineEdge> &horizontals) {
    Scratch<Cut> vcuts, hcuts;
    std::vector<int32_t> ends;
    // Collinear overlaps, line by line.
    for (size_t i = 0; i < steps.size();) {
        size_t j = i;
        while (j < steps.size() && steps[j].x == steps[i].x) ++j;
        CutsOnOneLine(
            i, j,
            [&](size_t k) {
                return LineEdge{steps[k].x, steps[k].ylo, steps[k].yhi, nullptr};
            },
            ends, vcuts);
        i = j;
    }
    RadixSort(horizontals, [](const LineEdge &e) { return PairKey(e.at, e.lo); });
    for (size_t i = 0; i < horizontals.size();) {
        size_t j = i;
        while (j < horizontals.size() && horizontals[j].at == horizontals[i].at) ++j;
        CutsOnOneLine(
            i, j, [&](size_t k) { return horizontals[k]; }, ends, hcuts);
        i = j;
    }
    // Horizontal edges meeting vertical ones: the horizontal edges spanning a column, as bits
    // over their order by height, are the ones each vertical edge there can meet.
    Scratch<int32_t> heights(horizontals.size());
    for (size_t k = 0; k < horizontals.size(); ++k) heights[k] = horizontals[k].at;
    Scratch<uint64_t> byLow = OrderBy(horizontals, &LineEdge::lo);
    BitSet spanning(horizontals.size());
    const HeightIndex firstAbove(heights);
    size_t in = 0;
    for (size_t i = 0; i < steps.size();) {
        int32_t x = steps[i].x;
        uint64_t upTo = (uint64_t)Unsigned(x) << 32 | 0xFFFFFFFFu;
        for (; in < byLow.size() && byLow[in] <= upTo; ++in) spanning.Insert((uint32_t)byLow[in]);
        for (; i < steps.size() && steps[i].x == x; ++i) {
            const SplitStep &v = steps[i];
            size_t h = firstAbove.LowerBound(v.ylo);
            for (h = spanning.Next(h, heights.size()); h != BitSet::kNone;
                 h = spanning.Next(h + 1, heights.size())) {
                // The dense heights before the edge itself, which is a cache miss of its own.
                if (heights[h] > v.yhi) break;
                const LineEdge &e = horizontals[h];
                // An edge ended left of the column leaves the set when first met.
                if (e.hi < x) {
                    spanning.Erase(h);
                    continue;
                }
                if (v.ylo < e.at && e.at < v.yhi) vcuts.push_back(CutAt(i, e.at));
                if (e.lo < x && x < e.hi) hcuts.push_back(CutAt(h, x));
            }
        }
    }
    ApplyCuts(list, vcuts, true, [&](uint32_t k) { return steps[k].start; });
    ApplyCuts(list, hcuts, false, [&](uint32_t k) { return horizontals[k].start; });
}

class ManhattanSweep {
  public:
    explicit ManhattanSweep(MergeOp code) : code_(code) {
        faces_.emplace(INT32_MIN, Face{0, 0, nullptr});
    }

    // `steps` in column order.
    template <class Step>
    void Run(const Scratch<Step> &steps) {
        for (size_t i = 0; i < steps.size();) {
            size_t j = i;
            while (j < steps.size() && steps[j].x == steps[i].x) ++j;
            Column(&steps[i], &steps[0] + j);
            i = j;
        }
        if (unpaired_) throw Error("Polygon connection failed", ErrorDomain::Drc);
    }

    // The result's nodes in (x, y) order; the caller takes them.
    PointList &Result() { return result_; }

  private:
    template <class Step>
    void Column(const Step *first, const Step *last) {
        x_ = first->x;
        BuildProfile(first, last);
        touched_.clear();
        open_ = Side::None;
        for (size_t k = 0; k + 1 < profile_.size(); ++k) {
            const ProfileStep &p = profile_[k];
            if (!p.d1 && !p.d2) continue;
            FaceIt s = Split(p.y);
            FaceIt end = Split(profile_[k + 1].y);
            for (; s != end; ++s) {
                bool before = InRegion(code_, s->second.c1, s->second.c2);
                s->second.c1 += p.d1;
                s->second.c2 += p.d2;
                bool after = InRegion(code_, s->second.c1, s->second.c2);
                Side side = before == after ? Side::None : before ? Side::Up : Side::Down;
                Visit(s, side, std::next(s));
                Touch(s);
            }
            Touch(end);
        }
        if (open_ != Side::None) Close(top_);
        DropEqualFaces();
    }

    // The column's steps summed into a profile over y, ending with a zero step.
    template <class Step>
    void BuildProfile(const Step *first, const Step *last) {
        marks_.clear();
        for (const Step *v = first; v != last; ++v) {
            marks_.push_back(ProfileStep{v->ylo, v->d1, v->d2});
            marks_.push_back(ProfileStep{v->yhi, -v->d1, -v->d2});
        }
        std::sort(marks_.begin(), marks_.end(),
                  [](const ProfileStep &a, const ProfileStep &b) { return a.y < b.y; });
        profile_.clear();
        int32_t d1 = 0, d2 = 0;
        for (size_t i = 0; i < marks_.size();) {
            int32_t y = marks_[i].y;
            for (; i < marks_.size() && marks_[i].y == y; ++i) {
                d1 += marks_[i].d1;
                d2 += marks_[i].d2;
            }
            profile_.push_back(ProfileStep{y, d1, d2});
        }
    }

    // The entry at y, made from the face it falls in when there is none.
    FaceIt Split(int32_t y) {
        FaceIt above = faces_.upper_bound(y);
        FaceIt at = std::prev(above);
        if (at->first == y) return at;
        return faces_.emplace_hint(above, y, Face{at->second.c1, at->second.c2, nullptr});
    }

    // The face s, up to `top`, changes sides by `side`: the piece open below runs on, ends,
    // or turns into the opposite piece at a corner where four faces meet.
    void Visit(FaceIt s, Side side, FaceIt top) {
        if (open_ != Side::None && top_->first != s->first) Close(top_);
        if (open_ != Side::None && side == open_) {
            top_ = top;
            return;
        }
        if (open_ == Side::None) {
            if (side != Side::None) Open(s, side);
            top_ = top;
            return;
        }
        if (side == Side::None) {
            Close(s);
        } else if (open_ == Side::Up) {
            // Where four faces meet, each arriving edge turns left. Both pieces run into the
            // corner here: the west edge leaves from the piece below, the east edge from the
            // piece above, whose node the general sweep lists first.
            PointNode *above = NewNode(s->first), *below = NewNode(s->first);
            PointNode::Link(bottom_, below);
            Join(s, below, true);
            open_ = side;
            bottom_ = above;
            Join(s, above, true);
        } else {
            // Both pieces leave the corner: the west edge arrives at the piece above.
            Side closing = open_;
            PointNode *bottom = bottom_;
            Open(s, side);
            CloseAt(s, closing, bottom);
        }
        top_ = top;
    }

    void Open(FaceIt at, Side side) {
        open_ = side;
        bottom_ = NewNode(at->first);
        // The bottom of an upward piece starts its edge: its horizontal edge arrives.
        Join(at, bottom_, side == Side::Down);
    }

    void Close(FaceIt at) {
        CloseAt(at, open_, bottom_);
        open_ = Side::None;
    }

    void CloseAt(FaceIt at, Side side, PointNode *bottom) {
        PointNode *top = NewNode(at->first);
        if (side == Side::Up)
            PointNode::Link(bottom, top);
        else
            PointNode::Link(top, bottom);
        Join(at, top, side == Side::Up);
    }

    // Hands `node` the horizontal edge waiting at its height, or leaves it waiting there.
    void Join(FaceIt at, PointNode *node, bool arriving) {
        PointNode *west = at->second.waiting;
        if (!west) {
            at->second.waiting = node;
            ++unpaired_;
            return;
        }
        at->second.waiting = nullptr;
        --unpaired_;
        if (arriving)
            PointNode::Link(node, west);
        else
            PointNode::Link(west, node);
    }

    PointNode *NewNode(int32_t y) {
        PointNode *n = NewPoint(x_, y);
        AppendPoint(result_, n);
        return n;
    }

    // The end of one range is the start of the next: listed once.
    void Touch(FaceIt t) {
        if (touched_.empty() || touched_.back() != t) touched_.push_back(t);
    }

    // Entries the column touched whose counts now equal those below carry no change.
    void DropEqualFaces() {
        for (FaceIt t : touched_) {
            if (t->second.waiting) continue;
            FaceIt below = std::prev(t);
            if (below->second.c1 == t->second.c1 && below->second.c2 == t->second.c2)
                faces_.erase(t);
        }
    }

    MergeOp code_;
    NodeRecycler recycler_;  // outlives faces_, whose nodes it ends up holding
    FaceMap faces_{Recycled<std::pair<const int32_t, Face>>(&recycler_)};
    std::vector<ProfileStep> marks_, profile_;
    std::vector<FaceIt> touched_;
    PointList result_;
    int32_t x_ = 0;
    int64_t unpaired_ = 0;
    // The piece open in the current column: its side, its bottom node and the entry its top
    // has reached.
    Side open_ = Side::None;
    PointNode *bottom_ = nullptr;
    FaceIt top_;
};

// Sweeps the steps, in column order; the result's rings go to `out`.
template <class Step>
void SweepColumns(const Scratch<Step> &steps, PointList *out, MergeOp code) {
    ManhattanSweep sweep(code);
    try {
        sweep.Run(steps);
    } catch (...) {
        sweep.Result().Clear();
        throw;
    }
    PointList &result = sweep.Result();
    if (!out->head)
        *out = std::move(result);
    else
        out->Append(result);
}

bool TakesCode(MergeOp code) {
    switch (code) {
        case MergeOp::OR1:
        case MergeOp::OR:
        case MergeOp::AND1:
        case MergeOp::AND:
        case MergeOp::DIFF:
        case MergeOp::XOR:
        case MergeOp::NEGATIVE:
            return true;
        default:
            return false;  // the Relational DB's own codes keep nothing here, as in the sweep
    }
}

// The consumed boolean of the rings of `list` and of the boxes of either input (null: none),
// each box counter-clockwise as two vertical edges; everything given is emptied and goes back
// before the sweep. False, with nothing done, when something given is no input for it.
bool SweepConsumed(PointList &list, std::vector<Box> *first, std::vector<Box> *second,
                   PointList *out, MergeOp code) {
    size_t boxes = 0;
    for (const std::vector<Box> *input : {first, second}) {
        if (!input) continue;
        for (const Box &b : *input)
            if (b.x1 >= b.x2 || b.y1 >= b.y2 || b.y1 == INT32_MIN) return false;
        boxes += input->size();
    }
    // The sweep needs no vertex: the list goes back before the edges are sorted, and the
    // result's vertices take its place in the pool.
    Scratch<VerticalStep> steps;
    steps.reserve(list.points / 2 + 2 * boxes);
    if (!CollectEdges(list, steps, nullptr)) return false;
    list.Clear();
    // A counter-clockwise box runs down its west side and up its east side.
    for (std::vector<Box> *input : {first, second}) {
        if (!input) continue;
        const int16_t d1 = input == first ? 1 : 0, d2 = input == first ? 0 : 1;
        for (const Box &b : *input) {
            steps.push_back(VerticalStep{b.x1, b.y1, b.y2, d1, d2});
            steps.push_back(VerticalStep{b.x2, b.y1, b.y2, (int16_t)-d1, (int16_t)-d2});
        }
        std::vector<Box>().swap(*input);
    }
    // In place: a radix sort's second array would come on top of the pool the input held,
    // which the result has yet to reuse. The sweep needs the columns only.
    std::sort(steps.begin(), steps.end(),
              [](const VerticalStep &a, const VerticalStep &b) { return a.x < b.x; });
    SweepColumns(steps, out, code);
    return true;
}

}  // namespace

bool ManhattanBoolean(PointList &list, PointList *out, MergeOp code, MergeInput input) {
    if (!TakesCode(code)) return false;
    if (input == MergeInput::Consumed) return SweepConsumed(list, nullptr, nullptr, out, code);
    if (code == MergeOp::OR1) {
        // The union promises no split input, and the sweep needs its columns only, in any
        // order within each.
        Scratch<VerticalStep> steps;
        steps.reserve(list.points / 2);
        if (!CollectEdges(list, steps, nullptr)) return false;
        RadixSort(
            steps, [](const VerticalStep &v) { return Unsigned(v.x); }, 32);
        SweepColumns(steps, out, code);
        return true;
    }
    Scratch<SplitStep> steps;
    Scratch<LineEdge> horizontals;
    steps.reserve(list.points / 2);
    horizontals.reserve(list.points / 2);
    if (!CollectEdges(list, steps, &horizontals)) return false;
    RadixSort(steps, [](const SplitStep &v) { return PairKey(v.x, v.ylo); });
    SplitAtMeetings(list, steps, horizontals);
    SweepColumns(steps, out, code);
    return true;
}

bool ManhattanBooleanWithBoxes(std::vector<Box> &first, std::vector<Box> &second, PointList &list,
                               PointList *out, MergeOp code) {
    return TakesCode(code) && SweepConsumed(list, &first, &second, out, code);
}

void ListAsExtracted(PointList &rings) {
    constexpr uint16_t kSeen = PointNode::Visited;
    // In (x, y) order the first node met of a ring is its lowest-left vertex.
    std::vector<PointNode *> lowest;
    for (PointNode *n = rings.head; n; n = n->listNext) {
        if (n->flags & kSeen) continue;
        lowest.push_back(n);
        for (PointNode *r = n->ringNext; r != n; r = r->ringNext) r->flags |= kSeen;
    }
    PointNode *last = nullptr;
    for (auto it = lowest.rbegin(); it != lowest.rend(); ++it) {
        PointNode *r = *it;
        do {
            r = r->ringPrev;
            r->flags &= ~kSeen;
            if (last)
                last->listNext = r;
            else
                rings.head = r;
            last = r;
        } while (r != *it);
    }
    if (last) last->listNext = nullptr;
    rings.tail = last;
}

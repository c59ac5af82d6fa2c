#include "geometry/outline/clipping.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/merge/manhattan_sweep.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/hole_slits.h"
#include "geometry/points/mul_div.h"
#include "geometry/points/rounding.h"
#include "geometry/points/vertex_predicates.h"

namespace {

// A new node pushed at the head of the list and linked into the ring between a and its
// successor b; the caller sets its coordinates.
PointNode *InsertBetween(PointList &list, PointNode *a, PointNode *b) {
    PointNode *n = list.AddPoint(0, 0);
    PointNode::Link(a, n);
    PointNode::Link(n, b);
    return n;
}

// Coordinate of a node along the axis being clipped: x for axis 0, y for axis 1.
struct Axis {
    int axis;
    int32_t Along(const PointNode *n) const { return axis == 0 ? n->x : n->y; }
    int32_t Across(const PointNode *n) const { return axis == 0 ? n->y : n->x; }
    void Set(PointNode *n, int32_t along, int32_t across) const {
        if (axis == 0) {
            n->x = along;
            n->y = across;
        } else {
            n->x = across;
            n->y = along;
        }
    }
};

// One clip pass along an axis, visiting the nodes from `first` on in list order (nodes the
// pass inserts go in front of `first` and are not visited). Returns whether any vertex was
// clamped.
bool ClipPass(PointList &list, PointNode *first, const Axis &ax, int32_t lo, int32_t hi) {
    bool clamped = false;
    for (PointNode *p = first; p; p = p->listNext) {
        PointNode *q = p->ringPrev, *r = p->ringNext;
        if (!q || !r) continue;  // only rings are clipped
        const int32_t pa = ax.Along(p);
        int32_t border;
        if (pa > hi)
            border = hi;
        else if (pa < lo)
            border = lo;
        else
            continue;
        auto inside = [&](const PointNode *n) {
            return border == hi ? ax.Along(n) < hi : ax.Along(n) > lo;
        };
        const long double pc = ax.Across(p);
        if (inside(q) && ax.Across(q) != ax.Across(p)) {
            const long double qa = ax.Along(q), qc = ax.Across(q);
            int32_t c = ClampCoord(RoundHalfUp(qc + (border - qa) * (pc - qc) / (pa - qa)));
            ax.Set(InsertBetween(list, q, p), border, c);
        }
        if (inside(r) && ax.Across(r) != ax.Across(p)) {
            const long double ra = ax.Along(r), rc = ax.Across(r);
            int32_t c = ClampCoord(RoundHalfUp(pc + (rc - pc) / (ra - pa) * (border - pa)));
            ax.Set(InsertBetween(list, p, r), border, c);
        }
        ax.Set(p, border, ax.Across(p));
        clamped = true;
    }
    return clamped;
}

// The border line being split and the rule of one row of the split table.
enum class Border { kBottom, kLeft, kTop, kRight };

bool OnLine(Border b, const PointNode *n, const Box &w) {
    switch (b) {
        case Border::kBottom:
            return n->y == w.y1;
        case Border::kLeft:
            return n->x == w.x1;
        case Border::kTop:
            return n->y == w.y2;
        case Border::kRight:
            return n->x == w.x2;
    }
    return false;
}

// The link whose lying on the border line makes the pair walk skip a node.
const PointNode *SkipLink(Border b, const PointNode *n) {
    return b == Border::kBottom || b == Border::kRight ? n->ringPrev : n->ringNext;
}

// Tests the pair (r, s) and relinks the two overlapping border edges when the test holds.
bool SplitPair(Border b, PointNode *r, PointNode *s, const Box &w) {
    PointNode *p2, *p3;
    bool ok;
    switch (b) {
        case Border::kBottom:
            p2 = s->ringPrev, p3 = r->ringNext;
            ok = p2->y == w.y1 && p3->y == w.y1 && s->x < p3->x && p2->x < p3->x &&
                 r->ringPrev->y > w.y1 && s->ringNext->y > w.y1;
            if (ok) PointNode::Link(r, s);
            break;
        case Border::kLeft:
            p2 = r->ringPrev, p3 = s->ringNext;
            ok = p2->x == w.x1 && p3->x == w.x1 && s->y < p2->y && p3->y < p2->y &&
                 r->ringNext->x > w.x1 && s->ringPrev->x > w.x1;
            if (ok) PointNode::Link(s, r);
            break;
        case Border::kTop:
            p2 = r->ringPrev, p3 = s->ringNext;
            ok = p2->y == w.y2 && p3->y == w.y2 && s->x < p2->x && p3->x < p2->x &&
                 r->ringNext->y < w.y2 && s->ringPrev->y < w.y2;
            if (ok) PointNode::Link(s, r);
            break;
        case Border::kRight:
        default:
            p2 = s->ringPrev, p3 = r->ringNext;
            ok = p2->x == w.x2 && p3->x == w.x2 && s->y < p3->y && p2->y < p3->y &&
                 r->ringPrev->x < w.x2 && s->ringNext->x < w.x2;
            if (ok) PointNode::Link(r, s);
            break;
    }
    if (ok) PointNode::Link(p2, p3);
    return ok;
}

// Walks the sorted border nodes as neighbour pairs; returns whether any pair was relinked.
bool SplitAlong(PointList &nodes, Border b, const Box &w) {
    if (!nodes.head) return false;
    nodes.Sort(ComparePointsXY);
    bool changed = false;
    PointNode *r = nodes.head;
    while (r && r->listNext) {
        PointNode *s = r->listNext;
        bool relinked = SplitPair(b, r, s, w);
        changed = changed || relinked;
        PointNode *c = relinked ? s->listNext : s;
        while (c && OnLine(b, SkipLink(b, c), w)) c = c->listNext;
        r = c;
    }
    return changed;
}

// Pushes node n, already unlinked from its list, at the head of `to`.
void PushNode(PointList &to, PointNode *n) {
    n->listNext = to.head;
    to.head = n;
    if (!to.tail) to.tail = n;
    ++to.points;
}

// The columns of one tile row that a ring reaches, lo > hi for none.
struct ColumnSpan {
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    bool Holds(int64_t c) const { return lo <= c && c <= hi; }
    void Widen(int64_t c0, int64_t c1) {
        lo = std::min(lo, c0);
        hi = std::max(hi, c1);
    }
};

// Spans widened for whole runs of rows at once, in a tree over the rows: a run is marked on
// the few nodes that cover it, and each row then takes the marks on its path to the root.
class RowRunSpans {
  public:
    explicit RowRunSpans(size_t rows) : rows_(rows), tree_(2 * rows) {}
    // Rows r0 to r1, both within the grid.
    void Widen(size_t r0, size_t r1, int64_t c0, int64_t c1) {
        for (size_t l = r0 + rows_, r = r1 + 1 + rows_; l < r; l /= 2, r /= 2) {
            if (l & 1) tree_[l++].Widen(c0, c1);
            if (r & 1) tree_[--r].Widen(c0, c1);
        }
    }
    void WidenRows(std::vector<ColumnSpan> &spans) {
        for (size_t i = 1; i < rows_; ++i)
            for (size_t child : {2 * i, 2 * i + 1}) tree_[child].Widen(tree_[i].lo, tree_[i].hi);
        for (size_t r = 0; r < rows_; ++r) spans[r].Widen(tree_[r + rows_].lo, tree_[r + rows_].hi);
    }

  private:
    size_t rows_;
    std::vector<ColumnSpan> tree_;
};

// The given phase's tiles of the grid (in each row only the columns of `spans` when given).
std::vector<Box> PhaseTiles(const ChopGrid &g, int phase, const std::vector<ColumnSpan> *spans) {
    std::vector<Box> tiles;
    for (int64_t c = 0; c < g.columns; ++c) {
        for (int64_t r = (c + phase) % 2; r < g.rows; r += 2) {
            if (spans && !(*spans)[r].Holds(c)) continue;
            tiles.emplace_back(ClampCoord(g.x0 + c * g.a), ClampCoord(g.y0 + r * g.b),
                               ClampCoord(g.x0 + (c + 1) * g.a), ClampCoord(g.y0 + (r + 1) * g.b));
        }
    }
    return tiles;
}

// The AND of `temp` with the tiles as second input through the merge engine, into `pieces`;
// `temp` comes back empty.
void AndWithTiles(PointList &temp, const std::vector<Box> &tiles, PointList &pieces) {
    for (const Box &t : tiles) temp.AddBox(t, 1);
    MergeEngine::Run(&temp, &pieces, MergeOp::AND, MergeOutput::Rings);
    temp.Clear();
}

// The same AND of the ring through `start` with its slits of `slits` left out (hole_slits.h),
// when check 5 holds; false, with `pieces` untouched, when it does not.
bool AndWithoutSlits(PointNode *start, const std::vector<HoleSlit> &slits,
                     const std::vector<Box> &tiles, PointList &pieces) {
    PointList temp, chains;
    PointList::CopyRing(temp, start);
    const std::vector<HoleSlit> taken = TakeOutSlits(temp, slits);
    for (const Box &t : tiles) temp.AddBox(t, 1);
    MergeEngine::Run(&temp, &chains, MergeOp::AND, MergeOutput::Edges);
    temp.Clear();
    if (!SlitsKeepEdgeOrder(chains, taken)) {
        chains.Clear();
        return false;
    }
    MergeEngine::BuildRings(&chains, false);
    pieces.Append(chains);
    return true;
}

// The AND of `temp` with the given phase's tiles of the grid as second input (in each row only
// the columns of `spans` when given), appended to `out` with its rings counted; `temp` comes
// back empty. With `slits`, `temp` holds a copy of the ring through `start` alone, and the AND
// leaves those slits out where that gives the same rings.
void ChopPhase(PointList &temp, PointList &out, const ChopGrid &g, int phase,
               const std::vector<ColumnSpan> *spans, PointNode *start = nullptr,
               const std::vector<HoleSlit> *slits = nullptr) {
    std::vector<Box> tiles = PhaseTiles(g, phase, spans);
    PointList pieces;
    // Axis-parallel rings go to the sweep unsplit: the AND's rings follow from the winding
    // counts alone, while splitting the input where edges meet would cut every slit of a cut
    // hole at every tile row it crosses, the slits times the rows on a stack of long holes.
    std::vector<Box> none;
    if (!ManhattanBooleanWithBoxes(none, tiles, temp, &pieces, MergeOp::AND)) {
        if (slits && !slits->empty() && AndWithoutSlits(start, *slits, tiles, pieces))
            temp.Clear();
        else
            AndWithTiles(temp, tiles, pieces);
    }
    pieces.CountRings();
    out.Append(pieces);
}

// For every row of the square grid anchored at (x0, y0), the columns whose closed tiles an
// edge of the ring through `start` touches. A tile left out holds no edge, so it lies wholly
// inside the ring or wholly outside; a row line through it meets the ring's edges on both sides
// when inside, so every tile inside lies between two of the row's touched ones and the span
// from the first to the last keeps it. The tiles left out give the AND nothing and cost it a
// sweep over their corners: on a long diagonal ring they are nearly the whole box, whose tile
// count grows as the square of the ring's length. A slanted edge costs the rows it meets, at
// most two more than the cuts the AND makes along it anyway; a vertical one, which reaches the
// same columns in every row, costs the logarithm of the rows: the axis-parallel AND makes no
// cuts along it, and the cuts joining a stack of holes to their ring cross nearly every row.
std::vector<ColumnSpan> ReachedColumns(const PointNode *start, int64_t x0, int64_t y0, int64_t tile,
                                       int64_t columns, int64_t rows) {
    std::vector<ColumnSpan> spans(static_cast<size_t>(rows));
    RowRunSpans runs(static_cast<size_t>(rows));
    auto columnsOf = [&](int64_t xlo, int64_t xhi) {
        return std::make_pair(std::max<int64_t>(0, CeilDiv(xlo - x0, tile) - 1),
                              std::min<int64_t>(columns - 1, FloorDiv(xhi - x0, tile)));
    };
    const PointNode *p = start;
    do {
        const PointNode *q = p->ringNext;
        const int64_t ylo = std::min(p->y, q->y), yhi = std::max(p->y, q->y);
        const int64_t r0 = std::max<int64_t>(0, CeilDiv(ylo - y0, tile) - 1);
        const int64_t r1 = std::min<int64_t>(rows - 1, FloorDiv(yhi - y0, tile));
        if (p->x == q->x && r0 <= r1) {
            const auto c = columnsOf(p->x, p->x);
            runs.Widen(static_cast<size_t>(r0), static_cast<size_t>(r1), c.first, c.second);
            p = q;
            continue;
        }
        for (int64_t r = r0; r <= r1; ++r) {
            // The x extent of the edge within the closed band of the row, widened to whole
            // units.
            int64_t xlo = std::min(p->x, q->x), xhi = std::max(p->x, q->x);
            if (p->x != q->x && p->y != q->y) {
                const int64_t ya = std::max(ylo, y0 + r * tile);
                const int64_t yb = std::min(yhi, y0 + (r + 1) * tile);
                const int64_t dy = int64_t(q->y) - p->y, dx = int64_t(q->x) - p->x;
                const int64_t sign = dy < 0 ? -1 : 1;
                auto floorX = [&](int64_t y) {
                    return p->x + FloorMulDiv((y - p->y) * sign, dx, dy * sign, false);
                };
                auto ceilX = [&](int64_t y) {
                    return p->x + FloorMulDiv((y - p->y) * sign, dx, dy * sign, true);
                };
                xlo = std::max(xlo, std::min(floorX(ya), floorX(yb)));
                xhi = std::min(xhi, std::max(ceilX(ya), ceilX(yb)));
            }
            const auto c = columnsOf(xlo, xhi);
            spans[static_cast<size_t>(r)].Widen(c.first, c.second);
        }
        p = q;
    } while (p != start);
    runs.WidenRows(spans);
    return spans;
}

// ceil(length / tile) in 64 bits; 0 for an empty extent.
int64_t TileCount(int64_t length, int64_t tile) {
    if (length <= 0) return 0;
    return (length + tile - 1) / tile;
}

}  // namespace

void ClipToBox(PointList &list, const Box &window, bool split) {
    bool clamped = ClipPass(list, list.head, Axis{0}, window.x1, window.x2);
    clamped = ClipPass(list, list.head, Axis{1}, window.y1, window.y2) || clamped;
    if (!clamped) return;
    list.Simplify(0);
    if (split) {
        SplitAtBorder(list, window, 0);
        SplitAtBorder(list, window, 1);
    }
}

void SplitAtBorder(PointList &list, const Box &window, int axis) {
    const Axis ax{axis};
    const int32_t lo = axis == 0 ? window.x1 : window.y1;
    const int32_t hi = axis == 0 ? window.x2 : window.y2;
    PointList low, high;
    PointNode *before = nullptr;
    for (PointNode *p = list.head, *next; p; p = next) {
        next = p->listNext;
        PointList *to = nullptr;
        if (p->ringNext && p->ringPrev) {
            const int32_t c = ax.Along(p), cn = ax.Along(p->ringNext), cp = ax.Along(p->ringPrev);
            if (c == lo && (cn == lo || cp == lo))
                to = &low;
            else if (c == hi && (cn == hi || cp == hi))
                to = &high;
        }
        if (!to) {
            before = p;
            continue;
        }
        if (before)
            before->listNext = next;
        else
            list.head = next;
        --list.points;
        PushNode(*to, p);
    }
    list.tail = before;
    if (before) before->listNext = nullptr;

    bool changed = SplitAlong(low, axis == 0 ? Border::kLeft : Border::kBottom, window);
    changed = SplitAlong(high, axis == 0 ? Border::kRight : Border::kTop, window) || changed;
    list.Append(low);
    list.Append(high);
    if (changed) list.Simplify(0);
}

void Chop(PointList &list, PointList &out, int32_t tile) {
    for (PointNode *start = list.head; start; start = start->listNext) {
        if ((start->flags & PointNode::Visited) || !IsClosedRing(start)) continue;
        Box box;
        PointNode *p = start;
        do {
            p->flags |= PointNode::Visited;
            box.Extend(p->x, p->y);
            p = p->ringNext;
        } while (p != start);
        if (tile < 1) {
            PointList::CopyRing(out, start);
            continue;
        }
        const int64_t columns = TileCount(int64_t(box.x2) - box.x1, tile);
        const int64_t rows = TileCount(int64_t(box.y2) - box.y1, tile);
        if (columns == 0 || rows == 0) continue;  // no area to keep
        if (columns == 1 && rows == 1) {
            PointList::CopyRing(out, start);
            continue;
        }
        const std::vector<ColumnSpan> spans =
            ReachedColumns(start, box.x1, box.y1, tile, columns, rows);
        const ChopGrid grid{box.x1, box.y1, tile, tile, columns, rows};
        // Axis-parallel rings keep their slits: the Manhattan sweep takes them unsplit.
        const std::vector<HoleSlit> slits = PointList::ClassifyRing(start) != AngleClass::Manhattan
                                                ? SlitsToLeaveOut(start, grid)
                                                : std::vector<HoleSlit>();
        // Two checkerboard phases: no two tiles of a phase share an edge, so the merge never
        // joins neighbouring pieces back together.
        for (int phase = 0; phase < 2; ++phase) {
            PointList temp;
            PointList::CopyRing(temp, start);
            ChopPhase(temp, out, grid, phase, &spans, start, &slits);
        }
    }
    list.MaskFlags(static_cast<uint16_t>(~PointNode::Visited));
}

void ChopInBox(PointList &list, PointList &out, const Box &box, int32_t a, int32_t b) {
    const int64_t columns = a < 1 ? 1 : TileCount(int64_t(box.x2) - box.x1, a);
    const int64_t rows = b < 1 ? 1 : TileCount(int64_t(box.y2) - box.y1, b);
    if (columns == 1 && rows == 1) {
        if (!out.head)
            out = std::move(list);
        else
            out.Append(list);
        return;
    }
    if (columns == 0 || rows == 0) return;
    const ChopGrid grid{box.x1, box.y1, a, b, columns, rows};
    for (int phase = 0; phase < 2; ++phase) {
        PointList temp;
        list.CopyAll(temp);
        ChopPhase(temp, out, grid, phase, nullptr);
    }
}

int ChopToVertexLimit(PointList &list, int64_t tile, int limit) {
    if (tile > INT_MAX) tile = INT_MAX;
    int largest;
    do {
        // A tile below one unit chops nothing: the loop would never end.
        if (tile < 1) return -1;
        PointList pieces;
        Chop(list, pieces, static_cast<int32_t>(tile));
        list = std::move(pieces);
        MergeEngine::Run(&list, nullptr, MergeOp::CUT_HOLES, MergeOutput::Rings);
        largest = list.CountRings();
        tile /= 4;
    } while (largest > limit);
    return largest;
}

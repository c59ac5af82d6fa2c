#include "geometry/outline/hole_slits.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <set>
#include <utility>

#include "geometry/merge/merge_engine.h"
#include "geometry/points/mul_div.h"
#include "geometry/points/point_order.h"
#include "geometry/points/rounding.h"

namespace {

// A vertical edge of a ring and the vertex it starts at.
struct VerticalEdge {
    int32_t x, lo, hi;
    bool up;
    PointNode *owner;
};

void AddIfVertical(std::vector<VerticalEdge> &edges, PointNode *p) {
    const PointNode *q = p->ringNext;
    if (!q || q->x != p->x || q->y == p->y) return;
    edges.push_back(VerticalEdge{p->x, std::min(p->y, q->y), std::max(p->y, q->y), q->y > p->y, p});
}

bool SlitBefore(const HoleSlit &a, const HoleSlit &b) {
    return a.x != b.x ? a.x < b.x : a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi;
}

// The vertical edges of one line whose closed spans chain into one another, cut at every end
// of one of them into stretches. A stretch that one edge runs down and one runs up is a slit;
// the hole cut leaves such runs where the simplification ran a cut on into an edge of the
// hole or of the ring above, or where the cuts of holes one above the other follow one line.
struct SlitRun {
    int32_t x;
    size_t first, count;        // its edges in the sorted vector
    std::vector<int32_t> cuts;  // rising; stretch k runs from cuts[k] to cuts[k + 1]
    std::vector<bool> slit;     // per stretch; the others are covered by one edge alone
};

// Check 1: the runs of the ring's vertical edges with a slit, every stretch of them covered by
// one edge or by one each way (a run with any other cover has none), sorted by x, then lo.
std::vector<SlitRun> SlitRuns(std::vector<VerticalEdge> &edges) {
    std::sort(edges.begin(), edges.end(), [](const VerticalEdge &a, const VerticalEdge &b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.lo != b.lo) return a.lo < b.lo;
        if (a.hi != b.hi) return a.hi < b.hi;
        return a.up < b.up;
    });
    std::vector<SlitRun> runs;
    std::vector<int> down, up;
    for (size_t i = 0, j; i < edges.size(); i = j) {
        int32_t hi = edges[i].hi;
        for (j = i + 1; j < edges.size() && edges[j].x == edges[i].x && edges[j].lo <= hi; ++j)
            hi = std::max(hi, edges[j].hi);
        if (j - i < 2) continue;
        SlitRun run{edges[i].x, i, j - i, {}, {}};
        for (size_t k = i; k < j; ++k) {
            run.cuts.push_back(edges[k].lo);
            run.cuts.push_back(edges[k].hi);
        }
        std::sort(run.cuts.begin(), run.cuts.end());
        run.cuts.erase(std::unique(run.cuts.begin(), run.cuts.end()), run.cuts.end());
        // The edges covering each stretch, each way, as sums of their starts and ends.
        const size_t stretches = run.cuts.size() - 1;
        down.assign(stretches + 1, 0);
        up.assign(stretches + 1, 0);
        auto at = [&run](int32_t y) {
            return static_cast<size_t>(std::lower_bound(run.cuts.begin(), run.cuts.end(), y) -
                                       run.cuts.begin());
        };
        for (size_t k = i; k < j; ++k) {
            std::vector<int> &cover = edges[k].up ? up : down;
            ++cover[at(edges[k].lo)];
            --cover[at(edges[k].hi)];
        }
        bool valid = true, any = false;
        for (size_t k = 0, d = 0, u = 0; k < stretches && valid; ++k) {
            d += down[k];
            u += up[k];
            const bool slit = d == 1 && u == 1;
            valid = slit || d + u == 1;
            any = any || slit;
            run.slit.push_back(slit);
        }
        if (valid && any) runs.push_back(std::move(run));
    }
    return runs;
}

// The slits of a run.
void AddSlits(const SlitRun &run, std::vector<HoleSlit> &slits) {
    for (size_t k = 0; k < run.slit.size(); ++k)
        if (run.slit[k]) slits.push_back(HoleSlit{run.x, run.cuts[k], run.cuts[k + 1]});
}

// Check 2.
bool OnColumnLine(int32_t x, const ChopGrid &g) {
    const int64_t c = FloorDiv(int64_t(x) - g.x0, g.a);
    return x == ClampCoord(g.x0 + c * g.a) || x == ClampCoord(g.x0 + (c + 1) * g.a);
}

// Check 3: clears `keep` for the runs on whose line, ends included, the splitting sweep adds a
// vertex to a copy of the ring other than where a run's edge passes an end of another edge of
// the run; for every run when `anywhere`, or when an expected one is missing. With edges at
// any angle a vertex added elsewhere marks a crossing or touch whose pixel is hot with the
// slits and without; with 45-degree edges it may be a crossing off the grid, whose bent edges
// check 4 does not look for, hence `anywhere`.
void DropRunsMet(PointNode *start, const std::vector<VerticalEdge> &edges,
                 const std::vector<SlitRun> &runs, bool anywhere, std::vector<bool> &keep) {
    std::vector<uint64_t> expected, before, after;
    for (const SlitRun &run : runs)
        for (size_t k = run.first; k < run.first + run.count; ++k)
            for (int32_t y : run.cuts)
                if (edges[k].lo < y && y < edges[k].hi) expected.push_back(PointKey(run.x, y));
    std::sort(expected.begin(), expected.end());
    PointList copy;
    PointList::CopyRing(copy, start);
    auto keys = [&copy](std::vector<uint64_t> &into) {
        for (const PointNode *n = copy.head; n; n = n->listNext)
            into.push_back(PointKey(n->x, n->y));
        std::sort(into.begin(), into.end());
    };
    keys(before);
    std::vector<uint64_t> added, unexpected;
    bool all = false;
    try {
        MergeEngine::Run(&copy, nullptr, MergeOp::SPLIT, MergeOutput::Rings);
        keys(after);
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(added));
        std::set_difference(added.begin(), added.end(), expected.begin(), expected.end(),
                            std::back_inserter(unexpected));
        all = after.size() != before.size() + added.size() ||
              added.size() != expected.size() + unexpected.size() ||
              (anywhere && !unexpected.empty());
    } catch (...) {
        all = true;  // the chop with its slits meets whatever the sweep meets
    }
    copy.Clear();
    for (size_t r = 0; r < runs.size(); ++r) {
        const uint64_t from = PointKey(runs[r].x, runs[r].cuts.front()),
                       to = PointKey(runs[r].x, runs[r].cuts.back());
        const auto met = std::lower_bound(unexpected.begin(), unexpected.end(), from);
        if (all || (met != unexpected.end() && *met <= to)) keep[r] = false;
    }
}

// Check 4: clears `keep` for every slit of `slits` whose crossing with a tile row lies in a
// unit pixel that a non-vertical edge of the ring passes, or would pass when snap rounding
// moved it by up to a pixel (vertical ones other than the slit's own are off its line, or meet
// it, which check 3 has ruled out). An edge coming that near (cx, row) meets the band from
// row - 2 to row + 2 within x floor(x1) - 1 to ceil(x2) + 1, where x1 and x2 bound it there;
// the slits are swept by rising y against those ranges.
void DropSlitsNearBentEdges(PointNode *start, const ChopGrid &g, const std::vector<HoleSlit> &slits,
                            std::vector<bool> &keep) {
    enum Kind { kLeave = 0, kQuery = 1, kEnter = 2 };
    struct Event {
        int64_t y;
        int kind;
        int64_t xa, xb;
        size_t slit;
    };
    std::vector<Event> events;
    for (size_t i = 0; i < slits.size(); ++i) {
        if (!keep[i]) continue;
        events.push_back(Event{slits[i].lo, kEnter, slits[i].x, 0, i});
        events.push_back(Event{slits[i].hi, kLeave, slits[i].x, 0, i});
    }
    const PointNode *p = start;
    do {
        const PointNode *q = p->ringNext;
        if (p->x != q->x) {
            const int64_t ylo = std::min(p->y, q->y), yhi = std::max(p->y, q->y);
            const int64_t r0 = std::max<int64_t>(0, CeilDiv(ylo - g.y0, g.b));
            const int64_t r1 = std::min<int64_t>(g.rows, FloorDiv(yhi - g.y0, g.b));
            const int64_t dy = int64_t(q->y) - p->y, dx = int64_t(q->x) - p->x;
            const int64_t sign = dy < 0 ? -1 : 1;
            for (int64_t r = r0; r <= r1; ++r) {
                const int64_t row = g.y0 + r * g.b;
                int64_t xa = std::min(p->x, q->x), xb = std::max(p->x, q->x);
                if (dy != 0) {
                    const int64_t ya = std::max(ylo, row - 2), yb = std::min(yhi, row + 2);
                    auto x = [&](int64_t y, bool ceil) {
                        return p->x + FloorMulDiv((y - p->y) * sign, dx, dy * sign, ceil);
                    };
                    xa = std::max(xa, std::min(x(ya, false), x(yb, false)));
                    xb = std::min(xb, std::max(x(ya, true), x(yb, true)));
                }
                events.push_back(Event{row, kQuery, xa - 1, xb + 1, 0});
            }
        }
        p = q;
    } while (p != start);
    std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
        return a.y != b.y ? a.y < b.y : a.kind < b.kind;
    });
    // The slits whose open span holds the current y, by x.
    std::set<std::pair<int64_t, size_t>> open;
    for (const Event &e : events) {
        if (e.kind == kEnter) {
            open.emplace(e.xa, e.slit);
        } else if (e.kind == kLeave) {
            open.erase({e.xa, e.slit});
        } else {
            // A slit found is kept in the ring and needs no more looks.
            auto it = open.lower_bound({e.xa, 0});
            while (it != open.end() && it->first <= e.xb) {
                keep[it->second] = false;
                it = open.erase(it);
            }
        }
    }
}

}  // namespace

std::vector<HoleSlit> SlitsToLeaveOut(PointNode *start, const ChopGrid &grid) {
    std::vector<VerticalEdge> edges;
    PointNode *p = start;
    do {
        AddIfVertical(edges, p);
        p = p->ringNext;
    } while (p != start);
    std::vector<SlitRun> runs = SlitRuns(edges);
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [&grid](const SlitRun &run) { return OnColumnLine(run.x, grid); }),
               runs.end());
    if (runs.empty()) return {};
    const bool anyAngle = PointList::ClassifyRing(start) == AngleClass::AnyAngle;
    std::vector<bool> runKept(runs.size(), true);
    DropRunsMet(start, edges, runs, !anyAngle, runKept);
    std::vector<HoleSlit> slits;
    std::vector<size_t> runOf;
    for (size_t r = 0; r < runs.size(); ++r) {
        AddSlits(runs[r], slits);
        runOf.resize(slits.size(), r);
    }
    std::vector<bool> keep(slits.size(), true);
    for (size_t i = 0; i < slits.size(); ++i) keep[i] = runKept[runOf[i]];
    if (anyAngle) DropSlitsNearBentEdges(start, grid, slits, keep);
    // A run goes out whole or not at all.
    for (size_t i = 0; i < slits.size(); ++i)
        if (!keep[i]) runKept[runOf[i]] = false;
    std::vector<HoleSlit> out;
    for (size_t i = 0; i < slits.size(); ++i)
        if (runKept[runOf[i]]) out.push_back(slits[i]);
    return out;
}

std::vector<HoleSlit> TakeOutSlits(PointList &list, const std::vector<HoleSlit> &slits) {
    std::vector<VerticalEdge> edges;
    for (PointNode *p = list.head; p; p = p->listNext) AddIfVertical(edges, p);
    std::vector<HoleSlit> taken, mine;
    std::vector<PointNode *> down, up;
    for (const SlitRun &run : SlitRuns(edges)) {
        mine.clear();
        AddSlits(run, mine);
        bool all = true;
        for (const HoleSlit &h : mine)
            all = all && std::binary_search(slits.begin(), slits.end(), h, SlitBefore);
        if (!all) continue;
        // Every edge of the run cut at the ends of the others, noting the vertex each piece
        // starts at by stretch and way.
        const size_t stretches = run.cuts.size() - 1;
        down.assign(stretches, nullptr);
        up.assign(stretches, nullptr);
        for (size_t k = run.first; k < run.first + run.count; ++k) {
            const VerticalEdge &e = edges[k];
            const size_t lo = static_cast<size_t>(
                std::lower_bound(run.cuts.begin(), run.cuts.end(), e.lo) - run.cuts.begin());
            const size_t hi = static_cast<size_t>(
                std::lower_bound(run.cuts.begin(), run.cuts.end(), e.hi) - run.cuts.begin());
            PointNode *at = e.owner, *end = e.owner->ringNext;
            for (size_t n = 0; n < hi - lo; ++n) {
                const size_t stretch = e.up ? lo + n : hi - 1 - n;
                (e.up ? up : down)[stretch] = at;
                if (n + 1 == hi - lo) break;
                PointNode *cut = list.AddPoint(run.x, run.cuts[e.up ? stretch + 1 : stretch]);
                PointNode::Link(at, cut);
                at = cut;
            }
            PointNode::Link(at, end);
        }
        // Each slit's two pieces leave the ring: the ring goes on from where one arrives to
        // where the other leaves, at both ends, with the links as they are by then.
        for (size_t k = 0; k < stretches; ++k) {
            if (!run.slit[k]) continue;
            PointNode *d = down[k], *u = up[k];
            PointNode *intoD = d->ringPrev, *fromD = d->ringNext;
            PointNode *intoU = u->ringPrev, *fromU = u->ringNext;
            if (fromD == u && fromU == d) {
                // A ring of the two alone: it goes.
            } else if (fromD == u) {
                PointNode::Link(intoD, fromU);
            } else if (fromU == d) {
                PointNode::Link(intoU, fromD);
            } else {
                PointNode::Link(intoD, fromU);
                PointNode::Link(intoU, fromD);
            }
            d->flags |= PointNode::Deleted;
            u->flags |= PointNode::Deleted;
        }
        taken.insert(taken.end(), mine.begin(), mine.end());
    }
    if (!taken.empty()) list.PurgeDeleted();
    return taken;
}

bool SlitsKeepEdgeOrder(const PointList &chains, const std::vector<HoleSlit> &taken) {
    if (taken.empty()) return true;
    std::vector<uint64_t> leaving, crowded;
    for (const PointNode *n = chains.head; n; n = n->listNext)
        if (n->ringNext) leaving.push_back(PointKey(n->x, n->y));
    std::sort(leaving.begin(), leaving.end());
    for (size_t i = 1; i < leaving.size(); ++i)
        if (leaving[i] == leaving[i - 1] && (crowded.empty() || crowded.back() != leaving[i]))
            crowded.push_back(leaving[i]);
    if (crowded.empty()) return true;
    // The ends of the kept edges at points where two or more leave, with the other end.
    struct End {
        uint64_t key;
        int32_t x, y, ox, oy;
    };
    std::vector<End> ends;
    for (const PointNode *n = chains.head; n; n = n->listNext) {
        const PointNode *e = n->ringNext;
        if (!e) continue;
        for (const auto &[at, other] : {std::make_pair(n, e), std::make_pair(e, n)}) {
            const uint64_t key = PointKey(at->x, at->y);
            if (std::binary_search(crowded.begin(), crowded.end(), key))
                ends.push_back(End{key, at->x, at->y, other->x, other->y});
        }
    }
    std::sort(ends.begin(), ends.end(), [](const End &a, const End &b) { return a.key < b.key; });
    std::vector<int32_t> columns;
    for (const HoleSlit &s : taken) columns.push_back(s.x);
    std::sort(columns.begin(), columns.end());
    auto slitColumn = [&](int32_t x) {
        return std::binary_search(columns.begin(), columns.end(), x);
    };
    // Whether (x, y) lies on a slit, ends included; the slits of one line do not overlap.
    auto onSlit = [&](int32_t x, int32_t y) {
        auto s =
            std::upper_bound(taken.begin(), taken.end(), HoleSlit{x, y, INT32_MAX}, SlitBefore);
        return s != taken.begin() && (s - 1)->x == x && (s - 1)->lo <= y && y <= (s - 1)->hi;
    };
    int64_t budget = 8 * (int64_t(taken.size()) + chains.points) + 4096;
    // Per edge running right: the first column it may leave the line in, and whether a slit
    // crosses it (else it leaves at its right end only).
    struct Span {
        int64_t from, to, toY;
        bool crossed;
    };
    std::vector<Span> spans;
    for (size_t i = 0, j; i < ends.size(); i = j) {
        for (j = i + 1; j < ends.size() && ends[j].key == ends[i].key; ++j) {
        }
        const int32_t x = ends[i].x, y = ends[i].y;
        // Edges ending here leave the line at the point, vertical ones at the end of its
        // column, in an order a slit there may change.
        int vertical = 0;
        for (size_t k = i; k < j; ++k) vertical += ends[k].ox == x;
        if (onSlit(x, y) || (vertical > 1 && slitColumn(x))) return false;
        spans.clear();
        for (size_t k = i; k < j; ++k) {
            const End &e = ends[k];
            if (e.ox <= x) continue;
            const int32_t ylo = std::min(e.y, e.oy), yhi = std::max(e.y, e.oy);
            Span span{e.ox, e.ox, e.oy, false};
            auto s = std::upper_bound(taken.begin(), taken.end(), x,
                                      [](int32_t v, const HoleSlit &h) { return v < h.x; });
            for (; s != taken.end() && s->x < e.ox; ++s) {
                if (--budget < 0) return false;
                if (s->lo <= yhi && s->hi >= ylo) {
                    span = Span{s->x, e.ox, e.oy, true};
                    break;
                }
            }
            spans.push_back(span);
        }
        // Edges that leave the line in the same column leave it by rising y of their ends
        // there, unless they end at one point on a slit.
        for (size_t a = 0; a < spans.size(); ++a)
            for (size_t b = a + 1; b < spans.size(); ++b) {
                const Span &s = spans[a], &t = spans[b];
                if (s.to < t.from || t.to < s.from) continue;
                if (s.crossed || t.crossed) return false;
                if (s.toY == t.toY &&
                    onSlit(static_cast<int32_t>(s.to), static_cast<int32_t>(s.toY)))
                    return false;
            }
    }
    return true;
}

// The sweep of the indexed checks over their probes (see indexed_checks.h for why it is a
// window of its own): each probed vertex is handed the edges whose boxes reach its window, in
// an order fixed by the geometry, and the markers come out as probing vertex after vertex in
// input order gives them. Internal to the indexed checks.
//
// Contract: SweepProbes(input, edges, out, grow, probeOne) and SweepOwnEdges(edges, out, grow,
// probeOne) call probeOne(collect, vertex, made, work) for each probed vertex with an edge of
// some direction whose window (the edge's box grown by `grow`) some edge of `edges` reaches;
// probeOne pushes its markers onto `made`, an empty list, and says whether the last is a
// corner box; they are taken into `out` at once, and each sweep closes a pass of `out`.
// collect(window, found) appends the edges touching the window, whole; in SweepOwnEdges only
// those that admit(probed edge's place, edge's place) lets through, the places being the
// edges' indices in `edges` as given (all, unless the caller gives an Admit). `edges` is
// reordered. SweepProbesOfSorted does what SweepProbes does, its input's vertices read from
// the input's edges as a SweepProbes against them sorted and named them.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

#include "geometry/checks/probe_markers.h"
#include "geometry/checks/probe_order.h"
#include "geometry/edges/edge_index.h"
#include "geometry/points/point_system.h"
#include "geometry/points/rounding.h"
#include "geometry/points/segment.h"

namespace probe_sweep {

// An edge the probes are checked against, and a probed vertex with a window holding the
// windows of both its probes. The sweep keeps one SweptProbe per vertex of the input from
// start to end, so it holds only the window's left side, by which it is sorted: the rest of
// the window is made again from the vertex when its slab comes (ProbeWindow), its edge being
// read there anyway.
struct SweptEdge {
    Box box;
    const PointNode *node;
};
struct SweptProbe {
    int32_t left;
    uint32_t order;  // the place of the vertex among the probed ones, in input order
    const PointNode *node;
};
struct ProbeWindow {
    Box window;
    const PointNode *node;
    uint32_t order;
};

// The box of the edge from r to its ring next, grown by `grow` on every side.
inline Box GrownEdgeBox(const PointNode *r, int64_t grow) {
    const PointNode *s = r->ringNext;
    Box w;
    w.Extend(r->x, r->y);
    w.Extend(s->x, s->y);
    return Box(ClampCoord(w.x1 - grow), ClampCoord(w.y1 - grow), ClampCoord(w.x2 + grow),
               ClampCoord(w.y2 + grow));
}

inline Segment EdgeOf(const PointNode *n) {
    return Segment(n->x, n->y, n->ringNext->x, n->ringNext->y);
}

inline bool Overlap(const Box &a, const Box &b) {
    return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

// The probed vertices as the sweep reads them, in order of their windows' left sides: a list
// of their own, or the edges the sweep checks them against, when those are the probed layer's
// own, with their places in the layer (then a zero-length edge is there but not probed).
struct OwnProbes {
    const std::vector<SweptProbe> &items;
    size_t Places() const { return items.size(); }
    bool Probed(size_t) const { return true; }
    int32_t Left(size_t i) const { return items[i].left; }
    const PointNode *Node(size_t i) const { return items[i].node; }
    uint32_t Place(size_t i) const { return items[i].order; }
};
struct EdgeProbes {
    const std::vector<SweptEdge> &edges;
    const std::vector<uint32_t> &places;
    int64_t grow;
    size_t Places() const { return edges.size(); }
    bool Probed(size_t i) const {
        const Box &b = edges[i].box;
        return b.x1 != b.x2 || b.y1 != b.y2;
    }
    int32_t Left(size_t i) const { return ClampCoord(edges[i].box.x1 - grow); }
    const PointNode *Node(size_t i) const { return edges[i].node; }
    uint32_t Place(size_t i) const { return places[i]; }
};

// Puts `items` in order by `less`, which orders them by bottom(item) first: counted into about
// one bucket an item by their bottoms, then each bucket sorted on its own. A slab sorts its
// probes and the edges it admits anew, a thousand or so each time, whose bottoms spread over
// the layer's height: most buckets hold one item or none. `start` and `spare` are work lists
// kept from call to call.
template <class T, class Bottom, class Less>
void SortByBottom(std::vector<T> &items, Bottom bottom, Less less, std::vector<uint32_t> &start,
                  std::vector<T> &spare) {
    const size_t n = items.size();
    if (n < 2) return;
    int32_t least = INT32_MAX, most = INT32_MIN;
    for (const T &item : items) {
        least = std::min(least, bottom(item));
        most = std::max(most, bottom(item));
    }
    const uint64_t span = static_cast<uint64_t>(int64_t{most} - least);
    int shift = 0;
    while ((span >> shift) >= n) ++shift;
    auto bucket = [&](const T &item) {
        return static_cast<size_t>(static_cast<uint64_t>(int64_t{bottom(item)} - least) >> shift);
    };
    start.assign(static_cast<size_t>(span >> shift) + 2, 0);
    for (const T &item : items) ++start[bucket(item) + 1];
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    spare.resize(n);
    for (const T &item : items) spare[start[bucket(item)]++] = item;
    // start[b] is now where bucket b ends.
    for (size_t b = 0, from = 0; from < n; from = start[b++]) {
        const auto first = spare.begin() + static_cast<std::ptrdiff_t>(from),
                   last = spare.begin() + static_cast<std::ptrdiff_t>(start[b]);
        if (last - first > 1) std::sort(first, last, less);
    }
    items.swap(spare);
}

// Lets every edge through to every probe.
struct AdmitAll {
    bool operator()(uint32_t, uint32_t) const { return true; }
};

// The sweep over the probes: see indexed_checks.h for why it is an x-sorted window of its own.
// Probes are taken in slabs of consecutive window.x1, each slab about two mean window widths
// wide; the edges that may reach a slab's windows (box.x1 below the slab's largest x2, box.x2
// above its first x1) are kept in the x window, and within a slab a second window moves up
// over them in y. Each probe then sees only the edges of its neighbourhood.
// `probe(collect, vertex, made, work)` probes one vertex, pushing its markers onto `made`, and
// says whether the last is a corner box; its windows lie within the box of the vertex's edge
// grown by `grow`.
// `probes` (OwnProbes or EdgeProbes) and `edges` are sorted; `slab` is the width of a slab.
template <class Probes, class ProbeOne, class Admit>
void SweepSorted(const Probes &probes, const std::vector<SweptEdge> &edges, int64_t slab,
                 ProbeMarkers &out, int64_t grow, ProbeOne probeOne, Admit admit) {
    // Edges in one order whatever order they arrived in, so that a probe meets its
    // neighbours in an order fixed by the geometry.
    auto byY = [](const SweptEdge *a, const SweptEdge *b) {
        if (a->box.y1 != b->box.y1) return a->box.y1 < b->box.y1;
        if (a->box.x1 != b->box.x1) return a->box.x1 < b->box.x1;
        const PointNode *m = a->node->ringNext, *n = b->node->ringNext;
        if (a->node->x != b->node->x) return a->node->x < b->node->x;
        if (a->node->y != b->node->y) return a->node->y < b->node->y;
        if (m->x != n->x) return m->x < n->x;
        return m->y < n->y;
    };
    std::vector<const SweptEdge *> inX, admitted, merged, inY, near;
    std::vector<ProbeWindow> slabProbes, spareProbes;
    std::vector<const SweptEdge *> spareEdges;
    std::vector<uint32_t> starts;
    SegmentList work;
    PointList made;
    // The place of the probe asked for, and of an edge: its index in `edges` before they were
    // sorted, which the probes hold when they are those edges (EdgeProbes).
    uint32_t probed = 0;
    auto admits = [&](const SweptEdge *c) {
        if constexpr (std::is_same_v<Admit, AdmitAll>) {
            return true;
        } else {
            return admit(probed, probes.Place(static_cast<size_t>(c - edges.data())));
        }
    };
    // Only edges touching the window asked for: no piece of another lies in it, and the
    // cuts that would find so are the probes' dearest work.
    auto collect = [&near, &admits](const Box &window, SegmentList &found) {
        for (const SweptEdge *c : near)
            if (c->box.x1 <= window.x2 && window.x1 <= c->box.x2 && c->box.y1 <= window.y2 &&
                window.y1 <= c->box.y2 && admits(c))
                found.push_back(EdgeOf(c->node));
    };
    size_t nextEdge = 0;
    const size_t places = probes.Places();
    for (size_t first = 0; first < places;) {
        if (!probes.Probed(first)) {
            ++first;
            continue;
        }
        const int64_t x0 = probes.Left(first);
        slabProbes.clear();
        int32_t maxX2 = INT32_MIN;
        size_t last = first;
        for (; last < places && probes.Left(last) < x0 + slab; ++last) {
            if (!probes.Probed(last)) continue;
            const PointNode *node = probes.Node(last);
            slabProbes.push_back(ProbeWindow{GrownEdgeBox(node, grow), node, probes.Place(last)});
            maxX2 = std::max(maxX2, slabProbes.back().window.x2);
        }
        // inX stays in the order byY from slab to slab: the edges the slab admits are sorted
        // alone and merged in, so an edge is sorted once however many slabs it stays in.
        inX.erase(std::remove_if(inX.begin(), inX.end(),
                                 [x0](const SweptEdge *c) { return c->box.x2 <= x0; }),
                  inX.end());
        admitted.clear();
        for (; nextEdge < edges.size() && edges[nextEdge].box.x1 < maxX2; ++nextEdge)
            if (edges[nextEdge].box.x2 > x0) admitted.push_back(&edges[nextEdge]);
        SortByBottom(
            admitted, [](const SweptEdge *c) { return c->box.y1; }, byY, starts, spareEdges);
        merged.clear();
        std::merge(inX.begin(), inX.end(), admitted.begin(), admitted.end(),
                   std::back_inserter(merged), byY);
        inX.swap(merged);

        SortByBottom(
            slabProbes, [](const ProbeWindow &p) { return p.window.y1; },
            [](const ProbeWindow &a, const ProbeWindow &b) {
                return a.window.y1 != b.window.y1 ? a.window.y1 < b.window.y1
                                                  : a.window.x1 < b.window.x1;
            },
            starts, spareProbes);
        inY.clear();
        size_t nextInSlab = 0;
        for (const ProbeWindow &p : slabProbes) {
            const Box &w = p.window;
            inY.erase(std::remove_if(inY.begin(), inY.end(),
                                     [&w](const SweptEdge *c) { return c->box.y2 <= w.y1; }),
                      inY.end());
            for (; nextInSlab < inX.size() && inX[nextInSlab]->box.y1 < w.y2; ++nextInSlab)
                inY.push_back(inX[nextInSlab]);
            near.clear();
            for (const SweptEdge *c : inY)
                if (Overlap(c->box, w)) near.push_back(c);
            if (near.empty()) continue;
            probed = p.order;
            const bool cornerBox = probeOne(collect, p.node, made, work);
            if (made.head) out.Take(made, p.order, cornerBox);
        }
        first = last;
    }
    out.EndPass();
}

// The slab of a sweep: about two mean window widths, from the sum of the windows' widths.
inline int64_t SlabWidth(int64_t widths, size_t probed) {
    return std::max<int64_t>(1, 2 * (widths / static_cast<int64_t>(probed)));
}

// The sweep of the input's vertices against `edges` (any order; they are sorted here). Returns
// what SortByLeft returned for `edges`, empty where nothing was probed and they were not sorted.
template <class ProbeOne>
std::vector<uint32_t> SweepProbes(const PointList &input, std::vector<SweptEdge> &edges,
                                  ProbeMarkers &out, int64_t grow, ProbeOne probeOne) {
    std::vector<SweptProbe> probes;
    probes.reserve(static_cast<size_t>(std::max(input.points, 0)));
    int64_t widths = 0;
    for (const PointNode *r = input.head; r; r = r->listNext) {
        const PointNode *s = r->ringNext;
        if (!s || (r->x == s->x && r->y == s->y)) continue;  // no edge, or no direction
        const Box w = GrownEdgeBox(r, grow);
        widths += int64_t{w.x2} - w.x1;
        probes.push_back(SweptProbe{w.x1, static_cast<uint32_t>(probes.size()), r});
    }
    if (probes.empty() || edges.empty()) return {};
    SortByLeft(probes, [](const SweptProbe &p) { return p.left; });
    std::vector<uint32_t> places = SortByLeft(edges, [](const SweptEdge &e) { return e.box.x1; });
    SweepSorted(OwnProbes{probes}, edges, SlabWidth(widths, probes.size()), out, grow, probeOne,
                AdmitAll());
    return places;
}

// The same sweep where the input's edges, EdgesOf the input, come sorted by their left ends as
// a sweep against them left them (`places` what SortByLeft returned): the probes are read from
// them in that order, with no sort of their own, and `layerEdges` and `places` are emptied
// before makeEdges() makes the edges to sweep against, so that they are not held beside them.
template <class MakeEdges, class ProbeOne>
void SweepProbesOfSorted(std::vector<SweptEdge> &layerEdges, std::vector<uint32_t> &places,
                         MakeEdges makeEdges, ProbeMarkers &out, int64_t grow, ProbeOne probeOne) {
    std::vector<SweptProbe> probes;
    probes.reserve(layerEdges.size());
    int64_t widths = 0;
    for (size_t i = 0; i < layerEdges.size(); ++i) {
        const SweptEdge &e = layerEdges[i];
        if (e.box.x1 == e.box.x2 && e.box.y1 == e.box.y2) continue;  // no direction
        const int32_t left = ClampCoord(e.box.x1 - grow);
        widths += int64_t{ClampCoord(e.box.x2 + grow)} - left;
        probes.push_back(SweptProbe{left, places[i], e.node});
    }
    std::vector<SweptEdge>().swap(layerEdges);
    std::vector<uint32_t>().swap(places);
    if (probes.empty()) return;
    std::vector<SweptEdge> edges = makeEdges();
    if (edges.empty()) return;
    SortByLeft(edges, [](const SweptEdge &e) { return e.box.x1; });
    SweepSorted(OwnProbes{probes}, edges, SlabWidth(widths, probes.size()), out, grow, probeOne,
                AdmitAll());
}

// The sweep of a layer's vertices against its own edges, `edges` (EdgesOf the layer), which
// then stand for the probes too: no list of probes is held beside them. Where growing a
// window clamps its left side to the coordinate range, windows of edges apart may start at
// one x and come in another order than a list of probes would put them; such windows fall in
// one slab all the same, and each probe's markers, made from its own neighbours in their
// geometric order, take its place in the input.
template <class ProbeOne, class Admit = AdmitAll>
void SweepOwnEdges(std::vector<SweptEdge> &edges, ProbeMarkers &out, int64_t grow,
                   ProbeOne probeOne, Admit admit = Admit()) {
    if (edges.empty()) return;
    const std::vector<uint32_t> places =
        SortByLeft(edges, [](const SweptEdge &e) { return e.box.x1; });
    const EdgeProbes probes{edges, places, grow};
    int64_t widths = 0;
    size_t probed = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
        if (!probes.Probed(i)) continue;
        const Box &b = edges[i].box;
        widths += int64_t{ClampCoord(b.x2 + grow)} - ClampCoord(b.x1 - grow);
        ++probed;
    }
    if (probed == 0) return;
    SweepSorted(probes, edges, SlabWidth(widths, probed), out, grow, probeOne, admit);
}

}  // namespace probe_sweep

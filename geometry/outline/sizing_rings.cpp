// The rings of a sizing as arrays: read from a list, walked, built back into rings and merged.
#include <algorithm>
#include <vector>

#include "geometry/merge/manhattan_sweep.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/outline/sizing_internal.h"
#include "geometry/points/ring_append.h"

namespace sizing_detail {

// Twice the signed area by the shoelace sum over edges v[i] -> v[i+1], the last edge closing back
// to v[0]; positive for counter-clockwise rings. Example: (0,0), (1,0), (1,1), (0,1) gives terms
// 0, 1, 1, 0, so 2.
long double SignedArea2(const Pt *v, size_t n) {
    long double s = 0;
    for (size_t i = 0; i < n; ++i) {
        const Pt &a = v[i], &b = v[i + 1 == n ? 0 : i + 1];
        s += static_cast<long double>(a.x) * b.y - static_cast<long double>(b.x) * a.y;
    }
    return s;
}
long double SignedArea2(const std::vector<Pt> &v) {
    return SignedArea2(v.data(), v.size());
}

// Each edge is tested from the previous vertex, starting with the closing edge v[n-1] -> v[0]. A
// zero step passes the diagonal test (dx == dy), so equal neighbours would count as 45-degree
// edges; `repeats` carries that in from the list. Example: a step (3,3) makes the ring FortyFive,
// and a step (1,2) returns AnyAngle at once.
AngleClass RingClass(const Pt *v, size_t n, bool repeats) {
    if (n == 0) return AngleClass::Manhattan;
    bool diagonal = repeats;
    Pt p = v[n - 1];
    for (size_t i = 0; i < n; ++i) {
        const Pt q = v[i];
        const int64_t dx = int64_t{q.x} - p.x, dy = int64_t{q.y} - p.y;
        if (dx == dy || dx == -dy)
            diagonal = true;
        else if (dx != 0 && dy != 0)
            return AngleClass::AnyAngle;
        p = q;
    }
    return diagonal ? AngleClass::FortyFive : AngleClass::Manhattan;
}

// Compacts in place, keeping a vertex only when it differs from the last kept one, then trims a
// tail equal to v[0], since the ring wraps. Example: A, A, B, C, A keeps A, B, C and returns 3.
size_t DropRepeatedVertices(Pt *v, size_t n) {
    // Up to the first repeat every vertex stays where it is: only compared, not moved.
    size_t kept = n == 0 ? 0 : 1;
    while (kept < n && v[kept - 1] != v[kept]) ++kept;
    for (size_t i = kept; i < n; ++i)
        if (v[kept - 1] != v[i]) v[kept++] = v[i];
    while (kept > 1 && v[kept - 1] == v[0]) --kept;
    return kept;
}

// The ring starts at pts[from] and wraps past the array's end. m trims the closing run that
// repeats the start; end = from + m may pass n. Example: n = 5, from = 3, m = 5 gives end = 8, so
// pts[4..5) is added, then pts[0..3).
void AddRing(PointList &list, const Pt *pts, size_t n, size_t from) {
    if (n == 0) return;
    auto at = [&](size_t k) -> const Pt & { return pts[from + k < n ? from + k : from + k - n]; };
    const Pt start = at(0);
    size_t m = n;
    while (m > 1 && at(m - 1) == start) --m;
    PointNode *first = list.AddPoint(start.x, start.y), *last = first;
    Pt prev = start;
    // The points after the start in ring order are one or two runs of the array, each taken
    // without an index that wraps round.
    auto add = [&](const Pt *p, const Pt *end) {
        for (; p != end; ++p) {
            if (*p == prev) continue;
            prev = *p;
            PointNode *node = list.AddPoint(prev.x, prev.y);
            PointNode::Link(last, node);
            last = node;
        }
    };
    const size_t end = from + m;
    if (end <= n) {
        add(pts + from + 1, pts + end);
    } else {
        add(pts + from + 1, pts + n);
        add(pts, pts + (end - n));
    }
    // Links the last node back to the first to close the ring.
    CloseRing(first, last);
    ++list.rings;
}
void AddRing(PointList &list, const std::vector<Pt> &pts) {
    AddRing(list, pts.data(), pts.size());
}

void AddReversedRing(PointList &list, std::vector<Pt> ring) {
    std::reverse(ring.begin(), ring.end());
    AddRing(list, ring);
}

// Copies the chosen rings into a fresh set and swaps it in, so the old arrays are released;
// `which` then indexes the new set. spare / 3 ring ends are reserved because a ring has at least
// three vertices.
void KeepRings(RingSet &rings, std::vector<size_t> &which, size_t spare) {
    RingSet kept;
    size_t total = 0;
    for (size_t k : which) total += rings.Count(k);
    // Sized once and copied into by plain loops: an insert a ring cost several times its
    // few vertices.
    if (spare) {
        kept.pts.reserve(total + spare);
        kept.ends.reserve(which.size() + spare / 3);
    }
    kept.pts.resize(total);
    kept.ends.resize(which.size());
    kept.straight.resize(which.size());
    Pt *to = kept.pts.data();
    for (size_t j = 0; j < which.size(); ++j) {
        const size_t k = which[j];
        to = std::copy(rings.Data(k), rings.Data(k) + rings.Count(k), to);
        kept.ends[j] = static_cast<size_t>(to - kept.pts.data());
        kept.straight[j] = rings.straight[k];
        which[j] = j;
    }
    rings = std::move(kept);
}

void ReserveForRings(const PointList &list, RingSet &rings, size_t spare) {
    const size_t nodes = static_cast<size_t>(std::max(list.points, 0)) + spare;
    rings.pts.reserve(rings.pts.size() + nodes);
    rings.ends.reserve(rings.ends.size() + nodes / 3);
}

// Two passes: the first counts the nodes and leaves p back at start, so the second reads from
// start in ring order. The returned count includes repeats, although the stored ring drops them.
size_t ReadRing(PointNode *start, RingSet &rings) {
    const size_t from = rings.pts.size();
    size_t n = 0;
    PointNode *p = start;
    do {
        ++n;
        p = p->ringNext;
    } while (p != start);
    rings.pts.resize(from + n);
    Pt *v = rings.pts.data() + from;
    for (size_t i = 0; i < n; ++i, p = p->ringNext) {
        p->flags |= kVisited;
        v[i] = Pt{p->x, p->y};
    }
    rings.pts.resize(from + DropRepeatedVertices(v, n));
    rings.EndRing();
    return n;
}

std::vector<Pt> ReadRing(PointNode *start) {
    RingSet one;
    ReadRing(start, one);
    return std::move(one.pts);
}

// Reverses ring k of the store in place when shrinking, so the store holds the walk. r.v stays
// empty until Settle, because later rings may reallocate store.pts. `distances` must be non-null
// when `marked` is non-empty and chamferReach differs from reach.
WalkedRing Walk(RingSet &store, size_t k, const std::vector<char> &marked, bool grow, int32_t reach,
                int32_t chamferReach, std::vector<int32_t> *distances) {
    WalkedRing r;
    const size_t n = store.Count(k);
    r.ring = static_cast<uint32_t>(k);
    r.reach = reach;
    if (!marked.empty() && chamferReach != reach) {
        distances->resize(n);
        for (size_t i = 0; i < n; ++i) {
            // Backward, edge i runs from v[n-1-i] to v[n-2-i], the input edge starting at
            // v[n-2-i].
            const size_t start = grow ? i : (2 * n - 2 - i) % n;
            (*distances)[i] = !marked[start] ? reach : chamferReach;
        }
        r.d = RunView<int32_t>{distances->data(), n};
    }
    if (!grow) {
        Pt *v = store.pts.data() + store.Begin(k);
        std::reverse(v, v + n);
    }
    return r;
}

void Settle(std::vector<WalkedRing> &walked, const RingSet &store) {
    for (WalkedRing &r : walked) r.v = RingView{store.Data(r.ring), store.Count(r.ring)};
}

// Requires at least one ring.
void DropLastRing(RingSet &rings) {
    rings.pts.resize(rings.Begin(rings.Size() - 1));
    rings.ends.pop_back();
}

// A zero-length edge counts as axis-parallel.
bool AxisParallel(const Pt *v, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Pt &p = v[i], &q = v[i + 1 == n ? 0 : i + 1];
        if (p.x != q.x && p.y != q.y) return false;
    }
    return true;
}
bool AxisParallel(const std::vector<Pt> &v) {
    return AxisParallel(v.data(), v.size());
}

bool AnySlanted(const std::vector<WalkedRing> &walked) {
    return std::any_of(walked.begin(), walked.end(),
                       [](const WalkedRing &r) { return !AxisParallel(r.v.begin(), r.v.size()); });
}

// Falls back to the general merge engine when the Manhattan sweep does not take the list.
void MergeInto(PointList &list, PointList &out, MergeOp code, RepeatedVertices repeats) {
    // The list is dropped afterwards: the sweep may hand its vertices back as it passes them,
    // for the result to reuse.
    if (!ManhattanBoolean(list, &out, code, MergeInput::Consumed))
        MergeEngine::Run(&list, &out, code, MergeOutput::Rings, MergeInput::Consumed, repeats);
    list.Clear();
}

// Each round merges groups of up to four lists. Example: 9 lists become 3, then 1. A single list
// is appended without a merge, and an empty level leaves u unchanged.
void JoinPairwise(std::vector<PointList> &level, PointList &u) {
    while (level.size() > 1) {
        std::vector<PointList> next;
        for (size_t i = 0; i < level.size(); i += 4) {
            PointList group;
            for (size_t k = i; k < std::min(level.size(), i + 4); ++k) group.Append(level[k]);
            next.emplace_back();
            MergeInto(group, next.back(), MergeOp::OR1);
        }
        level.swap(next);
    }
    if (!level.empty()) u.Append(level.front());
    level.clear();
}

}  // namespace sizing_detail

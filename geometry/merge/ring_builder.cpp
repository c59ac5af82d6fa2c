// Linking the directed chains that sweeps and extractions emit into closed rings.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/message.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/merge/ring_pairing.h"
#include "geometry/points/point_order.h"
#include "geometry/points/wide_int.h"

namespace {

// Counter-clockwise angle order from the positive x axis.
bool AngleLess(const EdgeDirection &a, const EdgeDirection &b) {
    int ha = (a.y > 0 || (a.y == 0 && a.x > 0)) ? 0 : 1;
    int hb = (b.y > 0 || (b.y == 0 && b.x > 0)) ? 0 : 1;
    if (ha != hb) return ha < hb;
    return CrossSign(a.x, a.y, b.x, b.y) > 0;
}

EdgeDirection Towards(const PointNode *from, const PointNode *to) {
    return EdgeDirection{(int64_t)to->x - from->x, (int64_t)to->y - from->y};
}

// Walks the groups of nodes at one point in a list sorted by CompareChainEnds and links the
// chain ends arriving there to the chain starts leaving it; the end nodes are freed. Quiet
// links what fits and leaves the rest open; otherwise a point that does not pair up fails.
void LinkChains(PointList *list, bool quiet) {
    std::vector<PointNode *> group, starts, ends;
    std::vector<EdgeDirection> outs, backs;
    std::vector<int> pick;
    PointNode *lastKept = nullptr;
    // Puts a node kept at its place in the rebuilt list.
    auto keep = [&](PointNode *n) {
        if (lastKept)
            lastKept->listNext = n;
        else
            list->head = n;
        lastKept = n;
    };
    PointNode *p = list->head;
    while (p) {
        // Most points hold one chain arriving and one leaving, and nothing else: linked as
        // the general case below would link them, without its arrays.
        if (PointNode *q = p->listNext; q && q->x == p->x && q->y == p->y) {
            PointNode *after = q->listNext;
            const bool pStarts = p->ringNext && !p->ringPrev, pEnds = p->ringPrev && !p->ringNext;
            const bool qStarts = q->ringNext && !q->ringPrev, qEnds = q->ringPrev && !q->ringNext;
            if ((!after || after->x != p->x || after->y != p->y) &&
                ((pStarts && qEnds) || (pEnds && qStarts))) {
                PointNode *start = pStarts ? p : q, *end = pStarts ? q : p;
                PointNode::Link(end->ringPrev, start);
                PointSystem::Free(end);
                --list->points;
                keep(start);
                p = after;
                continue;
            }
        }
        group.clear();
        starts.clear();
        ends.clear();
        PointNode *loose = nullptr;
        PointNode *q = p;
        for (; q && q->x == p->x && q->y == p->y; q = q->listNext) {
            group.push_back(q);
            if (q->ringNext && !q->ringPrev)
                starts.push_back(q);
            else if (q->ringPrev && !q->ringNext)
                ends.push_back(q);
            else if (!q->ringNext && !q->ringPrev && !loose)
                loose = q;
        }
        if (!quiet && (loose || starts.size() != ends.size())) {
            // Leave the list whole for the caller before failing.
            if (lastKept)
                lastKept->listNext = p;
            else
                list->head = p;
            if (loose) ConnectionFailed("lost connection", loose->x, loose->y);
            ConnectionFailed(MismatchReason(starts.size(), ends.size()), p->x, p->y);
        }
        if (starts.size() == 1 && ends.size() == 1) {
            pick.assign(1, 0);
        } else {
            outs.clear();
            backs.clear();
            for (PointNode *s : starts) outs.push_back(Towards(s, s->ringNext));
            for (PointNode *e : ends) backs.push_back(Towards(e, e->ringPrev));
            PairAtPoint(outs, backs, pick);
        }
        for (size_t i = 0; i < ends.size(); ++i) {
            if (pick[i] < 0) continue;
            PointNode::Link(ends[i]->ringPrev, starts[pick[i]]);
        }
        size_t e = 0;
        for (PointNode *g : group) {
            if (e < ends.size() && g == ends[e]) {
                if (pick[e++] >= 0) {
                    PointSystem::Free(g);
                    --list->points;
                    continue;
                }
            }
            keep(g);
        }
        p = q;
    }
    if (lastKept) {
        lastKept->listNext = nullptr;
        list->tail = lastKept;
    } else {
        list->head = list->tail = nullptr;
    }
}

}  // namespace

void PairAtPoint(const std::vector<EdgeDirection> &outs, const std::vector<EdgeDirection> &backs,
                 std::vector<int> &pick) {
    size_t n = backs.size() < outs.size() ? backs.size() : outs.size();
    pick.assign(backs.size(), -1);
    if (outs.size() == 2 && backs.size() == 2) {
        const EdgeDirection &pn = outs[0], &rp = backs[0];
        bool rToP = CrossSign(pn.x, pn.y, rp.x, rp.y) > 0;
        pick[0] = rToP ? 0 : 1;
        pick[1] = rToP ? 1 : 0;
        return;
    }
    std::vector<bool> used(outs.size(), false);
    for (size_t i = 0; i < n; ++i) {
        const EdgeDirection &back = backs[i];
        int best = -1, wrap = -1;
        EdgeDirection bestDir{0, 0}, wrapDir{0, 0};
        for (size_t j = 0; j < outs.size(); ++j) {
            if (used[j]) continue;
            const EdgeDirection &out = outs[j];
            if (AngleLess(out, back) && (best < 0 || AngleLess(bestDir, out))) {
                best = (int)j;
                bestDir = out;
            }
            if (wrap < 0 || AngleLess(wrapDir, out)) {
                wrap = (int)j;
                wrapDir = out;
            }
        }
        int j = best >= 0 ? best : wrap;
        used[j] = true;
        pick[i] = j;
    }
}

namespace {

// Whether d lies strictly inside the counter-clockwise turn from s to e.
bool InsideTurn(const EdgeDirection &s, const EdgeDirection &e, const EdgeDirection &d) {
    if (AngleLess(s, e)) return AngleLess(s, d) && AngleLess(d, e);
    return AngleLess(s, d) || AngleLess(d, e);
}

// Whether two passes through a point, each from where it comes to where it goes, cross there.
bool PassesCross(const EdgeDirection &back1, const EdgeDirection &out1, const EdgeDirection &back2,
                 const EdgeDirection &out2) {
    return InsideTurn(back1, out1, back2) != InsideTurn(back1, out1, out2) &&
           InsideTurn(out1, back1, back2) != InsideTurn(out1, back1, out2);
}

}  // namespace

namespace {

bool PointBefore(const Point &a, const Point &b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// Adds n to `at` under the index of its point in `points` when it lies at one of them and is
// a pass, linked both ways.
void AddPass(const std::vector<Point> &points, PointNode *n,
             std::vector<std::pair<size_t, PointNode *>> &at) {
    auto it = std::lower_bound(points.begin(), points.end(), Point(n->x, n->y), PointBefore);
    if (it != points.end() && it->x == n->x && it->y == n->y && n->ringNext && n->ringPrev)
        at.emplace_back(static_cast<size_t>(it - points.begin()), n);
}

// UncrossPasses on the pass nodes by their point's index, in list order.
int PairCrossingPasses(std::vector<std::pair<size_t, PointNode *>> &at) {
    std::stable_sort(at.begin(), at.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    int paired = 0;
    std::vector<EdgeDirection> outs, backs;
    std::vector<PointNode *> nodes, prevs;
    std::vector<int> pick;
    for (size_t i = 0, j; i < at.size(); i = j) {
        for (j = i + 1; j < at.size() && at[j].first == at[i].first; ++j) {
        }
        if (j - i < 2) continue;
        nodes.clear();
        outs.clear();
        backs.clear();
        bool zero = false;
        for (size_t k = i; k < j; ++k) {
            PointNode *n = at[k].second;
            nodes.push_back(n);
            outs.push_back(Towards(n, n->ringNext));
            backs.push_back(Towards(n, n->ringPrev));
            zero = zero || (outs.back().x == 0 && outs.back().y == 0) ||
                   (backs.back().x == 0 && backs.back().y == 0);
        }
        bool cross = false;
        for (size_t a = 0; a < nodes.size() && !cross && !zero; ++a)
            for (size_t b = a + 1; b < nodes.size() && !cross; ++b)
                cross = PassesCross(backs[a], outs[a], backs[b], outs[b]);
        if (!cross) continue;
        PairAtPoint(outs, backs, pick);
        prevs.clear();
        for (PointNode *n : nodes) prevs.push_back(n->ringPrev);
        for (size_t k = 0; k < nodes.size(); ++k)
            if (pick[k] >= 0) PointNode::Link(prevs[k], nodes[static_cast<size_t>(pick[k])]);
        ++paired;
    }
    return paired;
}

}  // namespace

PointSieve::PointSieve(const std::vector<Point> &points) {
    if (points.empty()) return;
    while ((size_t{1} << bits_) < points.size() * 16) ++bits_;
    near_.assign((size_t{1} << bits_) / 64, 0);
    for (const Point &p : points) {
        const size_t h = Hash(p.x, p.y);
        near_[h / 64] |= uint64_t{1} << (h % 64);
    }
}

int UncrossPasses(PointList &rings, const std::vector<Point> &points) {
    if (points.empty()) return 0;
    const PointSieve sieve(points);
    std::vector<std::pair<size_t, PointNode *>> at;  // pass nodes by their point's index
    for (PointNode *n = rings.head; n; n = n->listNext)
        if (sieve.MayHold(n)) AddPass(points, n, at);
    return PairCrossingPasses(at);
}

int UncrossMarkedPasses(const std::vector<PointNode *> &marked, const std::vector<Point> &points,
                        uint16_t mark) {
    std::vector<std::pair<size_t, PointNode *>> at;
    for (PointNode *n : marked) {
        n->flags &= static_cast<uint16_t>(~mark);
        AddPass(points, n, at);
    }
    return PairCrossingPasses(at);
}

void ConnectionFailed(const char *what, int32_t x, int32_t y) {
    PrintMessage("Program Error: %s at (%d, %d)\n", what, x, y);
    throw Error("Polygon connection failed", ErrorDomain::Drc);
}

void MergeEngine::Connect(PointList *list) {
    LinkChains(list, false);
}

int MergeEngine::BuildRings(PointList *list, bool check) {
    SortPoints(*list, true);
    Connect(list);
    if (check) list->CheckConnectivity();
    return list->Simplify(0);
}

void MergeEngine::ConnectQuiet(PointList *list) {
    SortPoints(*list, true);
    LinkChains(list, true);
    list->DropCollinear();
}

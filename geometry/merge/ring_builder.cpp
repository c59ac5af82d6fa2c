// Linking the directed chains that sweeps and extractions emit into closed rings.
#include <vector>

#include "core/error.h"
#include "core/message.h"
#include "geometry/merge/merge_engine.h"
#include "geometry/points/point_order.h"
#include "geometry/points/wide_int.h"

namespace {

struct Direction {
    int64_t x, y;
};

// Counter-clockwise angle order from the positive x axis.
bool AngleLess(const Direction &a, const Direction &b) {
    int ha = (a.y > 0 || (a.y == 0 && a.x > 0)) ? 0 : 1;
    int hb = (b.y > 0 || (b.y == 0 && b.x > 0)) ? 0 : 1;
    if (ha != hb) return ha < hb;
    return CrossSign(a.x, a.y, b.x, b.y) > 0;
}

Direction Towards(const PointNode *from, const PointNode *to) {
    return Direction{(int64_t)to->x - from->x, (int64_t)to->y - from->y};
}

// The chain arriving at ends[i] continues at starts[pick[i]]. Two of each follow the
// cross-product rule; larger fans send every arriving chain on along the first free outgoing
// edge clockwise from where it came, which keeps regions that touch at the point apart.
void PairAtPoint(const std::vector<PointNode *> &starts, const std::vector<PointNode *> &ends,
                 std::vector<int> &pick) {
    size_t n = ends.size() < starts.size() ? ends.size() : starts.size();
    pick.assign(ends.size(), -1);
    if (starts.size() == 2 && ends.size() == 2) {
        PointNode *p = starts[0], *r = ends[0];
        Direction pn = Towards(p, p->ringNext), rp = Towards(r, r->ringPrev);
        bool rToP = CrossSign(pn.x, pn.y, rp.x, rp.y) > 0;
        pick[0] = rToP ? 0 : 1;
        pick[1] = rToP ? 1 : 0;
        return;
    }
    std::vector<bool> used(starts.size(), false);
    for (size_t i = 0; i < n; ++i) {
        Direction back = Towards(ends[i], ends[i]->ringPrev);
        int best = -1, wrap = -1;
        Direction bestDir{0, 0}, wrapDir{0, 0};
        for (size_t j = 0; j < starts.size(); ++j) {
            if (used[j]) continue;
            Direction out = Towards(starts[j], starts[j]->ringNext);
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

[[noreturn]] void ConnectionFailed(const char *what, const PointNode *at) {
    PrintMessage("Program Error: %s at (%d, %d)\n", what, at->x, at->y);
    throw Error("Polygon connection failed", ErrorDomain::Drc);
}

// Walks the groups of nodes at one point in a list sorted by CompareChainEnds and links the
// chain ends arriving there to the chain starts leaving it; the end nodes are freed. Quiet
// links what fits and leaves the rest open; otherwise a point that does not pair up fails.
void LinkChains(PointList *list, bool quiet) {
    std::vector<PointNode *> group, starts, ends;
    std::vector<int> pick;
    PointNode *lastKept = nullptr;
    PointNode *p = list->head;
    while (p) {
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
            if (loose) ConnectionFailed("lost connection", loose);
            ConnectionFailed(starts.size() >= 2 && !ends.empty() ? "wrong connection condition"
                                                                 : "lost connection",
                             p);
        }
        PairAtPoint(starts, ends, pick);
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
            if (lastKept)
                lastKept->listNext = g;
            else
                list->head = g;
            lastKept = g;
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

#include "geometry/points/touching_rings.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "geometry/points/point_system.h"

namespace {

// Walks one closed ring from `start`, cutting off a loop each time the walk comes back to a
// position it holds on its path: the loop closes on itself and the path goes on from the
// returning node. Returns the loops cut.
int SplitRing(PointNode *start, std::unordered_set<const PointNode *> &seen) {
    std::vector<PointNode *> path;
    // Each position on the path, at its latest node.
    std::map<std::pair<int32_t, int32_t>, std::size_t> at;
    int loops = 0;
    PointNode *n = start;
    do {
        seen.insert(n);
        PointNode *next = n->ringNext;
        const int32_t x = n->x, y = n->y;
        const std::pair<int32_t, int32_t> position(x, y);
        auto found = at.find(position);
        // A loop of fewer than three nodes encloses nothing and stays where it is.
        if (found != at.end() && path.size() - found->second >= 3) {
            const std::size_t i = found->second;
            PointNode *first = path[i], *last = path.back();
            PointNode *before = first->ringPrev;
            // The loop first .. last closes on itself; n takes first's place on the path.
            last->ringNext = first;
            first->ringPrev = last;
            before->ringNext = n;
            n->ringPrev = before;
            for (std::size_t k = i; k < path.size(); ++k) {
                const int32_t px = path[k]->x, py = path[k]->y;
                at.erase({px, py});
            }
            path.resize(i);
            ++loops;
        }
        at[position] = path.size();
        path.push_back(n);
        n = next;
    } while (n && !seen.count(n));
    return loops;
}

}  // namespace

int SplitTouchingRings(PointList &list) {
    std::unordered_set<const PointNode *> seen;
    int loops = 0;
    for (PointNode *n = list.head; n; n = n->listNext) {
        if (seen.count(n)) continue;
        if (!n->ringNext || !n->ringPrev) {
            seen.insert(n);
            continue;
        }
        loops += SplitRing(n, seen);
    }
    list.rings += loops;
    return loops;
}

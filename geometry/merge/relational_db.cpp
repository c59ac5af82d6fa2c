// The Relational DB side of the merge engine: building it, the boolean extraction and the
// relation selections that read its side states.
#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "geometry/merge/merge_engine.h"
#include "geometry/merge/ring_pairing.h"
#include "geometry/merge/sweep_evaluators.h"
#include "geometry/points/point_order.h"

namespace {

constexpr uint16_t kSecond = PointNode::SecondInput;
constexpr uint16_t kVisited = PointNode::Visited;
constexpr uint16_t kRepresentative = 0x0020;
// A bit no other pass gives a meaning: a vertex at a touching point while the union of one
// input is made in place.
constexpr uint16_t kAtTouching = 0x0400;

void AppendList(PointList *dst, PointList &src) {
    if (!dst->head)
        *dst = std::move(src);
    else
        dst->Append(src);
}

// Repeated vertices would leave zero-length edges without side states, and the relation
// codes would then reject their rings. Returns the AngleClass of what is left, which snap
// rounding is chosen by, taken in the same walk: over a long list every node is a cache miss.
// A vertex dropped after its own edge was classed had the edge its survivor takes on.
AngleClass DropRepeatedVertices(PointList *list) {
    int dropped = 0;
    // Drops the repeats after n, leaving n's edge to the next vertex elsewhere.
    auto drop = [&dropped](PointNode *n) {
        for (;;) {
            PointNode *m = n->ringNext;
            if (!m || m == n || m->x != n->x || m->y != n->y) break;
            m->flags |= PointNode::Deleted;
            PointNode *after = m->ringNext;
            if (after)
                PointNode::Link(n, after);
            else
                n->ringNext = nullptr;
            ++dropped;
            if (after == m) break;
        }
    };
    AngleClass angles = AngleClass::Manhattan;
    PointNode *n = list->head;
    // Once an edge takes any angle the class is settled: the rest of the walk only drops.
    for (; n && angles != AngleClass::AnyAngle; n = n->listNext) {
        if (n->flags & PointNode::Deleted) continue;
        drop(n);
        if (n->ringNext) angles = std::max(angles, EdgeAngleClass(n, n->ringNext));
    }
    for (; n; n = n->listNext)
        if (!(n->flags & PointNode::Deleted)) drop(n);
    if (dropped) list->PurgeDeleted();
    return angles;
}

// The union of one input keeps its representatives alone: a test of two flag bits made
// inline on the walks over every vertex, the union being what sizing asks for. Zero for the
// other codes, which BooleanTest decides.
uint16_t OwnRepresentatives(MergeOp code) {
    if (code == MergeOp::OR1) return kRepresentative;
    return code == MergeOp::OR2 ? kRepresentative | kSecond : 0;
}
inline int KeptBy(const PointNode *n, MergeOp code, uint16_t own) {
    return own ? (n->flags & (kRepresentative | kSecond)) == own
               : MergeEngine::BooleanTest(n, code);
}

// The points where four or more edges the code keeps meet, in list order: the places where
// loops of the result touch. The DB is in sweep order, so the vertices at a point follow each
// other.
std::vector<Point> TouchingPoints(PointList &relDB, MergeOp code) {
    std::vector<Point> points;
    const uint16_t own = OwnRepresentatives(code);
    for (PointNode *g = relDB.head, *n; g; g = n) {
        n = g->listNext;
        if (!n) break;
        if (n->x != g->x || n->y != g->y) continue;
        int kept = 0;
        for (n = g; n && n->x == g->x && n->y == g->y; n = n->listNext) {
            if (n->ringNext && KeptBy(n, code, own)) ++kept;
            if (n->ringPrev && KeptBy(n->ringPrev, code, own)) ++kept;
        }
        if (kept >= 4) points.push_back(Point(g->x, g->y));
    }
    return points;
}

// What ExtractOwnInPlace finds of the points where loops of the result touch.
struct Touching {
    std::vector<Point> points;  // what TouchingPoints finds
    // kAtTouching when the points follow each other in ComparePointsXY order, so that they
    // hold every vertex there: the vertices there then keep it into the result, and are the
    // ones gathered below. Else those gathered are the ones a PointSieve of the points lets by.
    uint16_t mark = 0;
    std::vector<PointNode *> taken;  // the gathered vertices taken into the result, in its order
    // The gathered chain starts, in the order they are made: linking the chain ends frees
    // every arriving one and leaves these in the order of a stable sort by point.
    std::vector<PointNode *> starts;
};

// The union of one input out of a Relational DB it consumes: the vertices on kept edges
// become the result's vertices where they are, and the rest go back to the pool, instead of
// copies of the kept ones made and the whole DB freed after them; most of a union's vertices
// stay. The result is what Extract makes, in its list order, links and (absent) flags: a
// vertex joins it where Extract would make its copy, each walk making its nodes in ring order
// from the first in list order, that one last when its leaving edge goes and its arriving
// edge stays. The starts are found before any link changes, as the walks reuse the DB's list
// links for the result. The chain ends go to `ends` instead, in the order they are made,
// which is the order splitting them off the result gives. The same walk over the list finds
// the touching points.
//
// Returns false, leaving the DB as it was but for the marks the walks make, cleared, when some
// walk does not close a ring linked both ways, which Extract walks in its own way.
bool ExtractOwnInPlace(PointList *relDB, PointList *out, PointList *ends, uint16_t own,
                       Touching *touching) {
    std::vector<PointNode *> starts;
    auto keeps = [own](const PointNode *n) {
        return (n->flags & (kRepresentative | kSecond)) == own;
    };
    bool inOrder = true;
    for (PointNode *g = relDB->head, *n = g, *next; n; n = next) {
        if (!(n->flags & kVisited)) {
            // The ring from its first node in list order, which stays unmarked: the list
            // walk has passed it.
            PointNode *prev = n, *r = n->ringNext;
            for (; r && r != n && r->ringPrev == prev && !(r->flags & kVisited); r = r->ringNext) {
                r->flags |= kVisited;
                prev = r;
            }
            // A ring of one vertex has two copies of it in Extract's result.
            if (r != n || n->ringPrev != prev || prev == n) {
                relDB->MaskFlags(static_cast<uint16_t>(~(kVisited | kAtTouching)));
                return false;
            }
            starts.push_back(n);
        }
        next = n->listNext;
        if (next && next->x == n->x && next->y == n->y) continue;
        if (next && (next->x < n->x || (next->x == n->x && next->y < n->y))) inOrder = false;
        if (g != n) {
            // The vertices g to n share a point, every ring through them linked both ways.
            int kept = 0;
            for (PointNode *m = g; m != next; m = m->listNext)
                kept += keeps(m) + keeps(m->ringPrev);
            if (kept >= 4) {
                touching->points.push_back(Point(g->x, g->y));
                for (PointNode *m = g; m != next; m = m->listNext) m->flags |= kAtTouching;
            }
        }
        g = next;
    }
    const uint16_t keep = inOrder && !touching->points.empty() ? kAtTouching : 0;
    touching->mark = keep;
    const PointSieve sieve(keep ? std::vector<Point>() : touching->points);
    std::vector<PointNode *> &taken = touching->taken;  // latest first in `out` until the end
    // The walks are made once for each way of gathering, so that the marks cost what they did.
    auto walks = [&](auto bySieve) {
        auto gathered = [keep, &sieve](const PointNode *n) {
            return decltype(bySieve)::value ? sieve.MayHold(n) : (n->flags & keep) != 0;
        };
        auto take = [out, keep, &taken, &gathered](PointNode *n) {
            n->flags &= keep;
            if (gathered(n)) taken.push_back(n);
            n->listNext = out->head;
            out->head = n;
            if (!out->tail) out->tail = n;
            ++out->points;
        };
        // A dropped vertex goes back to the pool as the walk leaves it, ring by ring: the
        // union keeps most vertices, and the holes it leaves among them gain little from an
        // order by address, which took a pass of its own over them.
        auto end = [ends, keep, touching, &gathered](PointNode *n, bool chainStart) {
            n->flags &= keep;
            if (chainStart && gathered(n)) touching->starts.push_back(n);
            AppendPoint(*ends, n);
        };
        for (PointNode *f : starts) {
            const bool firstKept = keeps(f);
            const bool lastKept = keeps(f->ringPrev);
            if (firstKept && lastKept)
                take(f);
            else if (firstKept)
                end(f, true);
            bool inKept = firstKept;  // of the edge arriving at r, from r's second on
            PointNode *r = f->ringNext;
            for (PointNode *next; r != f; r = next) {
                next = r->ringNext;
                const bool outKept = keeps(r);
                if (inKept && outKept) {
                    take(r);
                } else if (inKept || outKept) {
                    if (!inKept) r->ringPrev = nullptr;
                    if (!outKept) r->ringNext = nullptr;
                    end(r, !inKept);
                } else {
                    PointSystem::Free(r);
                }
                inKept = outKept;
            }
            if (!lastKept) f->ringPrev = nullptr;
            if (!firstKept) {
                f->ringNext = nullptr;
                if (lastKept)
                    end(f, false);
                else
                    PointSystem::Free(f);
            }
        }
    };
    if (keep || touching->points.empty())
        walks(std::false_type());
    else
        walks(std::true_type());
    relDB->head = relDB->tail = nullptr;
    relDB->points = 0;
    std::reverse(taken.begin(), taken.end());
    return true;
}

// Links the chain ends split off `list`, in the order splitting gives, and appends them to
// it, also when linking fails.
void LinkChainEnds(PointList &list, PointList &ends) {
    if (!ends.head) return;
    try {
        SortPoints(ends, true);
        MergeEngine::Connect(&ends);
    } catch (...) {
        list.Append(ends);
        throw;
    }
    list.Append(ends);
}

bool KeepByResult(MergeOp code, int result, bool negate) {
    bool keep = (code >= MergeOp::TIN && code <= MergeOp::OVER2) ? result >= 2 : result != 0;
    return negate ? !keep : keep;
}

}  // namespace

void MergeEngine::ConnectChains(PointList &list) {
    PointList ends;
    list.SplitOpenChains(ends);
    LinkChainEnds(list, ends);
}

void MergeEngine::BuildRelationalDB(PointList *list, RepeatedVertices repeats) {
    const Rounded rounded = SplitCrossings(
        list, repeats == RepeatedVertices::None ? list->Classify() : DropRepeatedVertices(list));
    if (!rounded.sorted && !PointList::IsSorted(list->head, ComparePointsXY3))
        SortPoints(*list, false);
    SweepRelational(list, rounded.crossings);
}

int MergeEngine::BooleanTest(const PointNode *node, MergeOp code) {
    uint16_t f = node->flags;
    int s1 = (f >> 1) & 3, s2 = (f >> 3) & 3, s3 = (f >> 5) & 3;
    bool second = (f & kSecond) != 0, first = !second;
    bool rep = (f & 0x0020) != 0;
    switch (code) {
        case MergeOp::OR1:
            return first && rep ? 1 : 0;
        case MergeOp::OR2:
            return second && rep ? 1 : 0;
        case MergeOp::OR:
            if (s1 == 2 || s2 == 2 || s3 != 1) return 0;
            // Coincident boundaries of both inputs: only the first input's edge stays.
            if ((f & 0x0002) && (f & 0x0008) && second) return 0;
            return 1;
        case MergeOp::AND1:
            return first && (f & 0x001E) && !rep ? 1 : 0;
        case MergeOp::AND2:
            return second && (f & 0x001E) && !rep ? 1 : 0;
        case MergeOp::AND:
            if (!s1 || !s2 || !s3) return 0;
            return (second && s1 == 2) || (first && s2 == 2) || (first && s3 == 1) ? 1 : 0;
        case MergeOp::DIFF:
            if (!s3) return 0;
            if (first && (s2 == 0 || ((s2 & 1) && s3 >= 2))) return 1;
            return second && s1 == 2 ? 2 : 0;
        case MergeOp::DIFF2:
            if (!s3) return 0;
            if (second && (s1 == 0 || ((s1 & 1) && s3 >= 2))) return 1;
            return first && s2 == 2 ? 2 : 0;
        case MergeOp::XOR:
            if (!rep) return 0;
            if (s1 == 0 || s2 == 0) return 1;
            return (s1 == 2 && second) || (s2 == 2 && first) ? 2 : 0;
        default:
            return 0;
    }
}

void MergeEngine::Extract(PointList *relDB, PointList *out, MergeOp code, MergeOutput output) {
    const bool edgeMode = output == MergeOutput::Edges;
    const uint16_t own = OwnRepresentatives(code);
    // A ring is walked from its first node in list order, which stays unmarked; the nodes
    // the walk marks come later in list order and are unmarked when the loop reaches them,
    // which saves a second pass over the scattered list.
    for (PointNode *f = relDB->head; f; f = f->listNext) {
        if (f->flags & kVisited) {
            f->flags &= ~kVisited;
            continue;
        }
        PointNode *firstCopy = nullptr, *prevEnd = nullptr;
        int firstD = 0, prevD = 0;
        bool firstEdge = true;
        for (PointNode *r = f;;) {
            PointNode *next = r->ringNext;
            if (!next) break;
            int d = KeptBy(r, code, own);
            if (d) {
                PointNode *sc = (prevD == d && !edgeMode) ? prevEnd : out->AddPoint(r->x, r->y);
                PointNode *ec;
                if (next == f && firstD == d && !edgeMode)
                    ec = firstCopy;
                else
                    ec = out->AddPoint(next->x, next->y);
                if (d == 1)
                    PointNode::Link(sc, ec);
                else
                    PointNode::Link(ec, sc);
                if (firstEdge) {
                    firstCopy = sc;
                    firstD = d;
                }
                prevEnd = ec;
            }
            prevD = d;
            firstEdge = false;
            r = next;
            if (r == f || (r->flags & kVisited)) break;
            r->flags |= kVisited;
        }
    }
}

void MergeEngine::ExtractBoolean(PointList *relDB, PointList *out, MergeOp code, MergeOutput output,
                                 MergeInput input) {
    PointList result;
    try {
        const uint16_t own = OwnRepresentatives(code);
        if (own && input == MergeInput::Consumed && output == MergeOutput::Rings) {
            Touching touching;
            PointList ends;
            if (ExtractOwnInPlace(relDB, &result, &ends, own, &touching)) {
                LinkChainEnds(result, ends);
                if (!touching.points.empty()) {
                    // The gathered chain starts follow the taken vertices in the list.
                    std::stable_sort(touching.starts.begin(), touching.starts.end(),
                                     [](const PointNode *a, const PointNode *b) {
                                         return a->x < b->x || (a->x == b->x && a->y < b->y);
                                     });
                    std::vector<PointNode *> &marked = touching.taken;
                    marked.insert(marked.end(), touching.starts.begin(), touching.starts.end());
                    UncrossMarkedPasses(marked, touching.points, touching.mark);
                }
                result.Simplify(0);
                AppendList(out, result);
                return;
            }
        }
        if (code == MergeOp::AND1 || code == MergeOp::AND2) {
            // Self-overlap pieces come with duplicates and nesting: merge them again.
            Extract(relDB, &result, code, MergeOutput::Rings);
            if (result.head) {
                ConnectChains(result);
                Run(&result, out, MergeOp::OR1, output);
            }
        } else {
            Extract(relDB, &result, code, output);
            if (output == MergeOutput::Rings) {
                ConnectChains(result);
                UncrossPasses(result, TouchingPoints(*relDB, code));
                result.Simplify(0);
            }
            AppendList(out, result);
        }
    } catch (...) {
        result.Clear();
        throw;
    }
    result.Clear();
}

int MergeEngine::RelationTest(const PointNode *node, MergeOp code, MergeOutput output) {
    const bool edgeMode = output == MergeOutput::Edges;
    uint16_t f = node->flags;
    bool sin = (f & 0x0010) && !(f & 0x0008);
    bool sin2 = (f & 0x0004) && !(f & 0x0002);
    bool sout = !(f & (edgeMode ? 0x0018 : 0x0098));
    bool sout2 = !(f & (edgeMode ? 0x0006 : 0x0086));
    bool opposite = (f & 0x0040) != 0;
    bool inside = sin || ((f & 0x0008) && !opposite);
    bool inside2 = sin2 || ((f & 0x0002) && !opposite);
    // Touching from outside, for the T and OUTSIDE relations. In ring mode an edge that also
    // closes a stretch holding the other input does not count: its ring overlaps that input.
    bool touching = opposite && (edgeMode || !(f & PointNode::OverMark));
    switch (code) {
        case MergeOp::SIN:
            return sin;
        case MergeOp::SIN2:
            return sin2;
        case MergeOp::SOUT:
            return sout;
        case MergeOp::SOUT2:
            return sout2;
        case MergeOp::TIN:
            return (f & 0x0008) && !opposite ? 2 : sin;
        case MergeOp::TIN2:
            return (f & 0x0002) && !opposite ? 2 : sin2;
        case MergeOp::TOUT:
            return touching ? 2 : sout;
        case MergeOp::TOUT2:
            return touching ? 2 : sout2;
        case MergeOp::OVER:
            return (f & PointNode::OverMark) || inside ? 3 : 1;
        case MergeOp::OVER2:
            return (f & PointNode::OverMark) || inside2 ? 3 : 1;
        case MergeOp::INSIDE:
            return inside;
        case MergeOp::INSIDE2:
            return inside2;
        case MergeOp::OUTSIDE:
            return sout || touching;
        case MergeOp::OUTSIDE2:
            return sout2 || touching;
        default:
            return 0;
    }
}

void MergeEngine::SelectByRelation(PointList *relDB, PointList *out, MergeOp code, bool negate) {
    // Odd codes select the second input's rings.
    bool second = (CodeOf(code) & 1) != 0;
    PointList copies;
    for (PointNode *f = relDB->head; f; f = f->listNext) {
        if ((f->flags & kVisited) || ((f->flags & kSecond) != 0) != second) continue;
        // One walk marks the ring; the test stops at the first result of 0 or 3.
        int result = 0;
        bool decided = false;
        PointNode *r = f;
        while (r && !(r->flags & kVisited)) {
            r->flags |= kVisited;
            if (!decided) {
                int t = RelationTest(r, code, MergeOutput::Rings);
                if (t == 0 || t == 3) {
                    result = t;
                    decided = true;
                } else if (t > result) {
                    result = t;
                }
            }
            r = r->ringNext;
        }
        bool closed = r == f;
        if (closed && KeepByResult(code, result, negate)) PointList::CopyRing(copies, f);
    }
    relDB->MaskFlags(static_cast<uint16_t>(~kVisited));
    copies.Simplify(0);
    AppendList(out, copies);
}

void MergeEngine::SelectEdgesByRelation(PointList *relDB, PointList *out, MergeOp code,
                                        bool negate) {
    bool second = (CodeOf(code) & 1) != 0;
    for (PointNode *n = relDB->head; n; n = n->listNext) {
        if (((n->flags & kSecond) != 0) != second || !n->ringNext) continue;
        if (!KeepByResult(code, RelationTest(n, code, MergeOutput::Edges), negate)) continue;
        PointNode *b = out->AddPoint(n->x, n->y);
        PointNode *e = out->AddPoint(n->ringNext->x, n->ringNext->y);
        PointNode::Link(b, e);
    }
}

#include "geometry/checks/indexed_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "geometry/checks/edge_pair_region.h"
#include "geometry/checks/own_finds.h"
#include "geometry/checks/probe_sweep.h"
#include "geometry/checks/turned_away.h"
#include "geometry/merge/whole_polygons.h"
#include "geometry/points/ring_append.h"
#include "geometry/points/rounding.h"
#include "geometry/points/wide_int.h"

namespace {

using probe_sweep::SweepOwnEdges;
using probe_sweep::SweepProbes;
using probe_sweep::SweepProbesOfSorted;
using probe_sweep::SweptEdge;

inline int64_t Abs64(int64_t v) {
    return v < 0 ? -v : v;
}

inline int64_t Square(int64_t v) {
    return v * v;
}

// Squared distance of two points; coordinates within int32 keep it below 2^63.
inline int64_t Distance2(const Point &a, const Point &b) {
    return Square(int64_t{a.x} - b.x) + Square(int64_t{a.y} - b.y);
}

// Coordinates whose differences stay below 2^30 keep the depths below and their squares
// within 128 bits.
constexpr int64_t kBandLimit = int64_t{1} << 30;

bool BandFits(const Segment &e, int32_t d) {
    const Box b = e.BoundingBox();
    return int64_t{b.x2} - b.x1 < kBandLimit && int64_t{b.y2} - b.y1 < kBandLimit &&
           Abs64(d) < kBandLimit;
}

// The shift of a probe beside e for a rule d. The far side of the probe of an oblique edge is
// a shift of the edge rounded to the grid, which may fall short of the rule or pass it by up
// to half a unit's diagonal, so that a piece just inside the rule would be missed or one just
// outside kept; that probe therefore reaches one unit beyond the rule, and the pieces are cut
// where they reach the rule exactly (CutToBand) or their points measured: a 45-degree edge
// too, whose rounded shift by 30 lies 29.70 away, where a parallel edge on the grid is closer
// than the rule. An axis-parallel edge shifts exactly, but an oblique piece crossing its far
// side less than a unit inside the rule would be clipped onto that side, the window's border,
// and left out: its probe reaches one unit beyond as well.
int32_t BandShift(const Segment &e, int32_t d) {
    if (!BandFits(e, d)) return d;
    return d > 0 ? d + 1 : d - 1;
}

// A probe beside e for a rule d and the band ForEachPiece takes with it: d where the probe
// reaches a unit past the rule (BandShift), 0 where it ends at the rule. Made once a probe:
// whether e fits the band is asked once.
struct BandedProbe {
    EdgeProbe probe;
    int32_t band;
};

BandedProbe BandProbe(const Segment &e, int32_t d) {
    const int32_t shift = BandShift(e, d);
    return BandedProbe{ProbeBeside(e, shift), shift != d ? d : 0};
}

// The depth of a point beside e on the side of d: its distance from e's line times |e|,
// positive on that side.
int64_t Depth(const Segment &e, int32_t d, int32_t x, int32_t y) {
    const int64_t c = e.Dx() * (int64_t{y} - e.y1) - e.Dy() * (int64_t{x} - e.x1);
    return d > 0 ? -c : c;
}

// Whether a depth is strictly below |d| |e|: exact, by squares.
bool WithinRule(int64_t depth, int32_t d, int64_t length2) {
    if (depth <= 0) return true;
    return WideInt::Product(depth, depth) < WideInt::Product(Square(d), length2);
}

// Whether the point (x, y) lies near enough e's start for the depths and places along e to
// square (differences below kBandLimit).
inline bool NearToSquare(const Segment &e, int32_t x, int32_t y) {
    return Abs64(int64_t{x} - e.x1) < kBandLimit && Abs64(int64_t{y} - e.y1) < kBandLimit;
}

// What the band's tests read of an edge beside e, measured once an edge: whether both its ends
// lie near enough e's start to square, and then their depths on the side of d.
struct EndDepths {
    bool near;
    int64_t d1, d2;
};

// Asked of every edge a probe is handed: inline, each end's offsets from e's start taken once
// for both the range test and the depth.
inline EndDepths DepthsOf(const Segment &e, int32_t d, const Segment &edge) {
    const int64_t ax = int64_t{edge.x1} - e.x1, ay = int64_t{edge.y1} - e.y1;
    const int64_t bx = int64_t{edge.x2} - e.x1, by = int64_t{edge.y2} - e.y1;
    if (Abs64(ax) >= kBandLimit || Abs64(ay) >= kBandLimit || Abs64(bx) >= kBandLimit ||
        Abs64(by) >= kBandLimit)
        return EndDepths{false, 0, 0};
    const int64_t c1 = e.Dx() * ay - e.Dy() * ax, c2 = e.Dx() * by - e.Dy() * bx;
    return d > 0 ? EndDepths{true, -c1, -c2} : EndDepths{true, c1, c2};
}

// The span [from, to] of p's parameter whose points lie strictly nearer than |d| to e's line
// on the side of d (the depth is linear along p, so they are one end's side of one point);
// `depths` is DepthsOf(e, d, p). Which ends lie within is decided exactly; the floating point
// only places the cut. False when no point of p lies within; [0, 1] when p's ends are too far
// apart to square.
bool BandSpan(const Segment &e, int32_t d, const EndDepths &depths, long double &from,
              long double &to) {
    from = 0;
    to = 1;
    if (!depths.near) return true;  // too far apart to square
    const int64_t length2 = Square(e.Dx()) + Square(e.Dy());
    const int64_t d1 = depths.d1, d2 = depths.d2;
    const bool in1 = WithinRule(d1, d, length2), in2 = WithinRule(d2, d, length2);
    if (in1 && in2) return true;
    if (!in1 && !in2) return false;
    const long double reach = Abs64(d) * std::sqrt(static_cast<long double>(length2));
    const long double t =
        (reach - static_cast<long double>(d1)) / static_cast<long double>(d2 - d1);
    (in1 ? to : from) = t;
    return true;
}

// Cuts p to the span [from, to] of its parameter that BandSpan gave, the cut rounded to the
// grid once. False when the cut leaves less than a unit.
bool CutToSpan(Segment &p, long double from, long double to) {
    if (from == 0 && to == 1) return true;
    const long double t = from == 0 ? to : from;
    const Point cut(ClampCoord(p.x1 + RoundHalfAway(t * p.Dx())),
                    ClampCoord(p.y1 + RoundHalfAway(t * p.Dy())));
    if (from == 0)
        p = Segment(p.x1, p.y1, cut.x, cut.y);
    else
        p = Segment(cut.x, cut.y, p.x2, p.y2);
    return !(p.x1 == p.x2 && p.y1 == p.y2);
}

// Whether the point c lies strictly nearer to the line of e than the root of limit: 1 or 0,
// exactly, by squares; -1 when the coordinates are too far apart to square (BandFits).
int LineWithin(const Segment &e, const Point &c, int64_t limit) {
    const Box b = e.BoundingBox();
    if (std::max<int64_t>(b.x2, c.x) - std::min<int64_t>(b.x1, c.x) >= kBandLimit ||
        std::max<int64_t>(b.y2, c.y) - std::min<int64_t>(b.y1, c.y) >= kBandLimit ||
        limit >= (int64_t{1} << 60))
        return -1;
    const int64_t cross = e.Dx() * (int64_t{c.y} - e.y1) - e.Dy() * (int64_t{c.x} - e.x1);
    const int64_t length2 = Square(e.Dx()) + Square(e.Dy());
    return WideInt::Product(cross, cross) < WideInt::Product(limit, length2) ? 1 : 0;
}

// The probes below ask `collect(window, work)` for the edges whose boxes may reach a window,
// whole: from the index for a single probe, from the sweep's neighbours of the probed vertex
// in the checks. Each is cut to the window as CollectSegments would hand it out.
// The indexed edges whose boxes overlap the window, whole.
void CollectWhole(DBSearch &index, const Box &window, SegmentList &found) {
    for (DBSearchNode *item = index.FirstInBox(window); item;
         item = index.NextInBox(item, window)) {
        const auto *n = static_cast<const PointNode *>(item->user);
        found.push_back(Segment(n->x, n->y, n->ringNext->x, n->ringNext->y));
    }
}

// Takes no piece away from the probe.
struct ClaimNone {
    bool Active() const { return false; }
    bool operator()(const Segment &) const { return false; }
};

// Takes the pieces `take` returns true for, when `active`.
template <class Take>
struct ClaimBy {
    bool active;
    Take take;
    bool Active() const { return active; }
    bool operator()(const Segment &p) { return take(p); }
};

// Whether the point v lies strictly inside the probe of e and strictly nearer than the rule to
// e's line (band, as ForEachPiece takes it: 0 where the probe's far side is the rule's line).
bool StrictlyInProbe(const Segment &e, const EdgeProbe &probe, int32_t band, const Point &v) {
    if (band == 0) {
        const Box &w = probe.window;
        if (e.x1 == e.x2 || e.y1 == e.y2)
            return v.x > w.x1 && v.x < w.x2 && v.y > w.y1 && v.y < w.y2;
        return probe.quad.Contains(v.x, v.y) == 2;
    }
    if (probe.quad.Contains(v.x, v.y) != 2) return false;
    const int64_t length2 = Square(e.Dx()) + Square(e.Dy());
    return WithinRule(Depth(e, band, v.x, v.y), band, length2);
}

// Whether v lies in the closed band beside e: its foot within e as drawn, ends included, and v
// off e's line strictly nearer than the rule (band, not 0). Exact, and apart from the probe's
// quad, whose sides an oblique e has rounded.
bool InClosedBand(const Segment &e, int32_t band, const Point &v) {
    const int64_t length2 = Square(e.Dx()) + Square(e.Dy());
    const int64_t along = e.Dx() * (int64_t{v.x} - e.x1) + e.Dy() * (int64_t{v.y} - e.y1);
    const int64_t depth = Depth(e, band, v.x, v.y);
    return along >= 0 && along <= length2 && depth > 0 && WithinRule(depth, band, length2);
}

// Whether v, a point of the edge as drawn other than its ends, lies in the closed probe of e,
// off e's line and strictly nearer than the rule (band, not 0): where the edge crosses a
// corner of the probe less than a unit deep, the cut to the rule rounds onto the probe's
// border and leaves such a point. The rounded quad of an oblique e may reach past the square
// at e's end, where a point nearer than the rule to e's line is nearest to that end and may
// lie the rule or more from it: there the end must be nearer than the rule. Exact.
bool DrawnPointInBand(const Segment &e, const EdgeProbe &probe, int32_t band, const Segment &edge,
                      const Point &v) {
    if (band == 0 || v == Point(edge.x1, edge.y1) || v == Point(edge.x2, edge.y2)) return false;
    const Box b = edge.BoundingBox();
    if (CrossSign(edge.Dx(), edge.Dy(), int64_t{v.x} - edge.x1, int64_t{v.y} - edge.y1) != 0 ||
        v.x < b.x1 || v.x > b.x2 || v.y < b.y1 || v.y > b.y2 || probe.quad.Contains(v.x, v.y) == 0)
        return false;
    const int64_t length2 = Square(e.Dx()) + Square(e.Dy());
    const int64_t depth = Depth(e, band, v.x, v.y);
    if (depth <= 0 || !WithinRule(depth, band, length2)) return false;
    const int64_t along = e.Dx() * (int64_t{v.x} - e.x1) + e.Dy() * (int64_t{v.y} - e.y1);
    if (along >= 0 && along <= length2) return true;
    const Point end = along < 0 ? Point(e.x1, e.y1) : Point(e.x2, e.y2);
    return Square(int64_t{v.x} - end.x) + Square(int64_t{v.y} - end.y) < Square(band);
}

// Whether v, a cut end rounded off the edge as drawn, lies within half a unit's diagonal of it
// and in e's closed band, which a stretch of it under a unit may cross off the grid. Exact.
bool RoundedPointInBand(const Segment &e, int32_t band, const Segment &edge, const Point &v) {
    if (band == 0 || !BandFits(edge, 0)) return false;
    const int64_t cross = Depth(edge, -1, v.x, v.y);
    return cross != 0 && InClosedBand(e, band, v) &&
           WideInt::Product(cross, cross) * 2 <=
               WideInt::Product(edge.Dx(), edge.Dx()) + WideInt::Product(edge.Dy(), edge.Dy());
}

// Whether both ends of an edge lie strictly behind e's line, away from the side of band, from
// DepthsOf(e, band, edge): then no point of it lies in the probe beside e, which its rounded
// shift keeps on that side, nor in e's band. Exact; for BandFits(e, band), false where the
// edge's ends lie too far off to square.
inline bool WhollyBehind(const EndDepths &depths) {
    return depths.near && depths.d1 < 0 && depths.d2 < 0;
}

// Whether the feet on e's line of the piece p, cut to the probe of the oblique e, lie no
// nearer to e's start at p's start than at its end (so that enclosure turns it away), read
// from how far along e its ends lie: at or past e's start the feet are rounded from those
// places by steps that never turn back, so that the end no farther along has its foot no
// farther from the start. Exact, for BandFits(e, band); false where the ends lie too far off
// to square. `near` says that they do not, known from the edge p was cut from (a cut's ends
// lie in the edge's box).
inline bool FeetRunBack(const Segment &e, const Segment &p, bool near) {
    if (!near && !(NearToSquare(e, p.x1, p.y1) && NearToSquare(e, p.x2, p.y2))) return false;
    const int64_t start = e.Dx() * (int64_t{p.x1} - e.x1) + e.Dy() * (int64_t{p.y1} - e.y1),
                  end = e.Dx() * (int64_t{p.x2} - e.x1) + e.Dy() * (int64_t{p.y2} - e.y1);
    return end >= 0 && start >= end;
}

// What an edge probe does with a piece whose feet on the probed edge meet on one grid point,
// so that the facing test by the feet cannot tell its direction.
enum class MeetingFeet : uint8_t {
    Skip,
    // Kept when the edge as drawn runs against the probed one (width and space) or with it
    // (enclosure): a steep edge crossing the probed edge's line, or ending beside it, leaves a
    // wedge narrower than a unit between them that is still closer than the rule; an edge
    // crossing a corner of the probe less than a unit deep leaves a piece that rounds to a
    // point on the probe's border.
    KeepDrawnDirection,
};

// Passes no edge.
struct PassNone {
    bool operator()(const Segment &) const { return false; }
};

// A piece for which claim(piece) is true has been dealt with otherwise and is passed over.
// With a band other than 0 (given only where BandFits(e, band): BandProbe's band) each piece
// is first cut to the points strictly within it of e.
// An edge for which pass(edge) is true would be visited to no effect: it is passed over
// before it is cut.
template <class Collect, class Visit, class Claim = ClaimNone, class Pass = PassNone>
int ForEachPiece(Collect &collect, const Segment &e, const EdgeProbe &probe, int32_t band,
                 ProbeMode mode, bool parallelOnly, MeetingFeet meeting, SegmentList &work,
                 Visit visit, Claim claim = Claim(), Pass pass = Pass()) {
    work.clear();
    collect(probe.window, work);
    int visited = 0;
    // Width and space keep only edges facing e as drawn (the test at the end; the edges a
    // rounded piece stands for are taken the drawn way too): the others are passed before
    // any cut, unless a claim may have to hear of their pieces.
    const bool facingOnly =
        (mode == ProbeMode::Space || mode == ProbeMode::Width) && !claim.Active();
    // An edge wholly behind e's line (WhollyBehind) has no piece in the probe and no point in
    // the band, so that every test below turns it away: it is passed before any is made.
    // Width also tries cut ends rounded off the edge as drawn, and a claim compares cut
    // pieces: there every edge takes the long way.
    const bool passBehind = band != 0 && mode != ProbeMode::Width && !claim.Active();
    const bool feetFirst =
        passBehind && mode == ProbeMode::Enclosure && e.x1 != e.x2 && e.y1 != e.y2;
    // Of the edges an enclosure probe takes by their feet alone most are sure to be turned
    // away (TurnedAwayPieces): passed before they are cut. Made for the first that asks.
    std::optional<TurnedAwayPieces> turned;
    for (const Segment &edge : work) {
        if (facingOnly && DotSign(edge.Dx(), edge.Dy(), e.Dx(), e.Dy()) >= 0) continue;
        EndDepths depths{false, 0, 0};
        bool measured = false;
        if (passBehind) {
            depths = DepthsOf(e, band, edge);
            measured = true;
            if (WhollyBehind(depths)) continue;
        }
        if (pass(edge)) continue;
        Segment p = edge;
        Point fs, fe;
        // Rounding may shrink the piece of an edge running the mode's way to nothing or leave
        // its feet on one grid point, though the edge as drawn comes closer than the rule: its
        // piece with the feet meeting is kept, or else an end of it strictly inside the probe.
        const int along = DotSign(edge.Dx(), edge.Dy(), e.Dx(), e.Dy());
        const bool drawnWay = meeting == MeetingFeet::KeepDrawnDirection && !parallelOnly &&
                              (mode == ProbeMode::Enclosure ? along > 0 : along < 0);
        // `piece` is the edge cut to the rule, whose rounded cut may be the point left: kept
        // for enclosure, where the edge of the other layer crossing the probe's corner is the
        // only edge measured there in the edges-only kinds. Width and space of one layer leave
        // their own ring's edges there to the corner probes; width not where rounded off them.
        auto keepEnd = [&](const Segment &piece) {
            const Point ends[4] = {Point(edge.x1, edge.y1), Point(edge.x2, edge.y2),
                                   Point(piece.x1, piece.y1), Point(piece.x2, piece.y2)};
            for (int i = 0; i < 4; ++i) {
                const Point &v = ends[i];
                const bool in =
                    i < 2 ? StrictlyInProbe(e, probe, band, v)
                    : mode == ProbeMode::Enclosure
                        ? DrawnPointInBand(e, probe, band, edge, v)
                        : mode == ProbeMode::Width && RoundedPointInBand(e, band, edge, v);
                if (!in) continue;
                p = Segment(v.x, v.y, v.x, v.y);
                fs = fe = e.Foot(v);
                return true;
            }
            return false;
        };
        // A parallel enclosing edge whose span along e meets e's only in their facing ends has
        // its end on the probe's side, not inside, though nearer than the rule: the closed band
        // holds it. Its piece within the rule touches the probe in that end alone. Axis-parallel
        // edges are left as the Manhattan sweep leaves them, ends meeting square to both a
        // corner pair.
        auto keepParallelEnd = [&]() {
            if (mode != ProbeMode::Enclosure || e.x1 == e.x2 || e.y1 == e.y2 ||
                CrossSign(edge.Dx(), edge.Dy(), e.Dx(), e.Dy()))
                return false;
            for (const Point &v : {Point(edge.x1, edge.y1), Point(edge.x2, edge.y2)}) {
                if (!InClosedBand(e, band, v)) continue;
                p = Segment(v.x, v.y, v.x, v.y);
                fs = fe = e.Foot(v);
                return true;
            }
            return false;
        };
        if (band == 0 || claim.Active()) {
            if (!CutToWindow(e, probe.window, edge.BoundingBox(), p)) {
                if (!drawnWay || !keepEnd(edge)) continue;
                visit(p, fs, fe, edge);
                ++visited;
                continue;
            }
            if (claim(p)) continue;
        }
        // The band is cut from the edge as drawn: a piece cut to the window has its ends
        // rounded and may lean into the band.
        long double from = 0, to = 1;
        // The cut of the edge as drawn to the quad and the band's span, where made already.
        Segment clipped;
        bool haveClipped = false;
        if (band != 0) {
            p = edge;
            if (!measured) depths = DepthsOf(e, band, edge);
            // An enclosure piece not taken the drawn way is kept by its feet alone. Most such
            // edges are sure to be turned away whatever their span in the band (from their
            // depths alone): passed before the span is measured. The feet need the cut to the
            // quad: made first here, a piece outside the quad or whose feet run back
            // (FeetRunBack) is passed before the cuts to the band and window.
            const bool byFeet = feetFirst && !drawnWay;
            if (byFeet) {
                if (!turned) turned.emplace(e, probe.quad, band);
                if (turned->Sure(edge, depths.d1, depths.d2)) continue;
            }
            // No point of an edge with both ends at or beyond the rule lies in the band, and
            // neither end strictly in the probe (the same exact test): nothing is kept.
            if (!BandSpan(e, band, depths, from, to)) continue;
            if (byFeet) {
                clipped = edge;
                if (!probe.quad.ClipSegment(clipped, from, to) ||
                    FeetRunBack(e, clipped, depths.near))
                    continue;
                haveClipped = true;
            }
            if (!CutToSpan(p, from, to) || !CutToWindow(e, probe.window, p.BoundingBox(), p)) {
                if (!drawnWay || !keepEnd(p)) continue;
                visit(p, fs, fe, edge);
                ++visited;
                continue;
            }
        }
        const Segment cut = p;
        // Beside an oblique e a piece the cuts above have rounded is cut again from the edge
        // as drawn, to the quad and the band at once: clipping its rounded ends would add a
        // second rounding to the first.
        const bool fromDrawn = band != 0 && !(p == edge);
        auto keep = [&](ProbeMode keepMode, bool parallel) {
            if (fromDrawn && haveClipped)
                return KeepClippedPiece(e, keepMode, parallel, p, fs, fe, clipped);
            return fromDrawn
                       ? KeepProbePiece(e, probe, keepMode, parallel, p, fs, fe, edge, from, to)
                       : KeepProbePiece(e, probe, keepMode, parallel, p, fs, fe);
        };
        if (!drawnWay) {
            if (!keep(mode, parallelOnly)) continue;
        } else {
            // The piece and its feet are made once (Every keeps whatever the cut leaves), the
            // mode's test apart: a piece the mode turns away is rescued from the same cut.
            const bool cutLeaves = keep(ProbeMode::Every, false);
            if (!cutLeaves) p = cut;
            if (!(cutLeaves && FeetKeptByMode(e, mode, fs, fe)) && (!cutLeaves || fs != fe) &&
                !keepEnd(cut) && (band == 0 || !keepParallelEnd()))
                continue;
        }
        // A space or a width lies between edges facing each other. An edge square to the
        // probed one or running with it, crossing its line beside it (two layers crossing) or
        // leaving its end at a corner a hair wider than a right angle, can seem to run against
        // it once cut to the probe and its feet rounded; the wedge between them lies inside
        // that edge's layer (space) or outside the layer (width). The edge as drawn decides
        // (exact integer sign).
        if ((mode == ProbeMode::Space || mode == ProbeMode::Width) &&
            DotSign(edge.Dx(), edge.Dy(), e.Dx(), e.Dy()) >= 0)
            continue;
        visit(p, fs, fe, edge);
        ++visited;
    }
    work.clear();
    return visited;
}

// Adds the box, widened to at least b on each side of an axis it is thinner than b along.
void AddWidenedBox(PointList &out, Box box, int32_t b) {
    if (int64_t{box.x2} - box.x1 < b) {
        box.x1 = ClampCoord(int64_t{box.x1} - b);
        box.x2 = ClampCoord(int64_t{box.x2} + b);
    }
    if (int64_t{box.y2} - box.y1 < b) {
        box.y1 = ClampCoord(int64_t{box.y1} - b);
        box.y2 = ClampCoord(int64_t{box.y2} + b);
    }
    out.AddBox(box, 0);
}

// The sign of twice the area of the ring AddPieceRegion writes for the piece p and its feet:
// positive when it runs counter-clockwise. Exact.
int RingTurns(const Segment &p, const Point &fs, const Point &fe, RegionStart start) {
    const Point ring[4] = {Point(p.x2, p.y2), Point(p.x1, p.y1), fs, fe};
    WideInt area2;
    for (int i = 1; i < 3; ++i) {
        const int64_t ax = int64_t{ring[i].x} - ring[0].x, ay = int64_t{ring[i].y} - ring[0].y;
        const int64_t bx = int64_t{ring[i + 1].x} - ring[0].x,
                      by = int64_t{ring[i + 1].y} - ring[0].y;
        area2 += WideInt::Product(ax, by) - WideInt::Product(ay, bx);
    }
    return start == RegionStart::PieceEnd ? area2.Sign() : -area2.Sign();
}

// Hears nothing of the edges a probe keeps pieces of.
struct NoteNone {
    void operator()(const Segment &, bool) const {}
};

// note(edge, spans) hears of each edge a piece of which is kept, once a piece, and whether the
// piece's feet span a stretch of e rather than meet. `banded` is BandProbe(e, d) for the
// rule d.
template <class Collect, class Claim = ClaimNone, class Note = NoteNone>
int EdgePair(Collect &collect, const Segment &e, const BandedProbe &banded, int32_t b,
             PointList &out, CheckKind kind, ProbeMode mode, SegmentList &work,
             Claim claim = Claim(), Note note = Note()) {
    // Counter-clockwise from the piece's end where it faces e from the right (space); from
    // its start where it faces e from the left (width) or runs with e (enclosure).
    const RegionStart start =
        mode == ProbeMode::Space ? RegionStart::PieceEnd : RegionStart::PieceStart;
    return ForEachPiece(
        collect, e, banded.probe, banded.band, mode, kind == CheckKind::ParallelEdgesOnly,
        MeetingFeet::KeepDrawnDirection, work,
        [&](const Segment &p, const Point &fs, const Point &fe, const Segment &edge) {
            note(edge, fs != fe);
            // Rounding may leave the ring of a piece shorter or nearer than a unit with no
            // area (the feet meeting, or on the piece) or running clockwise: then the hull of
            // the piece and its feet, or where they lie on one axis-parallel line, their box
            // widened.
            if (RingTurns(p, fs, fe, start) > 0) {
                AddPieceRegion(out, p, fs, fe, start, RegionForm::Closed);
                return;
            }
            if (AddPieceHull(out, p, fs, fe)) return;
            Box box;
            box.Extend(p.x1, p.y1);
            box.Extend(p.x2, p.y2);
            box.Extend(fs.x, fs.y);
            box.Extend(fe.x, fe.y);
            AddWidenedBox(out, box, b);
        },
        claim);
}

// Whether the corner at s between the edges (a, s) and (s, b) is sharper than a right angle
// on the side that d checks: a convex corner of the layer for the inside (d < 0), a notch for
// the outside (d > 0). Exact integer signs.
bool AcuteOnSide(const PointNode *a, const PointNode *s, const PointNode *b, int32_t d) {
    int turn = CrossSign(int64_t{s->x} - a->x, int64_t{s->y} - a->y, int64_t{b->x} - a->x,
                         int64_t{b->y} - a->y);
    if (turn != (d < 0 ? 1 : -1)) return false;
    return DotSign(int64_t{a->x} - s->x, int64_t{a->y} - s->y, int64_t{b->x} - s->x,
                   int64_t{b->y} - s->y) > 0;
}

// The edge from a to b as the probe of `query` is handed it: cut to the window; false when
// the window would not hand it out.
bool AsHandedOut(const PointNode *a, const PointNode *b, const Segment &query, const Box &window,
                 Segment &piece) {
    piece = Segment(a->x, a->y, b->x, b->y);
    Box box;
    box.Extend(a->x, a->y);
    box.Extend(b->x, b->y);
    return CutToWindow(query, window, box, piece);
}

// Whether the point c lies left of the edge (its inner side) or on the edge itself.
bool TurnsInsideTo(const Segment &edge, const Point &c) {
    const int side =
        CrossSign(edge.Dx(), edge.Dy(), int64_t{c.x} - edge.x1, int64_t{c.y} - edge.y1);
    const Box b = edge.BoundingBox();
    return side > 0 || (side == 0 && c.x >= b.x1 && c.x <= b.x2 && c.y >= b.y1 && c.y <= b.y2);
}

// The nearest point a corner probe found, its squared distance from the corner (limit - 1
// for a point known to lie within the rule) and whether it found one.
struct CornerNearest {
    bool found = false;
    int64_t d2 = 0;
    Point at;

    // Of points at the same distance the least in (x, y) order, whatever order they come in.
    bool Takes(int64_t candidate2, const Point &candidate) const {
        return !found || candidate2 < d2 ||
               (candidate2 == d2 &&
                (candidate.x < at.x || (candidate.x == at.x && candidate.y < at.y)));
    }
};

// Lets a corner probe take every point it finds.
struct AnyPoint {
    bool operator()(const Point &, const Segment &, bool) const { return true; }
};

// `keep` is the direction the probe keeps pieces by (the check's mode, or for a probe
// pointing backwards along an edge the opposite one); `admit(point, edge, end)` says which
// points it may take: a foot on the edge as drawn, or one of its ends (`end`).
template <class Collect, class Admit = AnyPoint>
CornerNearest CornerProbe(Collect &collect, const Segment &q, int32_t d, int64_t limit,
                          ProbeMode mode, ProbeMode keep, SegmentList &work,
                          Admit admit = Admit()) {
    Segment s = q.Shifted(BandShift(q, d));
    // The window reaches one unit behind the corner's line.
    const EdgeProbe probe{Quad::BesideEdge(q, s, d > 0),
                          BoxOfSegments(q.Shifted(d <= 0 ? 1 : -1), s)};
    const Point c(q.x1, q.y1);
    CornerNearest nearest;
    // A point known to lie within the rule counts as within, wherever rounding put it.
    auto consider = [&](const Point &candidate, bool within = false) {
        int64_t d2 = Distance2(c, candidate);
        if (within && d2 >= limit) d2 = limit - 1;
        if (d2 < limit && nearest.Takes(d2, candidate)) nearest = {true, d2, candidate};
    };
    ForEachPiece(
        collect, q, probe, 0, keep, false, MeetingFeet::Skip, work,
        [&](const Segment &p, const Point &, const Point &, const Segment &edge) {
            // A space lies outside both layers: an edge turning its inner side to
            // the corner is measured through the other layer, from a corner inside
            // it. (Where the corner lies outside, as always in one merged layer, a
            // piece nearer than such one faces it on the way.) An edge through the
            // corner touches it, as rings meeting at a vertex do: no space lies there,
            // and the edges beside the touch are the edge probes'. Exact, on the edge
            // as drawn.
            if (mode == ProbeMode::Space && TurnsInsideTo(edge, c)) return;
            Point g = p.Foot(c);
            Box pb = p.BoundingBox();
            if (g.x >= pb.x1 && g.x <= pb.x2 && g.y >= pb.y1 && g.y <= pb.y2) {
                // The foot is rounded to the grid and may come nearer or go
                // farther than the rule: the edge as drawn decides.
                const int within = LineWithin(edge, c, limit);
                if (within != 0 && admit(g, edge, false)) consider(g, within > 0);
            } else {
                // Past its foot the nearest point of the edge is an end as drawn; an
                // end where the probe cut the edge is rounded to the grid, and the
                // edge goes on beyond the probe.
                for (const Point &end : {Point(p.x1, p.y1), Point(p.x2, p.y2)})
                    if ((end == Point(edge.x1, edge.y1) || end == Point(edge.x2, edge.y2)) &&
                        admit(end, edge, true))
                        consider(end);
            }
        });
    return nearest;
}

// Adds the box of the corner and the nearest point found, if any.
bool AddCornerBox(const Point &c, const CornerNearest &nearest, PointList &out, int32_t b) {
    if (!nearest.found) return false;
    Box box;
    box.Extend(c.x, c.y);
    box.Extend(nearest.at.x, nearest.at.y);
    AddWidenedBox(out, box, b);
    return true;
}

template <class Collect>
bool CornerPair(Collect &collect, const Segment &q, int32_t d, int64_t limit, PointList &out,
                int32_t b, ProbeMode mode, SegmentList &work) {
    return AddCornerBox(Point(q.x1, q.y1), CornerProbe(collect, q, d, limit, mode, mode, work), out,
                        b);
}

// What every probe of one check shares.
struct Rule {
    ProbeMode mode;  // Width, Space or Enclosure: names the check
    int32_t amount;  // the rule's magnitude
    int32_t d;       // the probe's shift: inwards for width, outwards otherwise
    int64_t limit;   // the squared amount
    int32_t b;
    CheckKind kind;
};

// The probes of the vertex r: its edge r -> next (unless corners only), then the corner at
// next where the check looks at such a turn (never for the edges-only kinds). Returns whether
// the corner probe added its box (the last marker added). With `finds`, what the edge probe
// keeps is recorded there.
template <class Collect>
bool ProbeVertex(Collect &collect, const PointNode *r, const Rule &rule, PointList &out,
                 SegmentList &work, OwnFinds *finds = nullptr) {
    const PointNode *s = r->ringNext;
    Segment edge(r->x, r->y, s->x, s->y);
    const int32_t ringsBefore = out.rings;
    const PointNode *t = s->ringNext, *q = r->ringPrev;
    if (ChecksEdges(rule.kind)) {
        // An acute corner on the checked side pairs the edges that meet there and its marker
        // stands for both, so neither is measured by its feet as well. The edge after this
        // one belongs to this probe, the edge before to the probe before. Only the neighbours
        // the probe is handed count: in a two-layer run the input's own corners are no pairs.
        const bool paired =
            rule.mode != ProbeMode::Enclosure && rule.kind != CheckKind::ParallelEdgesOnly;
        const BandedProbe banded = BandProbe(edge, rule.d);
        const Box &window = banded.probe.window;
        Segment nextCut, prevCut;
        const bool acuteAtEnd =
            paired && t && AcuteOnSide(r, s, t, rule.d) && AsHandedOut(s, t, edge, window, nextCut);
        const bool acuteAtStart =
            paired && q && AcuteOnSide(q, r, s, rule.d) && AsHandedOut(q, r, edge, window, prevCut);
        auto take = [&](const Segment &p) {
            if (acuteAtEnd && p == nextCut) {
                AddAcuteCornerMarker(edge, Segment(s->x, s->y, t->x, t->y), rule.amount, out);
                return true;
            }
            return acuteAtStart && p == prevCut;
        };
        const bool claims = acuteAtEnd || acuteAtStart;
        if (finds && claims) finds->Unsure(edge);
        auto note = [&](const Segment &other, bool spans) {
            if (finds && !claims) finds->Found(edge, other, spans);
        };
        EdgePair(collect, edge, banded, rule.b, out, rule.kind, rule.mode, work,
                 ClaimBy<decltype(take)>{claims, take}, note);
    }
    if (!ChecksCorners(rule.kind) || !t) return false;
    int turn = CrossSign(int64_t{s->x} - r->x, int64_t{s->y} - r->y, int64_t{t->x} - r->x,
                         int64_t{t->y} - r->y);
    if (rule.mode == ProbeMode::Width ? turn >= 0 : turn <= 0) return false;
    // Where the incoming edge's probe of an enclosure marked something, the corner is marked
    // only to a corner of the enclosing layer that no edge probe can pair it with: one past
    // both edges at this corner, this corner past both edges at that one (a foot on either
    // edge is that edge's probe's to mark, and a box to it would repeat the marker). Another
    // enclosing edge beside the incoming one can be marked already where a notch of the
    // enclosing layer comes nearer than the rule beyond the corner.
    const bool cornersOnly = rule.mode == ProbeMode::Enclosure && out.rings != ringsBefore;
    auto pastBoth = [&](const Point &p, const Segment &other, bool end) {
        if (!cornersOnly) return true;
        if (!end) return false;
        const int64_t px = int64_t{p.x} - s->x, py = int64_t{p.y} - s->y;
        const int along = DotSign(other.Dx(), other.Dy(), -px, -py);
        return DotSign(int64_t{s->x} - r->x, int64_t{s->y} - r->y, px, py) > 0 &&
               DotSign(int64_t{t->x} - s->x, int64_t{t->y} - s->y, px, py) < 0 &&
               (p == Point(other.x1, other.y1) ? along < 0 : along > 0);
    };
    Segment corner(s->x, s->y, 0, 0);
    edge.PointBeyond(rule.amount, 1, corner.x2, corner.y2);
    CornerNearest nearest =
        CornerProbe(collect, corner, rule.d, rule.limit, rule.mode, rule.mode, work, pastBoth);
    // At an inner corner sharper than a right angle the probe beside the incoming edge's
    // extension ends where the outgoing edge's probe has not begun: the wedge between that
    // extension and the outgoing edge's normal is probed beside the outgoing edge's extension
    // backwards, keeping the edges that run with the outgoing edge, and the nearer point of
    // the two kept.
    if (rule.mode == ProbeMode::Enclosure &&
        DotSign(int64_t{r->x} - s->x, int64_t{r->y} - s->y, int64_t{t->x} - s->x,
                int64_t{t->y} - s->y) > 0) {
        Segment back(s->x, s->y, 0, 0);
        Segment(t->x, t->y, s->x, s->y).PointBeyond(rule.amount, 1, back.x2, back.y2);
        const CornerNearest other = CornerProbe(collect, back, -rule.d, rule.limit, rule.mode,
                                                ProbeMode::Width, work, pastBoth);
        if (other.found && nearest.Takes(other.d2, other.at)) nearest = other;
    }
    return AddCornerBox(Point(s->x, s->y), nearest, out, rule.b);
}

// The probe of an edge e of the other layer (n -> its ring next) for the input's edges: beside
// e on its outside for space, on its inside for enclosure. A stretch of an input edge nearer
// than the rule to e, its feet on e, can lie past the probe of its own edge, which reaches
// square to that edge: a sharp corner pointing at e, an edge nearly parallel to e whose end
// alone comes within the rule, an edge passing the end of a short e. Each piece in e's band
// whose own edge's probe finds nothing of e is marked from e's side, so that a pair found
// one way is not marked twice; so is a piece longer than a point whose own edge's probe
// finds e only where its feet meet. `spare` is a work list apart from `work`; `finds` holds
// what the input's own probes found.
template <class Collect>
void ProbeFromOther(Collect &collect, const PointNode *n, const Rule &rule, PointList &out,
                    SegmentList &work, SegmentList &spare, const OwnFinds &finds) {
    const PointNode *m = n->ringNext;
    const Segment e(n->x, n->y, m->x, m->y);
    const int32_t d = rule.mode == ProbeMode::Space ? rule.amount : -rule.amount;
    const BandedProbe banded = BandProbe(e, d);
    // A piece of an edge whose own probe finds e along a stretch is never marked from here:
    // asked before the piece is measured. In space most pieces in e's band are such (facing
    // edges find each other); in enclosure only edges running with e are, the others mostly
    // turned away by their direction, so only those are asked.
    // The record's answer for the edge asked last, which its piece asks again when measured.
    Segment asked;
    int askedFinds = -2;
    auto foundAlong = [&](const Segment &edge) {
        if (rule.mode == ProbeMode::Enclosure && DotSign(edge.Dx(), edge.Dy(), e.Dx(), e.Dy()) <= 0)
            return false;
        asked = edge;
        askedFinds = finds.Finds(edge, e);
        return askedFinds == 2;
    };
    ForEachPiece(
        collect, e, banded.probe, banded.band, rule.mode, false, MeetingFeet::KeepDrawnDirection,
        work,
        [&](const Segment &p, const Point &fs, const Point &fe, const Segment &edge) {
            auto onlyE = [&e](const Box &, SegmentList &found) { found.push_back(e); };
            // With `stretch`, only a piece of e whose feet span a stretch of the own
            // edge counts: one whose feet meet (a sliver of e at the own probe's far
            // corner, its feet an end of the own edge) is marked by a box that
            // reaches the own edge at that point alone, not along its stretch
            // beside e. The first pass's record answers unless it holds slivers
            // alone of e for a stretch: its pieces were cut by the other edges near
            // own, and the probe of e alone may still span.
            auto findsE = [&](const Segment &own, bool stretch) {
                const int known =
                    askedFinds != -2 && own == asked ? askedFinds : finds.Finds(own, e);
                if (known == 0) return false;
                if (known == 2 || (known == 1 && !stretch)) return true;
                const BandedProbe ownProbe = BandProbe(own, rule.d);
                bool found = false;
                ForEachPiece(onlyE, own, ownProbe.probe, ownProbe.band, rule.mode, false,
                             MeetingFeet::KeepDrawnDirection, spare,
                             [&](const Segment &, const Point &ofs, const Point &ofe,
                                 const Segment &) { found |= !stretch || ofs != ofe; });
                return found;
            };
            if (findsE(edge, !(p.x1 == p.x2 && p.y1 == p.y2))) return;
            // A piece that rounds to a vertex alone stands for the corner, which the other
            // edge there marks when its probe finds e. That edge is among the neighbours,
            // its box holding the vertex.
            if (p.x1 == p.x2 && p.y1 == p.y2) {
                const bool atEnd = p.x1 == edge.x2 && p.y1 == edge.y2,
                           atStart = p.x1 == edge.x1 && p.y1 == edge.y1;
                for (const Segment &g : work)
                    if (((atEnd && g.x1 == p.x1 && g.y1 == p.y1) ||
                         (atStart && g.x2 == p.x1 && g.y2 == p.y1)) &&
                        !(g == edge) && findsE(g, false))
                        return;
            }
            if (RingTurns(p, fs, fe, RegionStart::PieceEnd) > 0) {
                AddPieceRegion(out, p, fs, fe, RegionStart::PieceEnd, RegionForm::Closed);
            } else if (RingTurns(p, fs, fe, RegionStart::PieceStart) > 0) {
                AddPieceRegion(out, p, fs, fe, RegionStart::PieceStart, RegionForm::Closed);
            } else {
                Box box;
                box.Extend(p.x1, p.y1);
                box.Extend(p.x2, p.y2);
                box.Extend(fs.x, fs.y);
                box.Extend(fe.x, fe.y);
                AddWidenedBox(out, box, rule.b);
            }
        },
        ClaimNone(), foundAlong);
}

Rule MakeRule(int32_t a, int32_t b, CheckKind kind, ProbeMode mode) {
    // The rule's magnitude: width rules may arrive negative.
    int64_t magnitude = Abs64(a);
    if (magnitude > INT32_MAX) magnitude = INT32_MAX;
    const int32_t amount = static_cast<int32_t>(magnitude);
    return Rule{mode, amount, mode == ProbeMode::Width ? -amount : amount, Square(amount), b, kind};
}

// Whether the edges a check sweeps against are the probed layer's own (EdgesOf it).
enum class EdgesFrom : uint8_t { Other, Input };

// `mode` names the check: Width, Space or Enclosure.
// `admit` as the sweep takes it, for the layer's own edges only.
// Returns, where the input's vertices were swept against another layer's edges, what sorting
// those did (SweepProbes).
template <class Admit = probe_sweep::AdmitAll>
std::vector<uint32_t> CheckAgainst(const PointList &input, std::vector<SweptEdge> &edges,
                                   ProbeMarkers &out, int32_t a, int32_t b, CheckKind kind,
                                   ProbeMode mode, OwnFinds *finds = nullptr,
                                   EdgesFrom from = EdgesFrom::Other, Admit admit = Admit()) {
    if (a == 0) return {};
    const Rule rule = MakeRule(a, b, kind, mode);
    // The edge probe's window lies within the edge's box grown by the shift (the rule, or a
    // unit more beside an oblique edge; rounded shifts never exceed it), the corner probe's
    // within the box grown by the amount along the edge and the shift and the unit behind:
    // one more unit each way is margin.
    const int64_t grow =
        ChecksCorners(rule.kind) ? 2 * int64_t{rule.amount} + 3 : int64_t{rule.amount} + 2;
    auto probeOne = [&rule, finds](auto &collect, const PointNode *r, PointList &made,
                                   SegmentList &work) {
        return ProbeVertex(collect, r, rule, made, work, finds);
    };
    if (from == EdgesFrom::Input) {
        SweepOwnEdges(edges, out, grow, probeOne, admit);
        return {};
    }
    return SweepProbes(input, edges, out, grow, probeOne);
}

std::vector<SweptEdge> EdgesOf(const PointList &list) {
    std::vector<SweptEdge> edges;
    edges.reserve(static_cast<size_t>(std::max(list.points, 0)));
    for (const PointNode *n = list.head; n; n = n->listNext) {
        const PointNode *m = n->ringNext;
        if (!m) continue;
        Box box;
        box.Extend(n->x, n->y);
        box.Extend(m->x, m->y);
        edges.push_back(SweptEdge{box, n});
    }
    return edges;
}

std::vector<SweptEdge> EdgesOf(DBSearch &index) {
    std::vector<SweptEdge> edges;
    edges.reserve(static_cast<size_t>(std::max(index.Count(), 0)));
    for (DBSearchNode *item = index.First(); item; item = index.Next(item))
        if (item->IsItem())
            edges.push_back(SweptEdge{item->GetBox(), static_cast<const PointNode *>(item->user)});
    return edges;
}

// A list checked against itself or another: the edges swept against.
void CheckAgainstList(const PointList &input, const PointList &against, ProbeMarkers &out,
                      int32_t a, int32_t b, CheckKind kind, ProbeMode mode) {
    std::vector<SweptEdge> edges = EdgesOf(against);
    CheckAgainst(input, edges, out, a, b, kind, mode, nullptr,
                 &input == &against ? EdgesFrom::Input : EdgesFrom::Other);
}

// The probes of `against`'s edges for the input's vertices (ProbeFromOther), after those of
// the input's own edges.
void CheckBetween(const PointList &input, const PointList &against, ProbeMarkers &out, int32_t a,
                  int32_t b, CheckKind kind, ProbeMode mode) {
    if (a == 0) return;
    std::vector<SweptEdge> edges = EdgesOf(against);
    const bool fromOther = kind == CheckKind::EdgesAndCorners || kind == CheckKind::EdgesOnly;
    OwnFinds finds;
    std::vector<uint32_t> places =
        CheckAgainst(input, edges, out, a, b, kind, mode, fromOther ? &finds : nullptr);
    if (!fromOther) return;
    // The input had nothing to probe: its sweep left the edges as they were.
    if (places.size() != edges.size())
        places = SortByLeft(edges, [](const SweptEdge &e) { return e.box.x1; });
    finds.Seal();
    const Rule rule = MakeRule(a, b, kind, mode);
    SegmentList spare;
    auto probeOne = [&](auto &collect, const PointNode *n, PointList &made, SegmentList &work) {
        ProbeFromOther(collect, n, rule, made, work, spare, finds);
        return false;
    };
    // The other layer's edges, sorted by the sweep above, give its probes in order; they go
    // before the input's own are made.
    SweepProbesOfSorted(
        edges, places, [&input] { return EdgesOf(input); }, out, int64_t{rule.amount} + 2,
        probeOne);
}

}  // namespace

bool ProbeVertexIndexed(const PointNode *r, DBSearch &index, PointList &out, int32_t a, int32_t b,
                        CheckKind kind, ProbeMode mode, SegmentList &work) {
    auto collect = [&index](const Box &window, SegmentList &found) {
        CollectWhole(index, window, found);
    };
    return ProbeVertex(collect, r, MakeRule(a, b, kind, mode), out, work);
}

int CheckEdgePair(const Segment &e, int32_t d, int32_t b, DBSearch &index, PointList &out,
                  CheckKind kind, ProbeMode mode, SegmentList &work) {
    auto collect = [&index](const Box &window, SegmentList &found) {
        CollectWhole(index, window, found);
    };
    return EdgePair(collect, e, BandProbe(e, d), b, out, kind, mode, work);
}

bool CheckCornerPair(const Segment &q, int32_t d, int64_t limit, DBSearch &index, PointList &out,
                     int32_t b, ProbeMode mode, SegmentList &work) {
    auto collect = [&index](const Box &window, SegmentList &found) {
        CollectWhole(index, window, found);
    };
    return CornerPair(collect, q, d, limit, out, b, mode, work);
}

bool AddAcuteCornerMarker(const Segment &in, const Segment &next, int32_t amount, PointList &out) {
    // With I the incoming edge, N the next one and c the corner, the point c + u N lies
    // u |I x N| / |I| from I's line and projects onto I while u (-I . N) <= |I|^2; likewise
    // c - v I for N. Each piece ends where the first of its bounds is met. The caller's
    // integer signs decide the corner; the floating point here only places the far ends of
    // the marker, each rounded to the grid once.
    const long double ix = in.Dx(), iy = in.Dy(), nx = next.Dx(), ny = next.Dy();
    const long double cross = std::fabs(ix * ny - iy * nx), dot = -(ix * nx + iy * ny);
    const long double in2 = ix * ix + iy * iy, next2 = nx * nx + ny * ny;
    if (cross == 0 || dot <= 0) return false;
    const long double w = std::fabs(static_cast<long double>(amount));
    const long double u = std::min({1.0L, in2 / dot, w * std::sqrt(in2) / cross});
    const long double v = std::min({1.0L, next2 / dot, w * std::sqrt(next2) / cross});
    const Point c(next.x1, next.y1);
    const Point b(ClampCoord(c.x + RoundHalfAway(u * nx)), ClampCoord(c.y + RoundHalfAway(u * ny)));
    const Point a(ClampCoord(c.x - RoundHalfAway(v * ix)), ClampCoord(c.y - RoundHalfAway(v * iy)));
    int turn =
        CrossSign(int64_t{c.x} - a.x, int64_t{c.y} - a.y, int64_t{b.x} - a.x, int64_t{b.y} - a.y);
    if (turn == 0) return false;  // the pieces end within a unit of the corner
    // Four points as every marker has, the corner standing for the end of one piece and the
    // start of the other.
    const Point ring[4] = {turn > 0 ? a : b, c, c, turn > 0 ? b : a};
    AppendRing(out, ring, 4);
    return true;
}

void CheckWidthIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a,
                       int32_t b, CheckKind kind) {
    std::vector<SweptEdge> edges = EdgesOf(index);
    ProbeMarkers markers;
    CheckAgainst(input, edges, markers, a, b, kind, ProbeMode::Width);
    markers.LayInto(out);
}

void CheckSpaceIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a,
                       int32_t b, CheckKind kind) {
    std::vector<SweptEdge> edges = EdgesOf(index);
    ProbeMarkers markers;
    CheckAgainst(input, edges, markers, a, b, kind, ProbeMode::Space);
    markers.LayInto(out);
}

void CheckEncIndexed(const PointList &input, DBSearch &index, PointList &out, int32_t a, int32_t b,
                     CheckKind kind) {
    std::vector<SweptEdge> edges = EdgesOf(index);
    ProbeMarkers markers;
    CheckAgainst(input, edges, markers, a, b, kind, ProbeMode::Enclosure);
    markers.LayInto(out);
}

void CheckWidthIndexed(const PointList &input, const PointList &against, PointList &out, int32_t a,
                       int32_t b, CheckKind kind) {
    ProbeMarkers markers;
    CheckAgainstList(input, against, markers, a, b, kind, ProbeMode::Width);
    markers.LayInto(out);
}

void CheckWidthWithinPolygons(PointList &layer, ProbeMarkers &out, int32_t a, int32_t b,
                              CheckKind kind) {
    if (a == 0) return;
    std::vector<SweptEdge> edges = EdgesOf(layer);
    const std::vector<int32_t> polygonAt = PolygonOfEachEdge(layer);
    // A width lies inside one polygon: the edges of another are passed over, though beside an
    // oblique edge one of them may lie on its inner side within the rule, across the gap
    // between the two.
    auto samePolygon = [&polygonAt](uint32_t probed, uint32_t edge) {
        const int32_t p = polygonAt[probed], q = polygonAt[edge];
        return p < 0 || q < 0 || p == q;
    };
    CheckAgainst(layer, edges, out, a, b, kind, ProbeMode::Width, nullptr, EdgesFrom::Input,
                 samePolygon);
}

void CheckWidthWithinPolygons(PointList &layer, PointList &out, int32_t a, int32_t b,
                              CheckKind kind) {
    ProbeMarkers markers;
    CheckWidthWithinPolygons(layer, markers, a, b, kind);
    markers.LayInto(out);
}

void CheckSpaceIndexed(const PointList &input, const PointList &against, ProbeMarkers &out,
                       int32_t a, int32_t b, CheckKind kind) {
    CheckAgainstList(input, against, out, a, b, kind, ProbeMode::Space);
}

void CheckSpaceIndexed(const PointList &input, const PointList &against, PointList &out, int32_t a,
                       int32_t b, CheckKind kind) {
    ProbeMarkers markers;
    CheckSpaceIndexed(input, against, markers, a, b, kind);
    markers.LayInto(out);
}

void CheckEncIndexed(const PointList &input, const PointList &against, PointList &out, int32_t a,
                     int32_t b, CheckKind kind) {
    ProbeMarkers markers;
    CheckAgainstList(input, against, markers, a, b, kind, ProbeMode::Enclosure);
    markers.LayInto(out);
}

void CheckSpaceBetween(const PointList &input, const PointList &against, ProbeMarkers &out,
                       int32_t a, int32_t b, CheckKind kind) {
    CheckBetween(input, against, out, a, b, kind, ProbeMode::Space);
}

void CheckSpaceBetween(const PointList &input, const PointList &against, PointList &out, int32_t a,
                       int32_t b, CheckKind kind) {
    ProbeMarkers markers;
    CheckSpaceBetween(input, against, markers, a, b, kind);
    markers.LayInto(out);
}

void CheckEncBetween(const PointList &input, const PointList &against, ProbeMarkers &out, int32_t a,
                     int32_t b, CheckKind kind) {
    CheckBetween(input, against, out, a, b, kind, ProbeMode::Enclosure);
}

void CheckEncBetween(const PointList &input, const PointList &against, PointList &out, int32_t a,
                     int32_t b, CheckKind kind) {
    ProbeMarkers markers;
    CheckEncBetween(input, against, markers, a, b, kind);
    markers.LayInto(out);
}

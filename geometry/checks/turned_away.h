// Which edges an enclosure probe beside an oblique edge may pass over before cutting them: an
// edge running against the probed edge, or square to it, leaves a piece only where rounding the
// cut turns a piece of it around, and most such edges are far from that. The cut (the exact
// span of the edge in the probe's quad, its ends rounded) is the probe's dearest step, and
// these edges are most of the ones it would be made for. Internal to the indexed checks.
//
// Contract: TurnedAwayPieces(e, quad, band) once a probe, for an oblique e, the probe's quad
// beside it (ProbeBeside(e, shift), the shift one unit past the rule |band| on band's side)
// and the rule's band (nonzero, its sign the side); then Sure(edge, d1, d2) for each edge not
// running with e, d1 and d2 the depths of its ends beside e (their cross products with e,
// positive on band's side). Sure is true only when cutting the edge to the quad and to its
// span strictly within |band| of e's line (Quad::ClipSegment with that span, its bounds to
// within their floating rounding) gives no piece, or one whose feet on e's line lie no nearer
// to e's start at the piece's start than at its end (so that KeepClippedPiece turns it away
// for enclosure). Exact: integer bounds with a unit's margin wherever rounding enters; false
// for coordinates too far apart for the bounds' products, or a quad that is no parallelogram.
#pragma once

#include <cstdint>

#include "geometry/points/segment.h"

class TurnedAwayPieces {
  public:
    TurnedAwayPieces(const Segment &e, const Quad &quad, int32_t band);

    bool Sure(const Segment &edge, int64_t d1, int64_t d2) const;

  private:
    // Set once usable; the rest is read only then.
    bool usable_ = false;
    int32_t x0_, y0_;  // e's start
    int64_t ex_, ey_;  // e's direction
    int64_t vx_, vy_;  // the shift from e to the quad's far side
    int64_t turn_;     // the sign making a place across the quad grow from e's start
    int64_t across_;   // that place at e's end, the quad's depth as well
    int64_t inner_;    // a depth a unit or more short of the rule, within the quad
    int64_t outer_;    // a depth a unit or more past the rule
    int64_t reach_;    // how far a piece's start must lie along e (see Sure)
    int64_t slack_;    // |e.dx| + |e.dy|: what rounding a point moves it along e, twice
};

// The OASIS records that describe a stored outline, and the choice of the most compact one:
// RECTANGLE for an axis-parallel rectangle, CTRAPEZOID for a 45-degree triangle or a
// 45-degree quadrilateral of one of its types, TRAPEZOID for a quadrilateral with a
// horizontal bottom and top edge, POLYGON for every other outline. Also the CTRAPEZOID
// outlines themselves, which the reader builds shapes from and the writer matches against, so
// that both sides read the one table.
//
// Glossary
//   outline   the vertices of one closed ring in ring order, counter-clockwise (the library's
//             stored orientation), relative to any origin; no two consecutive vertices equal
//             and no three consecutive ones on a line. Each vertex is the difference of two
//             int32 coordinates, so an outline may span the whole coordinate range.
//   box       the outline's bounding box; CTRAPEZOID and TRAPEZOID records place it by its
//             lower-left corner and give its width and height.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/oasis_records.h"

// The vertices of CTRAPEZOID `type` (0-25) of width w and height h with its box at (0, 0), in
// the order the standard lists them. The types whose second dimension the standard derives
// take it from the other whatever is given: 16-19 and 25 h = w, 20 and 21 w = 2h, 22 and 23
// h = 2w. Gives the number of vertices, 3 for types 16-23, else 4.
int CTrapezoidOutline(int type, int64_t w, int64_t h, int64_t out[4][2]);

enum class ShapeRecord { Rectangle, CTrapezoid, Trapezoid, Polygon };

struct ShapeRecordChoice {
    ShapeRecord record = ShapeRecord::Polygon;
    // Every record but POLYGON: the box's lower-left corner, in the outline's coordinates,
    // and its width and height.
    int64_t x = 0, y = 0, w = 0, h = 0;
    // CTRAPEZOID: its type, 0-23.
    int ctrapezoidType = -1;
    // TRAPEZOID (always horizontal): the top edge's ends less the bottom edge's, left and
    // right, so that the reader's horizontal trapezoid outline is the outline.
    int64_t deltaA = 0, deltaB = 0;
};

ShapeRecordChoice ChooseShapeRecord(const std::vector<Displacement> &outline);

// The point-list forms of a POLYGON record.
enum class PointListForm {
    Manhattan,  // type 0: 1-deltas alternating from a horizontal first edge
    Diagonal,   // type 3: 3-deltas, every edge horizontal, vertical or at 45 degrees
    AnyAngle,   // type 4: g-deltas
};

// The most compact form that holds the outline from its first vertex.
PointListForm ChoosePointListForm(const std::vector<Displacement> &outline);

/*
 * Decides which OASIS record can stand for a stored ring, and builds the CTRAPEZOID outlines that
 * decision compares against. ChooseShapeRecord takes the ring's box and edge kinds. It then tries,
 * in order, a rectangle, the CTRAPEZOID types that CTrapezoidOutline yields (compared after
 * Canonical), and a horizontal trapezoid, leaving POLYGON when none fits. ChoosePointListForm
 * separately picks how a POLYGON's vertices are encoded.
 */
#include "formats/oasis_shape_records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "geometry/points/wide_int.h"

namespace {

using Vertex = std::pair<int64_t, int64_t>;

// True for horizontal, vertical or 45-degree edges.
bool IsDiagonalEdge(int64_t dx, int64_t dy) {
    return dx == 0 || dy == 0 || std::llabs(dx) == std::llabs(dy);
}

// A ring in one spelling: repeats of a vertex dropped, counter-clockwise, from its least
// vertex, so that two spellings of one outline compare equal.
std::vector<Vertex> Canonical(std::vector<Vertex> v) {
    std::vector<Vertex> out;
    // Consecutive repeats and closing copies of the first vertex are dropped, so they cannot
    // affect the comparison.
    for (const Vertex &p : v)
        if (out.empty() || out.back() != p) out.push_back(p);
    while (out.size() > 1 && out.back() == out.front()) out.pop_back();
    // Vertices of rings spanning the coordinate range are near 2^32: their products are not.
    WideInt area2;
    // Twice the signed area by the shoelace sum, positive for counter-clockwise order.
    for (size_t i = 0; i < out.size(); ++i) {
        const Vertex &a = out[i], &b = out[(i + 1) % out.size()];
        area2 += WideInt::Product(a.first, b.second) - WideInt::Product(b.first, a.second);
    }
    // Example: the clockwise (0, 0), (0, 1), (1, 0) has twice-area -1, so it is reversed and then
    // rotated to (0, 0), (1, 0), (0, 1).
    if (area2.Sign() < 0) std::reverse(out.begin(), out.end());
    // Starts the ring at its least vertex, ordered by x and then y, so every starting point of the
    // same ring gives one result.
    std::rotate(out.begin(), std::min_element(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

int CTrapezoidOutline(int type, int64_t w, int64_t h, int64_t out[4][2]) {
    if (type >= 16 && type <= 19) h = w;
    if (type == 25) h = w;
    if (type == 20 || type == 21) w = 2 * h;
    if (type == 22 || type == 23) h = 2 * w;
    // Built from w and h after those adjustments; the triangle rows carry an unused fourth vertex
    // {0, 0}. Example: type 20 with h = 3 forces w = 6 and gives (0, 0), (3, 3), (6, 0).
    const int64_t table[26][4][2] = {
        {{0, 0}, {0, h}, {w - h, h}, {w, 0}}, {{0, 0}, {0, h}, {w, h}, {w - h, 0}},
        {{0, 0}, {h, h}, {w, h}, {w, 0}},     {{h, 0}, {0, h}, {w, h}, {w, 0}},
        {{0, 0}, {h, h}, {w - h, h}, {w, 0}}, {{h, 0}, {0, h}, {w, h}, {w - h, 0}},
        {{0, 0}, {h, h}, {w, h}, {w - h, 0}}, {{h, 0}, {0, h}, {w - h, h}, {w, 0}},
        {{0, 0}, {0, h}, {w, h - w}, {w, 0}}, {{0, 0}, {0, h - w}, {w, h}, {w, 0}},
        {{0, 0}, {0, h}, {w, h}, {w, w}},     {{0, w}, {0, h}, {w, h}, {w, 0}},
        {{0, 0}, {0, h}, {w, h - w}, {w, w}}, {{0, w}, {0, h - w}, {w, h}, {w, 0}},
        {{0, 0}, {0, h - w}, {w, h}, {w, w}}, {{0, w}, {0, h}, {w, h - w}, {w, 0}},
        {{0, 0}, {0, w}, {w, 0}, {0, 0}},     {{0, 0}, {0, w}, {w, w}, {0, 0}},
        {{0, 0}, {w, w}, {w, 0}, {0, 0}},     {{0, w}, {w, w}, {w, 0}, {0, 0}},
        {{0, 0}, {h, h}, {2 * h, 0}, {0, 0}}, {{0, h}, {2 * h, h}, {h, 0}, {0, 0}},
        {{0, 0}, {0, 2 * w}, {w, w}, {0, 0}}, {{w, 0}, {0, w}, {w, 2 * w}, {0, 0}},
        {{0, 0}, {0, h}, {w, h}, {w, 0}},     {{0, 0}, {0, w}, {w, w}, {w, 0}},
    };
    // Copies all four rows; the returned count says how many of them matter.
    std::memcpy(out, table[type], sizeof table[type]);
    return type >= 16 && type <= 23 ? 3 : 4;
}

ShapeRecordChoice ChooseShapeRecord(const std::vector<Displacement> &outline) {
    ShapeRecordChoice c;
    const size_t n = outline.size();
    // Only triangles and quadrilaterals can be anything but POLYGON.
    if (n != 3 && n != 4) return c;
    int64_t x1 = outline[0].x, y1 = outline[0].y, x2 = x1, y2 = y1;
    bool diagonal = true, manhattan = true;
    for (size_t i = 0; i < n; ++i) {
        const Displacement &a = outline[i], &b = outline[(i + 1) % n];
        x1 = std::min(x1, a.x), x2 = std::max(x2, a.x);
        y1 = std::min(y1, a.y), y2 = std::max(y2, a.y);
        const int64_t dx = b.x - a.x, dy = b.y - a.y;
        diagonal = diagonal && IsDiagonalEdge(dx, dy);
        manhattan = manhattan && (dx == 0 || dy == 0);
    }
    c.x = x1, c.y = y1, c.w = x2 - x1, c.h = y2 - y1;
    // A flat box fits none of the shorter records.
    if (c.w == 0 || c.h == 0) return c;
    // A four-vertex ring of axis edges with area is a rectangle; a triangle cannot have only axis
    // edges and area, so it stays POLYGON.
    if (manhattan) {
        if (n == 4) c.record = ShapeRecord::Rectangle;
        return c;
    }
    if (diagonal) {
        std::vector<Vertex> mine;
        // Moved to the box's corner so it lines up with the table, whose box sits at (0, 0).
        for (const Displacement &p : outline) mine.emplace_back(p.x - x1, p.y - y1);
        mine = Canonical(mine);
        // Triangles try types 16-23 and quadrilaterals 0-15. Types 24 and 25 are axis-parallel
        // rectangles, which the manhattan branch has already taken.
        for (int type = n == 3 ? 16 : 0; type < (n == 3 ? 24 : 16); ++type) {
            int64_t v[4][2];
            const int count = CTrapezoidOutline(type, c.w, c.h, v);
            std::vector<Vertex> theirs;
            for (int i = 0; i < count; ++i) theirs.emplace_back(v[i][0], v[i][1]);
            if (Canonical(theirs) == mine) {
                c.record = ShapeRecord::CTrapezoid;
                c.ctrapezoidType = type;
                return c;
            }
        }
    }
    // A trapezoid needs four vertices, so a triangle that matched no type stays POLYGON.
    if (n != 4) return c;
    // A horizontal bottom edge running right and a horizontal top edge running left, the
    // other two edges joining their ends: the counter-clockwise trapezoid.
    for (size_t i = 0; i < 2; ++i) {
        // Starting the bottom edge at vertex 0 or 1 covers all four rotations, because starting at
        // 2 or 3 puts the top edge first, which the second test handles.
        const Displacement &b0 = outline[i], &b1 = outline[i + 1], &t1 = outline[i + 2],
                           &t0 = outline[(i + 3) % 4];
        if (b0.y != b1.y || t0.y != t1.y) continue;
        // Example: (0, 0), (10, 0), (8, 5), (2, 5) gives deltaA 2 and deltaB -2.
        if (b0.y < t0.y && b1.x > b0.x && t1.x > t0.x) {
            c.record = ShapeRecord::Trapezoid;
            c.deltaA = t0.x - b0.x;
            c.deltaB = t1.x - b1.x;
            return c;
        }
        // Example: (8, 5), (2, 5), (0, 0), (10, 0) gives b1.x - t1.x = 2 and b0.x - t0.x = -2, as
        // the first example does.
        if (t0.y < b0.y && t0.x > t1.x && b0.x > b1.x) {
            // The same ring seen from its top edge.
            c.record = ShapeRecord::Trapezoid;
            c.deltaA = b1.x - t1.x;
            c.deltaB = b0.x - t0.x;
            return c;
        }
    }
    return c;
}

PointListForm ChoosePointListForm(const std::vector<Displacement> &outline) {
    const size_t n = outline.size();
    // Manhattan needs an even count of at least 4, so that the closing edge from the last vertex
    // is vertical.
    bool alternating = n >= 4 && n % 2 == 0, diagonal = true;
    for (size_t i = 0; i < n; ++i) {
        const Displacement &a = outline[i], &b = outline[(i + 1) % n];
        const int64_t dx = b.x - a.x, dy = b.y - a.y;
        // Edges leaving even-indexed vertices must be horizontal and those leaving odd ones
        // vertical, the closing edge included. A rectangle whose first edge is vertical fails this
        // and falls to Diagonal.
        alternating = alternating && ((i % 2 == 0) ? (dy == 0 && dx != 0) : (dx == 0 && dy != 0));
        diagonal = diagonal && IsDiagonalEdge(dx, dy);
    }
    if (alternating) return PointListForm::Manhattan;
    return diagonal ? PointListForm::Diagonal : PointListForm::AnyAngle;
}

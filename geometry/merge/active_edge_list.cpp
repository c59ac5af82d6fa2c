#include "geometry/merge/active_edge_list.h"

#include <climits>
#include <cstring>

#include "geometry/points/rounding.h"
#include "geometry/points/wide_int.h"

namespace {

// Links of level l (0 is the plain list).
inline ActiveEdge *&Next(ActiveEdge *e, int l) {
    return l ? e->upNext[l - 1] : e->next;
}
inline ActiveEdge *&Prev(ActiveEdge *e, int l) {
    return l ? e->upPrev[l - 1] : e->prev;
}

// Steps a cursor seek may take before the skip levels take over. A seek's place is mostly
// within two steps of the cursor, where the event before left it, or else mostly far off (the
// first edge of a new polygon): a long walk would mostly be lost.
constexpr int kLocalSteps = 4;

}  // namespace

namespace {

// y of the line through (x0, y0) and (x1, y1) at x, rounded half up (x0 != x1).
int64_t RoundedHeight(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x) {
    int64_t dx = (int64_t)x1 - x0, dy = (int64_t)y1 - y0, u = (int64_t)x - x0;
    if (dx < 0) {
        dx = -dx;
        dy = -dy;
    }
    return y0 + RoundedQuotient(u, dy, dx);
}

}  // namespace

int32_t EdgeYAt(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x) {
    if (y0 == y1 || x == x0 || x1 == x0) return y0;
    if (x == x1) return y1;
    // Only an edge asked outside its own span can leave the int32 range.
    return ClampCoord(RoundedHeight(x0, y0, x1, y1, x));
}

int32_t ActiveEdge::RoundedYAt(int32_t x) const {
    if (!heightKnown || heightX != x) {
        height = ClampCoord(RoundedHeight(x1, y1, x2, y2, x));
        heightX = x;
        heightKnown = true;
    }
    return height;
}

namespace {

// The exact height y of the non-vertical edge e at x when it is a whole number: at e's ends
// and along horizontal and 45-degree edges. (dx, dy) is e's direction, u = x - x1.
inline bool WholeHeight(const ActiveEdge &e, int64_t dx, int64_t dy, int64_t u, int32_t x,
                        int64_t &y) {
    if (u == 0 || dy == 0) {
        y = e.y1;
        return true;
    }
    if (x == e.x2) {
        y = e.y2;
        return true;
    }
    if (dy != dx && dy != -dx) return false;
    y = dy == dx ? e.y1 + u : e.y1 - u;
    return true;
}

// The sign of y - y(o, x) for a whole height y against the non-vertical edge o, whose
// direction is (dxo, dyo) and u = x - o.x1: that of (y - o.y1) dxo - u dyo, as dxo > 0. False
// when a product leaves 64 bits.
inline bool WholeAgainstEdge(int64_t y, const ActiveEdge &o, int64_t dxo, int64_t dyo, int64_t u,
                             int &sign) {
    int64_t p, q, d;
    if (__builtin_mul_overflow(y - o.y1, dxo, &p) || __builtin_mul_overflow(u, dyo, &q) ||
        __builtin_sub_overflow(p, q, &d))
        return false;
    sign = (d > 0) - (d < 0);
    return true;
}

// The order of two edges through one point just right of it, from their directions: -1 when
// the first runs below the second.
inline int RightwardOrder(int64_t dxa, int64_t dya, int64_t dxb, int64_t dyb) {
    const int c = CrossSign(dxa, dya, dxb, dyb);
    return c > 0 ? -1 : (c < 0 ? 1 : 0);
}

// Sign of y(a, x) - y(b, x) for two non-vertical edges, from their exact lines rather than
// rounded heights: rounding makes a sliver's two long edges look equal, and the turn test at
// a rounded point then puts them in the wrong order. Both run left to right (dx > 0), so the
// sign is that of (y(a) - y(b)) dxa dxb, three products of coordinate differences.
//
// Where a height is a whole number (see WholeHeight) it stands for its edge's side of the
// difference, which leaves two products or none: an edge entering the line is asked at its
// own start, and 45-degree data has whole heights everywhere.
int HeightOrder(const ActiveEdge &a, const ActiveEdge &b, int32_t x) {
    if (a.y1 == a.y2 && b.y1 == b.y2) return a.y1 < b.y1 ? -1 : (a.y1 > b.y1 ? 1 : 0);
    int64_t dxa = (int64_t)a.x2 - a.x1, dya = (int64_t)a.y2 - a.y1;
    int64_t dxb = (int64_t)b.x2 - b.x1, dyb = (int64_t)b.y2 - b.y1;
    int64_t ua = (int64_t)x - a.x1, ub = (int64_t)x - b.x1, dy0 = (int64_t)a.y1 - b.y1;
    int64_t ya, yb;
    const bool wa = WholeHeight(a, dxa, dya, ua, x, ya), wb = WholeHeight(b, dxb, dyb, ub, x, yb);
    if (wa && wb) return (ya > yb) - (ya < yb);
    int side;
    if (wa && WholeAgainstEdge(ya, b, dxb, dyb, ub, side)) return side;
    if (wb && WholeAgainstEdge(yb, a, dxa, dya, ua, side)) return -side;
    // Edges short against the coordinate range keep all three products within 64 bits; the
    // overflow checks send the others to extended precision.
    int64_t p0, p1, p2, t, s0, s1;
    if (!__builtin_mul_overflow(dy0, dxa, &t) && !__builtin_mul_overflow(t, dxb, &p0) &&
        !__builtin_mul_overflow(ua, dya, &t) && !__builtin_mul_overflow(t, dxb, &p1) &&
        !__builtin_mul_overflow(ub, dyb, &t) && !__builtin_mul_overflow(t, dxa, &p2) &&
        !__builtin_add_overflow(p0, p1, &s0) && !__builtin_sub_overflow(s0, p2, &s1))
        return (s1 > 0) - (s1 < 0);
    WideInt e = WideInt::Product(dy0, dxa, dxb) + WideInt::Product(ua, dya, dxb) -
                WideInt::Product(ub, dyb, dxa);
    return e.Sign();
}

}  // namespace

int CompareEdgesAt(const ActiveEdge &e1, const ActiveEdge &e2, int32_t x) {
    if (e2.kind == ActiveEdge::kBottom) return 1;
    if (e2.kind == ActiveEdge::kTop) return -1;
    bool v1 = e1.IsVertical(), v2 = e2.IsVertical();
    if (v1 && v2) {
        int32_t a = e1.y1, b = e2.y1;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    if (v1) return e1.y1 >= e2.YAt(x) ? 1 : -1;
    if (v2) return e2.y1 < e1.YAt(x) ? 1 : -1;
    int h = HeightOrder(e1, e2, x);
    if (h) return h;
    // Through one point at x: the order to the right of it, from the two directions.
    if (x >= e1.x2 || x >= e2.x2) return 0;
    return RightwardOrder((int64_t)e1.x2 - e1.x1, (int64_t)e1.y2 - e1.y1, (int64_t)e2.x2 - e2.x1,
                          (int64_t)e2.y2 - e2.y1);
}

namespace {

// CompareEdgesAt for an edge of whole height y at x, direction (dx, dy), ending at x or not,
// against the non-vertical element o: at most two products when o's height there is not whole
// too, `full` (the general comparison) when they leave 64 bits.
template <class Full>
inline int WholeOrder(int32_t x, int64_t y, int64_t dx, int64_t dy, bool endsHere,
                      const ActiveEdge &o, Full full) {
    const int64_t dxb = (int64_t)o.x2 - o.x1, dyb = (int64_t)o.y2 - o.y1;
    const int64_t ub = (int64_t)x - o.x1;
    int64_t yb;
    int h;
    if (WholeHeight(o, dxb, dyb, ub, x, yb))
        h = (y > yb) - (y < yb);
    else if (!WholeAgainstEdge(y, o, dxb, dyb, ub, h))
        return full();
    if (h) return h;
    if (endsHere || x >= o.x2) return 0;
    return RightwardOrder(dx, dy, dxb, dyb);
}

// CompareEdgesAt(edge, o, x) for one edge against many elements at one x, as a seek asks it:
// what depends on the edge alone is worked out once. An edge with a whole height at x (every
// edge entering the line, and every 45-degree one) is then placed by at most two products per
// element; the other cases go to CompareEdgesAt itself.
class ProbeOrder {
  public:
    ProbeOrder(const ActiveEdge &edge, int32_t x) : edge_(edge), x_(x) {
        dx_ = (int64_t)edge.x2 - edge.x1;
        dy_ = (int64_t)edge.y2 - edge.y1;
        whole_ = !edge.IsVertical() && WholeHeight(edge, dx_, dy_, (int64_t)x - edge.x1, x, y_);
        height_ = whole_ ? ClampCoord(y_) : 0;
        endsHere_ = x >= edge.x2;
    }

    // Inline for the common cases: a vertical element or edge (as CompareEdgesAt places
    // them, a whole height being what YAt gives), and an element clear of the edge's whole
    // height: within o's span its height lies between its ends' heights, so no product is
    // needed.
    __attribute__((always_inline)) int operator()(const ActiveEdge &o) const {
        if (o.kind == ActiveEdge::kBottom) return 1;
        if (o.kind == ActiveEdge::kTop) return -1;
        if (whole_) {
            if (const int order = OrderAtWholeHeight(o, x_, y_, height_)) return order;
        } else if (edge_.IsVertical()) {
            if (o.IsVertical()) return edge_.y1 < o.y1 ? -1 : (edge_.y1 > o.y1 ? 1 : 0);
            return edge_.y1 >= o.YAt(x_) ? 1 : -1;
        }
        return Near(o);
    }

    // Whether the edge has a whole height at x, and it then (its int64 and YAt forms): a
    // walk can hold them in registers, placing most elements by OrderAtWholeHeight alone.
    bool Whole(int64_t &y, int32_t &height) const {
        y = y_;
        height = height_;
        return whole_;
    }
    // The order against an element, no sentinel, that the inline comparisons do not place.
    __attribute__((noinline)) int Near(const ActiveEdge &o) const {
        if (!whole_ || o.IsVertical()) return CompareEdgesAt(edge_, o, x_);
        return WholeOrder(x_, y_, dx_, dy_, endsHere_, o,
                          [this, &o] { return CompareEdgesAt(edge_, o, x_); });
    }

    const ActiveEdge &edge_;
    int32_t x_;
    int64_t dx_, dy_;
    bool whole_;
    bool endsHere_;
    int64_t y_ = 0;       // the whole height, when whole_
    int32_t height_ = 0;  // the same as YAt gives it
};

}  // namespace

ActiveEdgeList::ActiveEdgeList() {
    std::memset(&bottomNode_, 0, sizeof bottomNode_);
    std::memset(&topNode_, 0, sizeof topNode_);
    bottomNode_.x = INT_MIN;
    bottomNode_.y = INT_MIN;
    topNode_.x = INT_MAX;
    topNode_.y = INT_MAX;
    std::memset(&bottom_, 0, sizeof bottom_);
    std::memset(&top_, 0, sizeof top_);
    bottom_.SetEnds(&bottomNode_, &bottomNode_);
    top_.SetEnds(&topNode_, &topNode_);
    bottom_.kind = ActiveEdge::kBottom;
    top_.kind = ActiveEdge::kTop;
    bottom_.level = top_.level = ActiveEdge::kLevels;
    for (int l = 0; l < ActiveEdge::kLevels; ++l) {
        Next(&bottom_, l) = &top_;
        Prev(&top_, l) = &bottom_;
    }
}

ActiveEdge *ActiveEdgeList::Seek(const ActiveEdge &edge, int32_t x, ActiveEdge *cursor) {
    const ProbeOrder order(edge, x);
    // The walk from the cursor with `compare` placing the edge against an element (no
    // sentinel). The cursor's comparison is made once, whichever way the walk then goes.
    auto walk = [this, &order, x, cursor](auto compare) {
        ActiveEdge *c = cursor;
        int steps = 0;
        if (c->kind != ActiveEdge::kBottom) {
            if (c->kind == ActiveEdge::kTop || compare(*c) <= 0) {
                do {
                    c = c->prev;
                    if (++steps > kLocalSteps) return Descend(order, x);
                } while (c->kind != ActiveEdge::kBottom && compare(*c) <= 0);
                return c->next;
            }
        }
        // The top sentinel needs no test of its own: it compares above every edge.
        do {
            c = c->next;
            if (++steps > kLocalSteps) return Descend(order, x);
        } while (compare(*c) > 0);
        return c;
    };
    // The edges entering the line and the vertical ones, nearly every seek, are compared
    // with what stays the same along the walk held in registers, as the order would compare
    // them.
    int64_t y;
    int32_t height;
    if (order.Whole(y, height)) {
        return walk([&order, x, y, height](const ActiveEdge &o) {
            const int side = OrderAtWholeHeight(o, x, y, height);
            return side ? side : order.Near(o);
        });
    }
    if (edge.IsVertical()) {
        return walk([x, y1 = edge.y1](const ActiveEdge &o) {
            if (o.IsVertical()) return y1 < o.y1 ? -1 : (y1 > o.y1 ? 1 : 0);
            return y1 >= o.YAt(x) ? 1 : -1;
        });
    }
    return walk(order);
}

template <class Order>
ActiveEdge *ActiveEdgeList::Descend(const Order &order, int32_t x) {
    // Down the levels from the bottom, each as far as `below` lets it go. The levels no
    // element reaches lead from the bottom straight to the top: the walk starts under them.
    auto walk = [this](auto below) {
        ActiveEdge *c = &bottom_;
        int l = ActiveEdge::kLevels - 1;
        while (l > 0 && bottom_.upNext[l - 1] == &top_) --l;
        for (; l > 0; --l)
            while (below(c->upNext[l - 1])) c = c->upNext[l - 1];
        while (below(c->next)) c = c->next;
        return c->next;
    };
    int64_t y;
    int32_t height;
    // An edge of whole height, as every one entering the line: what operator() would read
    // from the order at each element stays in registers, and an element the comparisons do
    // not place costs a call, as it does there.
    if (order.Whole(y, height)) {
        return walk([&order, x, y, height](const ActiveEdge *n) {
            // The top sentinel, vertical at the top of the coordinate range, lies above.
            int side = OrderAtWholeHeight(*n, x, y, height);
            if (side == 0) side = order.Near(*n);
            return side > 0;
        });
    }
    return walk(
        [&order](const ActiveEdge *n) { return n->kind != ActiveEdge::kTop && order(*n) > 0; });
}

ActiveEdge *ActiveEdgeList::LastAtOrBelowBySteps(int32_t y, int32_t x, ActiveEdge *hint) {
    ActiveEdge *c = hint;
    if (c->kind == ActiveEdge::kTop) c = c->prev;
    int steps = 0;
    while (c->kind == ActiveEdge::kEdge && c->YAt(x) > y) {
        c = c->prev;
        if (++steps > kLocalSteps) goto descend;
    }
    while (c->next->kind == ActiveEdge::kEdge && c->next->YAt(x) <= y) {
        c = c->next;
        if (++steps > kLocalSteps) goto descend;
    }
    return c;
descend:
    c = &bottom_;
    for (int l = ActiveEdge::kLevels - 1; l >= 0; --l) {
        for (;;) {
            ActiveEdge *n = Next(c, l);
            if (n->kind != ActiveEdge::kEdge || n->YAt(x) > y) break;
            c = n;
        }
    }
    return c;
}

ActiveEdge *ActiveEdgeList::AllocBlock() {
    const int kBlock = 4096;
    if (blocks_.empty() || used_ == kBlock) {
        blocks_.emplace_back(new ActiveEdge[kBlock]);
        used_ = 0;
    }
    return &blocks_.back()[used_++];
}

int ActiveEdgeList::OrderFromStart(PointNode *start, PointNode *end, const ActiveEdge &o) {
    const int32_t x = start->x;
    return WholeOrder(x, start->y, (int64_t)end->x - x, (int64_t)end->y - start->y, false, o,
                      [start, end, &o, x] {
                          ActiveEdge edge;
                          edge.SetEnds(start, end);
                          edge.kind = ActiveEdge::kEdge;
                          return CompareEdgesAt(edge, o, x);
                      });
}

void ActiveEdgeList::LinkUpper(ActiveEdge *e, int level) {
    for (int l = 1; l < level; ++l) {
        ActiveEdge *p = Prev(e, l - 1);
        while (p->level <= l) p = Prev(p, l - 1);
        ActiveEdge *n = Next(p, l);
        Next(e, l) = n;
        Prev(e, l) = p;
        Prev(n, l) = e;
        Next(p, l) = e;
    }
}

void ActiveEdgeList::UnlinkUpper(ActiveEdge *element) {
    for (int l = 1; l < element->level; ++l) {
        Next(Prev(element, l), l) = Next(element, l);
        Prev(Next(element, l), l) = Prev(element, l);
    }
}

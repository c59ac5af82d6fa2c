#include "geometry/points/segment.h"

#include <cmath>

#include "geometry/points/rounding.h"
#include "geometry/points/wide_int.h"

namespace {

constexpr long double kRoot2 = kSqrt2;
// Tolerance of the general crossing test against the two boxes.
constexpr long double kBoxSlack = 1.1920928955078125e-07L;  // 2^-23

inline int64_t Abs64(int64_t v) {
    return v < 0 ? -v : v;
}

inline bool Is45(const Segment &s) {
    return Abs64(s.Dx()) == Abs64(s.Dy());
}

inline long double Length(const Segment &s) {
    long double dx = s.Dx(), dy = s.Dy();
    return std::sqrt(dx * dx + dy * dy);
}

// The last distance DiagonalStep took, and its step; per thread.
thread_local int32_t lastDiagonalDistance = 0;
thread_local int64_t lastDiagonalStep = 0;

// RoundHalfAway(|d| / sqrt(2)) for |d| < 2^25, exactly in integers: floor(|d| sqrt(2) / 2 + 1/2)
// is (s + 1) / 2 for s = floor(|d| sqrt(2)), |d| sqrt(2) being irrational for d != 0. Kept as
// the last step: out of line, it leaves the shifts that find it kept their few registers.
__attribute__((noinline)) int64_t NewDiagonalStep(int32_t d) {
    const int64_t a = d < 0 ? -int64_t{d} : d;
    const int64_t v = 2 * a * a;
    int64_t s = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (s * s > v) --s;
    while ((s + 1) * (s + 1) <= v) ++s;
    lastDiagonalDistance = d;
    lastDiagonalStep = (s + 1) / 2;
    return lastDiagonalStep;
}

// NewDiagonalStep(d), worked out again only for a new distance: callers shift many diagonals
// by one distance (a sizing moves nearly all its edges by one).
inline int64_t DiagonalStep(int32_t d) {
    return d == lastDiagonalDistance ? lastDiagonalStep : NewDiagonalStep(d);
}

// Half the width of the band around each half-integer inside which the double estimate of a
// shift's move leaves the rounding to extended precision. The estimate of d v / |(dx, dy)|
// (|v| <= |(dx, dy)|, |d| <= 2^31) is off by at most 4.01 u |d| < 2^-20 for u = 2^-53, adding
// 0.5 by at most 2^-22 more, and the extended-precision quotient by less than 2^-30: outside
// the band the exact value, and with it the extended one, round to the estimate's integer.
constexpr double kShiftMargin = 1.0 / (1 << 18);

// RoundHalfAway(q) into r unless q lies within kShiftMargin of a half-integer; |q| <= 2^31.
inline bool RoundClearOfHalf(double q, int64_t &r) {
    const double a = std::fabs(q) + 0.5;
    const int64_t i = static_cast<int64_t>(a);
    const double f = a - static_cast<double>(i);  // exact: a and i lie within one of each other
    if (!(f > kShiftMargin && f < 1 - kShiftMargin)) return false;
    r = q < 0 ? -i : i;
    return true;
}

inline bool InBox(const Box &b, int64_t x, int64_t y) {
    return x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2;
}

inline bool BoxesTouch(const Box &a, const Box &b) {
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

// The y (or x) of the segment's line at the other coordinate v, rounded up: a moved end of a
// clipped segment.
inline int32_t Across(int32_t v, int32_t a1, int32_t b1, int32_t a2, int32_t b2) {
    long double along = static_cast<long double>(int64_t{v} - a1) * (int64_t{b2} - b1);
    return ClampCoord(RoundHalfUp(b1 + along / (int64_t{a2} - a1)));
}

// One end of a clipped segment against the lower and upper bound of one axis. `a` and `b`
// are the moving end's coordinates on the clipped and the other axis, `oa`/`ob` the other
// end's. False when the whole segment lies beyond the bound.
inline bool ClipEnd(int32_t &a, int32_t &b, int32_t oa, int32_t ob, int32_t lo, int32_t hi) {
    int32_t bound;
    if (a < lo) {
        if (oa <= lo) return false;
        bound = lo;
    } else if (a > hi) {
        if (oa >= hi) return false;
        bound = hi;
    } else {
        return true;
    }
    if (b != ob) b = Across(bound, a, b, oa, ob);
    a = bound;
    return true;
}

}  // namespace

long double PointLineDistance(const Segment &s, double x, double y) {
    long double px = x, py = y;
    if (s.y1 == s.y2) return s.x2 > s.x1 ? s.y1 - py : py - s.y1;
    if (s.x1 == s.x2) return s.y2 > s.y1 ? px - s.x1 : s.x1 - px;
    long double dx = s.Dx(), dy = s.Dy();
    return (dy * (px - s.x1) - dx * (py - s.y1)) / std::sqrt(dx * dx + dy * dy);
}

namespace {

// The squared length of s as the feet divide by it.
inline long double SquaredLength(const Segment &s) {
    const int64_t dx = s.Dx(), dy = s.Dy();
    return (WideInt::Product(dx, dx) + WideInt::Product(dy, dy)).ToLongDouble();
}

// The foot of p on the line of the oblique s, `length2` its SquaredLength.
inline Point ObliqueFoot(const Segment &s, const Point &p, long double length2) {
    const int64_t dx = s.Dx(), dy = s.Dy();
    const long double u =
        (WideInt::Product(int64_t{p.x} - s.x1, dx) + WideInt::Product(int64_t{p.y} - s.y1, dy))
            .ToLongDouble() /
        length2;
    return Point(ClampCoord(s.x1 + RoundHalfAway(dx * u)),
                 ClampCoord(s.y1 + RoundHalfAway(dy * u)));
}

}  // namespace

Point Segment::Foot(const Point &p) const {
    if (x1 == x2) return Point(x1, p.y);
    if (y1 == y2) return Point(p.x, y1);
    return ObliqueFoot(*this, p, SquaredLength(*this));
}

void Segment::Feet(const Point &a, const Point &b, Point &fa, Point &fb) const {
    if (x1 == x2 || y1 == y2) {
        fa = Foot(a);
        fb = Foot(b);
        return;
    }
    const long double length2 = SquaredLength(*this);
    fa = ObliqueFoot(*this, a, length2);
    fb = ObliqueFoot(*this, b, length2);
}

long double Segment::Distance2(int32_t px, int32_t py) const {
    int64_t fx, fy;
    if (x1 == x2) {
        fx = x1;
        fy = py;
    } else if (y1 == y2) {
        fx = px;
        fy = y1;
    } else {
        int64_t dx = Dx(), dy = Dy();
        long double u = (WideInt::Product(dy, static_cast<int64_t>(py) - y1) +
                         WideInt::Product(dx, static_cast<int64_t>(px) - x1))
                            .ToLongDouble() /
                        (WideInt::Product(dx, dx) + WideInt::Product(dy, dy)).ToLongDouble();
        fx = x1 + RoundHalfAway(dx * u);
        fy = y1 + RoundHalfAway(dy * u);
    }
    auto d2 = [px, py](int64_t x, int64_t y) {
        long double ex = px - x, ey = py - y;
        return ex * ex + ey * ey;
    };
    if (InBox(BoundingBox(), fx, fy)) return d2(fx, fy);
    long double toEnd = d2(x2, y2), toStart = d2(x1, y1);
    return toEnd < toStart ? toEnd : toStart;
}

void Segment::PointFromStart(int32_t d, int32_t &x, int32_t &y) const {
    if (y1 == y2) {
        x = ClampCoord(x1 < x2 ? int64_t{x1} + d : int64_t{x1} - d);
        y = y1;
    } else if (x1 == x2) {
        x = x1;
        y = ClampCoord(y1 < y2 ? int64_t{y1} + d : int64_t{y1} - d);
    } else if (Is45(*this)) {
        int64_t f = RoundHalfAway(d / kRoot2);
        x = ClampCoord(Dx() > 0 ? x1 + f : x1 - f);
        y = ClampCoord(Dy() > 0 ? y1 + f : y1 - f);
    } else {
        long double l = d / Length(*this);
        x = ClampCoord(RoundHalfAway(x1 + l * Dx()));
        y = ClampCoord(RoundHalfAway(y1 + l * Dy()));
    }
}

void Segment::PointBeyond(int32_t d, int atEnd, int32_t &x, int32_t &y) const {
    if (x1 == x2) {
        x = x1;
        if (!atEnd)
            y = ClampCoord(y1 >= y2 ? int64_t{y1} + d : int64_t{y1} - d);
        else
            y = ClampCoord(y1 < y2 ? int64_t{y2} + d : int64_t{y2} - d);
    } else if (y1 == y2) {
        y = y1;
        if (!atEnd)
            x = ClampCoord(x1 < x2 ? int64_t{x1} - d : int64_t{x1} + d);
        else
            x = ClampCoord(x1 < x2 ? int64_t{x2} + d : int64_t{x2} - d);
    } else if (Is45(*this)) {
        int64_t f = RoundHalfAway(d / kRoot2);
        if (!atEnd) {
            x = ClampCoord(Dx() <= 0 ? x1 + f : x1 - f);
            y = ClampCoord(Dy() <= 0 ? y1 + f : y1 - f);
        } else {
            x = ClampCoord(Dx() <= 0 ? x2 - f : x2 + f);
            y = ClampCoord(Dy() <= 0 ? y2 - f : y2 + f);
        }
    } else {
        long double l = d / Length(*this);
        if (!atEnd) {
            x = ClampCoord(RoundHalfAway(x1 - l * Dx()));
            y = ClampCoord(RoundHalfAway(y1 - l * Dy()));
        } else {
            x = ClampCoord(RoundHalfAway(x2 + l * Dx()));
            y = ClampCoord(RoundHalfAway(y2 + l * Dy()));
        }
    }
}

void Segment::Extend(int32_t d) {
    int64_t ax = x1, ay = y1, bx = x2, by = y2;
    if (x1 == x2) {
        if (y1 < y2) {
            ay -= d;
            by += d;
        } else {
            ay += d;
            by -= d;
        }
    } else if (y1 == y2) {
        if (x1 < x2) {
            ax -= d;
            bx += d;
        } else {
            ax += d;
            bx -= d;
        }
    } else if (Is45(*this)) {
        int64_t f = RoundHalfAway(d / kRoot2);
        int64_t fx = Dx() <= 0 ? -f : f, fy = Dy() <= 0 ? -f : f;
        ax -= fx;
        bx += fx;
        ay -= fy;
        by += fy;
    } else {
        long double len = Length(*this);
        int64_t m = RoundHalfAway(Dx() * static_cast<long double>(d) / len);
        int64_t n = RoundHalfAway(Dy() * static_cast<long double>(d) / len);
        ax -= m;
        bx += m;
        ay -= n;
        by += n;
    }
    x1 = ClampCoord(ax);
    y1 = ClampCoord(ay);
    x2 = ClampCoord(bx);
    y2 = ClampCoord(by);
}

void Segment::Shift(int32_t d) {
    int64_t mx, my;  // the move of both points
    const int64_t dx = Dx(), dy = Dy();
    if (dx == 0) {
        mx = y1 < y2 ? d : -int64_t{d};
        my = 0;
    } else if (dy == 0) {
        mx = 0;
        my = x1 < x2 ? -int64_t{d} : d;
    } else if ((dx == dy || dx == -dy) && static_cast<uint64_t>(dx + INT32_MAX) < UINT32_MAX &&
               static_cast<uint32_t>(d) + (1u << 25) < (1u << 26)) {
        // A diagonal shorter than 2^31 a side, moved less than 2^25: the extended-precision
        // quotient below is d / sqrt(2) within a relative 2^-62, and d / sqrt(2) lies at least
        // 1 / (6 |d|) from a half-integer (the distance times 2 sqrt(2) (2 |d| + (2m + 1)
        // sqrt(2)) is |4 d^2 - 2 (2m + 1)^2|, a nonzero even integer): both round alike.
        const int64_t m = DiagonalStep(d);
        mx = (dy > 0) == (d > 0) ? m : -m;
        my = (dx > 0) == (d > 0) ? -m : m;
    } else {
        // Doubles propose both moves with one square root and one division; only a move
        // within the margin of a half-integer takes the extended-precision quotients.
        const double fx = static_cast<double>(dx), fy = static_cast<double>(dy);
        const double k = d / std::sqrt(fx * fx + fy * fy);
        int64_t ny;
        if (RoundClearOfHalf(fy * k, mx) && RoundClearOfHalf(fx * k, ny)) {
            my = -ny;
        } else {
            long double len = Length(*this);
            mx = RoundHalfAway(dy * static_cast<long double>(d) / len);
            my = -RoundHalfAway(dx * static_cast<long double>(d) / len);
        }
    }
    x1 = ClampCoord(x1 + mx);
    x2 = ClampCoord(x2 + mx);
    y1 = ClampCoord(y1 + my);
    y2 = ClampCoord(y2 + my);
}

int Segment::Intersect(const Segment &b, int32_t &x, int32_t &y) const {
    const Segment &a = *this;
    Box ab = a.BoundingBox(), bb = b.BoundingBox();
    if (!BoxesTouch(ab, bb)) return -1;
    int64_t adx = a.Dx(), ady = a.Dy();
    int s1 = -CrossSign(adx, ady, int64_t{b.x1} - a.x1, int64_t{b.y1} - a.y1);
    int s2 = -CrossSign(adx, ady, int64_t{b.x2} - a.x1, int64_t{b.y2} - a.y1);
    if (s1 == 0 && s2 == 0) return 0;
    if (s1 == 0 && InBox(ab, b.x1, b.y1)) {
        x = b.x1;
        y = b.y1;
        return 1;
    }
    if (s2 == 0 && InBox(ab, b.x2, b.y2)) {
        x = b.x2;
        y = b.y2;
        return 1;
    }
    if (s1 != 0 && s1 == s2) return -1;
    // Whether they meet is settled here exactly, by b's line against a's ends as well: the
    // point computed below is rounded, and a line crossing just past an end (inside the box
    // slack, or rounding onto the end) would otherwise read as a crossing that is not there.
    int64_t bdx = b.Dx(), bdy = b.Dy();
    int s3 = CrossSign(bdx, bdy, int64_t{a.x1} - b.x1, int64_t{a.y1} - b.y1);
    int s4 = CrossSign(bdx, bdy, int64_t{a.x2} - b.x1, int64_t{a.y2} - b.y1);
    if (s3 != 0 && s3 == s4) return -1;

    int64_t px, py;
    if (a.y1 == a.y2) {
        if (b.x1 == b.x2) {
            x = b.x1;
            y = a.y1;
            return 1;
        }
        px = RoundHalfUp(b.x1 + static_cast<long double>(int64_t{a.y1} - b.y1) * bdx / bdy);
        py = a.y1;
    } else if (a.x1 != a.x2) {
        long double num =
            Cross(bdx, bdy, int64_t{b.x1} - a.x1, int64_t{b.y1} - a.y1).ToLongDouble();
        long double den = Cross(ady, adx, bdy, bdx).ToLongDouble();
        long double t = num / den;
        long double X = a.x1 + adx * t, Y = a.y1 + ady * t;
        auto within = [X, Y](const Box &box) {
            return X >= box.x1 - kBoxSlack && X <= box.x2 + kBoxSlack && Y >= box.y1 - kBoxSlack &&
                   Y <= box.y2 + kBoxSlack;
        };
        if (!within(ab) || !within(bb)) return -1;
        x = ClampCoord(RoundHalfUp(X));
        y = ClampCoord(RoundHalfUp(Y));
        return 1;
    } else {
        if (b.y1 == b.y2) {
            x = a.x1;
            y = b.y1;
            return 1;
        }
        px = a.x1;
        py = RoundHalfUp(b.y1 + static_cast<long double>(bdy) / bdx * (int64_t{a.x1} - b.x1));
    }
    if (!InBox(ab, px, py) || !InBox(bb, px, py)) return -1;
    x = static_cast<int32_t>(px);
    y = static_cast<int32_t>(py);
    return 1;
}

bool Segment::IntersectCircle(const Point &c, int32_t r, Point &p, Point &q) const {
    int64_t dx = Dx(), dy = Dy();
    long double D =
        Cross(int64_t{x1} - c.x, int64_t{y1} - c.y, int64_t{x2} - c.x, int64_t{y2} - c.y)
            .ToLongDouble();
    long double L = (WideInt::Product(dx, dx) + WideInt::Product(dy, dy)).ToLongDouble();
    long double rr = static_cast<long double>(r) * r;
    long double delta = rr * L - D * D;
    if (delta <= 0) return false;
    long double root = std::sqrt(delta);
    long double sigma = dy < 0 ? -1 : 1;
    long double ady = dy < 0 ? -dy : dy;
    p.x = ClampCoord(RoundHalfUp((D * dy + sigma * dx * root) / L + c.x));
    q.x = ClampCoord(RoundHalfUp((D * dy - sigma * dx * root) / L + c.x));
    p.y = ClampCoord(RoundHalfUp((-D * dx + ady * root) / L + c.y));
    q.y = ClampCoord(RoundHalfUp((-D * dx - ady * root) / L + c.y));
    return p != q;
}

int Segment::SideOf(const Point &p) const {
    int64_t ux = int64_t{p.x} - x2, uy = int64_t{p.y} - y2;
    int64_t vx = int64_t{x1} - x2, vy = int64_t{y1} - y2;
    if (DotSign(ux, uy, vx, vy) <= 0) return 0;
    return CrossSign(ux, uy, vx, vy);
}

bool Segment::OverlapsBox(const Box &box) {
    if (!ClipEnd(x1, y1, x2, y2, box.x1, box.x2)) return false;
    if (!ClipEnd(x2, y2, x1, y1, box.x1, box.x2)) return false;
    if (x1 == x2 && (x1 == box.x1 || x1 == box.x2)) return false;
    if (!ClipEnd(y1, x1, y2, x2, box.y1, box.y2)) return false;
    if (!ClipEnd(y2, x2, y1, x1, box.y1, box.y2)) return false;
    if (x1 == x2 && (x1 == box.x1 || x1 == box.x2)) return false;
    if (y1 == y2 && (y1 == box.y1 || y1 == box.y2)) return false;
    return true;
}

bool LineIntersection(const Segment &a, const Segment &b, double &x, double &y) {
    x = 0;
    y = 0;
    bool aH = a.y1 == a.y2, aV = a.x1 == a.x2, bH = b.y1 == b.y2, bV = b.x1 == b.x2;
    if ((aH && bH) || (aV && bV)) return false;
    int64_t adx = a.Dx(), ady = a.Dy(), bdx = b.Dx(), bdy = b.Dy();
    if (CrossSign(bdx, bdy, adx, ady) == 0) return false;
    long double X, Y;
    if (aV) {
        X = a.x1;
        Y = bH ? b.y1 : b.y1 + static_cast<long double>(bdy) / bdx * (int64_t{a.x1} - b.x1);
    } else if (bV) {
        X = b.x1;
        Y = aH ? a.y1 : a.y1 + static_cast<long double>(ady) / adx * (int64_t{b.x1} - a.x1);
    } else {
        long double ka = static_cast<long double>(ady) / adx;
        long double kb = static_cast<long double>(bdy) / bdx;
        long double ca = a.y1 - a.x1 * ka, cb = b.y1 - b.x1 * kb;
        X = (ca - cb) / (kb - ka);
        Y = ca + ka * X;
    }
    x = static_cast<double>(X);
    y = static_cast<double>(Y);
    return true;
}

Quad Quad::BesideEdge(const Segment &e, const Segment &shifted, bool right) {
    const Segment &s = shifted;
    Quad q;
    if (right) {
        q.p[0] = Point(e.x2, e.y2), q.p[1] = Point(e.x1, e.y1);
        q.p[2] = Point(s.x1, s.y1), q.p[3] = Point(s.x2, s.y2);
    } else {
        q.p[0] = Point(e.x1, e.y1), q.p[1] = Point(e.x2, e.y2);
        q.p[2] = Point(s.x2, s.y2), q.p[3] = Point(s.x1, s.y1);
    }
    return q;
}

int Quad::Contains(int32_t x, int32_t y) const {
    static const int kOrder[4][2] = {{3, 0}, {1, 2}, {2, 3}, {0, 1}};
    bool strict = true;
    for (const auto &e : kOrder) {
        const Point &u = p[e[0]], &v = p[e[1]];
        int c =
            CrossSign(int64_t{v.x} - u.x, int64_t{v.y} - u.y, int64_t{x} - u.x, int64_t{y} - u.y);
        if (c < 0) return 0;
        if (c == 0) strict = false;
    }
    return strict ? 2 : 1;
}

namespace {

// The clip of coordinates too far apart for 64-bit crossing products: candidate points (ends
// strictly inside, the rounded crossings with the quad's edge lines), of which the outermost
// along s bound the piece.
bool ClipSegmentWide(const Quad &quad, Segment &s) {
    const Point *p = quad.p;
    static const int kOrder[4][2] = {{3, 0}, {1, 2}, {2, 3}, {0, 1}};
    // The piece inside is the span between the outermost of the candidate points (ends
    // strictly inside, crossings with the quad's edges) along s. A crossing at a quad vertex
    // is met on both of its edges, so taking simply the first and the last point found would
    // pair a vertex with itself and drop a segment that plainly crosses the quad.
    const int64_t sdx = s.Dx(), sdy = s.Dy();
    Point lo, hi;
    WideInt loAt, hiAt;
    bool any = false;
    auto add = [&](const Point &q) {
        WideInt at = WideInt::Product(int64_t{q.x} - s.x1, sdx);
        at += WideInt::Product(int64_t{q.y} - s.y1, sdy);
        if (!any) {
            lo = hi = q;
            loAt = hiAt = at;
            any = true;
        } else if (at < loAt) {
            lo = q;
            loAt = at;
        } else if (hiAt < at) {
            hi = q;
            hiAt = at;
        }
    };
    bool startInside = quad.Contains(s.x1, s.y1) == 2;
    if (startInside && quad.Contains(s.x2, s.y2) == 2) return true;
    if (startInside) add(Point(s.x1, s.y1));
    if (quad.Contains(s.x2, s.y2) == 2) add(Point(s.x2, s.y2));
    Box sb = s.BoundingBox();
    for (const auto &k : kOrder) {
        Segment e(p[k[0]].x, p[k[0]].y, p[k[1]].x, p[k[1]].y);
        if (e.x1 == e.x2 && e.y1 == e.y2) continue;
        double fx, fy;
        if (!LineIntersection(e, s, fx, fy)) {
            // Parallel: a segment on the edge's line is not clipped at all.
            if (CrossSign(e.Dx(), e.Dy(), int64_t{s.x1} - e.x1, int64_t{s.y1} - e.y1) == 0)
                return false;
            continue;
        }
        int64_t ix = RoundHalfUp(fx), iy = RoundHalfUp(fy);
        if (!InBox(e.BoundingBox(), ix, iy) || !InBox(sb, ix, iy)) continue;
        add(Point(static_cast<int32_t>(ix), static_cast<int32_t>(iy)));
    }
    if (!any || lo == hi) return false;
    s = Segment(lo.x, lo.y, hi.x, hi.y);
    return true;
}

// A parameter along a clipped segment, the fraction num / den with den > 0; both stay below
// 2^62 in magnitude.
struct Fraction {
    int64_t num, den;
};

inline bool Less(const Fraction &a, const Fraction &b) {
    return WideInt::Product(a.num, b.den) < WideInt::Product(b.num, a.den);
}

constexpr int64_t kFractionLimit = INT64_C(1) << 62;

// The cross product ax * by - ay * bx into c when it stays below 2^62 in magnitude.
inline bool SmallCross(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t &c) {
    int64_t u, v;
    if (__builtin_mul_overflow(ax, by, &u) || __builtin_mul_overflow(ay, bx, &v) ||
        __builtin_sub_overflow(u, v, &c))
        return false;
    return c < kFractionLimit && c > -kFractionLimit;
}

// Below this, 2 v num + den stays within 64 bits.
constexpr int64_t kSmallProduct = INT64_C(1) << 60;

// v * t rounded half up, exactly: floor((2 v num + den) / (2 den)). |v| < 2^34 and t in [0, 1]
// keep every product below 2^127.
int64_t TimesHalfUp(int64_t v, const Fraction &t) {
    int64_t vn;
    if (!__builtin_mul_overflow(v, t.num, &vn) && vn < kSmallProduct && vn > -kSmallProduct) {
        const int64_t n = 2 * vn + t.den, d = 2 * t.den;
        return n / d - (n % d != 0 && n < 0);
    }
    const WideInt n = WideInt::Product(v, t.num) * 2 + WideInt(t.den);
    // The estimate is within one of the quotient; the integer comparisons settle it.
    int64_t q = static_cast<int64_t>(std::floor(n.ToLongDouble() / (2.0L * t.den)));
    while (n < WideInt::Product(t.den, q) * 2) --q;
    while (!(n < WideInt::Product(t.den, q + 1) * 2)) ++q;
    return q;
}

}  // namespace

namespace {

// The parameter span [lo, hi] along s of its points inside the closed quad, decided exactly:
// 1 with the span, 0 when no piece of s lies inside (or s lies on the line of a quad edge),
// -1 when the products leave 62 bits (ClipSegmentWide).
int QuadSpan(const Quad &quad, const Segment &s, Fraction &lo, Fraction &hi) {
    static const int kOrder[4][2] = {{3, 0}, {1, 2}, {2, 3}, {0, 1}};
    const int64_t dx = s.Dx(), dy = s.Dy();
    lo = Fraction{0, 1};
    hi = Fraction{1, 1};
    for (const auto &k : kOrder) {
        const Point &u = quad.p[k[0]], &v = quad.p[k[1]];
        const int64_t ex = int64_t{v.x} - u.x, ey = int64_t{v.y} - u.y;
        if (ex == 0 && ey == 0) continue;
        // Left of the edge at parameter t: a + t b >= 0.
        int64_t a, b;
        if (!SmallCross(ex, ey, int64_t{s.x1} - u.x, int64_t{s.y1} - u.y, a) ||
            !SmallCross(ex, ey, dx, dy, b))
            return -1;
        if (b == 0) {
            // Parallel: on the edge's line s is not clipped at all; outside it misses.
            if (a <= 0) return 0;
        } else if (b > 0) {
            const Fraction t{-a, b};
            if (Less(lo, t)) lo = t;
        } else {
            const Fraction t{a, -b};
            if (Less(t, hi)) hi = t;
        }
    }
    return Less(lo, hi) ? 1 : 0;
}

Point AtFraction(const Segment &s, const Fraction &t) {
    if (t.num == 0) return Point(s.x1, s.y1);
    if (t.num == t.den) return Point(s.x2, s.y2);
    return Point(ClampCoord(s.x1 + TimesHalfUp(s.Dx(), t)),
                 ClampCoord(s.y1 + TimesHalfUp(s.Dy(), t)));
}

Point AtParameter(const Segment &s, long double t) {
    return Point(ClampCoord(s.x1 + RoundHalfAway(t * s.Dx())),
                 ClampCoord(s.y1 + RoundHalfAway(t * s.Dy())));
}

long double ToLongDouble(const Fraction &t) {
    return static_cast<long double>(t.num) / static_cast<long double>(t.den);
}

}  // namespace

bool Quad::ClipSegment(Segment &s) const {
    // The piece of s inside the closed quad is the parameter span [lo, hi] along s where s lies
    // left of (or on) every quad edge, decided exactly; only its two ends are rounded, once.
    Fraction lo, hi;
    const int span = QuadSpan(*this, s, lo, hi);
    if (span < 0) return ClipSegmentWide(*this, s);
    if (span == 0) return false;
    const Point from = AtFraction(s, lo), to = AtFraction(s, hi);
    if (from == to) return false;
    s = Segment(from.x, from.y, to.x, to.y);
    return true;
}

bool Quad::ClipSegment(Segment &s, long double from, long double to) const {
    Fraction lo, hi;
    const int span = QuadSpan(*this, s, lo, hi);
    if (span < 0) {
        // Too far apart to hold the span exactly: the span's cut first, then the quad's.
        const Point a = AtParameter(s, from), b = AtParameter(s, to);
        Segment cut(a.x, a.y, b.x, b.y);
        if (cut.x1 == cut.x2 && cut.y1 == cut.y2) return false;
        if (!ClipSegmentWide(*this, cut)) return false;
        s = cut;
        return true;
    }
    if (span == 0) return false;
    // Of the quad's bound and the span's at each end the inner one; each end is rounded once
    // from s. Where the two bounds lie closer than a long double tells apart, either rounds to
    // the same grid point or its neighbour.
    const bool cutFrom = from > 0 && from > ToLongDouble(lo);
    const bool cutTo = to < 1 && to < ToLongDouble(hi);
    if ((cutFrom || cutTo) &&
        !((cutFrom ? from : ToLongDouble(lo)) < (cutTo ? to : ToLongDouble(hi))))
        return false;
    const Point p1 = cutFrom ? AtParameter(s, from) : AtFraction(s, lo);
    const Point p2 = cutTo ? AtParameter(s, to) : AtFraction(s, hi);
    if (p1 == p2) return false;
    s = Segment(p1.x, p1.y, p2.x, p2.y);
    return true;
}

void CircleToPolygon(CircleRecord &circle) {
    int n = circle.count;
    int count;
    if (n <= 2) {
        count = 3;
    } else {
        int k = 0;
        while (n > 4) {
            n = (n + 1) / 2;
            ++k;
        }
        count = n << k;
    }
    const int32_t cx = circle.cx, cy = circle.cy, r = circle.radius;
    std::vector<Point> &v = circle.vertices;
    v.assign(static_cast<size_t>(count), Point());
    auto toward = [cx, cy, r](int64_t tx, int64_t ty) {
        Point q;
        Segment(cx, cy, ClampCoord(tx), ClampCoord(ty)).PointFromStart(r, q.x, q.y);
        return q;
    };
    v[0] = Point(ClampCoord(int64_t{cx} + r), cy);
    int have;
    if (count % 3 != 0) {
        v[1] = Point(cx, ClampCoord(int64_t{cy} + r));
        v[2] = Point(ClampCoord(int64_t{cx} - r), cy);
        v[3] = Point(cx, ClampCoord(int64_t{cy} - r));
        have = 4;
    } else if (count == 3) {
        v[1] = toward(int64_t{cx} - 1, int64_t{cy} + 2);
        v[2] = toward(int64_t{cx} - 1, int64_t{cy} - 2);
        have = 3;
    } else {
        // Directions (+-1, +-2) as they stand, not true 60-degree ones.
        v[1] = toward(int64_t{cx} + 1, int64_t{cy} + 2);
        v[2] = toward(int64_t{cx} - 1, int64_t{cy} + 2);
        v[3] = Point(ClampCoord(int64_t{cx} - r), cy);
        v[4] = toward(int64_t{cx} - 1, int64_t{cy} - 2);
        v[5] = toward(int64_t{cx} + 1, int64_t{cy} - 2);
        have = 6;
    }
    auto between = [&toward](const Point &a, const Point &b) {
        // Floor of the half sums (an arithmetic shift).
        int64_t sx = int64_t{a.x} + b.x, sy = int64_t{a.y} + b.y;
        return toward(sx >= 0 ? sx / 2 : -((1 - sx) / 2), sy >= 0 ? sy / 2 : -((1 - sy) / 2));
    };
    while (have < count) {
        // In place, from the top down: old vertex i moves to 2i and nothing below i is
        // overwritten before it is read; old vertex have - 1 is read back from 2 have - 2.
        for (int i = have - 1; i >= 1; --i) {
            Point mid = between(v[static_cast<size_t>(i - 1)], v[static_cast<size_t>(i)]);
            v[static_cast<size_t>(2 * i)] = v[static_cast<size_t>(i)];
            v[static_cast<size_t>(2 * i - 1)] = mid;
        }
        v[static_cast<size_t>(2 * have - 1)] = between(v[0], v[static_cast<size_t>(2 * have - 2)]);
        have *= 2;
    }
    circle.count = count;
}

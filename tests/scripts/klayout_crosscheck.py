# Width, space, two-layer space and enclosure of torvex against klayout's own checks on random
# layouts (50 a family unless -rd trials=N, drawn from -rd seed=N or a fixed seed):
# axis-parallel, 45-degree and any-angle (-rd styles=... for some of them), kinds 0 and 2, at
# a rule of 30 database units or, with -rd rule=N, at N on the same layouts scaled by an even
# factor so that the rule stays near 30 of theirs (45-degree crossings stay on the grid). Run
# as `klayout -b -r klayout_crosscheck.py -rd torvex=<shell> -rd workdir=<dir>`. Every
# violation klayout is sure of (projection metric, shielded, leaving out pairs that meet at a
# corner) must touch one of our markers, and every marker of ours must touch a violation of
# klayout's loosest reading (Euclidean, unshielded; kind 0 corner boxes spanned by two
# vertices closer than the rule), all within one database unit. Where our reading differs on
# purpose the comparison says so: an enclosed polygon leaving the enclosing layer is reported
# whole, an inner edge meeting an enclosing edge is measured from where they meet, and a band
# between an inner edge and a parallel enclosing edge closer than the rule, filled by the
# enclosing layer, is a violation also where klayout leaves the pair out beside a spike of the
# enclosing layer (enclosed_band); an inner vertex closer than the rule to an enclosing edge,
# measured exactly from the vertex to the edge as drawn, is a violation also where klayout's
# rounded shift of the edge leaves it out, our marker's corners at the feet rounded to the
# grid (vertex_near_edge); and klayout's merge loses the tip of a shape poking less
# than a unit out of another polygon's side (a triangle's corner one unit beyond it), which
# our merged layer keeps, so a marker within a unit of a drawn vertex outside klayout's merged
# layer marks that tip (lost_tip). Where ours is the exact reading it counts: an inner polygon
# with a vertex outside every enclosing polygon leaves the enclosing layer (exact
# point-in-polygon tests, where klayout's not_inside may keep it), and a space marker spanned by
# a vertex and a point within a unit of the vertex's exact foot on an edge facing it nearer
# than the rule marks a real violation (space_vertex_foot). The families in UNCOUNTED print
# their disagreements without failing.
#
# Families (-rd styles=a,b,...): manhattan, 45 and any (random shapes of those angles), sharp
# (any-angle spikes whose tips, far sharper than a right angle, point any way), overlap and
# overlap45 (the second layer partly drawn over the first: Manhattan and any-angle layouts in
# turn, or 45-degree ones), where two-layer space is checked both ways round, and islands
# (islands in the holes of frames, any-angle and 45-degree in turn). -rd seed=new
# draws a seed from the system; a failing run prints the arguments that repeat it.
# -rd booleans=0 leaves out the booleans; -rd spurious=0 fails a run on misses only and prints
# spurious markers.
# Booleans too: OR, AND and XOR of any-angle layouts full of crossings, slivers and
# near-collinear edges against klayout's, whose crossings are rounded to the grid as ours are:
# where the two results differ must lie within two units of an input boundary (ours within
# sqrt(2)/2, a pixel's half diagonal, of the exact one; klayout's within a unit), so no region
# is lost or made up away from the boundaries.
from fractions import Fraction
import math
import os
import random
import subprocess
import sys

import pya

SHELL = globals()["torvex"]
WORK = globals()["workdir"]
os.makedirs(WORK, exist_ok=True)
os.chdir(WORK)

RULE = int(globals().get("rule", "30"))  # nm = database units
# The layouts are drawn for a rule of 30 and scaled for a larger one.
SCALE = 1 if RULE <= 30 else 2 * max(1, round(RULE / 60))
STYLES = globals().get("styles", "manhattan,45,any").split(",")


def random_shape(rng, style):
    shape = drawn_shape(rng, style)
    return shape.transformed(pya.ICplxTrans(SCALE)) if SCALE != 1 else shape


def drawn_shape(rng, style):
    if style == "sharp" and rng.random() < 0.6:
        return spike(rng)
    x, y = rng.randrange(0, 400), rng.randrange(0, 400)
    w, h = rng.randrange(10, 90), rng.randrange(10, 90)
    if style == "manhattan" or rng.random() < 0.3:
        return pya.Polygon(pya.Box(x, y, x + w, y + h))
    if style == "45":
        k = rng.randrange(4, min(w, h) // 2 + 5)
        pts = [(x + k, y), (x + w, y), (x + w, y + h - k), (x + w - k, y + h), (x, y + h), (x, y + k)]
        if rng.random() < 0.5:
            pts = [(x, y), (x + w, y), (x, y + w)]
        return pya.Polygon([pya.Point(*p) for p in pts])
    pts = [(x, y), (x + w, y + rng.randrange(-15, 15)), (x + w + rng.randrange(-15, 15), y + h),
           (x + rng.randrange(-15, 15), y + h + rng.randrange(-10, 10))]
    return pya.Polygon([pya.Point(*p) for p in pts])


def spike(rng):
    """A triangle whose tip, 40 to 120 units from a base 4 to 30 wide, points any way: its
    corner at the tip is far sharper than a right angle, so the tip can come nearer to an edge
    than its own two edges do."""
    x, y = rng.randrange(0, 400), rng.randrange(0, 400)
    tx, ty = x + rng.randrange(-120, 121), y + rng.randrange(-120, 121)
    while (tx - x) ** 2 + (ty - y) ** 2 < 40 * 40:
        tx, ty = x + rng.randrange(-120, 121), y + rng.randrange(-120, 121)
    length = ((tx - x) ** 2 + (ty - y) ** 2) ** 0.5
    half = rng.randrange(2, 16)
    nx, ny = -(ty - y) / length * half, (tx - x) / length * half
    pts = [(round(x + nx), round(y + ny)), (round(x - nx), round(y - ny)), (tx, ty)]
    return pya.Polygon([pya.Point(*p) for p in pts])


def aimed_spike(rng, target):
    """A spike whose tip lies 5 to 40 units outside an edge of `target`, its body leaving at up
    to 70 degrees off the edge's normal: the tip comes nearer to the edge than the spike's own
    edges, which point away from it."""
    pts = list(target.each_point_hull())
    k = rng.randrange(len(pts))
    p, q = pts[k], pts[(k + 1) % len(pts)]
    dx, dy = q.x - p.x, q.y - p.y
    length = math.hypot(dx, dy)
    t = rng.uniform(0.2, 0.8)
    nx, ny = -dy / length, dx / length
    gap = rng.uniform(5, 40) * SCALE
    mx, my = p.x + t * dx, p.y + t * dy
    if target.inside(pya.Point(round(mx + nx), round(my + ny))):
        nx, ny = -nx, -ny
    tip = (mx + nx * gap, my + ny * gap)
    turn = math.radians(rng.uniform(-70, 70))
    ux = nx * math.cos(turn) - ny * math.sin(turn)
    uy = nx * math.sin(turn) + ny * math.cos(turn)
    reach, half = rng.uniform(40, 100) * SCALE, rng.uniform(2, 12) * SCALE
    bx, by = tip[0] + ux * reach, tip[1] + uy * reach
    corners = [tip, (bx - uy * half, by + ux * half), (bx + uy * half, by - ux * half)]
    return pya.Polygon([pya.Point(round(x), round(y)) for x, y in corners])


def shrunk(polygon, amount):
    """The polygon sized inwards as a region (a polygon's own sizing may leave it overlapping
    itself), or None when nothing is left."""
    if polygon is None:
        return None
    parts = list(pya.Region(polygon).sized(-amount).each())
    return parts[0] if len(parts) == 1 else None


def framed(rng, angles):
    """A frame (an outline with a hole) and an island in its hole, the island's sides 3 to 45
    units from the hole's, and now and then a hole in the island too: rings nested three and
    four deep, where which ring a hole or an island belongs to decides what is a width and
    what a space."""
    x, y = rng.randrange(0, 150), rng.randrange(0, 150)
    w, h = rng.randrange(180, 320), rng.randrange(180, 320)

    def octagon(inset):
        # 45-degree corners cut anew at each depth, so the diagonal gaps differ from the
        # axis-parallel ones.
        x1, y1, x2, y2 = x + inset, y + inset, x + w - inset, y + h - inset
        if x2 - x1 < 20 or y2 - y1 < 20:
            return None
        k = rng.randrange(4, min(x2 - x1, y2 - y1) // 2)
        pts = [(x1 + k, y1), (x2, y1), (x2, y2 - k), (x2 - k, y2), (x1, y2), (x1, y1 + k)]
        return pya.Polygon([pya.Point(*p) for p in pts])

    if angles == "45":
        t1 = rng.randrange(10, 45)
        t2 = t1 + rng.randrange(3, 46)
        outline, hole, island = octagon(0), octagon(t1), octagon(t2)
        inner = octagon(t2 + rng.randrange(10, 40))
    else:
        j = lambda: rng.randrange(-25, 26)
        hull = [(x, y), (x + w, y + j()), (x + w + j(), y + h), (x + j(), y + h + j())]
        outline = pya.Polygon([pya.Point(*p) for p in hull])
        hole = shrunk(outline, rng.randrange(10, 45))
        island = shrunk(hole, rng.randrange(3, 46))
        inner = shrunk(island, rng.randrange(10, 40))
    shapes = [pya.Polygon(list(outline.each_point_hull()))]
    if hole is not None and island is not None:
        # Moved a little (by even steps on 45-degree frames), so that one side comes nearer
        # to the hole than the others.
        d = rng.randrange(0, 12) & ~1
        dx, dy = rng.choice((-d, d)), rng.choice((-d, d))
        island = island.moved(dx, dy)
        shapes[0].insert_hole(list(hole.each_point_hull()))
        if inner is not None and rng.random() < 0.4:
            island.insert_hole(list(inner.moved(dx, dy).each_point_hull()))
        shapes.append(island)
    return [s.transformed(pya.ICplxTrans(SCALE)) for s in shapes] if SCALE != 1 else shapes


def layer_shapes(rng, style, trial):
    """The first two layers of one layout."""
    base = style
    if style == "islands":
        # Any-angle and 45-degree frames in turn, with shapes of their kind over and around.
        angles = ("any", "45")[trial % 2]
        a = framed(rng, angles) + [random_shape(rng, angles) for _ in range(rng.randrange(0, 4))]
        b = [random_shape(rng, angles) for _ in range(rng.randrange(1, 4))]
        if rng.random() < 0.5:
            b += framed(rng, angles)
        return a, b
    if style == "sharp":
        a = [random_shape(rng, style) for _ in range(rng.randrange(2, 7))]
        b = [random_shape(rng, "any") for _ in range(rng.randrange(1, 5))]
        # Spikes aimed at the other layer's edges and at the layer's own.
        a += [aimed_spike(rng, rng.choice(b + a)) for _ in range(rng.randrange(1, 4))]
        return a, b
    if style == "overlap":
        base = ("manhattan", "any")[trial % 2]
    elif style == "overlap45":
        base = "45"
    a = [random_shape(rng, base) for _ in range(rng.randrange(2, 9))]
    b = [random_shape(rng, base) for _ in range(rng.randrange(1, 5))]
    if base != style:
        # Shapes of the first layer moved by less than their size: drawn over it in part
        # (by even steps on 45-degree layouts, whose crossings then stay on the grid).
        for s in a:
            if rng.random() < 0.6:
                dx, dy = rng.randrange(-40, 41), rng.randrange(-40, 41)
                if base == "45":
                    dx, dy = dx & ~1, dy & ~1
                b.append(s.moved(dx * SCALE, dy * SCALE))
    return a, b


def write_gds(path, layers):
    layout = pya.Layout()
    layout.dbu = 0.001
    top = layout.create_cell("TOP")
    for number, shapes in layers.items():
        li = layout.layer(number, 0)
        for s in shapes:
            top.shapes(li).insert(s)
    layout.write(path)


def read_gds(path, numbers):
    layout = pya.Layout()
    layout.read(path)
    top = layout.top_cell()
    return [[sh.polygon for sh in top.shapes(layout.layer(n, 0)).each()] for n in numbers]


def read_markers(path):
    region = pya.Region()
    if not os.path.exists(path):
        return region
    words = open(path).read().split()
    i = 0
    while i < len(words):
        n = int(words[i])
        pts = [pya.Point(int(words[i + 1 + 2 * k]), int(words[i + 2 + 2 * k])) for k in range(n)]
        i += 1 + 2 * n
        region.insert(pya.Polygon(pts))
    return region


def run_torvex(commands):
    lines = [
        "API e", "file mkdir lib", "e OpenLibrary lib 0", 'e LoadGds layout.gds 0 ""',
        "e SetArea TOP %d %d %d %d" % (-1000 * SCALE, -1000 * SCALE, 2000 * SCALE, 2000 * SCALE),
    ]
    for k, c in enumerate(commands):
        lines.append("e SavePoly [e %s] 0 out%d.txt" % (c, k))
    lines += ["e CloseLibrary", "exit 0"]
    with open("run.tcl", "w") as f:
        f.write("\n".join(lines) + "\n")
    for k in range(len(commands)):
        if os.path.exists("out%d.txt" % k):
            os.remove("out%d.txt" % k)
    subprocess.run(["rm", "-rf", "lib"])
    r = subprocess.run([SHELL, "run.tcl"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError("torvex failed: " + r.stderr.decode())
    return [read_markers("out%d.txt" % k) for k in range(len(commands))]


def pair_polygon(ep):
    """The edge pair as a polygon one unit larger. klayout gives an empty one for some pairs
    of opposite edges whose spans differ (a gap between rectangles of different widths); those
    take the convex hull of their four points, one unit larger."""
    p = ep.polygon(1)
    if p.num_points() > 0:
        return p
    return pair_hull(ep)


def pair_hull(ep):
    """The convex hull of the four points of an edge pair, one unit larger."""
    pts = sorted({(q.x, q.y) for q in (ep.first.p1, ep.first.p2, ep.second.p1, ep.second.p2)})

    def half(points):
        h = []
        for q in points:
            while len(h) >= 2 and ((h[-1][0] - h[-2][0]) * (q[1] - h[-2][1]) -
                                   (h[-1][1] - h[-2][1]) * (q[0] - h[-2][0])) <= 0:
                h.pop()
            h.append(q)
        return h

    hull = half(pts)[:-1] + half(pts[::-1])[:-1]
    if len(hull) < 3:
        return pya.Polygon(pya.Box(pya.Point(*pts[0]), pya.Point(*pts[-1])).enlarged(1, 1))
    return pya.Polygon([pya.Point(*q) for q in hull]).sized(1)


def all_violations(edge_pairs):
    """The loosest reading takes the hull of each pair: klayout's polygon of two edges that
    cross near where they meet is a crossed quadrilateral, two small lobes that leave out
    most of what lies between the edges."""
    region = pya.Region()
    for ep in edge_pairs.each():
        region.insert(pair_hull(ep))
    return region


def violations(edge_pairs, reported=None):
    """The edge pairs as polygons, leaving out pairs of edges that meet at an acute corner:
    the narrowness at the tip of an acute corner is the acute-angle check's business. With
    `reported`, also pairs whose second edge lies on a polygon reported whole: their own
    polygon may be a crossed quadrilateral whose halves need not touch that polygon, and
    klayout rounds the ends of the pair's piece of an oblique edge to the grid, which may
    leave it just off its polygon: within a unit of it."""
    region = pya.Region()
    whole = list(reported.each()) if reported is not None else []
    for ep in edge_pairs.each():
        a, b = ep.first, ep.second
        if a.p1 in (b.p1, b.p2) or a.p2 in (b.p1, b.p2):
            continue
        if any(within_a_unit(b, p) for p in whole):
            continue
        region.insert(pair_polygon(ep))
    return region


def within_a_unit(edge, polygon):
    """Some point of the edge lies in the polygon or within one unit of its outline, measured
    exactly: growing the polygon by a unit instead would cut its acute tips short."""
    box = polygon.bbox().enlarged(1, 1)
    if not box.touches(edge.bbox()):
        return False
    if polygon.inside(edge.p1) or polygon.inside(edge.p2):
        return True
    ends = (edge.p1.x, edge.p1.y), (edge.p2.x, edge.p2.y)
    rings = [list(polygon.each_point_hull())]
    rings += [list(polygon.each_point_hole(h)) for h in range(polygon.holes())]
    for ring in rings:
        for i in range(len(ring)):
            q, r = ring[i], ring[(i + 1) % len(ring)]
            if segments_within_a_unit(ends, ((q.x, q.y), (r.x, r.y))):
                return True
    return False


def segments_within_a_unit(s, t):
    """Two segments cross or come within one unit of each other, in exact rationals."""
    def turn(a, b, c):
        return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])

    d1, d2 = turn(t[0], t[1], s[0]), turn(t[0], t[1], s[1])
    d3, d4 = turn(s[0], s[1], t[0]), turn(s[0], s[1], t[1])
    if d1 * d2 < 0 and d3 * d4 < 0:
        return True

    def near(p, seg):
        (ax, ay), (bx, by) = seg
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = Fraction(0) if length2 == 0 else Fraction((p[0] - ax) * dx + (p[1] - ay) * dy, length2)
        t = min(max(t, Fraction(0)), Fraction(1))
        fx, fy = ax + t * dx - p[0], ay + t * dy - p[1]
        return fx * fx + fy * fy <= 1

    return near(s[0], t) or near(s[1], t) or near(t[0], s) or near(t[1], s)


def vertices(*regions):
    pts = set()
    for r in regions:
        for p in r.each():
            for q in p.each_point_hull():
                pts.add((q.x, q.y))
            for h in range(p.holes()):
                for q in p.each_point_hole(h):
                    pts.add((q.x, q.y))
    return pts


def corner_pair(marker, pts):
    """A marker box spanned by two layout vertices closer than the rule (markers of a
    single-axis pair are one unit wider on each side) is a real corner violation."""
    b = marker.bbox()
    for grow_x in (0, 1):
        for grow_y in (0, 1):
            x1, x2 = b.left + grow_x, b.right - grow_x
            y1, y2 = b.bottom + grow_y, b.top - grow_y
            if (x2 - x1) ** 2 + (y2 - y1) ** 2 >= RULE * RULE:
                continue
            for p, q in (((x1, y1), (x2, y2)), ((x1, y2), (x2, y1))):
                if p in pts and q in pts:
                    return True
    return False


def on_edge(a, b, edges):
    """The segment a-b lies on one of the edges (exactly: both ends collinear with it and
    within its extent)."""
    for e in edges.each():
        p, q = e.p1, e.p2
        ok = True
        for r in (a, b):
            cross = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x)
            inside = min(p.x, q.x) <= r.x <= max(p.x, q.x) and min(p.y, q.y) <= r.y <= max(p.y, q.y)
            ok = ok and cross == 0 and inside
        if ok:
            return True
    return False


def enclosed_band(marker, inner, outer):
    """Our reading where klayout leaves a pair out: a marker is a four-sided band between an
    inner edge and a parallel edge of the enclosing layer closer than the rule (exact
    integers), with the enclosing layer filling the band. klayout drops such a pair when the
    enclosing edge ends at a spike of the enclosing layer, though nothing of the inner layer
    or outside of the enclosing layer lies between the two edges."""
    pts = list(marker.each_point_hull())
    band = pya.Region(marker)
    if len(pts) != 4 or not (band - outer).is_empty() or not (band & inner).is_empty():
        return False
    inner_edges, outer_edges = inner.edges(), outer.edges()
    for k in (0, 1):
        a, b, c, d = pts[k], pts[k + 1], pts[(k + 2) % 4], pts[(k + 3) % 4]
        ux, uy, vx, vy = b.x - a.x, b.y - a.y, d.x - c.x, d.y - c.y
        if ux * vy - uy * vx != 0 or (ux == 0 and uy == 0):
            continue
        # Squared distance of c from the line a-b, below the rule's square.
        cross = ux * (c.y - a.y) - uy * (c.x - a.x)
        if cross * cross >= RULE * RULE * (ux * ux + uy * uy):
            continue
        for s, t in (((a, b), (c, d)), ((c, d), (a, b))):
            if on_edge(s[0], s[1], inner_edges) and on_edge(t[0], t[1], outer_edges):
                return True
    return False


def near_foot(v, outer_edges, outside=False):
    """The exact feet (as fractions: numerators over a common denominator) of the vertex v on
    the enclosing edges whose inside it lies on (with `outside`, on the edges whose outside it
    lies on), strictly nearer than the rule, its foot within the edge. Exact integers: squared
    distance cross^2 / len2 against RULE^2."""
    feet = []
    for e in outer_edges.each():
        p, q = e.p1, e.p2
        dx, dy = q.x - p.x, q.y - p.y
        len2 = dx * dx + dy * dy
        if len2 == 0:
            continue
        cross = dx * (v.y - p.y) - dy * (v.x - p.x)
        dot = dx * (v.x - p.x) + dy * (v.y - p.y)
        # klayout's edges keep the inside on their right.
        if outside:
            cross = -cross
        if cross >= 0 or cross * cross >= RULE * RULE * len2 or not 0 <= dot <= len2:
            continue
        feet.append((p.x * len2 + dot * dx, p.y * len2 + dot * dy, len2))
    return feet


def within_unit(m, foot):
    """The grid point m lies within one unit of the exact foot (exact integers)."""
    fx, fy, den = foot
    return (m.x * den - fx) ** 2 + (m.y * den - fy) ** 2 <= den * den


def vertex_near_edge(marker, inner, outer):
    """Our reading where klayout misses an inner vertex closer than the rule to an enclosing
    edge by rounding the edge's shift to the grid: the marker is a box spanned by an inner
    vertex and a point within a unit of its foot on that edge, or a four-sided band with one
    side on an inner edge whose ends lie closer than the rule to the edge and the other side's
    corners each within a unit of one of their feet. The distance is measured exactly from the
    vertex to the edge as drawn; only the marker's corners at the feet are rounded."""
    inner_pts = vertices(inner)
    outer_edges = outer.edges()
    pts = list(marker.each_point_hull())
    b = marker.bbox()
    for p, q in (((b.left, b.bottom), (b.right, b.top)), ((b.left, b.top), (b.right, b.bottom))):
        for v, m in ((p, q), (q, p)):
            if marker.is_box() and v in inner_pts and any(
                    within_unit(pya.Point(*m), f) for f in near_foot(pya.Point(*v), outer_edges)):
                return True
    if len(pts) != 4:
        return False
    inner_edges = inner.edges()
    for k in range(4):
        a, c = pts[k], pts[(k + 1) % 4]
        if not on_edge(a, c, inner_edges):
            continue
        feet = near_foot(a, outer_edges) + near_foot(c, outer_edges)
        rest = (pts[(k + 2) % 4], pts[(k + 3) % 4])
        if feet and all(any(within_unit(m, f) for f in feet) for m in rest):
            return True
    return False


def space_vertex_foot(marker, layers):
    """Our reading of a space where klayout's rounding leaves it out: the marker is a box
    spanned by a vertex of one of `layers` and a point within a unit of the vertex's exact foot
    on an edge of them whose outside the vertex lies on, nearer than the rule (a box widened
    by a unit each way around a line counts by its inner line)."""
    if not marker.is_box():
        return False
    edges = pya.Edges()
    for r in layers:
        edges += r.edges()
    pts = vertices(*layers)
    b = marker.bbox()
    for gx in (0, 1):
        for gy in (0, 1):
            x1, y1, x2, y2 = b.left + gx, b.bottom + gy, b.right - gx, b.top - gy
            for p, q in (((x1, y1), (x2, y2)), ((x1, y2), (x2, y1))):
                for v, m in ((p, q), (q, p)):
                    if v in pts and any(within_unit(pya.Point(*m), f)
                                        for f in near_foot(pya.Point(*v), edges, True)):
                        return True
    return False


def leaving_exactly(inner, outer):
    """The inner polygons with a vertex outside every enclosing polygon (exact integer
    point-in-polygon tests, the boundary counting as inside)."""
    region = pya.Region()
    for p in inner.each():
        if any(not any(o.inside(q) for o in outer.each()) for q in p.each_point_hull()):
            region.insert(p)
    return region


def lost_vertices(shapes, merged):
    """The drawn vertices that klayout's merged layer neither holds nor touches."""
    return [q for s in shapes for q in s.each_point_hull()
            if not any(p.inside(q) for p in merged.each())]


def lost_tip(marker, lost):
    """The marker lies within a unit of a drawn vertex that klayout's merge lost."""
    near = marker.sized(1)
    return any(near.inside(q) for q in lost)


def compare(name, ours, theirs, every, pts, accept=None):
    """Returns a list of complaints: `theirs` must be covered, `every` (theirs with the
    acute-corner pairs) must be touched, or `accept` must hold for the marker."""
    bad = []
    # Each marker grown alone: merging them first would round away the part of a marker
    # thinner than a unit that leaves another one, though it marks a violation of its own.
    apart = ours.dup()
    apart.merged_semantics = False
    ours_grown = apart.sized(1)
    for p in theirs.each():
        if ours_grown.interacting(pya.Region(p)).is_empty():
            bad.append("%s: klayout violation %s not covered" % (name, p))
    theirs_grown = every.sized(1)
    for p in ours.each():
        if pya.Region(p).interacting(theirs_grown).is_empty() and not corner_pair(p, pts):
            if accept is None or not accept(p):
                bad.append("%s: marker %s marks no violation" % (name, p))
    return bad


def not_inside(inner, outer):
    """Our enclosure reports an inner polygon leaving the enclosing layer whole."""
    return inner.not_inside(outer)


# Families whose disagreements are printed but not counted, with the open question of each.
UNCOUNTED = {}


def meeting_edges(inner, outer):
    """The inner layer's edges that touch or cross an edge of the outer layer, as thin boxes."""
    region = pya.Region()
    for e in inner.edges().interacting(outer.edges()).each():
        region.insert(pya.Box(e.bbox()).enlarged(1, 1))
    return region


def any_angle_layer(rng):
    shapes = []
    for _ in range(rng.randrange(5, 25)):
        x, y = rng.randrange(0, 300), rng.randrange(0, 300)
        pts = [(x, y)] + [(x + rng.randrange(-80, 80), y + rng.randrange(-80, 80)) for _ in range(2)]
        if rng.random() < 0.3:  # a sliver: the third vertex next to the line of the others
            (ax, ay), (bx, by) = pts[0], pts[1]
            pts[2] = ((ax + bx) // 2 + rng.randrange(-1, 2), (ay + by) // 2 + rng.randrange(-1, 2))
        elif rng.random() < 0.2:  # a long thin shape across the others
            pts = [(0, y), (300, y + rng.randrange(-40, 40)), (300, y + rng.randrange(-40, 40) + 2)]
        shapes.append(pya.Polygon([pya.Point(*p) for p in pts]))
    return shapes


def boolean_trials(rng, trials, problems):
    for trial in range(trials):
        a, b = any_angle_layer(rng), any_angle_layer(rng)
        write_gds("layout.gds", {1: a, 2: b})
        ra, rb = pya.Region(), pya.Region()
        for s in a:
            ra.insert(s)
        for s in b:
            rb.insert(s)
        ra.merge()
        rb.merge()
        ours = run_torvex(["OR 1 0 2 0", "AND 1 0 2 0", "XOR 1 0 2 0"])
        theirs = [ra + rb, ra & rb, ra ^ rb]
        # Two units around every input edge, of the shapes as they are: a merge of klayout's
        # own may already have rounded a sliver away.
        band = pya.Region()
        for s in a + b:
            for e in s.each_edge():
                band.insert(pya.Path([e.p1, e.p2], 4, 2, 2).polygon())
        for name, o, t in zip(("OR", "AND", "XOR"), ours, theirs):
            stray = (o ^ t) - band
            if not stray.is_empty():
                problems.append("booleans trial %d %s differs from klayout away from the "
                                "boundaries: %s" % (trial, name, stray.bbox()))


def seed_of(word):
    """The seed named, or for "new" one drawn from the system."""
    if word == "new":
        return int.from_bytes(os.urandom(4), "big")
    return int(word)


def main():
    seed = seed_of(globals().get("seed", "20261212"))
    rng = random.Random(seed)
    trials_per_family = int(globals().get("trials", "50"))
    booleans = globals().get("booleans", "1") != "0"
    # -rd spurious=0: only misses fail the run; spurious markers are printed.
    missed_only = globals().get("spurious", "1") == "0"
    print("seed %d" % seed)
    problems = []
    # Missed (a violation klayout is sure of, not covered) and spurious markers, by family,
    # check and kind.
    counts = {}
    trials = 0
    for style in STYLES:
        overlapping = style.startswith("overlap")
        for trial in range(trials_per_family):
            a, b = layer_shapes(rng, style, trial)
            # The enclosing layer: the second one and shapes around some of the first layer's,
            # so that enclosure is measured and not only polygons outside.
            c = b + [s.sized(rng.randrange(25, 45) * RULE // 30) for s in a if rng.random() < 0.5]
            write_gds("layout.gds", {1: a, 2: b, 3: c})
            if any(s.holes() for s in a + b + c):
                # A GDSII polygon holds no hole: the writer cuts each in along a line whose foot
                # on the outline is rounded to the grid, which moves that edge. Both tools are
                # to check the layout the file holds.
                a, b, c = read_gds("layout.gds", (1, 2, 3))
            ra = pya.Region()
            for s in a:
                ra.insert(s)
            ra.merge()
            rb = pya.Region()
            for s in b:
                rb.insert(s)
            rb.merge()
            rc = pya.Region()
            for s in c:
                rc.insert(s)
            rc.merge()
            names = ["space", "width", "space2", "enc"] + (["space2 2 1"] if overlapping else [])
            commands = []
            for kind in (0, 2):
                commands += ["SPACE 1 0 %d %d" % (RULE, kind), "WIDTH 1 0 %d %d" % (RULE, kind),
                             "SPACE 1 0 2 0 %d %d" % (RULE, kind),
                             "Enc 1 0 3 0 %d %d" % (RULE, kind)]
                if overlapping:
                    commands.append("SPACE 2 0 1 0 %d %d" % (RULE, kind))
            ours = run_torvex(commands)
            # Ours is the exact reading of which polygons leave.
            gone = not_inside(ra, rc) + leaving_exactly(ra, rc)
            checks = []
            # The loosest reading sees through shapes between (unshielded), the sure one not.
            for metric, shielded in ((pya.Region.Euclidian, False), (pya.Region.Projection, True)):
                limits = (None, None, None, shielded)
                checks.append([
                    ra.space_check(RULE, False, metric, *limits),
                    ra.width_check(RULE, False, metric, *limits),
                    ra.separation_check(rb, RULE, False, metric, *limits),
                    rc.enclosing_check(ra, RULE, False, metric, *limits),
                    rb.separation_check(ra, RULE, False, metric, *limits),
                ])
            euclid = checks[0]
            pts = vertices(ra, rb, rc)
            lost = lost_vertices(a, ra) + lost_vertices(b, rb) + lost_vertices(c, rc)
            for ki, kind in enumerate((0, 2)):
                # What klayout is sure of is measured by projection; every marker of either
                # kind lies within the Euclidean reading (kind 0 adds corner boxes).
                sure = checks[1]
                for n, name in enumerate(names):
                    o = ours[len(names) * ki + n]
                    theirs, every = violations(sure[n]), all_violations(euclid[n])
                    if name == "enc":
                        # A pair whose inner edge belongs to a polygon leaving the enclosing
                        # layer is covered by that polygon, which we report whole.
                        theirs = violations(sure[n], gone)
                        every = every + gone
                        # An inner edge meeting an enclosing edge has zero enclosure where they
                        # meet and is measured from there; klayout leaves such pairs out.
                        every = every + meeting_edges(ra, rc)
                    accept = lambda p: lost_tip(p, lost)
                    if name == "enc":
                        accept = lambda p: (enclosed_band(p, ra, rc) or vertex_near_edge(p, ra, rc)
                                          or lost_tip(p, lost))
                    elif name.startswith("space"):
                        layers = [ra] if name == "space" else [ra, rb]
                        accept = lambda p: (space_vertex_foot(p, layers) or lost_tip(p, lost))
                    for c in compare("%s kind %d" % (name, kind), o, theirs, every, pts, accept):
                        key = (style, name, kind, "missed" if "not covered" in c else "spurious")
                        counts[key] = counts.get(key, 0) + 1
                        line = "%s trial %d %s" % (style, trial, c)
                        if (style, name) in UNCOUNTED:
                            print("(%s) %s" % (UNCOUNTED[(style, name)], line))
                        elif missed_only and "not covered" not in c:
                            print("(spurious, printed only) %s" % line)
                        else:
                            problems.append(line)
            trials += 1
    if booleans:
        boolean_trials(rng, trials_per_family, problems)
        trials += trials_per_family
    for p in problems[:40]:
        print(p)
    for key in sorted(counts):
        print("%s %s kind %d %s: %d" % (key + (counts[key],)))
    print("%d layouts, %d disagreements" % (trials, len(problems)))
    if problems:
        print("repeat with: -rd seed=%d -rd trials=%d -rd styles=%s -rd rule=%d -rd booleans=%d "
              "-rd spurious=%d" % (seed, trials_per_family, ",".join(STYLES), RULE,
                                   int(booleans), int(not missed_only)))
    sys.exit(1 if problems else 0)


main()

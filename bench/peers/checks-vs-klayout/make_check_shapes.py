# Writes a flat GDSII for the check benchmark rows (cell TOP, DB unit 1 nm): n random shapes of
# one kind on layer 1, n more on layer 2 (for the two-layer space), and on layer 3 one shape
# inside most layer-1 shapes, drawn around its middle with margins below and above the 40 nm
# rule of the enclosure row, some sticking out. The field is as dense as the boolean
# benchmark's: about a quarter of the shapes overlap another. Kinds: rects (axis-parallel,
# sides 50-150 nm), octagons (45-degree, radius 50-150 nm), triangles (corners within 100 nm
# of a centre: any angle, often slivers).
#   klayout -b -r make_check_shapes.py -rd out=rects.gds -rd kind=rects -rd n=1000000
import math
import random

import pya

n = int(globals().get("n", "100000"))
kind = globals().get("kind", "rects")
out = globals()["out"]
rng = random.Random(11)
field = int(math.sqrt(13.9 * n) * 100)


def shape(cx, cy):
    """The outline of one shape of the kind around (cx, cy), with its inner copy's outline
    (None when the margins leave nothing)."""
    if kind == "rects":
        w, h = rng.randint(50, 150), rng.randint(50, 150)
        x, y = cx - w // 2, cy - h // 2
        m = [rng.randint(-10, 60) for _ in range(4)]
        outer = [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
        if m[0] + m[2] >= w - 5 or m[1] + m[3] >= h - 5:
            return outer, None
        x1, y1, x2, y2 = x + m[0], y + m[1], x + w - m[2], y + h - m[3]
        return outer, [(x1, y1), (x2, y1), (x2, y2), (x1, y2)]
    if kind == "octagons":
        r = rng.randint(50, 150)
        ri = r - rng.randint(-10, 60)

        def octagon(r):
            a = int(round(r * 0.414))
            return [(cx + r, cy - a), (cx + r, cy + a), (cx + a, cy + r), (cx - a, cy + r),
                    (cx - r, cy + a), (cx - r, cy - a), (cx - a, cy - r), (cx + a, cy - r)]

        return octagon(r), (octagon(ri) if ri > 10 else None)
    if kind == "triangles":
        pts = [(cx + rng.randint(-100, 100), cy + rng.randint(-100, 100)) for _ in range(3)]
        gx, gy = sum(p[0] for p in pts) / 3.0, sum(p[1] for p in pts) / 3.0
        f = rng.uniform(0.3, 1.05)
        inner = [(int(round(gx + (p[0] - gx) * f)) + rng.randint(-3, 3),
                  int(round(gy + (p[1] - gy) * f)) + rng.randint(-3, 3)) for p in pts]
        return pts, inner
    raise ValueError("unknown kind " + kind + ": rects, octagons or triangles")


def polygon(points):
    return pya.Polygon([pya.Point(x, y) for x, y in points])


layout = pya.Layout()
layout.dbu = 0.001
top = layout.create_cell("TOP")
first, second, inside = (top.shapes(layout.layer(l, 0)) for l in (1, 2, 3))
for _ in range(n):
    outer, inner = shape(rng.randint(0, field), rng.randint(0, field))
    first.insert(polygon(outer))
    if inner is not None:
        inside.insert(polygon(inner))
for _ in range(n):
    other, _ = shape(rng.randint(0, field), rng.randint(0, field))
    second.insert(polygon(other))
layout.write(out)

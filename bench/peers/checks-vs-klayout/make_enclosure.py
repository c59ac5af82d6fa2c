# Writes a GDSII of n random rectangles of about 100 nm on layer 1 of cell TOP (DB unit 1 nm),
# each with a rectangle on layer 3 drawn around its middle, some inside with margins below and
# above the 200 nm rule of the enclosure benchmark and some sticking out.
#   klayout -b -r make_enclosure.py -rd out=enc.gds -rd n=1000000
import math
import random

import pya

n = int(globals().get("n", "1000000"))
out = globals()["out"]
rng = random.Random(7)
field = int(math.sqrt(8.0 * n) * 500)
layout = pya.Layout()
layout.dbu = 0.001
top = layout.create_cell("TOP")
outer = top.shapes(layout.layer(1, 0))
inner = top.shapes(layout.layer(3, 0))
for _ in range(n):
    x, y = rng.randint(0, field), rng.randint(0, field)
    w, h = rng.randint(300, 700), rng.randint(300, 700)
    outer.insert(pya.Box(x, y, x + w, y + h))
    m = [rng.randint(-20, 260) for _ in range(4)]
    if m[0] + m[2] < w - 10 and m[1] + m[3] < h - 10:
        inner.insert(pya.Box(x + m[0], y + m[1], x + w - m[2], y + h - m[3]))
layout.write(out)

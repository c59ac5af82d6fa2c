# Writes a GDSII of n random rectangles of about 100 nm on layer 1 of cell TOP (DB unit 1 nm),
# spread so that most stand apart with gaps around the rules of the check benchmark.
#   klayout -b -r make_rects.py -rd out=rects.gds -rd n=1000000
import math
import random

import pya

n = int(globals().get("n", "1000000"))
out = globals()["out"]
rng = random.Random(5)
field = int(math.sqrt(8.0 * n) * 100)
layout = pya.Layout()
layout.dbu = 0.001
top = layout.create_cell("TOP")
shapes = top.shapes(layout.layer(1, 0))
for _ in range(n):
    x, y = rng.randint(0, field), rng.randint(0, field)
    shapes.insert(pya.Box(x, y, x + rng.randint(25, 150), y + rng.randint(25, 150)))
layout.write(out)
